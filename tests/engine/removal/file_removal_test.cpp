// Deleting the product folder and what is in use: which top-level entries
// belong to the product, read-only and locked files, moving aside and
// scheduling for the next start of Windows, the RunOnce batch, the ".tmp"
// sweep and the registry lists.
#include "engine/file_removal.h"

#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/setup_config.h"
#include "base/windows_temp.h"
#include "config/temp_name.h"
#include "engine/registry_list_name.h"
#include "engine/removal/removal_test_support.h"
#include "engine/uninstaller.h"
#include "log_capture.h"
#include "test_support.h"

using namespace removal_test;
using testing_support::ExeDir;
using testing_support::FileExists;
using testing_support::Narrow;
using testing_support::TempDir;

namespace {

// Path lists compared with EXPECT_EQ as whole ordered vectors, so both the entries and their order
// must match.
typedef std::vector<std::wstring> Paths;

// Membership ignores letter case through lstrcmpiW, so a pending entry matches the test's spelling
// whatever case the engine wrote it in.
bool Contains(const Paths& paths, const std::wstring& path) {
    return std::find_if(paths.begin(), paths.end(), [&](const std::wstring& p) {
               return ::lstrcmpiW(p.c_str(), path.c_str()) == 0;
           }) != paths.end();
}

// Empties the 32-bit view's key with RegDeleteTreeW, then removes the key itself. Neither step
// checks its result, and the delete also runs when the open fails, so a missing key is harmless in
// both SetUp and TearDown.
void DeleteKey32(const wchar_t* path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
        ::RegDeleteTreeW(key, nullptr);
        ::RegCloseKey(key);
    }
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY, 0);
}

// Reads one RunOnce value from the 32-bit view through the ANSI API: the name is narrowed and the
// data widened char by char. The result is empty when the key will not open, the value is missing
// or it is not REG_SZ.
std::wstring RunOnceValue(const std::wstring& name) {
    HKEY key = nullptr;
    std::wstring text;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                        KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return text;
    char data[MAX_PATH] = {};
    // The size passed is one byte less than the zero-filled buffer, so the last byte stays zero
    // and strlen always finds an end even when the stored data fills the buffer.
    DWORD size = sizeof(data) - 1, type = 0;
    if (::RegQueryValueExA(key, Narrow(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size) ==
            ERROR_SUCCESS && type == REG_SZ)
        text = std::wstring(data, data + std::strlen(data));
    ::RegCloseKey(key);
    return text;
}

// For "C:\\.temp\\{..}.tmp", Parent gives "C:\\.temp" and NameOf gives the last part. With no
// backslash, npos makes Parent the whole string, and npos+1 wraps to 0 so NameOf is the whole
// string too.
std::wstring Parent(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }
std::wstring NameOf(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

// "{XXXXXXXX-XXXX-xxxx-XXXX-XXXXXXXXXXXX}.tmp"
bool IsGuidTmpName(const std::wstring& name) {
    // A braced GUID is 32 hex digits plus 4 dashes plus 2 braces, which is 38 characters, and
    // ".tmp" adds 4, giving 42. So '}' sits at index 37 and the extension starts at 38. Only the
    // braces and the extension are checked, not the digits.
    return name.size() == 42 && name[0] == L'{' && name[37] == L'}' && name.substr(38) == L".tmp";
}

// Each test starts from an empty root, and ClearPendingOperations and RemoveBatches run on both
// sides so nothing one test schedules carries over. TearDown deletes the recorded cleanup paths
// first, since moved items live outside root.
class RemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // COM is initialised per test and released in TearDown. A failure here aborts the test
        // before any folder is made.
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        // Deleting root first removes leftovers of an earlier run that stopped midway, which would
        // otherwise change every listing.
        testing_support::DeleteTree(root);
        ::CreateDirectoryW(root.c_str(), nullptr);
        ClearPendingOperations();
        RemoveBatches();
    }
    void TearDown() override {
        for (const std::wstring& path : cleanup) testing_support::DeleteTree(path);
        testing_support::DeleteTree(root);
        ClearPendingOperations();
        RemoveBatches();
        ::CoUninitialize();
    }
    // What was moved out of the test's folder, removed at the end.
    void CleanUpMoved(const ScopedLogCapture& log) {
        for (const std::wstring& moved : AllMoved(log)) cleanup.push_back(moved);
    }
    // Fixed name on C:, so the next SetUp finds and removes whatever a failed run left behind.
    const std::wstring root = L"C:\\vorud-removal";
    Paths cleanup;
};

// ---------------------------------------------------------------- the folder

