// Stopping the product's processes: the quit event, the wait for the main
// programs, termination of everything in the install folder and of the
// support library's users. The product is procs_product.exe copied under
// the names the engine looks for into C:\vorud-procs.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "base/handle.h"
#include "base/smart_logger.h"
#include "engine/process_kill.h"
#include "test_support.h"

using testing_support::DeleteTree;
using testing_support::ExeDir;
using testing_support::FileExists;
using testing_support::Narrow;
using testing_support::ReadFileBytes;
using testing_support::ScopedTempDir;
using testing_support::WaitUntil;

namespace {

// The tree every test lays out and RemoveFiles deletes before and after each test. kVela is the
// install folder the operations are given. kVelaTools is a sibling whose name begins with kVela's
// text, so it shows that matching stops at a folder boundary. kHosts lies outside both and holds
// the support library's host.
const wchar_t kRoot[] = L"C:\\vorud-procs";
const wchar_t kVela[] = L"C:\\vorud-procs\\Vela";
const wchar_t kVelaTools[] = L"C:\\vorud-procs\\VelaTools";
const wchar_t kHosts[] = L"C:\\vorud-procs\\hosts";
// A folder right under the drive root, as short as a folder can be.
const wchar_t kRootShortFolder[] = L"C:\\V";

// Exit codes of procs_product.exe.
const DWORD kQuitOnEvent = 10;
// Every process the engine ends is expected to exit with 0. TearDown ends leftovers with 1, so its
// own terminations cannot pass for the engine's.
const DWORD kTerminatedByEngine = 0;

// Adds exactly one backslash, so a folder that already ends in one would get two.
std::wstring Join(const std::wstring& folder, const std::wstring& name) { return folder + L"\\" + name; }

// Cuts at the last backslash, so "C:\\vorud-procs\\Vela\\sub\\a.exe" gives
// "C:\\vorud-procs\\Vela\\sub" and "C:\\V" gives "C:". With no backslash, find_last_of returns
// npos and the whole path comes back.
std::wstring Parent(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

// Creates the folder and those above it.
void MakeFolders(const std::wstring& folder) {
    // Three characters or fewer is a drive such as "C:\\" or the "C:" that Parent yields, which
    // ends the climb. An existing folder ends it too. The folders are then created from the top
    // down, because CreateDirectoryW makes only one level at a time.
    if (folder.size() <= 3 || FileExists(folder)) return;
    MakeFolders(Parent(folder));
    ::CreateDirectoryW(folder.c_str(), nullptr);
}

// The product fixture lives in the "procs" folder beside the test program. Its first argument is a
// mode ("stay", "quit" or "load"), and Start waits for the "ready" line it writes to the record
// file.
std::wstring ProductFixture() { return Join(ExeDir(), L"procs\\procs_product.exe"); }
// The same as a 64-bit program, in both builds.
std::wstring Product64Fixture() { return Join(ExeDir(), L"procs\\procs_product64.exe"); }

// The machine type in the program's file header; 0 when it cannot be read.
WORD MachineOf(const std::wstring& exe) {
    // The DOS header is 0x40 bytes long, and its dword at 0x3C holds the file offset of the PE
    // signature. A file too short to hold that header gives 0.
    const std::string bytes = ReadFileBytes(exe);
    if (bytes.size() < 0x40) return 0;
    const DWORD header = *reinterpret_cast<const DWORD*>(bytes.data() + 0x3C);
    // The check needs room for the 4-byte "PE\0\0" signature plus the 2-byte machine field, hence
    // header + 6. A signature that is missing or lies beyond the file gives 0.
    if (bytes.size() < header + 6 || bytes.compare(header, 4, std::string("PE\0\0", 4)) != 0) return 0;
    return *reinterpret_cast<const WORD*>(bytes.data() + header + 4);
}
// This one file is copied under several names and folders in the library-users test. The host
// loads it by path in its "load" mode.
std::wstring AssistFixture() { return Join(ExeDir(), L"procs\\Assist.dll"); }

// Copies a fixture file to the path, folders included.
void Install(const std::wstring& from, const std::wstring& to) {
    // CopyFileW does not create folders, so the parent folders are made first. The copy overwrites
    // an existing file, but it fails on the image of a running process.
    MakeFolders(Parent(to));
    ASSERT_TRUE(::CopyFileW(from.c_str(), to.c_str(), FALSE)) << Narrow(to) << " error " << ::GetLastError();
}

// Counts non-overlapping occurrences, because each search resumes after the end of the last match.
// For example, "aaaa" with the piece "aa" counts 2.
int CountOf(const std::string& text, const std::string& piece) {
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
    return count;
}

// A process this fixture started. The CHandle owns the process handle and travels with the record
// when it is moved into m_processes.
struct StartedProcess {
    CHandle process;
    DWORD id = 0;
    std::wstring exe;
};

// Each test gets its own record file and log file, and leaves no process
// and no file of its own behind, even when it fails.
class ProcessKillTest : public ::testing::Test {
protected:
    // Leftovers from an earlier failed run are deleted first. The record path goes into the
    // environment because Start passes a null environment to CreateProcessW, so every child
    // inherits it. The logger is cleared so that Log() shows only this test's lines.
    void SetUp() override {
        RemoveFiles();
        MakeFolders(kRoot);
        m_record = m_temp.Join(L"record.txt");
        m_log = m_temp.Join(L"uninst.log");
        ::SetEnvironmentVariableW(L"VORUD_FIXTURE_RECORD", m_record.c_str());
        g_SmartLogger.SetLogFile(m_log.c_str());
        g_SmartLogger.Clear();
    }

    // Every process still running is terminated first, and then each one is waited for up to 10 s.
    // Until a process has ended its image stays locked, and RemoveFiles could not delete it.
    void TearDown() override {
        for (StartedProcess& started : m_processes) {
            if (::WaitForSingleObject(started.process.Get(), 0) == WAIT_TIMEOUT)
                ::TerminateProcess(started.process.Get(), 1);
        }
        for (StartedProcess& started : m_processes) ::WaitForSingleObject(started.process.Get(), 10000);
        m_processes.clear();
        ::SetEnvironmentVariableW(L"VORUD_FIXTURE_RECORD", nullptr);
        g_SmartLogger.SetLogFile(nullptr);
        g_SmartLogger.Clear();
        RemoveFiles();
    }

    // A just-ended process can keep its image locked for a moment.
    void RemoveFiles() {
        // These three paths cover every place a test puts programs: the kRoot tree, the short
        // folder, and the drive-root rudare.exe of the DriveRoot case. Each deletion is retried
        // for up to 10 s.
        std::vector<std::wstring> paths = {kRoot, kRootShortFolder, L"C:\\rudare.exe"};
        for (const std::wstring& path : paths) {
            EXPECT_TRUE(WaitUntil([&] { return DeleteTree(path); }, 10000)) << Narrow(path);
        }
    }

    // Starts the program with the arguments and waits until it has set
    // itself up; the index of the process.
    size_t Start(const std::wstring& exe, const std::wstring& arguments) {
        // The program path is quoted so that paths with spaces work. CreateProcessW may write into
        // its command line, so it gets a writable, null-terminated copy.
        std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
        std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
        buffer.push_back(L'\0');
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION information = {};
        // No handles are inherited, and the child gets this process's environment and current
        // folder. Only the process handle is kept; the thread handle is closed at once.
        BOOL created = ::CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &information);
        EXPECT_TRUE(created) << Narrow(exe) << " error " << ::GetLastError();
        // SIZE_MAX is not a valid index, so Handle and Id, which use at(), throw for it instead of
        // reaching another process.
        if (!created) return SIZE_MAX;
        ::CloseHandle(information.hThread);
        StartedProcess started;
        started.process.Attach(information.hProcess);
        started.id = information.dwProcessId;
        started.exe = exe;
        m_processes.push_back(std::move(started));

        // The mode is the text before the first space, so "load \"...\"" gives "load". The ready
        // line also carries the pid, for example "ready stay 1234\n", so a line from another copy
        // in the same mode does not count. If the line never comes, only an expectation fails and
        // the index is still returned.
        std::string mode = Narrow(arguments.substr(0, arguments.find(L' ')));
        std::string ready = "ready " + mode + " " + std::to_string(information.dwProcessId) + "\n";
        EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(m_record).find(ready) != std::string::npos; }, 20000))
            << Narrow(exe) << " did not get ready";
        return m_processes.size() - 1;
    }

    // Copies the product fixture to the path and starts it in the mode.
    size_t StartProduct(const std::wstring& path, const wchar_t* mode) {
        Install(ProductFixture(), path);
        return Start(path, mode);
    }
    // The same with the 64-bit fixture.
    size_t StartProduct64(const std::wstring& path, const wchar_t* mode) {
        Install(Product64Fixture(), path);
        return Start(path, mode);
    }

    // at() checks the index, so a failed Start shows as an exception rather than another process's
    // handle.
    HANDLE Handle(size_t index) const { return m_processes.at(index).process.Get(); }
    DWORD Id(size_t index) const { return m_processes.at(index).id; }

    // WAIT_TIMEOUT from a zero wait means the process handle is not signalled, so the process is
    // still running.
    bool IsRunning(size_t index) const { return ::WaitForSingleObject(Handle(index), 0) == WAIT_TIMEOUT; }

    // The exit code once the process has ended (STILL_ACTIVE when it did not
    // end within the time).
    DWORD ExitCodeOf(size_t index, DWORD waitMs = 5000) const {
        // Waiting first gives a process the engine is still ending time to finish, so its exit
        // code is final and not STILL_ACTIVE.
        if (::WaitForSingleObject(Handle(index), waitMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = 0;
        ::GetExitCodeProcess(Handle(index), &code);
        return code;
    }

    // The log's lines, with "\n" line ends (the file has "\r\n").
    std::string Log() const {
        // Every '\r' is removed, so expectations can end their lines in "\n" alone.
        std::string text = ReadFileBytes(m_log);
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }

    // Per-test temporary folder that holds the record and log files.
    ScopedTempDir m_temp{L"procs"};
    std::wstring m_record;
    std::wstring m_log;
    std::vector<StartedProcess> m_processes;
};

// ---------------------------------------------------------------- the step

TEST_F(ProcessKillTest, ProductNotRunningReturnsAtOnceAndKillsNothing) {
    // other.exe is not one of the main programs, rudare.exe or web_helper.exe. With neither
    // running, the step returns without any wait or folder-wide termination.
    size_t other = StartProduct(Join(kVela, L"other.exe"), L"stay");

    DWORD start = ::GetTickCount();
    KillProcessesInInstallPath(nullptr, kVela);
    DWORD elapsed = ::GetTickCount() - start;

    // This bound is far below the ten-second wait that ProductKeepsRunningTest measures.
    EXPECT_LT(elapsed, 3000u);
    EXPECT_TRUE(IsRunning(other));
    std::string log = Log();
    EXPECT_THAT(log, testing::HasSubstr("enter KillProcessesInInstallPath szTargetDir=C:\\vorud-procs\\Vela\n"));
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("enter KillMultiProcesses")));
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("end KillProcessesInInstallPath")));
}

