// A whole uninstall of a product installed the way its installer does it:
// the engine, driven through its interface with the embedded setup project,
// leaves exactly what is not the product's, moves aside and schedules what
// is in use, and the next start of Windows (wineboot -r) finishes the job.
#include "engine/uninstall_task.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/locker.h"
#include "base/ui_thread_window.h"
#include "config/seven_zip_extract.h"
#include "engine/checked_file.h"
#include "engine/core/end_signal.h"
#include "engine/cleanup/cleanup_test_support.h"
#include "engine/hooks/hooks_test_support.h"
#include "engine/product_traces.h"
#include "engine/removal/removal_test_support.h"
#include "log_capture.h"
#include "base/windows_temp.h"
#include "test_support.h"

using namespace cleanup_test;
using namespace removal_test;
using testing_support::ExeDir;
using testing_support::FileExists;
using testing_support::Narrow;
using testing_support::TempDir;
using testing_support::WaitUntil;

namespace {

typedef std::vector<std::wstring> Paths;

const REGSAM k32 = KEY_WOW64_32KEY;
const REGSAM k64 = KEY_WOW64_64KEY;
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The embedded project's RegAppPath.
const wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Rudare.exe";

// A program started for the test, ended with it.
class Helper {
public:
    Helper(const std::wstring& program, const std::wstring& arguments) {
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        if (::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &startup, &info)) {
            ::CloseHandle(info.hThread);
            m_process = info.hProcess;
        }
    }
    ~Helper() { End(); }
    bool Started() const { return m_process != nullptr; }
    void End() {
        if (!m_process) return;
        ::TerminateProcess(m_process, 99);
        ::WaitForSingleObject(m_process, 10000);
        ::CloseHandle(m_process);
        m_process = nullptr;
    }

    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

private:
    HANDLE m_process = nullptr;
};

// Runs a command line without a console and with the null device as its
// standard handles: a console host (and the desktop it brings up) would
// outlive it holding the test's output open; its exit code.
DWORD RunDetachedFromTestOutput(std::wstring commandLine) {
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = null;
    PROCESS_INFORMATION info = {};
    DWORD code = STILL_ACTIVE;
    if (::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, L"C:\\",
                         &startup, &info)) {
        if (::WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0) ::GetExitCodeProcess(info.hProcess, &code);
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
    }
    if (null != INVALID_HANDLE_VALUE) ::CloseHandle(null);
    return code;
}

std::wstring NameOfPath(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

bool ContainsPath(const Paths& paths, const std::wstring& path) {
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::wstring& p) { return ::lstrcmpiW(p.c_str(), path.c_str()) == 0; });
}

// Notes, at every progress report, whether the product is listed and its
// uninstaller there. Reports come on the UI thread and on the worker, one at
// a time.
class ListedWatch : public EndSignal {
public:
    struct Report {
        int percent;
        bool listed;
        bool uninstaller;
    };
    explicit ListedWatch(const std::wstring& uninstaller) : m_uninstaller(uninstaller) {}
    void OnUninstallProgress(int percent) override {
        const Report seen = {percent, KeyExists(HKEY_LOCAL_MACHINE, product_traces::kUninstallEntryKey, k32),
                           FileExists(m_uninstaller)};
        _BaseModule::CAutoLocker lock(m_lock);
        m_seen.push_back(seen);
    }
    std::vector<Report> Reports() {
        _BaseModule::CAutoLocker lock(m_lock);
        return m_seen;
    }

private:
    std::wstring m_uninstaller;
    _BaseModule::CCriticalSection m_lock;
    std::vector<Report> m_seen;
};

