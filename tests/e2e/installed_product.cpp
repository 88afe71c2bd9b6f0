/*
 * Builds, inspects and removes a sample installed product for end-to-end tests. ProductPaths fixes
 * where it lives, InstallProduct writes its files, registry values, list entry, shortcuts and app
 * data there, and StartProductPrograms runs a copy of a helper as its rudare.exe and makes its
 * service. ProductInventory reports each of those items as present or gone, and RemoveProduct ends
 * the product's processes and deletes what was written; InstallProduct calls RemoveProduct first,
 * so each install starts from nothing. The second-stage helpers find an Uninstall.exe running from
 * a .tmp folder in the Windows temp folder, and the window helpers find a process's visible
 * windows by class.
 */
#include "e2e/installed_product.h"

#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>

#include "base/handle.h"
#include "base/string_cipher.h"
#include "base/text_convert.h"
#include "base/windows_temp.h"
#include "engine/cleanup/cleanup_test_support.h"
#include "engine/product_traces.h"
#include "engine/shell_links.h"
#include "engine/uninstall_entry.h"
#include "machineid/mid.h"
#include "test_support.h"

using namespace cleanup_test;
using testing_support::ExeDir;
using testing_support::FileExists;
using testing_support::TempDir;

namespace e2e {

namespace {

// The 32-bit registry view, used for the HKLM keys (App Paths and the uninstall entry); the HKCU
// keys here are opened with view 0.
const REGSAM k32 = KEY_WOW64_32KEY;
const wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\rudare.exe";
const wchar_t kSettingsKey[] = L"Software\\VelaWallPaper";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The product's own files, relative to its folder.
const wchar_t* const kProductFiles[] = {
    L"rudare.exe",        L"rudare_core.dll",       L"config.ini",           L"webcore_resources.pak",
    L"resources\\skin\\a.png", L"resources\\skin\\b\\c.png", L"locales\\en-US.pak", L"Utils\\helper.dat",
};

// Makes the parent folders first with SHCreateDirectoryExW, whose result is ignored because the
// folder may already exist; only the write's result is returned.
bool WriteFile(const std::wstring& path, const std::string& bytes) {
    const size_t slash = path.find_last_of(L'\\');
    ::SHCreateDirectoryExW(nullptr, path.substr(0, slash).c_str(), nullptr);
    return testing_support::WriteFileBytes(path, bytes);
}

// The current user's local application data folder, created if missing; if the call fails the
// buffer stays zeroed and the result is an empty string.
std::wstring LocalAppData() {
    wchar_t path[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path);
    return path;
}

// The product's processes: those started from its folder's rudare.exe.
std::vector<DWORD> ProductProcesses(const InstalledProduct& product) {
    std::vector<DWORD> found;
    const std::wstring program = product.folder + L"\\" + product_traces::kProgramName;
    CHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    // An empty list is returned when the snapshot cannot be taken or holds no first entry.
    if (!snapshot || !::Process32FirstW(snapshot.Get(), &entry)) return found;
    do {
        // A match on the file name alone is not enough: the full image path must equal the program
        // in this product folder (case-insensitive), so a rudare.exe running elsewhere is not
        // counted.
        if (::lstrcmpiW(entry.szExeFile, product_traces::kProgramName) != 0) continue;
        CHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        wchar_t image[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        if (process && ::QueryFullProcessImageNameW(process.Get(), 0, image, &size) &&
            ::lstrcmpiW(image, program.c_str()) == 0)
            found.push_back(entry.th32ProcessID);
    } while (::Process32NextW(snapshot.Get(), &entry));
    return found;
}

// Groups bulk files filesPerFolder to a numbered folder, for example with 100 per folder index 250
// becomes resources\bulk\2\250.dat.
std::wstring BulkFile(const InstalledProduct& product, int index, int filesPerFolder) {
    return product.folder + L"\\resources\\bulk\\" + std::to_wstring(index / filesPerFolder) + L"\\" +
           std::to_wstring(index) + L".dat";
}

}  // namespace

const wchar_t kProductChannel[] = L"vevavare";

// Builds the silent switches: /S, then /CHK= carrying the value GetMid writes, encrypted as text
// with Blowfish in ECB mode under a fixed key.
std::wstring SilentSwitches() {
    wchar_t mid[260] = {};
    ::GetMid(mid, 260);
    return L"/S /CHK=" + BlowfishEcbEncryptTextW(L"harbour", mid);
}

// Only computes the three paths and creates nothing. foreignFile lies inside the product folder
// but is reported as the user's own by ProductInventory.
InstalledProduct ProductPaths() {
    InstalledProduct product;
    product.folder = ShellFolder(CSIDL_PROGRAM_FILESX86) + L"\\VelaWallPaper";
    product.foreignFile = product.folder + L"\\My Wallpapers\\keep.jpg";
    product.appData = LocalAppData() + L"\\rudare";
    return product;
}

// Each step is written as "step && ok", so every step still runs after a failure and the result is
// false if any step failed.
bool InstallProduct(InstalledProduct* product, int bulkFiles, int filesPerFolder) {
    *product = ProductPaths();
    RemoveProduct(*product);

    // Copies the built product tree that sits next to the test program.
    bool ok = testing_support::CopyTree(ExeDir() + L"\\product", product->folder);
    for (const wchar_t* file : kProductFiles) ok = WriteFile(product->folder + L"\\" + file, "product") && ok;
    // Each bulk folder made once, for its first file: many files go quickly.
    filesPerFolder = std::max(1, filesPerFolder);
    for (int i = 0; i < bulkFiles; ++i) {
        const std::wstring file = BulkFile(*product, i, filesPerFolder);
        // With 100 files per folder, indexes 0, 100 and 200 go through WriteFile, which makes
        // their folder; the others are written straight into it.
        ok = (i % filesPerFolder == 0 ? WriteFile(file, "bulk") : testing_support::WriteFileBytes(file, "bulk")) && ok;
    }
    ok = WriteFile(product->foreignFile, "the user's picture") && ok;

    ok = WriteValue(HKEY_LOCAL_MACHINE, kAppPathsKey, L"path", product->folder, k32) && ok;
    ok = WriteValue(HKEY_LOCAL_MACHINE, kAppPathsKey, L"InstallDate", L"2026-11-20 09:30:00", k32) && ok;
    ok = WriteValue(HKEY_CURRENT_USER, kSettingsKey, L"pid", kProductChannel, 0) && ok;
    // The list entry as the installer writes it, naming the folder's
    // Uninstall.exe.
    WriteUninstallEntry(product->folder);
    ok = KeyExists(HKEY_LOCAL_MACHINE, product_traces::kUninstallEntryKey, k32) && ok;
    ok = WriteValue(HKEY_CURRENT_USER, kRunKey, L"rudare-srv", L"\"" + product->folder + L"\\rudare.exe\" /autorun",
                    0) && ok;
    {
        // COM is held through ComScope only for the shortcut calls in this block.
        ComScope com;
        const std::wstring program = product->folder + L"\\" + product_traces::kProgramName;
        ok = CreateShortcuts(product->folder) && ok;
        ok = CreateShellLink(program, nullptr, product_traces::DesktopShortcutPath(CSIDL_DESKTOPDIRECTORY), program, 1,
                             false) && ok;
    }
    ok = WriteFile(product->appData + L"\\settings.json", "{}") && ok;
    ok = WriteFile(product->appData + L"\\cef_cache\\index", "cache") && ok;
    return ok;
}

// Copies the procs_product helper over the product's rudare.exe, starts it in the product folder
// with "quit <seconds>", and closes both handles at once without waiting for it. Then it makes the
// service.
bool StartProductPrograms(const InstalledProduct& product, int lifetimeSeconds) {
    // Each failure says which step failed, and why.
    auto failed = [](const char* step) {
        std::fprintf(stderr, "the product's programs: %s failed, error %lu\n", step, ::GetLastError());
        return false;
    };
    const std::wstring program = product.folder + L"\\" + product_traces::kProgramName;
    if (!::CopyFileW((ExeDir() + L"\\procs\\procs_product.exe").c_str(), program.c_str(), FALSE))
        return failed("copying the program");
    std::wstring commandLine = L"\"" + program + L"\" quit " + std::to_wstring(lifetimeSeconds);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                          product.folder.c_str(), &startup, &info))
        return failed("starting the program");
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    // A failure to make the service goes through the same report on stderr as the other steps.
    return MakeService(product_traces::kServiceName) || failed("making the service");
}

