// The product's traces outside its folder: shortcuts, registry keys, the
// list-of-programs entry, autorun, the service and a stray uninstaller.
#pragma once

#include <string>

class ISetupConfig;

void RemoveDesktopShortcuts();
void RemoveStartMenuFolder();
// The App Paths key of the setup project, then the product's own keys; none
// of them when the project names no App Paths subkey.
void RemoveProductKeys(ISetupConfig& config);
// Switches autorun off in the install folder's config.set and removes the
// logon task and the Run values.
void RemoveAutorun(const std::wstring& installDir);
void DeleteUninstallEntry();
void RemoveProductService();
void RemoveQuorraLeftovers();
