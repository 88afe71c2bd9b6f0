// The product's own uninstall hooks: the setup project's programs, the
// rundll unregistrations, and the registry lists "run_list" and "file_pe".
//
// Every hook whose signature is checked is opened once, checked through that
// handle and started or loaded from it while held (engine/checked_file.h):
// the product folder may be writable by the user's own programs, and a file
// put in a checked one's place would run with this program's rights.
#pragma once

#include <string>

#include "base/product_registry.h"  // the lists' keys

class CSetupConfig;

// The CallProgramOnUninst items, each after its signature check.
bool RunCallProgramOnUninst(const CSetupConfig& config, const wchar_t* installDir);
// The RundllUnRegisterOnUnInst items through the signed rundll launcher
// (Utils\rundll64.exe on 64-bit Windows, else Utils\rundll.exe), checked
// anew for each item it starts. An item's DLL must carry the publisher's
// signature too (else it is skipped) and stays held until the wait for its
// launcher has ended. False without a folder, and when the launcher fails
// its check (no item after that one runs).
bool RunRundllUnRegister(const CSetupConfig& config, const wchar_t* installDir);
// The "run_list" values: DLL and TPI exports, programs with the product's
// name and pid.
void RunRunList(const wchar_t* installDir);
// The "file_pe" values: signed DLLs' "Uninst" and programs with
// " /uninstall /product=vorud".
void CallFilePeUninstallers(const wchar_t* installDir);
// Utils\ridivod.exe /UnInstallDesk, hidden, waited for up to 5 s.
void RunGuardUninstall(const std::wstring& installDir);
// The wallpaper helper's "Uninst" export (signature required, empty
// argument): the install folder followed directly by
// "\wallpaperhelper\Vortana12.dll". Nothing without an install folder.
void CallWallpaperHelperUninst(const std::wstring& installDir);