// Both main programs leave on the quit event, so the wait ends early and no folder-wide
// termination follows.
TEST_F(ProcessKillTest, ProductQuittingOnTheEventEndsTheWait) {
    size_t main = StartProduct(Join(kVela, L"rudare.exe"), L"quit");
    size_t helper = StartProduct(Join(kVela, L"web_helper.exe"), L"quit");
    size_t other = StartProduct(Join(kVela, L"other.exe"), L"stay");

    DWORD start = ::GetTickCount();
    KillProcessesInInstallPath(nullptr, kVela);
    DWORD elapsed = ::GetTickCount() - start;

    // Under 9 s shows that the wait ended before its full ten seconds.
    EXPECT_LT(elapsed, 9000u);
    EXPECT_EQ(ExitCodeOf(main), kQuitOnEvent);
    EXPECT_EQ(ExitCodeOf(helper), kQuitOnEvent);
    EXPECT_TRUE(IsRunning(other));
    std::string log = Log();
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("enter KillMultiProcesses")));
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("Kill process")));
    // The wallpaper is re-applied only together with this line.
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("end KillProcessesInInstallPath")));
}

// One parameter set for the ten-second case.
struct KeepRunningCase {
    const char* name;
    const wchar_t* mainMode;  // rudare.exe's mode; web_helper.exe stays
};

