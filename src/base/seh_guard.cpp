#include "base/seh_guard.h"

#include <windows.h>

namespace {

#if defined(__i386__)

// 32-bit Windows finds exception handlers on a chain of registration records
// on the stack, headed by the thread's ExceptionList (fs:[0]). The guard
// puts a record of its own at the head for the guarded call and takes it
// off again on every way out, so the chain never points at a dead frame.
struct GuardRegistration {
    EXCEPTION_REGISTRATION_RECORD record;  // first: the chain points here
    void* jump[5];                         // __builtin_setjmp's buffer
};

NT_TIB* ThreadInformationBlock() {
    NT_TIB* tib;
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));  // NT_TIB.Self
    return tib;
}

// Takes every exception that the frames inside the guarded call left
// unhandled. RtlUnwind first runs the unwind handlers of those frames and
// of the dispatcher's own records above ours, and leaves our record at the
// head of the chain; only then does the thread jump back into the guard.
EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*, void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    ::RtlUnwind(establisher, nullptr, record, nullptr);
    __builtin_longjmp(static_cast<GuardRegistration*>(establisher)->jump, 1);
}

// Kept out of line so that the jump buffer's frame is this function's alone.
__attribute__((noinline)) bool CallWithFrame(GuardRegistration* guard, void (*fn)(void*), void* context) {
    NT_TIB* tib = ThreadInformationBlock();
    guard->record.Next = tib->ExceptionList;
    guard->record.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&GuardHandler);
    if (__builtin_setjmp(guard->jump)) {
        ThreadInformationBlock()->ExceptionList = guard->record.Next;
        return false;
    }
    tib->ExceptionList = &guard->record;
    try {
        fn(context);
    } catch (...) {
        tib->ExceptionList = guard->record.Next;
        throw;
    }
    tib->ExceptionList = guard->record.Next;
    return true;
}

}  // namespace

bool RunSehGuarded(void (*fn)(void* context), void* context) {
    if (!fn) return false;
    GuardRegistration guard = {};
    return CallWithFrame(&guard, fn, context);
}

#else  // x86_64

// 64-bit Windows unwinds from tables, with no chain on the stack; a fault that
// no frame handles reaches the unhandled-exception filter, which jumps back
// into the innermost guard of the thread.
struct GuardFrame {
    void* jump[5];  // __builtin_setjmp's buffer
    GuardFrame* outer;
};

thread_local GuardFrame* t_innermost = nullptr;

INIT_ONCE g_filterOnce = INIT_ONCE_STATIC_INIT;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

// Reached when no frame handler took the exception. Inside a guarded call
// the thread jumps back to it; anywhere else the earlier filter decides.
LONG WINAPI GuardFilter(EXCEPTION_POINTERS* pointers) {
    GuardFrame* frame = t_innermost;
    if (frame) {
        t_innermost = frame->outer;
        __builtin_longjmp(frame->jump, 1);
    }
    return g_previousFilter ? g_previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

BOOL CALLBACK InstallFilter(PINIT_ONCE, PVOID, PVOID*) {
    g_previousFilter = ::SetUnhandledExceptionFilter(&GuardFilter);
    return TRUE;
}

// Kept out of line so that the jump buffer's frame is this function's alone.
__attribute__((noinline)) bool CallWithFrame(GuardFrame* frame, void (*fn)(void*), void* context) {
    if (__builtin_setjmp(frame->jump)) return false;
    t_innermost = frame;
    try {
        fn(context);
    } catch (...) {
        t_innermost = frame->outer;
        throw;
    }
    t_innermost = frame->outer;
    return true;
}

}  // namespace

bool RunSehGuarded(void (*fn)(void* context), void* context) {
    if (!fn) return false;
    ::InitOnceExecuteOnce(&g_filterOnce, &InstallFilter, nullptr, nullptr);
    GuardFrame frame = {};
    frame.outer = t_innermost;
    return CallWithFrame(&frame, fn, context);
}

#endif
