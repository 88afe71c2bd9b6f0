#include "base/seh_guard.h"

#include <windows.h>

#if defined(__i386__)

namespace {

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

// 64-bit Windows finds handlers through the unwind tables of the functions on
// the stack; there is no chain to keep sound and no state to leave behind.
// The guarded call goes through a small trampoline whose table entry names
// vorud_guard_handler as its exception handler. An exception that the frames
// inside the call leave unhandled reaches it; it unwinds those frames (their
// handlers are called for the unwind) down to the trampoline, which then
// resumes at its landing point and returns 0.
extern "C" int vorud_guarded_call(void (*fn)(void*), void* context);
extern "C" void vorud_guarded_call_landing();

// The trampoline is written out so that its frame is exactly what its
// unwind data says: 40 bytes (the callee's home area and the alignment) and
// no saved registers, so the landing point knows how to return.
asm(R"(
    .text
    .p2align 4
    .globl vorud_guarded_call
    .def vorud_guarded_call; .scl 2; .type 32; .endef
    .seh_proc vorud_guarded_call
vorud_guarded_call:
    .seh_handler vorud_guard_handler, @except
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    movl $1, %eax
    addq $40, %rsp
    ret
    .globl vorud_guarded_call_landing
vorud_guarded_call_landing:
    xorl %eax, %eax
    addq $40, %rsp
    ret
    .seh_endproc
)");

namespace {

// What GCC raises to throw and unwind a C++ exception: it passes through the
// guard untouched.
bool IsCppException(DWORD code) { return code == 0x20474343 || code == 0x21474343 || code == 0x22474343; }

}  // namespace

extern "C" EXCEPTION_DISPOSITION vorud_guard_handler(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT*,
                                                     DISPATCHER_CONTEXT* dispatcher) {
    if ((record->ExceptionFlags & EXCEPTION_UNWIND) || IsCppException(record->ExceptionCode))
        return ExceptionContinueSearch;
    ::RtlUnwindEx(establisherFrame, reinterpret_cast<void*>(&vorud_guarded_call_landing), record, nullptr,
                  dispatcher->ContextRecord, dispatcher->HistoryTable);
    return ExceptionContinueSearch;  // not reached: the unwind resumes at the landing point
}

bool RunSehGuarded(void (*fn)(void* context), void* context) {
    if (!fn) return false;
    return vorud_guarded_call(fn, context) != 0;
}

#endif