// The order is fixed: product files, the extra program files, the user's file, shortcuts, app
// data, keys, the Run value, the service and the running process. Only the user's file and
// settings.json are marked usersOwn.
std::vector<InventoryItem> ProductInventory(const InstalledProduct& product) {
    std::vector<InventoryItem> items;
    auto add = [&](const std::wstring& what, bool present, bool usersOwn = false) {
        items.push_back({what, present, usersOwn});
    };
    auto file = [&](const std::wstring& path, bool usersOwn = false) { add(L"file " + path, FileExists(path), usersOwn); };
    auto key = [&](HKEY root, const wchar_t* rootName, const std::wstring& subKey, REGSAM view) {
        add(L"key " + std::wstring(rootName) + L"\\" + subKey, KeyExists(root, subKey, view));
    };

    for (const wchar_t* name : kProductFiles) file(product.folder + L"\\" + name);
    file(product.folder + L"\\Uninstall.exe");
    file(product.folder + L"\\Utils\\7z.dll");
    file(product.folder + L"\\Utils\\ZadEREd.dll");
    file(product.folder + L"\\resources\\bulk");
    file(product.foreignFile, true);
    file(product_traces::DesktopShortcutPath(CSIDL_DESKTOPDIRECTORY));
    file(product_traces::DesktopShortcutPath(CSIDL_COMMON_DESKTOPDIRECTORY));
    file(product_traces::UninstallShortcutPath());
    file(product_traces::StartMenuFolder());
    file(product.appData + L"\\cef_cache");
    file(product.appData + L"\\settings.json", true);
    key(HKEY_LOCAL_MACHINE, L"HKLM", kAppPathsKey, k32);
    key(HKEY_CURRENT_USER, L"HKCU", kSettingsKey, 0);
    key(HKEY_LOCAL_MACHINE, L"HKLM", product_traces::kUninstallEntryKey, k32);
    add(L"value HKCU\\" + std::wstring(kRunKey) + L"\\rudare-srv",
        ValueExists(HKEY_CURRENT_USER, kRunKey, L"rudare-srv", 0));
    add(L"service " + std::wstring(product_traces::kServiceName), ServiceExists(product_traces::kServiceName));
    // Present when at least one process runs this product's rudare.exe, checked by its full path.
    add(L"process " + product.folder + L"\\" + product_traces::kProgramName, !ProductProcesses(product).empty());
    return items;
}

