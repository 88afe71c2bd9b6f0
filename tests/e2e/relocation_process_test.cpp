// The real Uninstall.exe started in the product folder, as Windows' list of
// installed programs and the product's own programs start it: the first
// stage's copy into a relocation folder and its relaunch, who may start a
// silent run, and one setup program at a time.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "base/handle.h"
#include "base/string_cipher.h"
#include "base/windows_temp.h"
#include "e2e/installed_product.h"
#include "engine/cleanup/cleanup_test_support.h"
#include "report/test_endpoint.h"
#include "temp_folder_watch.h"
#include "test_support.h"

using namespace e2e;
using endpoint_test::CRequestLog;
using testing_support::ExeDir;
using testing_support::FileExists;
using testing_support::Narrow;
using testing_support::TempDir;
using testing_support::WaitUntil;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

const wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\rudare.exe";
const wchar_t kAlreadyRunning[] =
    L"\u5b89\u88c5\u6216\u5378\u8f7d\u7a0b\u5e8f\u5df2\u7ecf\u5728\u8fd0\u884c,\u70b9\u51fb\u201c\u786e\u5b9a\u201d"
    L"\u9000\u51fa";

// A visible window of the class in any process, or null.
HWND AnyWindow(const wchar_t* className) {
    HWND window = ::FindWindowW(className, nullptr);
    return window && ::IsWindowVisible(window) ? window : nullptr;
}

// Whether the folder is gone, or all that is left of it is to go at the next
// start of Windows.
bool GoneOrScheduled(const std::wstring& folder) {
    if (!FileExists(folder)) return true;
    std::vector<wchar_t> data(65536);
    DWORD size = static_cast<DWORD>((data.size() - 2) * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                       L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, data.data(), &size) !=
        ERROR_SUCCESS)
        return false;
    // The strings one after another, each with its terminator.
    const std::wstring pending(data.data(), size / sizeof(wchar_t));
    return pending.find(folder) != std::wstring::npos;
}

// The "{GUID}.tmp" folders in the Windows folder's "Temp" that a first stage
// made (with the program in them).
std::vector<std::wstring> RelocationFolders() {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    const std::wstring temp = WindowsTempFolder();
    HANDLE search = ::FindFirstFileW((temp + L"\\{*}.tmp").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        const std::wstring folder = temp + L"\\" + entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && FileExists(folder + L"\\Uninstall.exe"))
            found.push_back(folder);
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    return found;
}

// Makes Wine prefer a native library of each name, wherever the program's
// search finds one, for the program of that file name (as Windows takes
// the first one its search finds), until the object goes.
class CNativeFirst {
public:
    CNativeFirst(const std::wstring& program, std::initializer_list<const wchar_t*> libraries)
        : m_key(L"Software\\Wine\\AppDefaults\\" + program + L"\\DllOverrides") {
        for (const wchar_t* library : libraries)
            ::RegSetKeyValueW(HKEY_CURRENT_USER, m_key.c_str(), library, REG_SZ, L"native,builtin",
                              sizeof(L"native,builtin"));
    }
    ~CNativeFirst() { ::RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str()); }

private:
    std::wstring m_key;
};

class RelocationProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InstallProduct(&product));
        ::DeleteFileW(ProgramLogPath().c_str());
        endpoint_test::SetMode("normal");
        log.Mark();
    }
    void TearDown() override {
        for (const std::wstring& folder : EndSecondStages()) testing_support::DeleteTree(folder);
        for (const std::wstring& folder : secondStageFolders) testing_support::DeleteTree(folder);
        RemoveProduct(product);
    }

    std::wstring ProductProgram() const { return product.folder + L"\\Uninstall.exe"; }

    // Starts the product's program as the first stage, in the folder given,
    // and waits for it to end and for its second stage's wizard; the window,
    // or null when either did not come.
    HWND StartFirstStageAndAwaitTheWizard(const std::wstring& tail, const std::wstring& folder, SecondStage* stage) {
        StartedProgram first(ProductProgram(), tail, folder);
        EXPECT_EQ(0u, first.Wait(30000));
        HWND window = nullptr;
        if (!AwaitSecondStage(stage) ||
            !WaitUntil([&] { return (window = WindowOf(stage->id, kMainWindowClass)) != nullptr; }, 30000))
            return nullptr;
        return window;
    }

    // Waits for the second stage the first started; its folder is removed
    // after the test.
    bool AwaitSecondStage(SecondStage* stage, DWORD timeoutMs = 30000) {
        if (!WaitUntil([&] { return FindSecondStage(stage); }, timeoutMs)) return false;
        secondStageFolders.push_back(stage->folder);
        return true;
    }

    InstalledProduct product;
    CRequestLog log;
    std::vector<std::wstring> secondStageFolders;
};

