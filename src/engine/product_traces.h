// The names and places of what the product leaves outside its folder: its
// shortcuts, registry keys, list-of-programs entry, autorun, service and the
// stray uninstaller.
#pragma once

#include <windows.h>

#include <string>

namespace product_traces {

// The display names; the old name appears only in what the restore removes.
extern const wchar_t kDisplayName[];     // "Vela壁纸"
extern const wchar_t kOldDisplayName[];  // "薇拉壁纸"
extern const wchar_t kPublisherName[];   // "青岚科技"

// Product keys, removed in this order.
struct ProductKey {
    HKEY root;
    const wchar_t* subKey;
};
extern const ProductKey kProductKeys[3];

// HKEY_LOCAL_MACHINE, 32-bit view.
extern const wchar_t kUninstallEntryKey[];
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE (32-bit view).
extern const wchar_t kRunKey[];

extern const wchar_t kProgramName[];      // "rudare.exe"
extern const wchar_t kUninstallerName[];  // "Uninstall.exe"

// The autorun switch: key "open" of section "auto_run" in config.set.
extern const wchar_t kAutorunFile[];
extern const wchar_t kAutorunSection[];
extern const wchar_t kAutorunKey[];

extern const wchar_t kAutorunName[];         // task and Run value name
extern const wchar_t kAutorunArguments[];
extern const wchar_t kAutorunDescription[];
const int kAutorunDelaySeconds = 60;
extern const wchar_t kOldRunValue[];  // "rudare", HKEY_LOCAL_MACHINE Run in both views

extern const wchar_t kServiceName[];

// folder\name with one backslash between them; empty when either is empty.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
// A shell folder (CSIDL_*), made when missing; empty when Windows has none.
std::wstring ShellFolder(int csidl);

// "Vela壁纸.lnk" on a desktop (CSIDL_COMMON_DESKTOPDIRECTORY or
// CSIDL_DESKTOPDIRECTORY).
std::wstring DesktopShortcutPath(int desktopCsidl);
// The start-menu folder under the all-users programs folder.
std::wstring StartMenuFolder();
// "卸载Vela壁纸.lnk" in the start-menu folder.
std::wstring UninstallShortcutPath();
// The stray uninstaller: program files\Quorra\Diveruvazar\Uninstall.exe.
std::wstring QuorraUninstallerPath();
// config.set of the install folder; empty without a folder.
std::wstring AutorunSwitchFile(const std::wstring& installDir);

}  // namespace product_traces
