/*
 * Holds the fixed names of the product's registry keys, files, autorun and service, and builds the
 * paths of its shortcuts, start-menu folder, stray uninstaller and autorun switch file. Each path
 * helper goes through JoinPath over a shell folder or the install folder, so an empty folder gives
 * an empty path rather than a bare file name.
 */
#include "engine/product_traces.h"

#include <shlobj.h>

namespace product_traces {

const wchar_t kDisplayName[] = L"Vela\u58c1\u7eb8";
const wchar_t kOldDisplayName[] = L"\u8587\u62c9\u58c1\u7eb8";
const wchar_t kPublisherName[] = L"\u9752\u5c9a\u79d1\u6280";

const ProductKey kProductKeys[3] = {
    {HKEY_CURRENT_USER, L"Software\\VelaWallPaper"},
    {HKEY_CURRENT_USER, L"Software\\RudaRE"},
    {HKEY_CLASSES_ROOT, L"VelaWallpaper"},
};

const wchar_t kUninstallEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\rudare";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

const wchar_t kProgramName[] = L"rudare.exe";
const wchar_t kUninstallerName[] = L"Uninstall.exe";

const wchar_t kAutorunFile[] = L"config.set";
const wchar_t kAutorunSection[] = L"auto_run";
const wchar_t kAutorunKey[] = L"open";

const wchar_t kAutorunName[] = L"rudare-srv";
const wchar_t kAutorunArguments[] = L"/autorun --from=task";
const wchar_t kAutorunDescription[] = L"Starts dozeve-rav when a user logs on.";
const wchar_t kOldRunValue[] = L"rudare";

const wchar_t kServiceName[] = L"dudiduv";

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    // Empty on either side gives empty, so a failed ShellFolder never becomes a relative name
    // looked up in the current folder; "C:\A\" or "C:\A" with "b" both give "C:\A\b".
    if (folder.empty() || name.empty()) return std::wstring();
    if (folder.back() == L'\\') return folder + name;
    return folder + L"\\" + name;
}

std::wstring ShellFolder(int csidl) {
    wchar_t path[1024] = {};
    // Any failing HRESULT gives an empty string, which every caller passes on through JoinPath as
    // an empty path.
    if (FAILED(::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::wstring();
    return path;
}

std::wstring DesktopShortcutPath(int desktopCsidl) {
    return JoinPath(ShellFolder(desktopCsidl), std::wstring(kDisplayName) + L".lnk");
}

std::wstring StartMenuFolder() { return JoinPath(ShellFolder(CSIDL_COMMON_PROGRAMS), kDisplayName); }

std::wstring UninstallShortcutPath() {
    // Empty when the start-menu folder is, since JoinPath checks the folder first.
    return JoinPath(StartMenuFolder(), std::wstring(L"\u5378\u8f7d") + kDisplayName + L".lnk");
}

std::wstring QuorraUninstallerPath() {
    // The program files folder of a 32-bit program: on 64-bit Windows that
    // is the x86 one, also when this build is 64-bit.
    const int programFiles = sizeof(void*) == 8 ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES;
    return JoinPath(ShellFolder(programFiles), L"Quorra\\Diveruvazar\\Uninstall.exe");
}

// Empty for an empty install folder, as JoinPath returns.
std::wstring AutorunSwitchFile(const std::wstring& installDir) { return JoinPath(installDir, kAutorunFile); }

}  // namespace product_traces
