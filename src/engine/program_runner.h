// Running the product's uninstall programs and DLL exports.
//
// A hook whose signature matters is opened once as a CCheckedFile, checked
// through that handle and started or loaded from it while it is still held:
// nobody can put another file in its place between the check and the use.
// The overloads that take a CCheckedFile are for callers that did the check
// themselves (with a signer of their own choice); the others open and check
// the path when a signature is required, and use it unchecked otherwise.
#pragma once

#include <windows.h>

#include <string>

#include "base/handle.h"

class CCheckedFile;

// Starts the program (LaunchProgram: the path as the application name, the
// command line "\"path\" parameters", this process's current folder),
// optionally waiting for it. With a signature required the file is held
// from the publisher check through the start and the process runs from it.
// False when the path is invalid or missing, the check fails or the start
// fails; the exit code, when asked for, is the process's (STILL_ACTIVE when
// it did not end within the wait).
bool RunProgram(const wchar_t* path, const wchar_t* parameters, int showCommand, bool signatureRequired,
                bool wait, DWORD* exitCode, DWORD waitMilliseconds);
// The same for a program the caller opened and checked: started from the
// held file, which stays held until the call returns.
bool RunProgram(const CCheckedFile& program, const wchar_t* parameters, int showCommand, bool wait,
                DWORD* exitCode, DWORD waitMilliseconds);
// Terminates a running copy, then runs the program with SW_SHOWNORMAL and
// logs both ends.
void CallExeProgram(const wchar_t* path, const wchar_t* commandLine, bool signatureRequired, bool wait,
                    DWORD waitMilliseconds);
void CallExeProgram(const CCheckedFile& program, const wchar_t* commandLine, bool wait, DWORD waitMilliseconds);
// Loads the DLL and calls export(argument) (stdcall, one wide text). With a
// signature required, "file[PATH] check sign fail." is logged when the
// publisher's is missing.
void CallDllFunction(const wchar_t* path, const char* exportName, const wchar_t* argument,
                     bool signatureRequired);
// The same for a DLL the caller opened and checked: loaded from the held
// file.
void CallDllFunction(const CCheckedFile& library, const char* exportName, const wchar_t* argument);
// Loads the DLL and calls export(argument, buffer, capacity) (stdcall), and a
// second time with a buffer of the returned count + 1 when that is positive.
// The text the export wrote; empty when nothing was called. With a
// signature required, "file[PATH] check sign fail" is logged when the
// publisher's is missing.
std::wstring CallDllInterfaceEx(const wchar_t* path, const char* exportName, const wchar_t* argument,
                                bool signatureRequired);

// For tests: when set, called with the program and the milliseconds each
// waiting RunProgram is about to wait for.
typedef void (*ProgramWaitObserver)(const wchar_t* path, DWORD milliseconds);
void SetProgramWaitObserver(ProgramWaitObserver observer);