// The items still present that are not the user's own; an empty list means the product is fully
// gone.
std::vector<std::wstring> ProductLeftovers(const InstalledProduct& product) {
    std::vector<std::wstring> left;
    for (const InventoryItem& item : ProductInventory(product))
        if (item.present && !item.usersOwn) left.push_back(item.what);
    return left;
}

// The UninstallString from the 32-bit view, or an empty string when it cannot be read.
std::wstring ListedUninstaller() {
    std::wstring command;
    if (!ReadValue(HKEY_LOCAL_MACHINE, product_traces::kUninstallEntryKey, L"UninstallString", k32, &command))
        return std::wstring();
    return command;
}

// Looks at settings.json, which the inventory counts as the user's own, so this shows whether the
// uninstall left the app data in place.
bool AppDataKept(const InstalledProduct& product) { return FileExists(product.appData + L"\\settings.json"); }

// Processes are ended first (exit code 99, up to 5 s each) so they no longer hold their files when
// the folder is deleted. Every step runs whatever the ones before it did, and nothing is returned.
void RemoveProduct(const InstalledProduct& product) {
    for (DWORD id : ProductProcesses(product)) {
        CHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
        if (!process) continue;
        ::TerminateProcess(process.Get(), 99);
        ::WaitForSingleObject(process.Get(), 5000);
    }
    RemoveService(product_traces::kServiceName);
    // Empty paths are skipped, so DeleteTree is never handed an empty path.
    if (!product.folder.empty()) testing_support::DeleteTree(product.folder);
    if (!product.appData.empty()) testing_support::DeleteTree(product.appData);
    DeleteKey(HKEY_LOCAL_MACHINE, kAppPathsKey, k32);
    DeleteKey(HKEY_CURRENT_USER, kSettingsKey, 0);
    // A second settings key is deleted too, even though InstallProduct never writes it.
    DeleteKey(HKEY_CURRENT_USER, L"Software\\VelaWallPaperEver", 0);
    DeleteKey(HKEY_LOCAL_MACHINE, product_traces::kUninstallEntryKey, k32);
    DeleteValue(HKEY_CURRENT_USER, kRunKey, L"rudare-srv", 0);
    ::DeleteFileW(product_traces::DesktopShortcutPath(CSIDL_DESKTOPDIRECTORY).c_str());
    ::DeleteFileW(product_traces::DesktopShortcutPath(CSIDL_COMMON_DESKTOPDIRECTORY).c_str());
    testing_support::DeleteTree(product_traces::StartMenuFolder());
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                         L"PendingFileRenameOperations");
}