void PrintTo(const KeepRunningCase& c, std::ostream* out) { *out << c.name; }

class ProductKeepsRunningTest : public ProcessKillTest, public testing::WithParamInterface<KeepRunningCase> {};

// The processes are laid out to test each rule. A program deep in a subfolder is ended, and so is
// an a.exe in a subfolder. The a.exe directly in the folder is spared, and nothing in the sibling
// folder is touched.
TEST_P(ProductKeepsRunningTest, AfterTenSecondsEverythingInTheFolderIsTerminated) {
    const bool mainStays = std::wstring(GetParam().mainMode) == L"stay";
    size_t main = StartProduct(Join(kVela, L"rudare.exe"), GetParam().mainMode);
    size_t helper = StartProduct(Join(kVela, L"web_helper.exe"), L"stay");
    size_t other = StartProduct(Join(kVela, L"other.exe"), L"stay");
    size_t deep = StartProduct(Join(kVela, L"sub\\deep.exe"), L"stay");
    size_t subIgnoredName = StartProduct(Join(kVela, L"sub\\a.exe"), L"stay");
    size_t ignored = StartProduct(Join(kVela, L"a.exe"), L"stay");
    size_t sibling = StartProduct(Join(kVelaTools, L"x.exe"), L"stay");

    DWORD start = ::GetTickCount();
    KillProcessesInInstallPath(nullptr, kVela);
    DWORD elapsed = ::GetTickCount() - start;

    // At least about ten seconds shows that the full wait ran before the termination.
    EXPECT_GE(elapsed, 9900u);
    EXPECT_LT(elapsed, 30000u);
    // In the "quit" case rudare.exe leaves on the event with 10 before the termination, so it is
    // not logged as killed.
    EXPECT_EQ(ExitCodeOf(main), mainStays ? kTerminatedByEngine : kQuitOnEvent);
    EXPECT_EQ(ExitCodeOf(helper), kTerminatedByEngine);
    EXPECT_EQ(ExitCodeOf(other), kTerminatedByEngine);
    EXPECT_EQ(ExitCodeOf(deep), kTerminatedByEngine);
    EXPECT_EQ(ExitCodeOf(subIgnoredName), kTerminatedByEngine);
    EXPECT_TRUE(IsRunning(ignored));
    EXPECT_TRUE(IsRunning(sibling));

    std::string log = Log();
    // The wait asks for web_helper.exe only while rudare.exe is gone.
    EXPECT_THAT(log, testing::HasSubstr(mainStays ? "process: C:\\VORUD-PROCS\\VELA\\RUDARE.EXE is running\n"
                                                  : "process: C:\\VORUD-PROCS\\VELA\\WEB_HELPER.EXE is running\n"));
    // Killed and running paths are logged upper-cased, one line per process.
    EXPECT_EQ(CountOf(log, "Kill process: C:\\VORUD-PROCS\\VELA\\RUDARE.EXE\n"), mainStays ? 1 : 0);
    for (const char* killed : {"WEB_HELPER.EXE", "OTHER.EXE", "SUB\\DEEP.EXE", "SUB\\A.EXE"}) {
        EXPECT_EQ(CountOf(log, std::string("Kill process: C:\\VORUD-PROCS\\VELA\\") + killed + "\n"), 1) << killed;
    }
    EXPECT_EQ(CountOf(log, "Ignore process : C:\\VORUD-PROCS\\VELA\\A.EXE\n"), 1);
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("VELATOOLS")));
    // The order of these lines shows that folder-wide termination runs inside the step and
    // finishes before the step logs its end.
    size_t enter = log.find("enter KillMultiProcesses\n");
    size_t endKill = log.find("end KillMultiProcesses\n");
    size_t endStep = log.find("end KillProcessesInInstallPath\n");
    ASSERT_NE(enter, std::string::npos);
    ASSERT_NE(endKill, std::string::npos);
    ASSERT_NE(endStep, std::string::npos);
    EXPECT_LT(enter, endKill);
    EXPECT_LT(endKill, endStep);
}

