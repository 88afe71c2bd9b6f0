#include "base/debug_output.h"

#include <windows.h>

#include <atomic>

#include "base/handle.h"

namespace {

// SYSTEM_KERNEL_DEBUGGER_INFORMATION of NtQuerySystemInformation class 35.
struct KernelDebuggerInformation {
    BOOLEAN enabled;
    BOOLEAN notPresent;
};

bool KernelDebuggerPresent() {
    typedef LONG(NTAPI * QueryFunction)(ULONG, void*, ULONG, ULONG*);
    static const QueryFunction query = reinterpret_cast<QueryFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return false;
    KernelDebuggerInformation information = {};
    return query(35, &information, sizeof(information), nullptr) >= 0 && information.enabled &&
           !information.notPresent;
}

bool MonitorListening(const wchar_t* readyEvent) {
    return CHandle(::OpenEventW(SYNCHRONIZE, FALSE, readyEvent)).IsValid();
}

}  // namespace

bool DebugOutputHasReceiver() {
    // A monitor takes the lines of its own session: it waits on its ready
    // event in the session's namespace (a program in the services' session
    // finds a global one there).
    return ::IsDebuggerPresent() || KernelDebuggerPresent() || MonitorListening(L"DBWIN_BUFFER_READY");
}

void OutputDebugLine(const wchar_t* line) {
    if (!line) return;
    // The debugger of this process is a flag of its own to read. Whether a
    // kernel debugger or a monitor listens takes a call each (the monitor's
    // a round trip to the object manager), and the engine sends a line per
    // file: asked again at most every 250 ms, so a monitor started during a
    // run takes the lines from then on.
    static std::atomic<ULONGLONG> askedAt(0);
    static std::atomic<bool> othersListen(false);
    const ULONGLONG now = ::GetTickCount64();
    const ULONGLONG last = askedAt.load();
    if (last == 0 || now - last >= 250) {
        othersListen = KernelDebuggerPresent() || MonitorListening(L"DBWIN_BUFFER_READY");
        askedAt = now ? now : 1;
    }
    if (::IsDebuggerPresent() || othersListen) ::OutputDebugStringW(line);
}