TEST(UninstallEndToEndTest, RemovesEverythingOfTheProductAndNothingElse) {
    ComScope com;
    ASSERT_TRUE(CreateUIThreadWindow());
    ClearPendingOperations();
    RemoveBatches();

    // ---- the installed product
    const std::wstring programs = ShellFolder(CSIDL_PROGRAM_FILESX86);
    const std::wstring install = programs + L"\\VelaWallPaper";
    const std::wstring outside = programs + L"\\vorud-e2e-outside.txt";
    const std::wstring helpers = L"C:\\vorud-e2e-helpers";
    testing_support::DeleteTree(install);
    testing_support::DeleteTree(helpers);
    Layout(install, {L"rudare.exe", L"RUDARE_CORE.DLL", L"config.set", L"Uninstall.exe", L"updatecache.dat",
                     L"Utils\\7z.dll", L"Utils\\deep\\nested\\x.dat", L"resources\\skin\\a.png",
                     L"resources\\skin\\b\\c.png", L"locales\\", L"logs\\today.log", L"logs\\old\\1.log",
                     L"pe_helper.dat", L"notes.txt", L"My Wallpapers\\keep.jpg"});
    ASSERT_TRUE(::CopyFileW((ExeDir() + L"\\procs\\Assist.dll").c_str(), (install + L"\\Utils\\Assist.dll").c_str(),
                            FALSE));
    ASSERT_TRUE(::SetFileAttributesW((install + L"\\config.set").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(testing_support::WriteFileBytes(outside, "not the product's"));

    ScopedKey appPaths(HKEY_LOCAL_MACHINE, kAppPathsKey, k32);
    ASSERT_TRUE(appPaths.Write(L"path", install));
    ASSERT_TRUE(appPaths.Write(L"InstallDate", L"2026-12-01"));
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, std::wstring(kAppPathsKey) + L"\\file_list", L"logs", L"", k32));
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, std::wstring(kAppPathsKey) + L"\\file_list",
                           L"..\\vorud-e2e-outside.txt", L"", k32));
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, std::wstring(kAppPathsKey) + L"\\file_pe", L"pe_helper.dat",
                           L"", k32));
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, std::wstring(kAppPathsKey) + L"\\run_list", L"plugins\\none.txt",
                           L"", k32));
    ScopedKey settings(HKEY_CURRENT_USER, L"Software\\VelaWallPaper", 0);
    ASSERT_TRUE(settings.Write(L"pid", L"tiko"));
    ScopedKey rudareKey(HKEY_CURRENT_USER, L"Software\\RudaRE", 0);
    ASSERT_TRUE(rudareKey.Write(L"x", L"1"));
    // Written by a 32-bit installer: in the view a 32-bit program gets.
    ScopedKey classes(HKEY_CLASSES_ROOT, L"VelaWallpaper", k32);
    ASSERT_TRUE(classes.Write(L"", L"Vela"));
    ScopedKey uninstallEntry(HKEY_LOCAL_MACHINE, product_traces::kUninstallEntryKey, k32);
    ASSERT_TRUE(uninstallEntry.Write(L"DisplayName", product_traces::kDisplayName));

    const std::wstring commonDesktop = product_traces::DesktopShortcutPath(CSIDL_COMMON_DESKTOPDIRECTORY);
    const std::wstring userDesktop = product_traces::DesktopShortcutPath(CSIDL_DESKTOPDIRECTORY);
    const std::wstring otherShortcut = ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\Other.lnk";
    const std::wstring startMenu = product_traces::StartMenuFolder();
    for (const std::wstring& link : {commonDesktop, userDesktop, otherShortcut})
        ASSERT_TRUE(testing_support::WriteFileBytes(link, "link"));
    Layout(startMenu, {std::wstring(product_traces::kDisplayName) + L".lnk",
                       NameOfPath(product_traces::UninstallShortcutPath())});

    ScopedValue userRun(HKEY_CURRENT_USER, kRunKey, L"rudare-srv", 0);
    ScopedValue machineRun(HKEY_LOCAL_MACHINE, kRunKey, L"rudare-srv", k32);
    ScopedValue oldRun32(HKEY_LOCAL_MACHINE, kRunKey, L"rudare", k32);
    ScopedValue oldRun64(HKEY_LOCAL_MACHINE, kRunKey, L"rudare", k64);
    ScopedValue otherRun(HKEY_CURRENT_USER, kRunKey, L"OtherApp", 0);
    const std::wstring autorun = L"\"" + install + L"\\rudare.exe\" /autorun --from=task";
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, kRunKey, L"rudare-srv", autorun, 0));
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kRunKey, L"rudare-srv", autorun, k32));
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kRunKey, L"rudare", autorun, k32));
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kRunKey, L"rudare", autorun, k64));
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, kRunKey, L"OtherApp", L"other.exe", 0));
    ScopedTask task(L"rudare-srv", install + L"\\rudare.exe");
    ASSERT_TRUE(task.Stored());
    ScopedService service(L"dudiduv");
    ASSERT_TRUE(service.Running());

    const std::wstring quorra = product_traces::QuorraUninstallerPath();
    Layout(quorra.substr(0, quorra.find_last_of(L'\\')), {L"Uninstall.exe"});
    wchar_t localAppData[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, localAppData)));
    const std::wstring appData = std::wstring(localAppData) + L"\\rudare";
    Layout(appData, {L"cef_cache\\index", L"cef_cache\\Cache\\data_1", L"settings.json"});

    // In use while the folder is deleted: the support library loaded by a
    // program outside the folder (it can be renamed, not deleted), and a
    // file held open without delete sharing (neither).
    ::CreateDirectoryW(helpers.c_str(), nullptr);
    ASSERT_TRUE(::CopyFileW((ExeDir() + L"\\procs\\procs_product.exe").c_str(), (helpers + L"\\holder.exe").c_str(),
                            FALSE));
    hooks_test::Record record;
    Helper loader(helpers + L"\\holder.exe", L"load \"" + install + L"\\Utils\\Assist.dll\"");
    Helper holder(helpers + L"\\holder.exe", L"hold \"" + install + L"\\updatecache.dat\"");
    ASSERT_TRUE(loader.Started() && holder.Started());
    ASSERT_EQ(2u, record.WaitForLines(2).size());

    // Where a 32-bit installer leaves the product on 64-bit Windows, which
    // both builds must see alike: the 32-bit program files folder, and the
    // redirected HKEY_LOCAL_MACHINE\SOFTWARE keys (the Uninstall entry; App
    // Paths is shared by both views) under Wow6432Node, which is a 32-bit
    // program's own view of the registry.
    EXPECT_EQ(L"C:\\Program Files (x86)", programs);
    const std::wstring entryIn64BitView = std::wstring(L"SOFTWARE\\Wow6432Node") +
                                          (product_traces::kUninstallEntryKey + wcslen(L"SOFTWARE"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, entryIn64BitView, k64));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, product_traces::kUninstallEntryKey, k64));
