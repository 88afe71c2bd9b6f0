// The product's shortcuts: making one, making the set the restore writes
// back, and removing the ones of the old product name. COM must be
// initialised on the calling thread.
#pragma once

#include <string>

// A shortcut at linkPath to target (which must exist), started in the
// target's folder; arguments may be null; an iconIndex below 0 sets no icon.
// With notify, the shell is told that associations changed.
bool CreateShellLink(const std::wstring& target, const wchar_t* arguments, const std::wstring& linkPath,
                     const std::wstring& iconPath, int iconIndex, bool notify);

// The all-users desktop shortcut, the start-menu folder's shortcut and its
// uninstall shortcut for the product folder; false at the first that fails.
bool CreateShortcuts(const std::wstring& productFolder);

// The desktop shortcuts of both names on the all-users and the user's
// desktop.
void RemoveOldShortcuts();
