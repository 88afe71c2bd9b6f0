/*
 * Finds this process's parent through NtQueryInformationProcess, looked up in ntdll at run time,
 * and accepts it only when it was created no later than this process. OpenParent does the lookup
 * and the time check for both public functions. GetParentProcessId needs only the id, while
 * GetParentProcessPath also keeps the handle to read the image name.
 */
#include "startup/parent_process.h"

#include <winternl.h>

#include "base/handle.h"

namespace {

typedef NTSTATUS(NTAPI* QueryInformationProcess)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

ULONGLONG Ticks(const FILETIME& time) {
    // The two halves form one 64-bit count of 100-nanosecond ticks, so two times compare as plain
    // numbers.
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool CreationTime(HANDLE process, FILETIME* created) {
    FILETIME exited, kernel, user;
    return ::GetProcessTimes(process, created, &exited, &kernel, &user) != FALSE;
}

// The process under the parent's id, opened with the access asked for (and
// the right to read its times), when it can be the parent.
DWORD OpenParent(DWORD access, CHandle* parent) {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto query = ntdll ? reinterpret_cast<QueryInformationProcess>(
                             reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationProcess")))
                       : nullptr;
    if (!query) return 0;
    CHandle self(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, ::GetCurrentProcessId()));
    if (!self) return 0;
    PROCESS_BASIC_INFORMATION basic = {};
    if (query(self.Get(), ProcessBasicInformation, &basic, sizeof(basic), nullptr) != 0) return 0;
    // This is the id recorded at creation; its process may have ended and the id been reused,
    // hence the time check below.
    const DWORD parentId = static_cast<DWORD>(basic.InheritedFromUniqueProcessId);
    // PROCESS_QUERY_LIMITED_INFORMATION is added because GetProcessTimes needs it whatever access
    // the caller asked for.
    CHandle opened(::OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId));
    FILETIME parentCreated, selfCreated;
    if (!opened || !CreationTime(opened.Get(), &parentCreated) || !CreationTime(self.Get(), &selfCreated) ||
        !CanBeParentOf(parentCreated, selfCreated))
        return 0;
    // The handle is passed out only after the check has passed.
    if (parent) *parent = std::move(opened);
    return parentId;
}

}  // namespace

bool CanBeParentOf(const FILETIME& parentCreated, const FILETIME& childCreated) {
    return Ticks(parentCreated) <= Ticks(childCreated);
}

DWORD GetParentProcessId() { return OpenParent(0, nullptr); }

std::wstring GetParentProcessPath() {
    CHandle parent;
    if (!OpenParent(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, &parent)) return std::wstring();
    wchar_t path[1024] = {};
    DWORD size = 1024;
    // size goes in as the buffer's capacity in characters and comes back as the characters
    // written, without the terminator.
    if (!::QueryFullProcessImageNameW(parent.Get(), 0, path, &size) || size == 0) return std::wstring();
    std::wstring result(path, size);
    // A "~" can mean a short 8.3 name, which is expanded to the long form.
    if (result.find(L'~') != std::wstring::npos) {
        wchar_t longPath[1024] = {};
        const DWORD length = ::GetLongPathNameW(result.c_str(), longPath, 1024);
        // A length of 0 means failure and one above 1023 is the size a larger buffer would need;
        // either way the short form is kept.
        if (length >= 1 && length <= 1023) result.assign(longPath, length);
    }
    if (result.size() > 260) result.resize(260);
    return result;
}
