// What the benchmarks share: the bare recursive delete every removal is set
// against, and the system's times of processes.
#pragma once

#include <windows.h>

#include <string>

namespace bench {

// A folder removed with nothing but FindFirstFileW, DeleteFileW and
// RemoveDirectoryW, depth first.
inline void BareDelete(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                BareDelete(path);
            else
                ::DeleteFileW(path.c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
}

inline double FileTimeMs(const FILETIME& time) {
    return static_cast<double>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 10000.0;
}

// System time in ms, comparable with the processes' own times.
inline double SystemMs() {
    FILETIME now;
    ::GetSystemTimePreciseAsFileTime(&now);
    return FileTimeMs(now);
}

struct ProcessTimes {
    double created = 0, exited = 0;
};

// A process's creation and exit, in system time; 0 for what is unknown.
inline ProcessTimes TimesOf(HANDLE process) {
    FILETIME created, exited, kernel, user;
    ProcessTimes times;
    if (::GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        times.created = FileTimeMs(created);
        times.exited = FileTimeMs(exited);
    }
    return times;
}

}  // namespace bench