TEST_F(RelocationProcessTest, TheFirstStageCopiesItselfAndTheSecondShowsTheWizard) {
    StartedProgram first(ProductProgram(), L"");
    ASSERT_TRUE(first.Started());
    bool firstShowedAWindow = false;
    while (first.Running()) {
        if (!VisibleWindowsOf(first.Id()).empty()) firstShowedAWindow = true;
        ::Sleep(5);
    }
    EXPECT_EQ(0u, first.Wait(0));
    EXPECT_FALSE(firstShowedAWindow);

    SecondStage stage;
    ASSERT_TRUE(AwaitSecondStage(&stage));
    for (const wchar_t* file : {L"Uninstall.exe", L"7z.dll", L"ZadEREd.dll"})
        EXPECT_TRUE(FileExists(stage.folder + L"\\" + file)) << Narrow(file);
    HWND window = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (window = WindowOf(stage.id, kMainWindowClass)) != nullptr; }, 30000));
    EXPECT_TRUE(LogHas(L"start, command line: [/READYUNINSTALL]")) << Narrow(ProgramLog());
    EXPECT_TRUE(LogHas(L"parent process path= "));
    EXPECT_TRUE(FileExists(product.folder + L"\\rudare.exe")) << "nothing removed before the user says so";

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitForProcessEnd(stage.id, 30000));
    EXPECT_TRUE(GoneOrScheduled(stage.folder)) << Narrow(stage.folder);

    ASSERT_TRUE(log.WaitFor(1, 10000));
    std::vector<std::string> queries;
    for (const auto& request : log.Since())
        if (request.path == "/dot") queries.push_back(request.query);
    ASSERT_FALSE(queries.empty());
    EXPECT_THAT(queries.front(), HasSubstr("&action=uninstall_from&"));
    EXPECT_THAT(queries.front(), HasSubstr("&ex1=e2e_tests&ex2=10.0"));
}

