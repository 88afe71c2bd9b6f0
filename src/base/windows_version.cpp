/*
 * Reads the NT version numbers through an ntdll export looked up at run time. Each yes/no answer
 * is cached in a function-local static, computed on its first call and reused afterwards.
 */
#include "base/windows_version.h"

#include <windows.h>

namespace {

struct NtVersion {
    bool known = false;
    DWORD major = 0;
    DWORD minor = 0;
};

NtVersion QueryNtVersion() {
    NtVersion version;
    DWORD build = 0;
    // Build is read only because the query fills all three outputs.
    version.known = QueryTrueNtVersion(&version.major, &version.minor, &build);
    return version;
}

}  // namespace

bool QueryTrueNtVersion(unsigned long* major, unsigned long* minor, unsigned long* build) {
    typedef void(WINAPI * RtlGetNtVersionNumbersFn)(DWORD*, DWORD*, DWORD*);
    HMODULE ntdll = ::LoadLibraryW(L"ntdll.dll");
    if (!ntdll) return false;
    auto query = reinterpret_cast<RtlGetNtVersionNumbersFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetNtVersionNumbers")));
    if (query) {
        query(major, minor, build);
        *build &= 0xFFFF;  // the upper bits mark free or checked builds
    }
    ::FreeLibrary(ntdll);
    // The library is released either way. The result is false when ntdll cannot be loaded or lacks
    // the export, and the outputs are then left untouched.
    return query != nullptr;
}

bool IsNT6OrLater() {
    static const bool answer = [] {
        NtVersion version = QueryNtVersion();
        return version.known && version.major >= 6;
    }();
    return answer;
}

bool IsWindows10OrLater() {
    static const bool answer = [] {
        NtVersion version = QueryNtVersion();
        return version.known && (version.major >= 10 || (version.major == 6 && version.minor == 4));
    }();
    return answer;
}
