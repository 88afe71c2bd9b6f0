// The running program's own path and folder.
#pragma once

#include <string>

// The full path of the running program; empty when it cannot be had.
std::wstring RunningProgramPath();
// Its folder, without a trailing backslash; empty when it cannot be had.
std::wstring RunningProgramFolder();