// The name generator uses each case's name, so the test names read MainPrograms/.../BothStay and
// so on.
INSTANTIATE_TEST_SUITE_P(MainPrograms, ProductKeepsRunningTest,
                         testing::Values(KeepRunningCase{"BothStay", L"stay"},
                                         // web_helper.exe alone keeps the wait going.
                                         KeepRunningCase{"OnlyTheHelperStays", L"quit"}),
                         [](const testing::TestParamInfo<KeepRunningCase>& info) { return info.param.name; });

struct ShortInstallDirCase {
    const char* name;
    const wchar_t* installDir;
    const wchar_t* product;  // a running rudare.exe the step would find there
};

void PrintTo(const ShortInstallDirCase& c, std::ostream* out) { *out << c.name; }

class ShortInstallDirTest : public ProcessKillTest, public testing::WithParamInterface<ShortInstallDirCase> {};

// Neither a drive root nor a four-character folder passes the step's guard. The step logs its
// entry and returns without looking for the main programs, which is why no "process: " line
// appears. KillMultiProcesses still accepts the four-character folder, as its FourCharacters case
// shows.
TEST_P(ShortInstallDirTest, TerminatesNothing) {
    size_t product = StartProduct(GetParam().product, L"stay");
    size_t other = StartProduct(Join(kVela, L"other.exe"), L"stay");

    DWORD start = ::GetTickCount();
    KillProcessesInInstallPath(nullptr, GetParam().installDir);
    DWORD elapsed = ::GetTickCount() - start;

    EXPECT_LT(elapsed, 3000u);
    EXPECT_TRUE(IsRunning(product));
    EXPECT_TRUE(IsRunning(other));
    std::string log = Log();
    EXPECT_THAT(log, testing::HasSubstr("enter KillProcessesInInstallPath szTargetDir=" +
                                        Narrow(GetParam().installDir) + "\n"));
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("process: ")));
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("KillMultiProcesses")));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ShortInstallDirTest,
    testing::Values(ShortInstallDirCase{"DriveRoot", L"C:\\", L"C:\\rudare.exe"},
                    ShortInstallDirCase{"FourCharacters", kRootShortFolder, L"C:\\V\\rudare.exe"}),
    [](const testing::TestParamInfo<ShortInstallDirCase>& info) { return info.param.name; });

// ------------------------------------------------- folder-wide termination

// The processes every case starts.
enum LaidOutProcess { kOther, kDirectA, kSubA, kSubDeep, kSiblingX, kRootFolderX, kLaidOutCount };