#if defined(_WIN64)
    EXPECT_EQ(L"C:\\Program Files", ShellFolder(CSIDL_PROGRAM_FILES));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, product_traces::kUninstallEntryKey, 0));
#else
    EXPECT_EQ(programs, ShellFolder(CSIDL_PROGRAM_FILES)) << "a 32-bit program's program files folder";
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, product_traces::kUninstallEntryKey, 0))
        << "a 32-bit program's own registry view";
#endif

    // ---- the uninstall
    ScopedLogCapture log;
    CUninstallTask engine;
    ASSERT_TRUE(Load7zLibrary((ExeDir() + L"\\7z.dll").c_str(), &LoadLibrarySignedByPublisher));
    ASSERT_TRUE(engine.InitConfig(::GetModuleHandleW(nullptr), 209, L"SETUPCONFIG", L"vorud.ovnprj"));
    engine.SetInstallDir(install.c_str());
    ListedWatch callback(install + L"\\Uninstall.exe");
    engine.StartUninstall(&callback);
    ASSERT_TRUE(WaitUntil([&] { return callback.ended != 0; }, 120000));
    ASSERT_TRUE(WaitUntil([&] { return !engine.Uninstaller().IsRunning(); }, 10000));

    // ---- the product folder: only what is not the product's, and the file
    // that could not go
    EXPECT_EQ((Paths{L"My Wallpapers\\", L"My Wallpapers\\keep.jpg", L"notes.txt", L"updatecache.dat"}),
              Listing(install));
    EXPECT_TRUE(FileExists(outside));
    EXPECT_TRUE(log.Has(L"File NOT exists in xml: notes.txt"));
    EXPECT_TRUE(log.Has(L"File NOT exists in xml: my wallpapers"));
    EXPECT_TRUE(log.Has(L"skip ..\\vorud-e2e-outside.txt in SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App "
                        L"Paths\\rudare.exe\\file_list: it is not a path inside the product folder"));

    // The library moved under a GUID name into the Windows folder's "Temp",
    // where only administrators write, and was scheduled there; the held
    // file is scheduled where it is.
    const std::wstring assist = install + L"\\Utils\\Assist.dll";
    const std::wstring held = install + L"\\updatecache.dat";
    const std::wstring moved = MovedTo(log, assist);
    ASSERT_FALSE(moved.empty()) << "Assist.dll was not moved aside";
    EXPECT_EQ(Lower(WindowsTempFolder()), Lower(moved.substr(0, moved.find_last_of(L'\\'))));
    EXPECT_EQ(L".tmp", moved.substr(moved.size() - 4));
    EXPECT_TRUE(FileExists(moved));
    Paths pending = PendingDeletions();
    EXPECT_TRUE(ContainsPath(pending, moved));
    EXPECT_TRUE(ContainsPath(pending, held));
    EXPECT_TRUE(ContainsPath(pending, L"C:\\.temp"));
    EXPECT_TRUE(BatchFiles().empty()) << "every item was scheduled, so there is no batch";
    EXPECT_TRUE(RunOnceBatchValues().empty());

    // ---- the traces outside the folder
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey, k32));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\VelaWallPaper", 0));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\RudaRE", 0));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"VelaWallpaper", k32));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, product_traces::kUninstallEntryKey, k32));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, entryIn64BitView, k64));
    EXPECT_FALSE(FileExists(commonDesktop));
    EXPECT_FALSE(FileExists(userDesktop));
    EXPECT_TRUE(FileExists(otherShortcut));
    EXPECT_FALSE(FileExists(startMenu));
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, kRunKey, L"rudare-srv", 0));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, L"rudare-srv", k32));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, L"rudare", k32));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, L"rudare", k64));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, kRunKey, L"OtherApp", 0));
    EXPECT_FALSE(TaskExists(L"rudare-srv"));
    EXPECT_TRUE(WaitForServiceState(L"dudiduv", 0)) << "the service is stopped and deleted";
    EXPECT_FALSE(FileExists(quorra));
    EXPECT_FALSE(FileExists(ShellFolder(CSIDL_PROGRAM_FILESX86) + L"\\Quorra"));
    EXPECT_FALSE(FileExists(appData + L"\\cef_cache"));
    EXPECT_TRUE(FileExists(appData + L"\\settings.json"));

    // ---- the log, in the order of the steps
    const std::vector<std::wstring> steps = {
        L"start uninstall thread...",
        L"start call program",
        L"start close all processes",
        L"remove desktop shortcuts",
        L"remove start menu shortcuts",
        L"remove cef cache",
        L"remove file by registry",
        L"remove registry",
        L"remove autorun",
        L"Delete AutoRun Registry, ret = 1",
        L"Delete AutoRun Task Schedule, ret = 1",
        L"start delete all files in " + install,
        L"remove directory " + install + L" failed.",
        L"end delete all files in " + install,
        // The product stays listed until its files are gone.
        L"Delete uninstall registry",
        L"start create runonce bat",
        L"cut " + assist + L" to " + moved + L" success",
        L"write " + moved + L" to pending success",
        L"write C:\\.temp to pending success",
        L"re unistinfo ret=0",
    };
    std::wstring missing;
    EXPECT_TRUE(log.HasInOrder(steps, &missing)) << "missing or out of order: " << Narrow(missing);
    EXPECT_TRUE(log.HasInOrder({L"start create runonce bat", L"cut " + held + L" to temp failed, delete by pending",
                                L"delete " + held + L" failed, error=32", L"write C:\\.temp to pending success"},
                               &missing))
        << Narrow(missing);
    // Within the folder's deletion, in the order the folder lists them.
    std::vector<std::wstring> messages = log.Messages();
    auto at = [&](const std::wstring& line) {
        return std::find(messages.begin(), messages.end(), line) - messages.begin();
    };
    const auto deleteStart = at(L"start delete all files in " + install);
    const auto deleteEnd = at(L"end delete all files in " + install);
    for (const std::wstring& line : Paths{L"File NOT exists in xml: notes.txt", L"File NOT exists in xml: my wallpapers",
          L"Delete File: " + install + L"\\rudare.exe", L"Delete File: " + install + L"\\RUDARE_CORE.DLL",
          L"Delete File: " + install + L"\\config.set", L"Delete File: " + install + L"\\Uninstall.exe",
          L"DeleteFile:" + install + L"\\Utils\\deep\\nested\\x.dat suceesss"}) {
        EXPECT_GT(at(line), deleteStart) << Narrow(line);
        EXPECT_LT(at(line), deleteEnd) << Narrow(line);
    }
    // What a new start of the uninstaller needs goes last, the uninstaller
    // at the very end (Utils\ZadEREd.dll is not in this product).
    std::vector<std::wstring> deletions;
    for (const std::wstring& line : messages)
        if (line.compare(0, 11 + install.size(), L"DeleteFile:" + install) == 0) deletions.push_back(line);
    ASSERT_GE(deletions.size(), 3u);
    EXPECT_EQ((Paths{L"DeleteFile:" + install + L"\\Utils\\7z.dll suceesss",
                     L"DeleteFile:" + install + L"\\rudare.exe suceesss",
                     L"DeleteFile:" + install + L"\\Uninstall.exe suceesss"}),
              Paths(deletions.end() - 3, deletions.end()));
    // At every report of the run, an uninstaller in the folder is one the
    // list of installed programs names.
    ASSERT_FALSE(callback.Reports().empty());
    for (const ListedWatch::Report& seen : callback.Reports())
        EXPECT_TRUE(seen.listed || !seen.uninstaller) << "at " << seen.percent << "% the uninstaller is not listed";
    EXPECT_TRUE(log.Starting(L"write to runonce bat").empty());
    EXPECT_TRUE(log.Starting(L"delete skiffinsvc fail").empty());

    // ---- the next start of Windows
    loader.End();
    holder.End();
    EXPECT_EQ(0u, RunDetachedFromTestOutput(L"C:\\windows\\system32\\wineboot.exe -r"));
    EXPECT_FALSE(FileExists(moved));
    EXPECT_FALSE(FileExists(held));
    EXPECT_EQ((Paths{L"My Wallpapers\\", L"My Wallpapers\\keep.jpg", L"notes.txt"}), Listing(install));
    EXPECT_TRUE(PendingDeletions().empty());

    testing_support::DeleteTree(install);
    testing_support::DeleteTree(helpers);
    testing_support::DeleteTree(appData);
    testing_support::DeleteTree(startMenu);
    ::DeleteFileW(otherShortcut.c_str());
    ::DeleteFileW(outside.c_str());
    ClearPendingOperations();
}

}  // namespace
