#include "base/windows_temp.h"

#include <windows.h>

std::wstring WindowsTempFolder() {
    wchar_t windows[MAX_PATH] = {};
    const UINT length = ::GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    std::wstring folder(windows, length);
    if (folder.back() == L'\\') folder.pop_back();
    return folder + L"\\Temp";
}