// Makes a GUID-named .tmp folder in the Windows temp folder, the shape FindSecondStage looks for,
// holding a copy of Uninstall.exe. For each library argument, "-" leaves it out, an empty string
// copies the product's own, and any other value is the path to copy from.
std::wstring MakeRelocationFolder(const std::wstring& sevenZip, const std::wstring& transport) {
    GUID guid;
    ::CoCreateGuid(&guid);
    wchar_t name[64] = {};
    ::StringFromGUID2(guid, name, 64);
    const std::wstring folder = WindowsTempFolder() + L"\\" + name + L".tmp";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ::CopyFileW((ExeDir() + L"\\product\\Uninstall.exe").c_str(), (folder + L"\\Uninstall.exe").c_str(), FALSE);
    if (sevenZip != L"-") {
        const std::wstring library = sevenZip.empty() ? ExeDir() + L"\\product\\Utils\\7z.dll" : sevenZip;
        ::CopyFileW(library.c_str(), (folder + L"\\7z.dll").c_str(), FALSE);
    }
    if (transport != L"-") {
        const std::wstring library = transport.empty() ? ExeDir() + L"\\product\\Utils\\ZadEREd.dll" : transport;
        ::CopyFileW(library.c_str(), (folder + L"\\ZadEREd.dll").c_str(), FALSE);
    }
    return folder;
}

const wchar_t kMainWindowClass[] = L"VelaWallPaperSetupMainWnd";
const wchar_t kDialogClass[] = L"#32770";
// The command posted to the main window with WM_COMMAND to start the uninstall.
const UINT kCmdUninstallNow = 1003;
const wchar_t kDamagedMessage[] =
    L"\u5378\u8f7d\u7a0b\u5e8f\u5df2\u88ab\u7834\u574f\uff0c\u8bf7\u91cd\u65b0\u4e0b\u8f7d\u5b89\u88c5"
    L"\u540e\u518d\u8fdb\u884c\u5378\u8f7d";

std::wstring WindowText(HWND window) {
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    return text;
}

// Reads the whole log again on each call, so repeated polling sees new lines.
bool LogHas(const std::wstring& text) { return ProgramLog().find(text) != std::wstring::npos; }

std::wstring ProgramLogPath() { return TempDir() + L"\\vorud_uninst.log"; }

// Converts the log's bytes from code page 936 to wide text.
std::wstring ProgramLog() {
    return MultiByteToWide(testing_support::ReadFileBytes(ProgramLogPath()), 936);
}

// Sets m_process and m_id only when the process starts. The thread handle is closed at once
// because only the process is waited on.
StartedProgram::StartedProgram(const std::wstring& program, const std::wstring& arguments,
                               const std::wstring& folder) {
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                         &startup, &info)) {
        ::CloseHandle(info.hThread);
        m_process = info.hProcess;
        m_id = info.dwProcessId;
    }
}

