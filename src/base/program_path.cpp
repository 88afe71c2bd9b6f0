/*
 * Gives the running program's path from GetModuleFileNameW, and its folder by cutting at the last
 * backslash.
 */
#include "base/program_path.h"

#include <windows.h>

std::wstring RunningProgramPath() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, so it counts as unavailable.
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(path, length);
}

std::wstring RunningProgramFolder() {
    const std::wstring path = RunningProgramPath();
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}
