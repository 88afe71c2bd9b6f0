// The Windows folder's own "Temp": where the elevated program puts what it
// makes on disk for itself (its relocated copy, the batch for the next
// logon). Unlike the user's temporary folder, whose place comes from TMP
// and TEMP in the user's own environment, it is found through the system
// (GetWindowsDirectoryW) and only administrators control it.
#pragma once

#include <string>

// The folder, without a trailing backslash; empty when the Windows folder
// cannot be had.
std::wstring WindowsTempFolder();
