// Starting a program from the elevated process.
//
// A program is started with CreateProcessW, its full path given as the
// application name: the path is never looked up, neither in the search path
// nor through file associations (which a user's own registry can change),
// and the command line the program sees begins with that path in quotes.
// When the caller holds the program's file open (checked, and so that
// nobody can change, rename or delete it), the process is created suspended
// and runs only when its image is that very file; otherwise it is ended
// before its first instruction.
#pragma once

#include <windows.h>

#include <string>

#include "base/handle.h"

// "\"path\"", followed by one blank and the arguments when there are any.
std::wstring ProgramCommandLine(const std::wstring& path, const wchar_t* arguments);

// Starts the program at path (a full path) with ProgramCommandLine(path,
// arguments), in folder (null: this process's current folder), its first
// window shown with showCommand. heldImage: null, or the caller's open
// handle of the file at path, which the process must run from. On success
// *process (when not null) holds the process; false when it could not be
// started or runs another file than the held one.
bool LaunchProgram(const std::wstring& path, const wchar_t* arguments, const wchar_t* folder, int showCommand,
                   HANDLE heldImage, CHandle* process);

// Whether the two handles are of the same file (volume and file index).
bool IsSameFile(HANDLE a, HANDLE b);

// For tests: called for every start, before CreateProcessW, with its
// application name, command line and folder (null: none).
typedef void (*ProgramLaunchObserver)(const wchar_t* application, const wchar_t* commandLine, const wchar_t* folder);
void SetProgramLaunchObserverForTesting(ProgramLaunchObserver observer);