// The product's own programs uninstall it silently; any other program that
// tries is refused before anything is done. TMP and TEMP, which the user
// sets, name a folder of the user's: the relocation folder is made in the
// Windows folder's "Temp" all the same, and through the whole run nothing of
// the program's but its log is made in the user's folder (the setup project
// is read in memory).
TEST_F(RelocationProcessTest, ASignedCallersSilentRunRemovesEverythingAndShowsNothing) {
    WatchedTemporaryFolder users;
    ASSERT_TRUE(users.IsWatching());
    ASSERT_EQ(users.Path(), TempDir());
    ASSERT_TRUE(cleanup_test::WriteValue(HKEY_CURRENT_USER, L"Software\\VelaWallPaper", L"pid", L"VEVAVARE", 0));
    StartedProgram caller(ExeDir() + L"\\caller_variants\\product_caller.publisher.exe",
                          L"\"" + ProductProgram() + L"\" /S");
    ASSERT_TRUE(caller.Started());
    EXPECT_EQ(0u, caller.Wait(60000));
    SecondStage stage;
    ASSERT_TRUE(AwaitSecondStage(&stage));
    EXPECT_EQ(0, ::lstrcmpiW(WindowsTempFolder().c_str(),
                             stage.folder.substr(0, stage.folder.find_last_of(L'\\')).c_str()))
        << Narrow(stage.folder);
    bool shown = false;
    while (!WaitForProcessEnd(stage.id, 10)) {
        if (!VisibleWindowsOf(stage.id).empty()) shown = true;
    }
    EXPECT_FALSE(shown) << "a window showed in a silent run";
    const std::vector<std::wstring> left = ProductLeftovers(product);
    EXPECT_TRUE(left.empty()) << Narrow(left.empty() ? L"" : left.front());
    EXPECT_TRUE(GoneOrScheduled(stage.folder));
    EXPECT_FALSE(LogHas(L"/CHK=") && !LogHas(L"/CHK=***")) << "the token never reaches the log";

    ASSERT_TRUE(log.WaitFor(5, 10000));
    std::vector<std::string> actions;
    int reports = 0;
    for (const auto& request : log.Since()) {
        const size_t at = request.query.find("&action=");
        if (request.path == "/dot" && at != std::string::npos)
            actions.push_back(request.query.substr(at + 8, request.query.find('&', at + 8) - at - 8));
        if (request.path == "/pc/rudare/dogsun") ++reports;
    }
    EXPECT_THAT(actions, ::testing::ElementsAre("uninstall_from", "uninstall_1", "uninstall_2"));
    EXPECT_EQ(1, reports);

    std::string changes;
    ASSERT_TRUE(users.ChangesSoFar(&changes));
    EXPECT_FALSE(changes.empty()) << "the log is written there";
    for (size_t start = 0; start < changes.size();) {
        const size_t end = changes.find('\n', start);
        const std::string line = changes.substr(start, end - start);
        EXPECT_EQ("vorud_uninst.log", line.substr(line.find(' ') + 1)) << line;
        start = end == std::string::npos ? changes.size() : end + 1;
    }
}

TEST_F(RelocationProcessTest, SilentRunsThatAreNotTheProductsOwnAreRefused) {
    const struct {
        const char* name;
        const wchar_t* channel;  // null: none
        std::wstring caller;     // empty: the second stage started directly
        std::wstring arguments;
    } cases[] = {
        {"an unsigned caller", kProductChannel, ExeDir() + L"\\caller_variants\\product_caller.unsigned.exe", L"/S"},
        {"another signer's caller", kProductChannel, ExeDir() + L"\\caller_variants\\product_caller.other.exe", L"/S"},
        {"a longer channel", L"vevavare2", ExeDir() + L"\\caller_variants\\product_caller.publisher.exe", L"/S"},
        {"no channel", nullptr, ExeDir() + L"\\caller_variants\\product_caller.publisher.exe", L"/S"},
        {"no token", kProductChannel, L"", L"/READYUNINSTALL /S /CHK="},
        {"another machine's token", kProductChannel, L"",
         L"/READYUNINSTALL /S /CHK=" + BlowfishEcbEncryptTextW(L"harbour", L"0123456789abcdef0123456789abcdef")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InstallProduct(&product));
        const std::vector<std::wstring> installed = ProductLeftovers(product);
        if (c.channel) {
            ASSERT_TRUE(cleanup_test::WriteValue(HKEY_CURRENT_USER, L"Software\\VelaWallPaper", L"pid", c.channel, 0));
        } else {
            ASSERT_TRUE(cleanup_test::DeleteValue(HKEY_CURRENT_USER, L"Software\\VelaWallPaper", L"pid", 0));
        }
        ::DeleteFileW(ProgramLogPath().c_str());
        std::wstring program = ProductProgram();
        if (c.caller.empty()) {
            secondStageFolders.push_back(MakeRelocationFolder());
            program = secondStageFolders.back() + L"\\Uninstall.exe";
        }
        StartedProgram run(c.caller.empty() ? program : c.caller,
                           c.caller.empty() ? c.arguments : L"\"" + program + L"\" " + c.arguments);
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(0u, run.Wait(30000));
        EXPECT_TRUE(LogHas(L"illegal call")) << Narrow(ProgramLog());
        SecondStage stage;
        EXPECT_FALSE(c.caller.empty() ? false : FindSecondStage(&stage)) << "no relaunch";
        EXPECT_EQ(installed, ProductLeftovers(product)) << "nothing removed";
    }
}