// Indexed by LaidOutProcess, so the order here must match the enum.
const wchar_t* const kLaidOutPaths[kLaidOutCount] = {
    L"C:\\vorud-procs\\Vela\\other.exe",     L"C:\\vorud-procs\\Vela\\a.exe",
    L"C:\\vorud-procs\\Vela\\sub\\a.exe",    L"C:\\vorud-procs\\Vela\\sub\\deep.exe",
    L"C:\\vorud-procs\\VelaTools\\x.exe", L"C:\\V\\x.exe"};

// killed holds LaidOutProcess values. ignoredLogged holds the paths that must appear exactly once
// in "Ignore process" lines. runs tells whether "end KillMultiProcesses" is logged.
struct FolderCase {
    const char* name;
    const wchar_t* folder;
    std::vector<LaidOutProcess> killed;
    std::vector<const char*> ignoredLogged;  // upper-cased image paths
    bool runs;                               // passes the length guard
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class KillMultiProcessesTest : public ProcessKillTest, public testing::WithParamInterface<FolderCase> {};

// All six processes are started in every case, whatever the folder.
TEST_P(KillMultiProcessesTest, TerminatesWhatLiesInTheFolder) {
    const FolderCase& c = GetParam();
    std::vector<size_t> started;
    for (const wchar_t* path : kLaidOutPaths) started.push_back(StartProduct(path, L"stay"));

    // Starting at -1 shows whether the call writes the count. It is expected to equal the number
    // killed, which is 0 even for the rejected DriveRoot and null folders.
    int count = -1;
    EXPECT_EQ(KillMultiProcesses(c.folder, &count), 0);

    EXPECT_EQ(count, static_cast<int>(c.killed.size()));
    std::string log = Log();
    for (int p = 0; p < kLaidOutCount; ++p) {
        bool killed = std::find(c.killed.begin(), c.killed.end(), p) != c.killed.end();
        // The log shows paths upper-cased, so each path is upper-cased here before it is searched
        // for.
        std::string upper = Narrow(kLaidOutPaths[p]);
        ::CharUpperBuffA(&upper[0], static_cast<DWORD>(upper.size()));
        if (killed) {
            EXPECT_EQ(ExitCodeOf(started[p]), kTerminatedByEngine) << upper;
            EXPECT_EQ(CountOf(log, "Kill process: " + upper + "\n"), 1) << upper;
        } else {
            EXPECT_TRUE(IsRunning(started[p])) << upper;
            EXPECT_EQ(CountOf(log, "Kill process: " + upper + "\n"), 0) << upper;
        }
    }
    for (const char* ignored : c.ignoredLogged) {
        EXPECT_EQ(CountOf(log, std::string("Ignore process : ") + ignored + "\n"), 1) << ignored;
    }
    // The total count proves that no other process was logged as ignored.
    EXPECT_EQ(CountOf(log, "Ignore process : "), static_cast<int>(c.ignoredLogged.size()));
    EXPECT_EQ(CountOf(log, "enter KillMultiProcesses\n"), 1);
    EXPECT_EQ(CountOf(log, "end KillMultiProcesses\n"), c.runs ? 1 : 0);
}

// Together the cases show three things. Matching ignores case and a trailing backslash. A folder
// matches only at a path boundary. Only the drive root and a null folder fail the length guard.
INSTANTIATE_TEST_SUITE_P(
    Folders, KillMultiProcessesTest,
    testing::Values(
        FolderCase{"InstallFolder", L"C:\\vorud-procs\\Vela", {kOther, kSubA, kSubDeep},
                   {"C:\\VORUD-PROCS\\VELA\\A.EXE"}, true},
        FolderCase{"OtherCaseTrailingBackslash", L"c:\\VORUD-procs\\vela\\", {kOther, kSubA, kSubDeep},
                   {"C:\\VORUD-PROCS\\VELA\\A.EXE"}, true},
        // The folder's text is a prefix of both folders' names, but neither
        // lies in it.
        FolderCase{"PrefixOfFolderNames", L"C:\\vorud-procs\\Vel", {}, {}, true},
        FolderCase{"SiblingFolder", L"C:\\vorud-procs\\VelaTools", {kSiblingX}, {}, true},
        // a.exe is left only directly in the folder given.
        FolderCase{"Subfolder", L"C:\\vorud-procs\\Vela\\sub", {kSubDeep}, {"C:\\VORUD-PROCS\\VELA\\SUB\\A.EXE"},
                   true},
        FolderCase{"FourCharacters", kRootShortFolder, {kRootFolderX}, {}, true},
        FolderCase{"DriveRoot", L"C:\\", {}, {}, false},
        FolderCase{"Missing", nullptr, {}, {}, false}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

// A copy of this program inside the folder ("parent") starts a second copy
// ("self"), which terminates everything in the folder: both copies survive.
// The exit code is 50 plus the number of terminated processes, passed back
// through the parent; a terminated copy ends with 0.
VORUD_TEST_CHILD(procs_kill_own_folder) {
    // argv holds the arguments after the child's name, so argv[0] is the folder. An unwritten
    // count gives 49.
    if (argc < 1) return 2;
    int count = -1;
    KillMultiProcesses(argv[0], &count);
    return 50 + count;
}

// The parent runs its own image as the killer and passes back the killer's exit code, waiting up
// to 60 s. Had the parent been terminated, the test would see 0 instead.
VORUD_TEST_CHILD(procs_parent_of_killer) {
    if (argc < 1) return 2;
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    long code = testing_support::RunProcess(self, std::wstring(L"--vorud-child procs_kill_own_folder \"") + argv[0] +
                                                      L"\"",
                                            std::wstring(), 60000);
    return static_cast<int>(code);
}

// This test program is copied into the folder, so the images of both the parent and the killer lie
// inside it. An expected count of 1 means that only other.exe was ended.
TEST_F(ProcessKillTest, SparesItsOwnProcessAndItsParent) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring copy = Join(kVela, L"tester.exe");
    Install(self, copy);
    size_t other = StartProduct(Join(kVela, L"other.exe"), L"stay");

    long code = testing_support::RunProcess(
        copy, std::wstring(L"--vorud-child procs_parent_of_killer \"") + kVela + L"\"", std::wstring(), 60000);

    EXPECT_EQ(code, 51);  // neither copy terminated, other.exe was
    EXPECT_EQ(ExitCodeOf(other), kTerminatedByEngine);
}

// ------------------------------------------------------ single processes

TEST_F(ProcessKillTest, IsProcessRunningComparesFullPathsOrFileNames) {
    StartProduct(Join(kVela, L"rudare.exe"), L"stay");

    // With fullPath set, the whole path is compared ignoring case, and a bare name does not match.
    // Without it, only file names are compared. A null path never matches.
    struct Case {
        const wchar_t* path;
        bool fullPath;
        bool running;
    } cases[] = {
        {L"C:\\vorud-procs\\Vela\\rudare.exe", true, true},
        {L"c:\\VORUD-PROCS\\vela\\RUDARE.EXE", true, true},
        {L"C:\\vorud-procs\\VelaTools\\rudare.exe", true, false},
        {L"C:\\vorud-procs\\Vela\\web_helper.exe", true, false},
        {L"rudare.exe", true, false},
        {L"RUDARE.exe", false, true},
        {L"web_helper.exe", false, false},
        {nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? Narrow(c.path) : "null");
        EXPECT_EQ(IsProcessRunning(c.path, c.fullPath), c.running) << "full path " << c.fullPath;
    }
    EXPECT_THAT(Log(), testing::HasSubstr("process: C:\\VORUD-PROCS\\VELA\\RUDARE.EXE is running\n"));
}

// first and second run the same file, so both must end. deeper and sibling share the name but not
// the full path.
TEST_F(ProcessKillTest, KillProcessByPathTerminatesOnlyThatFile) {
    size_t first = StartProduct(Join(kVela, L"rudare.exe"), L"stay");
    size_t second = Start(Join(kVela, L"rudare.exe"), L"stay");
    size_t deeper = StartProduct(Join(kVela, L"sub\\rudare.exe"), L"stay");
    size_t sibling = StartProduct(Join(kVelaTools, L"rudare.exe"), L"stay");

    // Neither the folder, nor the bare name, nor a null or over-long path
    // names the file.
    KillProcessByPath(kVela);
    KillProcessByPath(L"rudare.exe");
    KillProcessByPath(nullptr);
    // The folder is 19 characters, plus a backslash and 250 x's, which is 270 characters, beyond
    // MAX_PATH.
    KillProcessByPath((std::wstring(kVela) + L"\\" + std::wstring(250, L'x')).c_str());
    KillProcessByPath(L"c:\\VORUD-PROCS\\vela\\RUDARE.exe");

    EXPECT_EQ(ExitCodeOf(first), kTerminatedByEngine);
    EXPECT_EQ(ExitCodeOf(second), kTerminatedByEngine);
    EXPECT_TRUE(IsRunning(deeper));
    EXPECT_TRUE(IsRunning(sibling));
    std::string log = Log();
    EXPECT_EQ(CountOf(log, "Kill process: C:\\VORUD-PROCS\\VELA\\RUDARE.EXE\n"), 2);
    EXPECT_EQ(CountOf(log, "Kill process: "), 2);
}

// Filling the buffer with '#' shows which characters each call writes.
TEST_F(ProcessKillTest, GetProcessImagePathNeedsRoomAndAnOpenableProcess) {
    wchar_t own[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, own, MAX_PATH);
    wchar_t buffer[1024];

    // Too small a buffer: nothing is read.
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // 99 characters is rejected and 100 is accepted, so 100 is the smallest buffer that is read
    // into.
    EXPECT_EQ(GetProcessImagePath(::GetCurrentProcessId(), buffer, 99), 0u);
    EXPECT_EQ(buffer[0], L'#');
    EXPECT_EQ(GetProcessImagePath(::GetCurrentProcessId(), nullptr, 1024), 0u);

    // This assumes the test program's own path fits in 100 characters.
    EXPECT_EQ(GetProcessImagePath(::GetCurrentProcessId(), buffer, 100), static_cast<DWORD>(::lstrlenW(own)));
    EXPECT_STREQ(buffer, own);

    // A path longer than the buffer: cut to the buffer, the full length
    // returned.
    std::wstring deep = Join(kVela, std::wstring(90, L'd') + L"\\rudare.exe");
    // 20 characters of folder, 90 d's and "\\rudare.exe" make 121, so the path cannot fit in 100.
    ASSERT_GT(deep.size(), 100u);
    size_t product = StartProduct(deep, L"stay");
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // The call returns 121, writes 99 characters and a terminating null at index 99, and leaves
    // index 100 untouched.
    EXPECT_EQ(GetProcessImagePath(Id(product), buffer, 100), deep.size());
    EXPECT_EQ(std::wstring(buffer), deep.substr(0, 99));
    EXPECT_EQ(buffer[100], L'#');

    // No process has this id.
    const DWORD missingId = 0x7FFFFFF0;
    // First confirms that no process can be opened with this id. The failure is then logged with
    // its pid and error.
    ASSERT_EQ(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, missingId), nullptr);
    EXPECT_EQ(GetProcessImagePath(missingId, buffer, 1024), 0u);
    EXPECT_THAT(Log(), testing::HasSubstr("[kill] OpenProcess Failed: pid = " + std::to_string(missingId) + ", error = "));
}

// The folder name has spaces, so on volumes with short names it gets a "~" short form.
TEST_F(ProcessKillTest, ShortPathImagesAreMatchedInLongForm) {
    const std::wstring folder = Join(kRoot, L"Vela Wallpaper Product Folder");
    const std::wstring exe = Join(folder, L"rudare.exe");
    Install(ProductFixture(), exe);
    wchar_t shortExe[MAX_PATH] = {};
    DWORD length = ::GetShortPathNameW(exe.c_str(), shortExe, MAX_PATH);
    ASSERT_GT(length, 0u);
    if (std::wstring(shortExe).find(L'~') == std::wstring::npos)
        GTEST_SKIP() << "no short names on this system: " << Narrow(shortExe);

    // The process is started through the short path, yet its image path is read back in long form.
    // That is why full-path matching and the folder-wide termination by the long folder find it.
    size_t product = Start(shortExe, L"stay");
    wchar_t image[1024] = {};
    ASSERT_GT(GetProcessImagePath(Id(product), image, 1024), 0u);
    EXPECT_EQ(::lstrcmpiW(image, exe.c_str()), 0) << Narrow(image);
    EXPECT_TRUE(IsProcessRunning(exe.c_str(), true));

    int count = -1;
    KillMultiProcesses(folder.c_str(), &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ExitCodeOf(product), kTerminatedByEngine);
}

// ------------------------------------------------- 64-bit product programs

// A 32-bit process cannot read a 64-bit one's modules: GetModuleFileNameExW
// fails (299 on Windows, 998 under Wine) and the shipped 32-bit program then
// neither saw nor ended the product's 64-bit programs. Each case runs with a
// 64-bit rudare.exe that ignores the quit event, in the folder and in a
// sibling folder whose name the folder's text begins.
struct Product64Case {
    // run performs one engine operation against the two running 64-bit programs.
    const char* name;
    void (*run)();
};

void PrintTo(const Product64Case& c, std::ostream* out) { *out << c.name; }

class Product64Test : public ProcessKillTest, public testing::WithParamInterface<Product64Case> {
protected:
    // A fatal failure here stops the test body from running, so no case runs against a fixture
    // that is not really 64-bit.
    void SetUp() override {
        ProcessKillTest::SetUp();
        ASSERT_EQ(IMAGE_FILE_MACHINE_AMD64, MachineOf(Product64Fixture())) << "the fixture is a 64-bit program";
    }
};

// The program inside the folder must end, and the one in the sibling folder must be left running.
TEST_P(Product64Test, TheProgramInTheFolderIsEndedAndTheOtherLeft) {
    size_t inside = StartProduct64(Join(kVela, L"rudare.exe"), L"stay");
    size_t outside = StartProduct64(Join(kVelaTools, L"rudare.exe"), L"stay");

    GetParam().run();

    EXPECT_EQ(ExitCodeOf(inside), kTerminatedByEngine);
    EXPECT_TRUE(IsRunning(outside));
    std::string log = Log();
    EXPECT_EQ(CountOf(log, "Kill process: C:\\VORUD-PROCS\\VELA\\RUDARE.EXE\n"), 1);
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("Kill process: C:\\VORUD-PROCS\\VELATOOLS")));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, Product64Test,
    testing::Values(
        // The uninstall's step: the quit event, ten seconds, then the folder.
        Product64Case{"KillProcessesInInstallPath", [] { KillProcessesInInstallPath(nullptr, kVela); }},
        Product64Case{"KillMultiProcesses", [] { KillMultiProcesses(kVela, nullptr); }},
        // Before a hook program of that name runs.
        Product64Case{"KillProcessByPath", [] { KillProcessByPath(L"C:\\vorud-procs\\Vela\\rudare.exe"); }}),
    [](const testing::TestParamInfo<Product64Case>& info) { return info.param.name; });

