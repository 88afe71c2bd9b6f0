// Milliseconds of the performance counter: for waits measured in fractions
// of a millisecond and for the benchmarks.
#pragma once

// A monotonic time in milliseconds; only differences mean anything.
double PreciseNowMs();