// A tail whose quoting is left open swallows whatever is pasted after it;
// the second stage still gets its switches, and a program in a relocation
// folder never relocates again: one folder, one second stage, one wizard.
TEST_F(RelocationProcessTest, ATailWithOpenQuotesStartsOneSecondStageAndOneWizard) {
    for (const wchar_t* tail : {L"/x \"C:\\dir\\\"", L"\"abc"}) {
        SCOPED_TRACE(Narrow(tail));
        const std::vector<std::wstring> before = RelocationFolders();
        SecondStage stage;
        HWND window = StartFirstStageAndAwaitTheWizard(tail, product.folder, &stage);
        ASSERT_TRUE(window) << Narrow(ProgramLog());
        // A loop would have made more by now.
        ::Sleep(2000);
        EXPECT_EQ(before.size() + 1, RelocationFolders().size());
        SecondStage other;
        EXPECT_TRUE(FindSecondStage(&other) && other.id == stage.id);
        int wizards = 0;
        for (HWND shown = ::FindWindowExW(nullptr, nullptr, kMainWindowClass, nullptr); shown;
             shown = ::FindWindowExW(nullptr, shown, kMainWindowClass, nullptr))
            if (::IsWindowVisible(shown)) ++wizards;
        EXPECT_EQ(1, wizards);
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(WaitForProcessEnd(stage.id, 30000));
    }
}

// A copy started from a relocation folder without its switches never
// relocates: it says so and ends as a failed relocation does.
TEST_F(RelocationProcessTest, AProgramInARelocationFolderDoesNotRelocateAgain) {
    secondStageFolders.push_back(MakeRelocationFolder());
    const std::vector<std::wstring> before = RelocationFolders();
    StartedProgram run(secondStageFolders.back() + L"\\Uninstall.exe", L"/x");
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (box = WindowOf(run.Id(), kDialogClass)) != nullptr; }, 30000));
    EXPECT_EQ(kDamagedMessage, WindowText(box));
    ::PostMessageW(box, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, run.Wait(30000));
    EXPECT_TRUE(LogHas(L"the program runs from its own temporary folder, it does not relocate again"))
        << Narrow(ProgramLog());
    EXPECT_EQ(before.size(), RelocationFolders().size());
}

// Another setup program looking for the mutex between the first stage's
// start and the wizard always finds it taken: the first stage hands it to
// the second without letting go first.
TEST_F(RelocationProcessTest, TheSetupMutexIsNeverFreeBetweenTheStages) {
    std::atomic<bool> stop{false}, seen{false}, missed{false};
    std::thread watcher([&] {
        while (!stop) {
            HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, L"VelaWallPaperInstaller");
            if (mutex) {
                seen = true;
                ::CloseHandle(mutex);
            } else if (seen) {
                missed = true;
            }
            ::Sleep(1);
        }
    });
    StartedProgram first(ProductProgram(), L"", product.folder);
    SecondStage stage;
    HWND window = nullptr;
    const bool shown = AwaitSecondStage(&stage) &&
                       WaitUntil([&] { return (window = WindowOf(stage.id, kMainWindowClass)) != nullptr; }, 30000);
    stop = true;
    watcher.join();
    ASSERT_TRUE(shown);
    EXPECT_EQ(0u, first.Wait(30000));
    EXPECT_TRUE(seen);
    EXPECT_FALSE(missed) << "another setup program could have taken the mutex";
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitForProcessEnd(stage.id, 30000));
}