TEST_F(ProcessKillTest, A64BitProgramsImagePathIsReadAndItsUnreadableModulesStillLogged) {
    ASSERT_EQ(IMAGE_FILE_MACHINE_AMD64, MachineOf(Product64Fixture()));
    const std::wstring exe = Join(kVela, L"rudare.exe");
    size_t product = StartProduct64(exe, L"stay");

    wchar_t image[1024] = {};
    EXPECT_EQ(GetProcessImagePath(Id(product), image, 1024), exe.size());
    EXPECT_STREQ(image, exe.c_str());
    EXPECT_TRUE(IsProcessRunning(exe.c_str(), true));
    EXPECT_THAT(Log(), testing::HasSubstr("process: C:\\VORUD-PROCS\\VELA\\RUDARE.EXE is running\n"));
    // The module list is what a 32-bit process cannot read; its failure is
    // logged as for any process, also when the image path then is read.
    const bool thisIs32Bit = sizeof(void*) == 4;
    EXPECT_EQ(thisIs32Bit, Log().find("[kill] GetModuleFileNameEx Failed: pid = " + std::to_string(Id(product)) +
                                      ", error = ") != std::string::npos);
}

// -------------------------------------------- the support library's users

TEST_F(ProcessKillTest, AssistDllUsersAreTerminatedWithMinusOne) {
    // The host lies outside kVela, so it is not itself in the folder. Other.dll has the same
    // content as Assist.dll under another name.
    const std::wstring assist = Join(kVela, L"Utils\\Assist.dll");
    const std::wstring otherName = Join(kVela, L"Utils\\Other.dll");
    const std::wstring siblingAssist = Join(kVelaTools, L"Utils\\Assist.dll");
    for (const std::wstring& path : {assist, otherName, siblingAssist}) Install(AssistFixture(), path);
    const std::wstring host = Join(kHosts, L"host.exe");
    Install(ProductFixture(), host);

    size_t user = Start(host, L"load \"" + assist + L"\"");
    size_t otherUser = Start(host, L"load \"" + otherName + L"\"");
    size_t siblingUser = Start(host, L"load \"" + siblingAssist + L"\"");
    size_t plain = Start(host, L"stay");

    // Module paths are compared in full and without regard to case. The host's own image counts as
    // a module, but a bare file name or null matches nothing.
    std::wstring otherCase = L"c:\\VORUD-PROCS\\vela\\utils\\ASSIST.DLL";
    EXPECT_TRUE(ProcessHasModule(Id(user), otherCase.c_str()));
    EXPECT_TRUE(ProcessHasModule(Id(user), host.c_str()));
    EXPECT_FALSE(ProcessHasModule(Id(user), L"Assist.dll"));
    EXPECT_FALSE(ProcessHasModule(Id(user), nullptr));
    EXPECT_FALSE(ProcessHasModule(Id(otherUser), assist.c_str()));
    EXPECT_FALSE(ProcessHasModule(Id(siblingUser), assist.c_str()));
    EXPECT_FALSE(ProcessHasModule(Id(plain), assist.c_str()));

    // Only the process that loaded Assist.dll from inside kVela is ended. Loading the same file
    // under another name, or from the sibling folder, does not count.
    KillAssistDllUsers(kVela);

    // 0xFFFFFFFF is -1 as a DWORD exit code.
    EXPECT_EQ(ExitCodeOf(user), 0xFFFFFFFFu);
    EXPECT_TRUE(IsRunning(otherUser));
    EXPECT_TRUE(IsRunning(siblingUser));
    EXPECT_TRUE(IsRunning(plain));
    // Once the process has ended, its modules are no longer found.
    EXPECT_FALSE(ProcessHasModule(Id(user), assist.c_str()));
}

}  // namespace