TEST_F(RemovalTest, DeleteInstallDirDeletesWhatBelongsToTheProductAndKeepsTheRest) {
    // A trailing backslash in Layout makes a folder. The list names Utils and provider as product
    // folders and rudare.exe and readonly.txt as product files.
    const std::wstring folder = root + L"\\Vela Wall";
    Layout(folder, {L"RUDARE.EXE", L"readonly.txt", L"Utils\\a.dll", L"Utils\\deep\\readonly.dat", L"provider\\",
                    L"notes.txt", L"userdata\\keep.txt"});
    ::SetFileAttributesW((folder + L"\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    ::SetFileAttributesW((folder + L"\\Utils\\deep\\readonly.dat").c_str(), FILE_ATTRIBUTE_READONLY);
    // Unlisted programs: the publisher's goes, another signer's stays.
    ASSERT_TRUE(::CopyFileW((ExeDir() + L"\\hooks\\hook_program.publisher.exe").c_str(),
                            (folder + L"\\signed_helper.exe").c_str(), FALSE));
    // This copy carries another signer, so unlike signed_helper.exe it is kept although no list
    // names it.
    ASSERT_TRUE(::CopyFileW((ExeDir() + L"\\hooks\\hook_program.other.exe").c_str(),
                            (folder + L"\\other.exe").c_str(), FALSE));

    CSetupConfig config;
    // Matching ignores case: the list says "rudare.exe" and RUDARE.EXE is deleted.
    ASSERT_TRUE(config.GetRootDirList()->Load(
        WriteRootDirList(root + L"\\list.xml", {L"Utils", L"provider"}, {L"rudare.exe", L"readonly.txt"}).c_str()));
    CUninstaller engine(config);
    engine.SetInstallDir(folder.c_str());

    ScopedLogCapture log;
    engine.DeleteInstallDir(folder);

    // Two files in Utils, the three single files; one progress step each.
    EXPECT_EQ(5, engine.GetFileTotal());
    EXPECT_EQ(5, engine.GetFileCounter());
    // The foreign entries keep the folder alive, which is why removing it is logged as failed
    // below rather than reported as locked.
    EXPECT_EQ((Paths{L"notes.txt", L"other.exe", L"userdata\\", L"userdata\\keep.txt"}), Listing(folder));
    EXPECT_TRUE(engine.LockedItems().empty());
    // The unlisted folder is logged by its bare name, without a trailing backslash.
    for (const wchar_t* name : {L"notes.txt", L"userdata", L"other.exe"})
        EXPECT_TRUE(log.Has(std::wstring(L"File NOT exists in xml: ") + name)) << Narrow(name);
    EXPECT_TRUE(log.Has(L"Delete File: " + folder + L"\\RUDARE.EXE"));
    EXPECT_TRUE(log.Has(L"Delete File: " + folder + L"\\readonly.txt"));
    EXPECT_TRUE(log.Has(L"Delete File: " + folder + L"\\signed_helper.exe"));
    EXPECT_TRUE(log.Has(L"remove directory " + folder + L" failed."));
}

TEST_F(RemovalTest, AFolderOfOnlyProductEntriesIsRemoved) {
    const std::wstring folder = root + L"\\Vela";
    Layout(folder, {L"rudare.exe", L"Utils\\a.dll", L"Utils\\b\\c.dat"});
    CSetupConfig config;
    // The list says "utils" for the folder "Utils". Three files are counted, and with nothing
    // foreign left the folder itself goes.
    ASSERT_TRUE(config.GetRootDirList()->Load(WriteRootDirList(root + L"\\list.xml", {L"utils"}, {L"rudare.exe"}).c_str()));
    CUninstaller engine(config);
    engine.SetInstallDir(folder.c_str());
    ScopedLogCapture log;
    engine.DeleteInstallDir(folder);
    EXPECT_FALSE(FileExists(folder));
    EXPECT_EQ(3, engine.GetFileTotal());
    EXPECT_TRUE(log.Has(L"remove directory " + folder + L" suceess"));
    EXPECT_TRUE(log.Has(L"DeleteFile:" + folder + L"\\Utils\\b\\c.dat suceesss"));
}

// What a new start of the uninstaller needs goes last, in the list's order,
// and the folder that held some of it right after its last one: at every
// file the progress hears of, what is still there is a start that works.
struct LastFilesCase {
    // Label for SCOPED_TRACE, so a failure shows which case it came from.
    const char* name;
    std::vector<std::wstring> layout;  // the files a start needs, besides the other product files
    // How many of them are left, and whether "Utils" is, at each progress
    // step from the first of them on.
    std::vector<std::pair<int, bool>> atTheEnd;
};

// The expected tail traces the order. After ZadEREd.dll 3 files are left with Utils present, and
// after 7z.dll 2 are left with Utils still present. Then Utils is removed without a step of its
// own, so rudare.exe's step shows 1 and no Utils, and Uninstall.exe's step shows 0.
TEST_F(RemovalTest, TheFilesANewStartNeedsGoLastInTheirOrder) {
    // As the engine names them.
    const std::vector<std::wstring> last = {L"Utils\\ZadEREd.dll", L"Utils\\7z.dll", L"rudare.exe", L"Uninstall.exe"};
    const LastFilesCase cases[] = {
        {"as shipped", {L"rudare.exe", L"Uninstall.exe", L"Utils\\7z.dll", L"Utils\\ZadEREd.dll"},
         {{3, true}, {2, true}, {1, false}, {0, false}}},
        {"in other letter cases", {L"RUDARE.EXE", L"uninstall.EXE", L"utils\\7Z.DLL", L"utils\\zadered.dll"},
         {{3, true}, {2, true}, {1, false}, {0, false}}},
        {"without the transport library", {L"rudare.exe", L"Uninstall.exe", L"Utils\\7z.dll"},
         {{2, true}, {1, false}, {0, false}}},
    };
    for (const LastFilesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring folder = root + L"\\Vela";
        testing_support::DeleteTree(folder);
        // Six product files come first: config.ini and zz.dat by name, and four inside the listed
        // folders. notes.txt is unlisted and is neither counted nor deleted.
        std::vector<std::wstring> layout = {L"config.ini", L"zz.dat", L"Utils\\helper.dat", L"Utils\\sub\\x.dat",
                                            L"resources\\a.png", L"resources\\b\\c.png", L"notes.txt"};
        layout.insert(layout.end(), c.layout.begin(), c.layout.end());
        Layout(folder, layout);
        CSetupConfig config;
        ASSERT_TRUE(config.GetRootDirList()->Load(
            WriteRootDirList(root + L"\\list.xml", {L"utils", L"resources"},
                             {L"rudare.exe", L"uninstall.exe", L"config.ini", L"zz.dat"}).c_str()));
        // One entry test serves both the count and the deletion, so total and the number of
        // callbacks must agree.
        ProductEntryTest test(config.GetRootDirList(), folder);
        int total = 0;
        ASSERT_TRUE(CountRemovableFiles(folder, test, total));

        // After each file: how many of the files a start needs are there,
        // and is their folder.
        std::vector<std::pair<int, bool>> steps;
        LockedItemList locked;
        DeleteProductEntries(
            folder, test, locked,
            [&] {
                // Runs after each deleted file and records what a new start would still find at
                // that moment.
                int there = 0;
                for (const std::wstring& file : c.layout) there += FileExists(folder + L"\\" + file) ? 1 : 0;
                steps.emplace_back(there, FileExists(folder + L"\\Utils"));
            },
            last);

        EXPECT_EQ(static_cast<size_t>(total), steps.size()) << "one step per counted file";
        EXPECT_EQ((Paths{L"notes.txt"}), Listing(folder));
        EXPECT_TRUE(locked.empty());
        ASSERT_GE(steps.size(), c.atTheEnd.size());
        // In the first case total is 6 + 4 = 10, so firstLast is 6. Steps 0 to 5 must still see
        // all four needed files and Utils.
        const size_t firstLast = steps.size() - c.atTheEnd.size();
        for (size_t i = 0; i < firstLast; ++i) {
            EXPECT_EQ(static_cast<int>(c.layout.size()), steps[i].first) << "step " << i;
            EXPECT_TRUE(steps[i].second) << "step " << i;
        }
        const std::vector<std::pair<int, bool>> atTheEnd(steps.begin() + firstLast, steps.end());
        EXPECT_EQ(c.atTheEnd, atTheEnd);
    }
}

TEST_F(RemovalTest, ALockedFileGoesToTheListAndStillAdvancesTheProgress) {
    const std::wstring folder = root + L"\\Vela";
    Layout(folder, {L"Utils\\a.dll", L"Utils\\locked.dll", L"Utils\\c.dll"});
    HeldFile held(folder + L"\\Utils\\locked.dll");
    ASSERT_TRUE(held.IsOpen());
    LockedItemList locked;
    int calls = 0;
    // The result stays true although one file could not go, and the callback still fires for all
    // three files.
    EXPECT_TRUE(DeleteTree(folder + L"\\Utils", locked, [&] { ++calls; }));
    EXPECT_EQ(3, calls);
    // The held file is listed before its folder, and the folder is listed because it could not be
    // emptied.
    EXPECT_EQ((Paths{folder + L"\\Utils\\locked.dll", folder + L"\\Utils"}), PathsOf(locked));
    // The folder stays held, without delete sharing, until it is scheduled
    // (which Wine's listing by path does not share with).
    locked.clear();
    EXPECT_EQ((Paths{L"Utils\\", L"Utils\\locked.dll"}), Listing(folder));
}

TEST_F(RemovalTest, InvalidArgumentsAreRefused) {
    LockedItemList locked;
    // root is 16 characters, so this path is 16 + 1 + 260 = 277 characters, beyond MAX_PATH.
    const std::wstring tooLong = root + L"\\" + std::wstring(260, L'a');
    EXPECT_FALSE(DeleteTree(L"", locked, nullptr));
    EXPECT_FALSE(DeleteTree(tooLong, locked, nullptr));
    EXPECT_FALSE(DeleteTreeOrPending(L""));
    EXPECT_FALSE(DeleteTreeOrPending(tooLong));
    // Starting at 7 shows that a refused count leaves its output untouched.
    int total = 7;
    ProductEntryTest test(nullptr, root);
    EXPECT_FALSE(CountRemovableFiles(L"", test, total));
    EXPECT_EQ(7, total);
    EXPECT_FALSE(SweepTmpFiles(L"", L".tmp"));
    EXPECT_FALSE(SweepTmpFiles(root, L""));
    EXPECT_FALSE(SweepTmpFiles(root, nullptr));
    EXPECT_FALSE(ScheduleLockedItems(locked, nullptr));
    // A refused move must not write its output string either.
    std::wstring moved = L"unchanged";
    EXPECT_FALSE(MoveToTempDir(nullptr, root + L"\\missing", &moved));
    EXPECT_EQ(L"unchanged", moved);
}

// ----------------------------------------------------------- single deletions

TEST_F(RemovalTest, DeleteFileOrPendingSchedulesOnlyWhatIsInUse) {
    // Read-only is no obstacle, and a missing file counts as done without any log. Only the held
    // file fails, with error 32 (sharing violation), and it is then scheduled for the next start
    // of Windows; the result still reports false.
    Layout(root, {L"plain.txt", L"readonly.txt", L"held.txt"});
    ::SetFileAttributesW((root + L"\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    HeldFile held(root + L"\\held.txt");
    ScopedLogCapture log;
    EXPECT_TRUE(DeleteFileOrPending(root + L"\\plain.txt"));
    EXPECT_TRUE(DeleteFileOrPending(root + L"\\readonly.txt"));
    EXPECT_TRUE(DeleteFileOrPending(root + L"\\missing.txt"));
    EXPECT_TRUE(log.Messages().empty()) << "nothing is logged for what is gone";
    EXPECT_FALSE(DeleteFileOrPending(root + L"\\held.txt"));
    EXPECT_TRUE(log.Has(L"delete " + root + L"\\held.txt failed, error=32"));
    EXPECT_EQ((Paths{root + L"\\held.txt"}), PendingDeletions());
}

TEST_F(RemovalTest, DeleteFileOrEmptyFolderTakesFilesAndEmptyFoldersOnly) {
    Layout(root, {L"file.txt", L"empty\\", L"full\\x.txt"});
    EXPECT_TRUE(DeleteFileOrEmptyFolder(root + L"\\file.txt"));
    EXPECT_TRUE(DeleteFileOrEmptyFolder(root + L"\\empty"));
    // A missing path counts as deleted. A folder with content is refused and left whole.
    EXPECT_TRUE(DeleteFileOrEmptyFolder(root + L"\\missing"));
    EXPECT_FALSE(DeleteFileOrEmptyFolder(root + L"\\full"));
    EXPECT_EQ((Paths{L"full\\", L"full\\x.txt"}), Listing(root));
}

TEST_F(RemovalTest, DeleteTreeOrPendingSchedulesTheLockedFileAndThenItsFolder) {
    // The read-only attribute on the folder itself must not stop its removal on the second pass.
    Layout(root, {L"menu\\a.lnk", L"menu\\sub\\b.lnk", L"menu\\held.lnk"});
    ::SetFileAttributesW((root + L"\\menu").c_str(), FILE_ATTRIBUTE_READONLY);
    {
        HeldFile held(root + L"\\menu\\held.lnk");
        EXPECT_TRUE(DeleteTreeOrPending(root + L"\\menu"));
        EXPECT_EQ((Paths{L"menu\\", L"menu\\held.lnk"}), Listing(root));
        // The file first, so the folder is empty when its turn comes.
        EXPECT_EQ((Paths{root + L"\\menu\\held.lnk", root + L"\\menu"}), PendingDeletions());
    }
    // Clearing here means the final empty check covers only the second call, made after the handle
    // was released.
    ClearPendingOperations();
    EXPECT_TRUE(DeleteTreeOrPending(root + L"\\menu"));
    EXPECT_FALSE(FileExists(root + L"\\menu"));
    EXPECT_TRUE(PendingDeletions().empty());
}

// ------------------------------------------------------------- moving aside

// What the walkers hand to MoveToTempDir: the item opened to be deleted.
CHandle OpenToDelete(const std::wstring& path) {
    // DELETE allows the rename, and the attribute and DACL rights let the walker change the item
    // before moving it. All sharing modes keep this open from blocking others. Backup semantics
    // let a folder be opened, and the reparse-point flag opens a link itself, not its target.
    return CHandle(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | WRITE_DAC,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Moved items go where only administrators can write: the Windows folder's
// "Temp" on the Windows drive (never the user's temporary folder), a hidden
// folder made for it elsewhere.
TEST_F(RemovalTest, MoveToTempDirMovesIntoAFolderOnlyAdministratorsWrite) {
    // Both D: folders are removed first so the hidden folder's attributes are checked as freshly
    // made.
    const std::wstring other = L"D:\\vorud-removal";
    testing_support::DeleteTree(other);
    testing_support::DeleteTree(L"D:\\.temp");
    Layout(root, {L"c.dll"});
    Layout(other, {L"d.dll", L"folder\\e.txt"});

    std::wstring moved;
    {
        CHandle item = OpenToDelete(root + L"\\c.dll");
        ASSERT_TRUE(MoveToTempDir(item.Get(), root + L"\\c.dll", &moved));
    }
    // From C:, the move lands directly in the Windows folder's Temp, compared ignoring case.
    EXPECT_EQ(Lower(WindowsTempFolder()), Lower(Parent(moved)));
    EXPECT_TRUE(IsGuidTmpName(NameOf(moved))) << Narrow(moved);
    EXPECT_TRUE(FileExists(moved));
    EXPECT_FALSE(FileExists(root + L"\\c.dll"));
    ::DeleteFileW(moved.c_str());

    {
        CHandle item = OpenToDelete(other + L"\\d.dll");
        ASSERT_TRUE(MoveToTempDir(item.Get(), other + L"\\d.dll", &moved));
    }
    EXPECT_EQ(L"D:\\.temp", Parent(moved));
    EXPECT_TRUE(IsGuidTmpName(NameOf(moved))) << Narrow(moved);
    // Exactly hidden plus directory, with no other attribute such as read-only.
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY),
              ::GetFileAttributesW(L"D:\\.temp"));
    {
        CHandle item = OpenToDelete(other + L"\\folder");
        // A folder moves whole, its content with it.
        ASSERT_TRUE(MoveToTempDir(item.Get(), other + L"\\folder", &moved));
    }
    EXPECT_TRUE(FileExists(moved + L"\\e.txt"));

    testing_support::DeleteTree(other);
    testing_support::DeleteTree(L"D:\\.temp");
}

TEST(MovedItemsFolderSecurityTest, OnlyAdministratorsAndSystemMayWrite) {
    // Both inheritance flags are required on the moved-items folder's descriptor.
    EXPECT_TRUE(testing_support::OnlyAdministratorsWrite(kMovedItemsFolderSddl, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
}

// Hands out the same GUID on every call, so once that name is taken every candidate the engine
// tries collides.
HRESULT WINAPI SameGuid(GUID* guid) {
    *guid = GUID{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
    return S_OK;
}

TEST_F(RemovalTest, MoveToTempDirFailsWhenEveryNameIsTaken) {
    Layout(root, {L"c.dll"});
    // The taken file carries exactly the name FormatTempGuid and ".tmp" produce for that GUID.
    const std::wstring taken = WindowsTempFolder() + L"\\" + FormatTempGuid(GUID{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}}) + L".tmp";
    ASSERT_TRUE(testing_support::WriteFileBytes(taken, "taken"));
    // The previous source is restored before any check, since EXPECT failures do not leave the
    // test early.
    GuidSource previous = SetTempGuidSource(&SameGuid);
    ScopedLogCapture log;
    std::wstring moved;
    {
        CHandle item = OpenToDelete(root + L"\\c.dll");
        EXPECT_FALSE(MoveToTempDir(item.Get(), root + L"\\c.dll", &moved));
    }
    SetTempGuidSource(previous);
    EXPECT_TRUE(FileExists(root + L"\\c.dll"));
    // The destination is empty in the message, and exactly one such line shows the failure is
    // logged once, not once per retry.
    EXPECT_EQ(1u, log.Starting(L"move " + root + L"\\c.dll to , failed, error=").size());
    ::DeleteFileW(taken.c_str());
}

// ---------------------------------------------------------- locked item list

// A running copy of a product program: it cannot be deleted but can be
// renamed.
class RunningCopy {
public:
    // Started in the folder given (its current folder), else in this one's.
    explicit RunningCopy(const std::wstring& path, const std::wstring& folder = std::wstring()) {
        // If the copy or the start fails, m_process stays null and IsRunning is false, which is
        // why each test asserts it.
        if (!::CopyFileW((ExeDir() + L"\\procs\\procs_product.exe").c_str(), path.c_str(), FALSE)) return;
        // CreateProcessW may write into the command line, so it gets a mutable buffer from a
        // non-const string.
        std::wstring commandLine = L"\"" + path + L"\" stay";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        if (!::CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                              folder.empty() ? nullptr : folder.c_str(), &startup, &info))
            return;
        ::CloseHandle(info.hThread);
        // Only the process handle is kept; the thread handle is closed at once.
        m_process = info.hProcess;
        ::WaitForInputIdle(m_process, 2000);
    }
    ~RunningCopy() {
        // Ends the process and waits up to ten seconds, so the program's file is released before
        // TearDown deletes the folder.
        if (!m_process) return;
        ::TerminateProcess(m_process, 99);
        ::WaitForSingleObject(m_process, 10000);
        ::CloseHandle(m_process);
    }
    // Running means there is a handle and the process is not yet signalled.
    bool IsRunning() const { return m_process && ::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }

    // Copying is removed because two copies would close the same process handle twice.
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;

private:
    HANDLE m_process = nullptr;
};

TEST_F(RemovalTest, ScheduleLockedItemsMovesAsideAndSchedulesWithoutABatch) {
    const std::wstring folder = root + L"\\Vela";
    Layout(folder, {L"Utils\\held.dat", L"keep\\x.txt"});
    RunningCopy running(folder + L"\\Utils\\in_use.exe");
    ASSERT_TRUE(running.IsRunning());
    HeldFile held(folder + L"\\Utils\\held.dat");
    LockedItemList locked;
    DeleteTree(folder + L"\\Utils", locked, nullptr);
    // The three locked items are the running program, the held file and their folder.
    ASSERT_EQ(3u, locked.size());
    ScopedLogCapture log;

    EXPECT_TRUE(ScheduleLockedItems(locked, folder.c_str()));
    EXPECT_TRUE(locked.empty());

    // The running program moved under a GUID name into the Windows folder's
    // temp folder and was scheduled there; the held file cannot move and is
    // scheduled in place; so is its folder after the move of a non-empty
    // folder.
    const std::wstring moved = MovedTo(log, folder + L"\\Utils\\in_use.exe");
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(Lower(WindowsTempFolder()), Lower(Parent(moved)));
    EXPECT_TRUE(IsGuidTmpName(NameOf(moved))) << Narrow(moved);
    EXPECT_TRUE(FileExists(moved));
    EXPECT_TRUE(log.Has(L"write " + moved + L" to pending success"));
    EXPECT_TRUE(log.Has(L"cut " + folder + L"\\Utils\\held.dat to temp failed, delete by pending"));
    // The hidden folder is scheduled along with the moved items.
    EXPECT_TRUE(log.Has(L"write C:\\.temp to pending success"));
    Paths pending = PendingDeletions();
    EXPECT_TRUE(Contains(pending, moved));
    // Either the held file is scheduled in place, or the whole Utils folder was moved and took the
    // file with it.
    EXPECT_TRUE(Contains(pending, folder + L"\\Utils\\held.dat") ||
                !log.Starting(L"cut " + folder + L"\\Utils to ").empty());
    EXPECT_TRUE(Contains(pending, L"C:\\.temp"));
    // When scheduling works, no batch file and no RunOnce entry are made.
    EXPECT_TRUE(BatchFiles().empty());
    EXPECT_TRUE(RunOnceBatchValues().empty());
    EXPECT_TRUE(FileExists(folder)) << "the folder still holds foreign entries";
    CleanUpMoved(log);
}

TEST_F(RemovalTest, NothingLockedSchedulesOnlyTheHiddenFolderOfTheDrive) {
    LockedItemList locked;
    ScopedLogCapture log;
    // The drive of the folder given, D: here, decides which hidden folder is scheduled even with
    // nothing locked.
    EXPECT_TRUE(ScheduleLockedItems(locked, L"D:\\Vela"));
    EXPECT_EQ((Paths{L"D:\\.temp"}), PendingDeletions());
    EXPECT_TRUE(log.Has(L"write D:\\.temp to pending success"));
    EXPECT_TRUE(BatchFiles().empty());
    EXPECT_TRUE(RunOnceBatchValues().empty());
    EXPECT_TRUE(log.Starting(L"write to runonce bat").empty());
}

TEST_F(RemovalTest, WhenSchedulingFailsTheRunOnceBatchTakesOver) {
    const std::wstring folder = root + L"\\Vela";
    Layout(folder, {L"keep.txt", L"Sub\\x.txt"});
    RunningCopy running(folder + L"\\in_use.exe");
    ASSERT_TRUE(running.IsRunning());
    HeldFile held(folder + L"\\Sub\\x.txt");
    LockedItemList locked;
    DeleteOne(folder + L"\\in_use.exe", locked);
    DeleteTree(folder + L"\\Sub", locked, nullptr);
    ASSERT_EQ((Paths{folder + L"\\in_use.exe", folder + L"\\Sub\\x.txt", folder + L"\\Sub"}), PathsOf(locked));
    // Dropping the held file at index 1 leaves the running program and the Sub folder.
    locked.erase(locked.begin() + 1);
    ScopedLogCapture log;
    std::string batchText;
    std::wstring batch, runOnceData;
    {
        // Within this scope scheduling for the next start fails, so the engine falls back to a
        // batch and a RunOnce entry.
        PendingSchedulingBlocked blocked;
        EXPECT_TRUE(ScheduleLockedItems(locked, folder.c_str()));
        Paths batches = BatchFiles();
        ASSERT_EQ(1u, batches.size());
        batch = batches[0];
        batchText = testing_support::ReadFileBytes(batch);
        Paths values = RunOnceBatchValues();
        ASSERT_EQ(1u, values.size());
        // The RunOnce value is named after the batch file, and its data is the batch's full path.
        EXPECT_EQ(NameOf(batch), values[0]);
        runOnceData = RunOnceValue(values[0]);
    }
    // In the Windows folder's "Temp", where the user cannot change what
    // Windows will run with administrator rights; none in the user's own.
    EXPECT_EQ(Lower(WindowsTempFolder()), Lower(Parent(batch)));
    EXPECT_TRUE(BatchFiles(TempDir()).empty());
    // "ovn" and up to four hexadecimal digits.
    std::wstring name = NameOf(batch);
    EXPECT_EQ(L"ovn", name.substr(0, 3));
    // "ovn" plus at most four digits plus ".bat" makes at most 3 + 4 + 4 = 11 characters.
    EXPECT_LE(name.size(), 11u);
    EXPECT_EQ(L".bat", name.substr(name.size() - 4));
    EXPECT_EQ(Lower(batch), Lower(runOnceData));

    const std::wstring moved = MovedTo(log, folder + L"\\in_use.exe");
    ASSERT_FALSE(moved.empty());
    const std::wstring movedFolder = MovedTo(log, folder + L"\\Sub");
    // Each batch line ends in a space and CRLF. The batch deletes itself last, after the moved
    // items and the hidden folder.
    std::string expected = "del /q \"" + Narrow(moved) + "\" \r\n";
    // Wine renames a folder with a held file inside; Windows refuses.
    if (!movedFolder.empty()) expected += "rd /s /q \"" + Narrow(movedFolder) + "\" \r\n";
    expected += "rd /q \"C:\\.temp\" \r\n";
    expected += "del /q \"" + Narrow(batch) + "\" \r\n";
    EXPECT_EQ(expected, batchText);
    EXPECT_TRUE(log.Has(L"write to runonce bat: " + moved));
    EXPECT_TRUE(log.Has(L"write to runonce bat: C:\\.temp"));
    EXPECT_TRUE(log.Has(L"write to runonce bat: " + batch));
    EXPECT_TRUE(log.Has(L"write runonce bat to registry"));
    CleanUpMoved(log);
}

// A folder that a process runs in (its current folder, as the second stage
// runs in its own) shares no DELETE access: its entries are still deleted,
// what is in use moved aside, and the folder scheduled.
TEST_F(RemovalTest, DeleteTreeOrPendingEmptiesAProcesssCurrentFolder) {
    // The program runs with this folder as its current folder.
    const std::wstring folder = root + L"\\running";
    Layout(folder, {L"notes.txt", L"sub\\a.txt"});
    ScopedLogCapture log;
    {
        RunningCopy running(folder + L"\\in_use.exe", folder);
        ASSERT_TRUE(running.IsRunning());
        EXPECT_TRUE(DeleteTreeOrPending(folder));
        EXPECT_FALSE(FileExists(folder + L"\\notes.txt"));
        EXPECT_FALSE(FileExists(folder + L"\\sub"));
        // Error 5 is access denied: the running program's file cannot be deleted.
        EXPECT_TRUE(log.Has(L"delete " + folder + L"\\in_use.exe failed, error=5"));
    }
    const Paths pending = PendingDeletions();
    // Either the program was moved away, or it is scheduled where it is.
    EXPECT_TRUE(!FileExists(folder + L"\\in_use.exe") || Contains(pending, folder + L"\\in_use.exe"));
    EXPECT_TRUE(!FileExists(folder) || Contains(pending, folder));
    CleanUpMoved(log);
    // GUID-named entries are moved items in the temp folders, so they are added to cleanup.
    for (const std::wstring& item : pending)
        if (item.find(L"\\{") != std::wstring::npos) cleanup.push_back(item);
}

// The batch's descriptor. (Under Wine a file's DACL is derived from its Unix
// mode bits when read back, so the descriptor itself is what can be checked
// here.)
TEST(RunOnceBatchSecurityTest, OnlyAdministratorsAndSystemMayWrite) {
    // No inheritance flags, since the descriptor is for a single file.
    EXPECT_TRUE(testing_support::OnlyAdministratorsWrite(kRunOnceBatchSddl, 0));
}

// ------------------------------------------------------------- the ".tmp" sweep

TEST_F(RemovalTest, SweepTmpFilesDeletesByExtensionInEveryFolder) {
    // The extension matches in any case and in every subfolder. "a.tmp.txt" and a file named only
    // "tmp" do not match, and folders stay.
    Layout(root, {L"a.tmp.txt", L"b.TMP", L"tmp", L"sub\\c.tmp", L"sub\\deeper\\d.Tmp", L"sub\\e.dll", L"held.tmp"});
    HeldFile held(root + L"\\held.tmp");
    ScopedLogCapture log;
    EXPECT_TRUE(SweepTmpFiles(root, L".tmp"));
    EXPECT_EQ((Paths{L"a.tmp.txt", L"held.tmp", L"sub\\", L"sub\\deeper\\", L"sub\\e.dll", L"tmp"}), Listing(root));
    // It cannot move either, so it is scheduled where it is.
    EXPECT_TRUE(log.Has(L"delete file:" + root + L"\\held.tmp by pending:" + root + L"\\held.tmp"));
    EXPECT_EQ((Paths{root + L"\\held.tmp"}), PendingDeletions());
}

// ------------------------------------------------------------ registry lists

class RegistryListTest : public RemovalTest {
protected:
    void SetUp() override {
        // The base fixture runs first here and last in TearDown, so root exists while the key is
        // set up.
        RemovalTest::SetUp();
        DeleteKey32(kListKey);
    }
    void TearDown() override {
        DeleteKey32(kListKey);
        RemovalTest::TearDown();
    }
    // Each list entry is a value name holding an empty string; the size covers just its
    // terminator.
    void AddNames(const Paths& names) {
        HKEY key = nullptr;
        // A failed ASSERT in this helper returns only from AddNames, not from the test.
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kListKey, 0, nullptr, 0,
                                                   KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr));
        for (const std::wstring& name : names)
            ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
        ::RegCloseKey(key);
    }
    const wchar_t* kListKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\vorud-removal.exe\\file_list";
};

TEST_F(RegistryListTest, DeletesTheListedFilesAndFoldersInsideTheProductFolder) {
    const std::wstring folder = root + L"\\Vela";
    Layout(folder, {L"cache\\a.bin", L"cache\\b\\c.bin", L"logs\\old.log", L"logs\\new.log", L"kept.txt"});
    Layout(root, {L"outside.txt", L"rooted.txt"});
    Layout(L"D:\\vorud-removal", {L"drive.txt"});
    ::SetFileAttributesW((folder + L"\\logs\\old.log").c_str(), FILE_ATTRIBUTE_READONLY);
    // Ten names are given. cache goes with its content, and the read-only file goes too.
    // missing.txt passes the name check and is simply absent. The other seven leave the folder,
    // are each logged as skipped, and are not touched.
    AddNames({L"cache", L"logs\\old.log", L"missing.txt", L"..\\outside.txt", L"cache\\..\\..\\outside.txt",
              L"C:\\vorud-removal\\outside.txt", L"D:drive.txt", L"\\vorud-removal\\rooted.txt", L". .", L"..."});
    LockedItemList locked;
    ScopedLogCapture log;
    RemoveFilesByRegistryList(folder, kListKey, locked);
    EXPECT_EQ((Paths{L"kept.txt", L"logs\\", L"logs\\new.log"}), Listing(folder));
    EXPECT_TRUE(FileExists(root + L"\\outside.txt"));
    EXPECT_TRUE(FileExists(root + L"\\rooted.txt"));
    EXPECT_TRUE(FileExists(L"D:\\vorud-removal\\drive.txt"));
    EXPECT_TRUE(locked.empty());
    EXPECT_TRUE(log.Has(std::wstring(L"skip ..\\outside.txt in ") + kListKey +
                        L": it is not a path inside the product folder"));
    EXPECT_EQ(7u, log.Starting(L"skip ").size());
    testing_support::DeleteTree(L"D:\\vorud-removal");
}

TEST_F(RegistryListTest, AnOverlongValueNameEndsTheList) {
    const std::wstring folder = root + L"\\Vela";
    Layout(folder, {L"aaa.txt", L"ccc.txt"});
    // aaa.txt is deleted and ccc.txt kept, so reading the list stops at the 300-character name.
    AddNames({L"aaa.txt", std::wstring(300, L'b'), L"ccc.txt"});
    LockedItemList locked;
    RemoveFilesByRegistryList(folder, kListKey, locked);
    EXPECT_EQ((Paths{L"ccc.txt"}), Listing(folder));
}

TEST_F(RegistryListTest, NothingHappensWithoutTheFolderOrTheKey) {
    const std::wstring folder = root + L"\\Vela";
    Layout(folder, {L"aaa.txt"});
    LockedItemList locked;
    // This first call runs before the key exists. The next two have the key but an empty or
    // missing folder.
    RemoveFilesByRegistryList(folder, kListKey, locked);  // no key
    AddNames({L"aaa.txt"});
    RemoveFilesByRegistryList(L"", kListKey, locked);
    RemoveFilesByRegistryList(root + L"\\missing", kListKey, locked);
    EXPECT_EQ((Paths{L"aaa.txt"}), Listing(folder));
}

// Relative names pass, with either kind of slash, and ".." only fails as a whole component, so
// "..x" passes. Dot-only names with or without spaces, rooted, UNC, drive-relative, stream and
// "\\\\?\\" names, and an empty middle component all fail.
TEST(RegistryListNameTest, OnlyNamesThatStayInsideTheFolderPass) {
    struct Case {
        const wchar_t* name;
        bool inside;
    } cases[] = {
        {L"rudare.exe", true},        {L"Utils\\a.dll", true},      {L"Utils\\", true},
        {L"a..b.txt", true},          {L"..x", true},               {L".hidden", true},
        {L"Utils/sub/a.dll", true},   {L"", false},                 {L"..", false},
        {L".", false},                {L"...", false},              {L". .", false},
        {L".. ", false},              {L"..\\a.txt", false},        {L"a\\..\\..\\b", false},
        {L"a/../b", false},           {L"a\\..", false},            {L"\\a.txt", false},
        {L"/a.txt", false},           {L"\\\\server\\share\\a", false}, {L"C:\\a.txt", false},
        {L"C:a.txt", false},          {L"a.txt:stream", false},     {L"a\\\\b", false},
        {L"\\\\?\\C:\\a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.inside, IsNameInsideFolder(c.name)) << Narrow(c.name);
    // A null name is refused.
    EXPECT_FALSE(IsNameInsideFolder(nullptr));
}

}  // namespace