// Libraries named like system DLLs the program uses, planted next to the
// program and in the folder it is started in, with Wine told to prefer such
// a library where it finds one (as Windows looks in those folders): neither
// stage loads them. version.dll is no Known DLL; gdiplus.dll is none on
// Windows 7, and both stages start GDI+, which must happen only after the
// search is restricted.
TEST_F(RelocationProcessTest, ALibraryPlantedUnderASystemDllsNameIsNeverLoaded) {
    const wchar_t* const libraries[] = {L"version.dll", L"gdiplus.dll"};
    const std::wstring otherFolder = L"C:\\vorud-started-here";
    testing_support::ScopedTempDir record(L"planted");
    const std::wstring loads = record.Join(L"loads.txt");
    testing_support::ScopedEnvironmentVariable recordTo(L"VORUD_FIXTURE_RECORD", loads);
    CNativeFirst nativeFirst(L"Uninstall.exe", {L"version", L"gdiplus"});
    const struct {
        const char* name;
        std::wstring startedIn;
    } cases[] = {
        {"started in the product folder", product.folder},
        {"started in another folder", otherFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InstallProduct(&product));
        ::CreateDirectoryW(otherFolder.c_str(), nullptr);
        for (const wchar_t* library : libraries) {
            const std::wstring planted = ExeDir() + L"\\planted\\" + library;
            ASSERT_TRUE(::CopyFileW(planted.c_str(), (product.folder + L"\\" + library).c_str(), FALSE));
            ASSERT_TRUE(::CopyFileW(planted.c_str(), (otherFolder + L"\\" + library).c_str(), FALSE));
        }
        ::DeleteFileW(loads.c_str());

        SecondStage stage;
        HWND window = StartFirstStageAndAwaitTheWizard(L"", c.startedIn, &stage);
        ASSERT_TRUE(window) << testing_support::ReadFileBytes(loads);
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(WaitForProcessEnd(stage.id, 30000));
        EXPECT_FALSE(FileExists(loads)) << testing_support::ReadFileBytes(loads);
        testing_support::DeleteTree(otherFolder);
    }
}

// With nothing of the user's in it, the product folder goes with the
// product: the second stage does not hold it as its current folder, however
// the first stage was started there.
TEST_F(RelocationProcessTest, AProductFolderWithNothingForeignInItGoesWithTheProduct) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "the product's program, silently" : "the list of installed programs");
        ASSERT_TRUE(InstallProduct(&product));
        ASSERT_TRUE(testing_support::DeleteTree(product.foreignFile.substr(0, product.foreignFile.find_last_of(L'\\'))));
        ::DeleteFileW(ProgramLogPath().c_str());
        if (silent) {
            StartedProgram caller(ExeDir() + L"\\caller_variants\\product_caller.publisher.exe",
                                  L"\"" + ProductProgram() + L"\" /S", product.folder);
            EXPECT_EQ(0u, caller.Wait(60000));
            SecondStage stage;
            ASSERT_TRUE(AwaitSecondStage(&stage));
            EXPECT_TRUE(WaitForProcessEnd(stage.id, 120000));
        } else {
            SecondStage stage;
            HWND window = StartFirstStageAndAwaitTheWizard(L"", product.folder, &stage);
            ASSERT_TRUE(window);
            ::PostMessageW(window, WM_COMMAND, kCmdUninstallNow, 0);
            ASSERT_TRUE(WaitUntil([] { return LogHas(L"uninstall end callback"); }, 60000)) << Narrow(ProgramLog());
            ::PostMessageW(window, WM_CLOSE, 0, 0);
            EXPECT_TRUE(WaitForProcessEnd(stage.id, 60000));
        }
        EXPECT_FALSE(FileExists(product.folder)) << Narrow(ProgramLog());
        EXPECT_FALSE(LogHas(L"remove directory " + product.folder + L" failed.")) << Narrow(ProgramLog());
    }
}

