#include "e2e/installed_product.h"

#include <objbase.h>
#include <shlobj.h>

#include "base/text_convert.h"
#include "engine/cleanup/cleanup_test_support.h"
#include "engine/product_traces.h"
#include "test_support.h"

using namespace cleanup_test;
using testing_support::ExeDir;
using testing_support::FileExists;
using testing_support::TempDir;

namespace e2e {

namespace {

const REGSAM k32 = KEY_WOW64_32KEY;
const wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\rudare.exe";
const wchar_t kSettingsKey[] = L"Software\\VelaWallPaper";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The product's own files, relative to its folder.
const wchar_t* const kProductFiles[] = {
    L"rudare.exe",        L"rudare_core.dll",       L"config.ini",           L"webcore_resources.pak",
    L"resources\\skin\\a.png", L"resources\\skin\\b\\c.png", L"locales\\en-US.pak", L"Utils\\helper.dat",
};

bool WriteFile(const std::wstring& path, const std::string& bytes) {
    const size_t slash = path.find_last_of(L'\\');
    ::SHCreateDirectoryExW(nullptr, path.substr(0, slash).c_str(), nullptr);
    return testing_support::WriteFileBytes(path, bytes);
}

std::wstring LocalAppData() {
    wchar_t path[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path);
    return path;
}

std::wstring BulkFile(const InstalledProduct& product, int index) {
    return product.folder + L"\\resources\\bulk\\" + std::to_wstring(index / 100) + L"\\" + std::to_wstring(index) +
           L".dat";
}

}  // namespace

InstalledProduct ProductPaths() {
    InstalledProduct product;
    product.folder = ShellFolder(CSIDL_PROGRAM_FILESX86) + L"\\VelaWallPaper";
    product.foreignFile = product.folder + L"\\My Wallpapers\\keep.jpg";
    product.appData = LocalAppData() + L"\\rudare";
    return product;
}

bool InstallProduct(InstalledProduct* product, int bulkFiles) {
    *product = ProductPaths();
    RemoveProduct(*product);

    bool ok = testing_support::CopyTree(ExeDir() + L"\\product", product->folder);
    for (const wchar_t* file : kProductFiles) ok = WriteFile(product->folder + L"\\" + file, "product") && ok;
    for (int i = 0; i < bulkFiles; ++i) ok = WriteFile(BulkFile(*product, i), "bulk") && ok;
    ok = WriteFile(product->foreignFile, "the user's picture") && ok;

    ok = WriteValue(HKEY_LOCAL_MACHINE, kAppPathsKey, L"path", product->folder, k32) && ok;
    ok = WriteValue(HKEY_LOCAL_MACHINE, kAppPathsKey, L"InstallDate", L"2026-11-20 09:30:00", k32) && ok;
    ok = WriteValue(HKEY_CURRENT_USER, kSettingsKey, L"pid", L"tiko", 0) && ok;
    ok = WriteValue(HKEY_LOCAL_MACHINE, product_traces::kUninstallEntryKey, L"DisplayName",
                    product_traces::kDisplayName, k32) && ok;
    ok = WriteValue(HKEY_CURRENT_USER, kRunKey, L"rudare-srv", L"\"" + product->folder + L"\\rudare.exe\" /autorun",
                    0) && ok;
    ok = WriteFile(product_traces::DesktopShortcutPath(CSIDL_DESKTOPDIRECTORY), "link") && ok;
    ok = WriteFile(product->appData + L"\\settings.json", "{}") && ok;
    ok = WriteFile(product->appData + L"\\cef_cache\\index", "cache") && ok;
    return ok;
}

std::vector<std::wstring> ProductLeftovers(const InstalledProduct& product) {
    std::vector<std::wstring> left;
    auto file = [&](const std::wstring& path) {
        if (FileExists(path)) left.push_back(L"file " + path);
    };
    for (const wchar_t* name : kProductFiles) file(product.folder + L"\\" + name);
    file(product.folder + L"\\Uninstall.exe");
    file(product.folder + L"\\Utils\\7z.dll");
    file(product.folder + L"\\resources\\bulk");
    file(product_traces::DesktopShortcutPath(CSIDL_DESKTOPDIRECTORY));
    file(product.appData + L"\\cef_cache");
    if (KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey, k32)) left.push_back(L"key HKLM\\" + std::wstring(kAppPathsKey));
    if (KeyExists(HKEY_CURRENT_USER, kSettingsKey, 0)) left.push_back(L"key HKCU\\" + std::wstring(kSettingsKey));
    if (KeyExists(HKEY_LOCAL_MACHINE, product_traces::kUninstallEntryKey, k32))
        left.push_back(L"key HKLM\\" + std::wstring(product_traces::kUninstallEntryKey));
    if (ValueExists(HKEY_CURRENT_USER, kRunKey, L"rudare-srv", 0))
        left.push_back(L"value HKCU\\" + std::wstring(kRunKey) + L"\\rudare-srv");
    return left;
}

