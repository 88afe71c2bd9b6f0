// The product's traces outside its folder: shortcuts, registry keys, the
// list-of-programs entry, autorun, the service and a stray uninstaller.
// Each removal ignores what is not there.
#pragma once

#include <string>

class ISetupConfig;

// The desktop shortcut on the all-users and on the user's desktop.
void RemoveDesktopShortcuts();
// The start-menu folder with its shortcuts.
void RemoveStartMenuFolder();
// The App Paths key of the setup project, then the product's own keys; none
// of them when the project names no App Paths subkey.
void RemoveProductKeys(ISetupConfig& config);
// Switches autorun off in the install folder's config.set and removes the
// logon task and the Run values.
void RemoveAutorun(const std::wstring& installDir);
void DeleteUninstallEntry();
// Asks the product's service to stop, then deletes its registration.
void RemoveProductService();
// The stray uninstaller in program files\Quorra\Diveruvazar, and its two
// folders when they are empty.
void RemoveQuorraLeftovers();
