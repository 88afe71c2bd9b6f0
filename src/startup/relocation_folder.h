// The folder the first stage copies the program into, and its removal at the
// end of the second stage.
//
// The rule is deliberately narrow: that removal deletes a whole tree with
// administrator rights, and only a folder of exactly the shape the first stage
// makes, directly inside the user's temporary folder, can be the program's own
// copy. So a program started from any other folder (the product folder, a
// user's folder, a share) never deletes the folder it was started from.
#pragma once

#include <string>

#include "base/handle.h"

// True when the folder is one the first stage makes: a GUID-named ".tmp"
// folder ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.tmp", any case) directly in
// the user's temporary folder.
bool IsRelocationFolder(const std::wstring& folder);

// A new relocation folder: "{GUID}.tmp" in the user's temporary folder (at
// most 10 names tried), made with a security descriptor that lets only
// Administrators and SYSTEM write in it (others may read and run what is
// there), before anything goes in: the elevated second stage loads libraries
// from it. The user owns the temporary folder and could rename the new
// folder and put one of their own under its name; so the folder is made and
// opened in one step, and *held keeps it open without delete sharing: while
// it is held it can be neither renamed nor replaced. Empty when no folder
// could be made.
std::wstring CreateRelocationFolder(CHandle* held);

// The descriptor the folder is made with, as SDDL.
extern const wchar_t kRelocationFolderSddl[];

// Deletes the folder of the running copy when it is a relocation folder,
// scheduling what is in use (the running program among it) for the next
// start of Windows; any other folder is logged and left alone.
void DeleteRelocationFolder(const std::wstring& folder);
