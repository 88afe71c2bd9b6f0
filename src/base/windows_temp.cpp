/*
 * Builds "<Windows folder>\Temp" from GetWindowsDirectoryW, first trimming a trailing backslash,
 * then respells the path as the file system does.
 */
#include "base/windows_temp.h"

#include <windows.h>

std::wstring WindowsTempFolder() {
    wchar_t windows[MAX_PATH] = {};
    const UINT length = ::GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    std::wstring folder(windows, length);
    if (folder.back() == L'\\') folder.pop_back();
    folder += L"\\Temp";
    // As the file system spells it, where it can say.
    wchar_t spelled[MAX_PATH] = {};
    const DWORD spelledLength = ::GetLongPathNameW(folder.c_str(), spelled, MAX_PATH);
    // If the long name is unavailable or does not fit in MAX_PATH, the path as built is kept.
    return spelledLength > 0 && spelledLength < MAX_PATH ? std::wstring(spelled, spelledLength) : folder;
}
