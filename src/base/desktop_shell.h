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
    kFailed,        // no shell could be asked, or it did not open it
    kDesktopShell,  // the desktop's shell opened it, as the user
};

// Opens the file or address through the desktop's shell. Never through this
// process's own shell call: that would start the program the associations
// name (which the user's own registry can change) with this program's
// rights. When no shell can be asked, nothing opens.
ShellRoute OpenForSignedInUser(const wchar_t* file, const wchar_t* verb, int showCommand);

// For tests: the desktop's shell replaced (null: the real one).
typedef bool (*ShellRouteForTesting)(const wchar_t* file, const wchar_t* parameters, const wchar_t* verb,
                                     int showCommand);
void SetShellRouteForTesting(ShellRouteForTesting desktop);
