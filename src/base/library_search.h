// Where the program's libraries come from. It runs elevated, often from a
// folder a user may write to (a product installed outside Program Files) or
// with such a folder as its current folder: a library of a system DLL's name
// put there must never be loaded. So the program's first act restricts the
// loader's search to System32; the system DLLs it links that are not Known
// DLLs are delay-loaded (they load at their first call, after that), and
// its own libraries load by their full paths, each checked on the file it
// loads (see LibraryLoader).
#pragma once

#include <windows.h>

// Restricts the search for every library loaded from now on (and for the
// libraries those need) to System32, and drops the current folder from it.
// Where the system lacks the restriction, only the current folder is
// dropped.
void RestrictLibrarySearch();

// Loads a library of the program's own from its full path, or answers null:
// the program's loader opens the file, holds it, checks its signature and
// loads it only then (LoadLibrarySignedByPublisher). The subsystems that
// load such a library take the loader from their caller.
typedef HMODULE (*LibraryLoader)(const wchar_t* path);
