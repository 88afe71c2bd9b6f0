// Lines for a debugger: the program's progress as a debugger or a debug
// output monitor shows it.
#pragma once

// Sends the line (OutputDebugStringW) when something takes debugger output:
// a debugger attached to this process, a kernel debugger, or a debug output
// monitor of this session (its "DBWIN_BUFFER_READY" event exists). With
// none of them nothing would receive it, and it is not sent: under the
// 32-bit program's emulation layer one raised and discarded debug-output
// exception costs as much as deleting a file, and the engine sends one per
// file. A kernel debugger or a monitor is looked for again at most every
// 250 ms.
void OutputDebugLine(const wchar_t* line);

// Whether anything takes debugger output now.
bool DebugOutputHasReceiver();
