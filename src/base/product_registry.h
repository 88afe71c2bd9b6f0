// The product's places in the registry, each named once, and the one reader
// of each value the program reads in more than one place.
//
// The App Paths key of the product's program (HKEY_LOCAL_MACHINE, always in
// the 32-bit view, whatever the build): "path" is the product folder,
// "InstallDate" the day of the install, and its subkeys hold the install
// lists the engine removes by. The product's settings key (HKEY_CURRENT_USER)
// holds "pid", the channel the product was installed from.
#pragma once

#include <windows.h>

#include <string>

const wchar_t kProductAppPathKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\rudare.exe";
const REGSAM kProductAppPathView = KEY_WOW64_32KEY;
const wchar_t kProductFolderValue[] = L"path";
const wchar_t kInstallDateValue[] = L"InstallDate";
// The install lists: files, programs, and programs run at the uninstall.
const wchar_t kFileListKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\rudare.exe\\file_list";
const wchar_t kFilePeKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\rudare.exe\\file_pe";
const wchar_t kRunListKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\rudare.exe\\run_list";

const wchar_t kProductSettingsKey[] = L"Software\\VelaWallPaper";
const wchar_t kChannelIdValue[] = L"pid";

// The "path" value as stored (at most MAX_PATH characters); false when it
// cannot be read. Whether it names a usable folder is the caller's rule.
bool ReadProductFolderValue(std::wstring* folder);
// Replaces the "path" value (deleted first, so that a value of another type
// goes too).
bool WriteProductFolderValue(const std::wstring& folder);

// The channel id. Its readers differ in one point, how it is trimmed:
//  - ReadChannelId: at most MAX_PATH characters, white space of every kind
//    trimmed at both ends; empty when absent. What the caller check, the
//    engine and the wizard compare.
//  - ReadChannelIdTrimmedOfSpaces: the same, but only spaces are trimmed; the
//    "pid" of the questionnaire configuration request.
//  - ReadChannelIdAsStored: at most maxChars characters, untrimmed; the "pid"
//    of the statistics events.
std::wstring ReadChannelId();
std::wstring ReadChannelIdTrimmedOfSpaces();
std::wstring ReadChannelIdAsStored(DWORD maxChars);

// "InstallDate" as stored (at most MAX_PATH - 1 characters); empty when
// absent.
std::wstring ReadInstallDateValue();
