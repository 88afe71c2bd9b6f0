/*
 * Removes product traces outside the install folder: shortcuts, the start-menu folder, registry
 * keys, autorun, the uninstall entry, the service and a leftover uninstaller. The functions are
 * independent of each other, and most results are ignored or only logged. File and folder
 * deletions go through DeleteFileOrPending and DeleteTreeOrPending.
 */
#include "engine/system_cleanup.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "base/smart_logger.h"
#include "base/windows_bitness.h"
#include "config/setup_config.h"
#include "engine/autorun.h"
#include "engine/file_removal.h"
#include "engine/product_traces.h"
#include "engine/registry_cleanup.h"
#include "engine/service_control.h"

using namespace product_traces;

namespace {

std::wstring ParentOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

void RemoveFolderWhenThere(const std::wstring& folder) {
    // RemoveDirectoryW removes only an empty folder, so a folder that still holds files stays.
    if (!folder.empty() && ::PathIsDirectoryW(folder.c_str())) ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

void RemoveDesktopShortcuts() {
    for (int desktop : {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY}) {
        std::wstring shortcut = DesktopShortcutPath(desktop);
        if (!shortcut.empty()) DeleteFileOrPending(shortcut);
    }
}

void RemoveStartMenuFolder() {
    std::wstring folder = StartMenuFolder();
    if (!folder.empty()) DeleteTreeOrPending(folder);
}

void RemoveProductKeys(ISetupConfig& config) {
    HKEY root = config.GetRegAppPathRoot();
    // Zero-filled, so the emptiness check below holds when the config writes nothing into it.
    wchar_t subKey[1024] = {};
    config.GetRegAppPathSubKey(subKey, 1024);
    if (!subKey[0]) return;
    // The product writes these keys as a 32-bit program.
    DeleteRegistryTree(root, subKey, KEY_WOW64_32KEY);
    for (const ProductKey& key : kProductKeys) DeleteRegistryTree(key.root, key.subKey, KEY_WOW64_32KEY);
}

void RemoveAutorun(const std::wstring& installDir) {
    std::wstring switchFile = AutorunSwitchFile(installDir);
    // The switch is set to "0" rather than removed, so the file keeps recording autorun as off.
    if (!switchFile.empty())
        ::WritePrivateProfileStringW(kAutorunSection, kAutorunKey, L"0", switchFile.c_str());

    bool runValues = DeleteRunValues(kAutorunName);
    WriteLog(L"Delete AutoRun Registry, ret = %d", runValues ? 1 : 0);
    bool task = DeleteAutorunTask(kAutorunName);
    WriteLog(L"Delete AutoRun Task Schedule, ret = %d", task ? 1 : 0);

    // The old Run value is always removed from the 32-bit view, and also from the 64-bit view on
    // 64-bit Windows, where the two views are separate.
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, kRunKey, kOldRunValue, KEY_WOW64_32KEY);
    if (Is64BitWindows()) DeleteRegistryValue(HKEY_LOCAL_MACHINE, kRunKey, kOldRunValue, KEY_WOW64_64KEY);
}

void DeleteUninstallEntry() {
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, kUninstallEntryKey, KEY_WOW64_32KEY);
    WriteLog(L"Delete uninstall registry");
}

void RemoveProductService() {
    // The product's self-protection driver would be asked to let go of the
    // service here; that unload handshake is left out.
    ServiceStop(kServiceName);
    // Deletion is tried whatever the stop request returned; only a failed delete is logged.
    if (ServiceDelete(kServiceName) != S_OK) WriteLog(L"delete skiffinsvc fail");
}

void RemoveQuorraLeftovers() {
    std::wstring uninstaller = QuorraUninstallerPath();
    if (uninstaller.empty()) return;
    if (::PathFileExistsW(uninstaller.c_str())) ::DeleteFileW(uninstaller.c_str());
    // Each folder goes only when nothing else is left in it.
    std::wstring inner = ParentOf(uninstaller);
    RemoveFolderWhenThere(inner);
    // The parent of the uninstaller's folder is tried second, after the inner folder may have
    // become empty.
    RemoveFolderWhenThere(ParentOf(inner));
}
