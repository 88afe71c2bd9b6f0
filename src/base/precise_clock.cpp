/*
 * Reads the performance counter and divides it by ticks per millisecond, which is computed once
 * from the counter frequency.
 */
#include "base/precise_clock.h"

#include <windows.h>

double PreciseNowMs() {
    static const double ticksPerMs = [] {
        LARGE_INTEGER frequency;
        ::QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / ticksPerMs;
}