// A process that is still running is terminated with exit code 99 and given up to 10 s to end
// before its handle is closed.
StartedProgram::~StartedProgram() {
    if (!m_process) return;
    if (Running()) {
        ::TerminateProcess(m_process, 99);
        ::WaitForSingleObject(m_process, 10000);
    }
    ::CloseHandle(m_process);
}

// Returns STILL_ACTIVE when there is no process or the wait times out, and otherwise the exit
// code.
DWORD StartedProgram::Wait(DWORD timeoutMs) {
    DWORD code = STILL_ACTIVE;
    if (m_process && ::WaitForSingleObject(m_process, timeoutMs) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(m_process, &code);
    return code;
}

// True only when a zero-timeout wait times out; a failed wait counts as not running.
bool StartedProgram::Running() const { return m_process && ::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }

namespace {

// Carries the process id into the EnumWindows callback through its LPARAM and collects the windows
// that match.
struct WindowSearch {
    DWORD processId;
    std::vector<HWND> found;
};

// Keeps the visible top-level windows owned by the process. It always returns TRUE, so every
// window is visited.
BOOL CALLBACK CollectVisibleWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && ::IsWindowVisible(window)) search->found.push_back(window);
    return TRUE;
}

}  // namespace

// The first match wins. The folder must start with the Windows temp folder (ordinal,
// case-insensitive, over temp's length) and end in ".tmp". For example,
// C:\windows\Temp\{guid}.tmp\Uninstall.exe gives the folder C:\windows\Temp\{guid}.tmp.
bool FindSecondStage(SecondStage* found) {
    CHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    if (!snapshot || !::Process32FirstW(snapshot.Get(), &entry)) return false;
    const std::wstring temp = WindowsTempFolder();
    do {
        if (::lstrcmpiW(entry.szExeFile, L"Uninstall.exe") != 0) continue;
        CHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        wchar_t image[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        if (!process || !::QueryFullProcessImageNameW(process.Get(), 0, image, &size)) continue;
        // Uses the length that QueryFullProcessImageNameW reports rather than the size of the
        // buffer.
        const std::wstring path(image, size);
        const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
        if (::CompareStringOrdinal(folder.c_str(), static_cast<int>(temp.size()), temp.c_str(),
                                   static_cast<int>(temp.size()), TRUE) == CSTR_EQUAL &&
            folder.size() > 4 && folder.compare(folder.size() - 4, 4, L".tmp") == 0) {
            found->id = entry.th32ProcessID;
            found->folder = folder;
            return true;
        }
    } while (::Process32NextW(snapshot.Get(), &entry));
    return false;
}

// Ends second stages one at a time until none is found and collects their folders. It stops when
// one cannot be opened, because otherwise the same process would be found again without end.
std::vector<std::wstring> EndSecondStages() {
    std::vector<std::wstring> folders;
    SecondStage stage;
    while (FindSecondStage(&stage)) {
        CHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, stage.id));
        if (!process) break;
        ::TerminateProcess(process.Get(), 99);
        ::WaitForSingleObject(process.Get(), 5000);
        folders.push_back(stage.folder);
    }
    return folders;
}

// A process that cannot be opened, for example one that has already gone, counts as ended.
bool WaitForProcessEnd(DWORD id, DWORD timeoutMs) {
    CHandle process(::OpenProcess(SYNCHRONIZE, FALSE, id));
    return !process || ::WaitForSingleObject(process.Get(), timeoutMs) == WAIT_OBJECT_0;
}

std::vector<HWND> VisibleWindowsOf(DWORD processId) {
    WindowSearch search = {processId, {}};
    ::EnumWindows(&CollectVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Returns the first visible window of the process whose class matches without regard to case.
// Class names longer than 63 characters are cut short before the comparison.
HWND WindowOf(DWORD processId, const wchar_t* className) {
    for (HWND window : VisibleWindowsOf(processId)) {
        wchar_t name[64] = {};
        ::GetClassNameW(window, name, 64);
        if (::lstrcmpiW(name, className) == 0) return window;
    }
    return nullptr;
}

}  // namespace e2e
