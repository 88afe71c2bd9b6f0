#include "base/library_search.h"

void RestrictLibrarySearch() {
    // Resolved at run time: Windows 7 has it only with an update installed.
    typedef BOOL(WINAPI * SetDefaultDirectories)(DWORD);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    auto setDefault = kernel ? reinterpret_cast<SetDefaultDirectories>(
                                   reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")))
                             : nullptr;
    if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    ::SetDllDirectoryW(L"");
}
