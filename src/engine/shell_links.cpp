/*
 * Creates and removes the product's shell shortcuts. CreateShellLink builds a ShellLink COM
 * object, sets its target, arguments, show command, icon and working folder, and saves it through
 * IPersistFile. CreateShortcuts applies it to the desktop, the start-menu folder and the
 * uninstaller in that order, stopping at the first failure. RemoveOldShortcuts deletes both the
 * old-name and the current-name desktop links on each desktop.
 */
#include "engine/shell_links.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <vector>

#include "base/com_ptr.h"
#include "engine/file_removal.h"
#include "engine/product_traces.h"

using namespace product_traces;

namespace {

const CLSID kClsidShellLink = {0x00021401, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kIidShellLinkW = {0x000214f9, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kIidPersistFile = {0x0000010b, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Returns everything before the last backslash: "C:\App\run.exe" gives "C:\App", and a path with
// no backslash gives an empty string.
std::wstring FolderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring ShortPath(const std::wstring& path) {
    // With a null buffer the call returns the size needed, terminator included. The second call
    // returns the length without it, so a result above size means the needed length grew between
    // the two calls.
    DWORD size = ::GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0) return std::wstring();
    std::vector<wchar_t> buffer(size + 1, L'\0');
    DWORD length = ::GetShortPathNameW(path.c_str(), buffer.data(), size + 1);
    if (length == 0 || length > size) return std::wstring();
    return std::wstring(buffer.data(), length);
}

}  // namespace

bool CreateShellLink(const std::wstring& target, const wchar_t* arguments, const std::wstring& linkPath,
                     const std::wstring& iconPath, int iconIndex, bool notify) {
    if (target.empty() || !::PathFileExistsW(target.c_str())) return false;
    CComPtr<IShellLinkW> link;
    CComPtr<IPersistFile> file;
    if (FAILED(::CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_ALL, kIidShellLinkW,
                                  reinterpret_cast<void**>(link.Receive()))) ||
        !link || FAILED(link.QueryInterface(kIidPersistFile, &file)) || !file)
        return false;
    if (FAILED(link->SetPath(target.c_str()))) return false;
    if (arguments && FAILED(link->SetArguments(arguments))) return false;
    if (FAILED(link->SetShowCmd(SW_SHOW))) return false;
    // A negative index leaves the icon unset; otherwise an icon path that cannot be shortened
    // fails the whole link instead of saving one without an icon.
    if (iconIndex >= 0) {
        std::wstring icon = ShortPath(iconPath);
        if (icon.empty() || FAILED(link->SetIconLocation(icon.c_str(), iconIndex))) return false;
    }
    if (FAILED(link->SetWorkingDirectory(FolderOf(target).c_str()))) return false;
    // TRUE makes the saved file the object's current file.
    if (FAILED(file->Save(linkPath.c_str(), TRUE))) return false;
    if (notify) {
        ::PostMessageW(HWND_BROADCAST, WM_WININICHANGE, 42, 0);
        ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
    }
    return true;
}

bool CreateShortcuts(const std::wstring& productFolder) {
    std::wstring target = JoinPath(productFolder, kProgramName);
    if (!CreateShellLink(target, nullptr, DesktopShortcutPath(CSIDL_COMMON_DESKTOPDIRECTORY), target, 1, false))
        return false;

    std::wstring startMenu = StartMenuFolder();
    if (startMenu.empty()) return false;
    // The SHCreateDirectory result is not checked; a folder that is still missing shows up as a
    // failed Save inside CreateShellLink.
    if (!::PathFileExistsW(startMenu.c_str())) ::SHCreateDirectory(nullptr, startMenu.c_str());
    if (!CreateShellLink(target, nullptr, JoinPath(startMenu, std::wstring(kDisplayName) + L".lnk"), target, 1,
                         false))
        return false;

    std::wstring uninstaller = JoinPath(productFolder, kUninstallerName);
    // Only this last link sets notify, so the shell is told once, after all three links exist.
    return CreateShellLink(uninstaller, nullptr, UninstallShortcutPath(), uninstaller, 0, true);
}

void RemoveOldShortcuts() {
    const std::wstring oldName = std::wstring(kOldDisplayName) + L".lnk";
    for (int desktop : {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY}) {
        std::wstring folder = ShellFolder(desktop);
        if (folder.empty()) continue;
        DeleteFileOrPending(JoinPath(folder, oldName));
        DeleteFileOrPending(DesktopShortcutPath(desktop));
    }
}
