// The 7-Zip client: the process-wide 7z.dll and extraction of a 7z archive
// file into a folder through it.
#pragma once

#include <string>

#include "base/library_search.h"

// Loads 7z.dll from the given path with the loader (which checks the file it
// loads) once per process and keeps it; true at once when it is already
// loaded, false when the loader answers null.
bool Load7zLibrary(const wchar_t* path, LibraryLoader load);

// True once Load7zLibrary has succeeded.
bool Is7zLibraryLoaded();

// Extracts every item of the archive under the folder (created when missing).
// An item that cannot be placed fails alone and the others go on: a path that
// would leave the folder, a property of an unexpected type, a folder that
// cannot be made. 0 when the library finishes the archive; -1 when it fails,
// or when an existing file cannot be replaced or an output file not created.
int Extract7zArchive(const wchar_t* archivePath, const wchar_t* folder);
