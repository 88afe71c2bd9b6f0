// Programs and addresses opened for the signed-in user. This program runs
// elevated, and what it starts itself runs elevated too: a browser opened on
// a download page would run with administrator rights. The desktop's shell
// runs as the user, unelevated; asked through its automation object (the
// desktop view's IShellDispatch2::ShellExecute), it starts what it is given
// in the user's own session, as a double click there would.
#pragma once

#include <windows.h>

// Through the desktop's shell only; false when no shell runs or it cannot be
// asked. The thread must have COM initialised.
bool ShellExecuteAsDesktopUser(const wchar_t* file, const wchar_t* parameters, const wchar_t* verb,
                               int showCommand);

enum class ShellRoute {
    kFailed,        // neither way opened it
    kDesktopShell,  // the desktop's shell opened it, as the user
    kThisProcess,   // no shell to ask: this process opened it itself
};

// Opens the file or address through the desktop's shell, or, only when that
// cannot be asked, through this process's own shell call. The way taken.
ShellRoute OpenForSignedInUser(const wchar_t* file, const wchar_t* verb, int showCommand);

// For tests: the two ways replaced (null: the real ones).
typedef bool (*ShellRouteForTesting)(const wchar_t* file, const wchar_t* parameters, const wchar_t* verb,
                                     int showCommand);
void SetShellRoutesForTesting(ShellRouteForTesting desktop, ShellRouteForTesting thisProcess);