TEST_F(RelocationProcessTest, TheProductFolderIsFoundNextToTheProgramAndWrittenBack) {
    ASSERT_TRUE(cleanup_test::DeleteValue(HKEY_LOCAL_MACHINE, kAppPathsKey, L"path", KEY_WOW64_32KEY));
    StartedProgram first(ProductProgram(), L"");
    EXPECT_EQ(0u, first.Wait(30000));
    std::wstring written;
    EXPECT_TRUE(cleanup_test::ReadValue(HKEY_LOCAL_MACHINE, kAppPathsKey, L"path", KEY_WOW64_32KEY, &written));
    EXPECT_EQ(product.folder, written);
    SecondStage stage;
    ASSERT_TRUE(AwaitSecondStage(&stage));
    HWND window = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (window = WindowOf(stage.id, kMainWindowClass)) != nullptr; }, 30000));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitForProcessEnd(stage.id, 30000));
}

TEST_F(RelocationProcessTest, AnUninstallerUnderItsOtherNameIsCopiedAsUninstallExe) {
    const std::wstring other = product.folder + L"\\Zededeza.exe";
    ASSERT_TRUE(::MoveFileW(ProductProgram().c_str(), other.c_str()));
    StartedProgram first(other, L"");
    EXPECT_EQ(0u, first.Wait(30000));
    SecondStage stage;
    ASSERT_TRUE(AwaitSecondStage(&stage));
    EXPECT_TRUE(FileExists(stage.folder + L"\\Uninstall.exe"));
    HWND window = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (window = WindowOf(stage.id, kMainWindowClass)) != nullptr; }, 30000));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitForProcessEnd(stage.id, 30000));
}

TEST_F(RelocationProcessTest, WithoutSevenZipThereIsNoRelaunchButTheDamagedMessage) {
    ASSERT_TRUE(::DeleteFileW((product.folder + L"\\Utils\\7z.dll").c_str()));
    StartedProgram first(ProductProgram(), L"");
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (box = WindowOf(first.Id(), kDialogClass)) != nullptr; }, 30000));
    EXPECT_EQ(kDamagedMessage, WindowText(box));
    ::PostMessageW(box, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, first.Wait(30000));
    SecondStage stage;
    EXPECT_FALSE(FindSecondStage(&stage));
}

// A second start while the uninstaller shows its window brings that window
// back and tells the user; with the mutex held and no window yet, nothing is
// asked of anybody.
TEST_F(RelocationProcessTest, OneSetupProgramAtATime) {
    secondStageFolders.push_back(MakeRelocationFolder());
    StartedProgram running(secondStageFolders.back() + L"\\Uninstall.exe", L"/READYUNINSTALL");
    HWND window = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (window = WindowOf(running.Id(), kMainWindowClass)) != nullptr; }, 30000));
    ::ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(WaitUntil([&] { return ::IsIconic(window) != FALSE; }, 5000));

    ::DeleteFileW(ProgramLogPath().c_str());
    StartedProgram second(ProductProgram(), L"");
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (box = WindowOf(second.Id(), kDialogClass)) != nullptr; }, 30000));
    EXPECT_EQ(kAlreadyRunning, WindowText(box));
    EXPECT_TRUE(WaitUntil([&] { return !::IsIconic(window); }, 5000)) << "the running wizard comes back";
    ::PostMessageW(box, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, second.Wait(30000));
    EXPECT_TRUE(LogHas(L"CheckSingleInstance failed, exit"));
    SecondStage stage;
    EXPECT_FALSE(FindSecondStage(&stage) && stage.id != running.Id()) << "no relaunch";
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, running.Wait(30000));

    // The mutex held by a setup program that shows no window (yet).
    CHandle held(::CreateMutexW(nullptr, TRUE, L"VelaWallPaperInstaller"));
    ASSERT_TRUE(held);
    StartedProgram third(ProductProgram(), L"");
    ASSERT_TRUE(WaitUntil([&] { return (box = WindowOf(third.Id(), kDialogClass)) != nullptr; }, 30000));
    EXPECT_EQ(kAlreadyRunning, WindowText(box));
    EXPECT_EQ(nullptr, AnyWindow(kMainWindowClass));
    ::PostMessageW(box, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, third.Wait(30000));
    ::ReleaseMutex(held.Get());
}

}  // namespace