bool AppDataKept(const InstalledProduct& product) { return FileExists(product.appData + L"\\settings.json"); }

void RemoveProduct(const InstalledProduct& product) {
    if (!product.folder.empty()) testing_support::DeleteTree(product.folder);
    if (!product.appData.empty()) testing_support::DeleteTree(product.appData);
    DeleteKey(HKEY_LOCAL_MACHINE, kAppPathsKey, k32);
    DeleteKey(HKEY_CURRENT_USER, kSettingsKey, 0);
    DeleteKey(HKEY_CURRENT_USER, L"Software\\VelaWallPaperEver", 0);
    DeleteKey(HKEY_LOCAL_MACHINE, product_traces::kUninstallEntryKey, k32);
    DeleteValue(HKEY_CURRENT_USER, kRunKey, L"rudare-srv", 0);
    ::DeleteFileW(product_traces::DesktopShortcutPath(CSIDL_DESKTOPDIRECTORY).c_str());
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                         L"PendingFileRenameOperations");
}

std::wstring MakeRelocationFolder(const std::wstring& sevenZip) {
    GUID guid;
    ::CoCreateGuid(&guid);
    wchar_t name[64] = {};
    ::StringFromGUID2(guid, name, 64);
    const std::wstring folder = TempDir() + L"\\" + name + L".tmp";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ::CopyFileW((ExeDir() + L"\\product\\Uninstall.exe").c_str(), (folder + L"\\Uninstall.exe").c_str(), FALSE);
    if (sevenZip != L"-") {
        const std::wstring library = sevenZip.empty() ? ExeDir() + L"\\product\\Utils\\7z.dll" : sevenZip;
        ::CopyFileW(library.c_str(), (folder + L"\\7z.dll").c_str(), FALSE);
    }
    return folder;
}

std::wstring ProgramLogPath() { return TempDir() + L"\\vorud_uninst.log"; }

std::wstring ProgramLog() {
    return MultiByteToWide(testing_support::ReadFileBytes(ProgramLogPath()), 936);
}

StartedProgram::StartedProgram(const std::wstring& program, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, L"C:\\", &startup,
                         &info)) {
        ::CloseHandle(info.hThread);
        m_process = info.hProcess;
        m_id = info.dwProcessId;
    }
}

StartedProgram::~StartedProgram() {
    if (!m_process) return;
    if (Running()) {
        ::TerminateProcess(m_process, 99);
        ::WaitForSingleObject(m_process, 10000);
    }
    ::CloseHandle(m_process);
}

DWORD StartedProgram::Wait(DWORD timeoutMs) {
    DWORD code = STILL_ACTIVE;
    if (m_process && ::WaitForSingleObject(m_process, timeoutMs) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(m_process, &code);
    return code;
}

bool StartedProgram::Running() const { return m_process && ::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }

std::vector<HWND> VisibleWindowsOf(DWORD processId) {
    struct Search {
        DWORD processId;
        std::vector<HWND> found;
    } search = {processId, {}};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* search = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == search->processId && ::IsWindowVisible(window)) search->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WindowOf(DWORD processId, const wchar_t* className) {
    for (HWND window : VisibleWindowsOf(processId)) {
        wchar_t name[64] = {};
        ::GetClassNameW(window, name, 64);
        if (::lstrcmpiW(name, className) == 0) return window;
    }
    return nullptr;
}

}  // namespace e2e
