// A structured exception inside a guarded call becomes a false result and the
// thread goes on.
#include "base/seh_guard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

void WriteThroughNull(void*) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

void RaiseNonContinuable(void*) { ::RaiseException(0xE0000001, EXCEPTION_NONCONTINUABLE, 0, nullptr); }

void DivideByZero(void* context) {
    volatile int zero = 0;
    *static_cast<int*>(context) = 10 / zero;
}

void SetFlag(void* context) { *static_cast<int*>(context) = 7; }

// The inner guard catches; the outer call returns normally.
void NestedFault(void* context) {
    int* result = static_cast<int*>(context);
    *result = RunSehGuarded(&WriteThroughNull, nullptr) ? 1 : 2;
}

TEST(SehGuardTest, TurnsAFaultIntoFalseAndLetsTheThreadGoOn) {
    int value = 0;
    const struct {
        const char* name;
        void (*fn)(void*);
        bool expected;
    } cases[] = {
        {"access violation", &WriteThroughNull, false},
        {"raised exception", &RaiseNonContinuable, false},
        {"integer division by zero", &DivideByZero, false},
        {"normal return", &SetFlag, true},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) EXPECT_EQ(c.expected, RunSehGuarded(c.fn, &value)) << c.name;
    }
    EXPECT_EQ(7, value);
    EXPECT_FALSE(RunSehGuarded(nullptr, nullptr));
}

void ThrowCpp(void*) { throw 42; }

// Exceptions that system code raises and handles itself: these walk the
// thread's handler chain, which a guard must have left sound.
void HandledInsideTheSystem() {
    EXPECT_TRUE(::IsBadReadPtr(nullptr, 1));
    ::OutputDebugStringW(L"after guarded faults\n");
}

TEST(SehGuardTest, LeavesTheThreadsHandlersSoundAfterFaultsAndCppExceptions) {
    EXPECT_FALSE(RunSehGuarded(&WriteThroughNull, nullptr));
    EXPECT_FALSE(RunSehGuarded(&RaiseNonContinuable, nullptr));
    HandledInsideTheSystem();

    bool caught = false;
    try {
        RunSehGuarded(&ThrowCpp, nullptr);
    } catch (int) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    // The guard the C++ exception left is gone: a new fault is this call's.
    int nested = 0;
    EXPECT_TRUE(RunSehGuarded(&NestedFault, &nested));
    EXPECT_EQ(2, nested);
    EXPECT_FALSE(RunSehGuarded(&WriteThroughNull, nullptr));
    HandledInsideTheSystem();
}

// The head of this thread's handler chain on 32-bit Windows; null on 64-bit,
// which has no chain.
void* HandlerChainHead() {
#if defined(__i386__)
    void* head;
    __asm__("movl %%fs:0, %0" : "=r"(head));
    return head;
#else
    return nullptr;
#endif
}

// Inner guards fault twice, then an exception raised outside them must be
// the outer guard's: the search walks the chain past where the inner guards
// were.
void FaultTwiceThenRaise(void* context) {
    int* step = static_cast<int*>(context);
    if (!RunSehGuarded(&WriteThroughNull, nullptr) && !RunSehGuarded(&DivideByZero, step)) *step = 1;
    ::RaiseException(0xE0000002, 0, 0, nullptr);
    *step = 2;  // never reached
}

LONG WINAPI EndTheProcessWithThree(EXCEPTION_POINTERS*) {
    ::ExitProcess(3);
    return EXCEPTION_CONTINUE_SEARCH;
}

// A whole process: faults in guarded calls, exceptions that other code raises
// and handles, a C++ exception through a guard, a filter of the program's
// own, and a normal end. Each failure has its own exit code.
VORUD_TEST_CHILD(seh_guard_process) {
    void* head = HandlerChainHead();
    if (RunSehGuarded(&WriteThroughNull, nullptr)) return 10;
    if (RunSehGuarded(&RaiseNonContinuable, nullptr)) return 11;
    if (!::IsBadReadPtr(nullptr, 1)) return 12;  // raised and handled inside the system
    ::OutputDebugStringW(L"after two guarded faults\n");
    int step = 0;
    if (RunSehGuarded(&FaultTwiceThenRaise, &step) || step != 1) return 13;
    try {
        RunSehGuarded(&ThrowCpp, nullptr);
        return 14;
    } catch (int) {
    }
    if (RunSehGuarded(&WriteThroughNull, nullptr)) return 15;
    // A filter that the program sets later does not take the guard's faults.
    LPTOP_LEVEL_EXCEPTION_FILTER previous = ::SetUnhandledExceptionFilter(&EndTheProcessWithThree);
    if (RunSehGuarded(&WriteThroughNull, nullptr)) return 16;
    ::SetUnhandledExceptionFilter(previous);
    if (HandlerChainHead() != head) return 17;
    ::OutputDebugStringW(L"guarded faults are over\n");
    return 0;
}

TEST(SehGuardTest, AProcessWithGuardedFaultsHandlesLaterExceptionsAndEndsNormally) {
    for (int run = 0; run < 3; ++run) EXPECT_EQ(0, testing_support::RunChild(L"seh_guard_process", L"")) << run;
}

TEST(SehGuardTest, GuardsNestAndWorkOnOtherThreads) {
    int nested = 0;
    EXPECT_TRUE(RunSehGuarded(&NestedFault, &nested));
    EXPECT_EQ(2, nested);

    struct Worker {
        static DWORD WINAPI Run(void*) { return RunSehGuarded(&WriteThroughNull, nullptr) ? 1 : 2; }
    };
    HANDLE thread = ::CreateThread(nullptr, 0, &Worker::Run, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread, 10000));
    DWORD code = 0;
    ::GetExitCodeThread(thread, &code);
    ::CloseHandle(thread);
    EXPECT_EQ(2u, code);
}

}  // namespace
