// The product's entry in the Windows list of installed programs:
// HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\rudare"
// in the 32-bit view.
#pragma once

#include <string>

// Writes the entry's values for the install folder, all REG_SZ: DisplayIcon,
// DisplayName, DisplayVersion, InstallLocation, Publisher, UninstallString
// and an empty URLInfoAbout.
void WriteUninstallEntry(const std::wstring& installDir);

// The fixed file version "a.b.c.d" of a program; empty without a version
// resource or with one larger than 0x3FFF bytes.
std::wstring FixedFileVersionText(const std::wstring& path);
