// The 7-Zip client: the process-wide 7z.dll and extraction of a 7z archive
// held in memory into memory through it. Nothing is written to disk.
#pragma once

#include <cstddef>

#include "config/archive_items.h"

#include "base/library_search.h"

// Loads 7z.dll from the given path with the loader (which checks the file it
// loads) once per process and keeps it; true at once when it is already
// loaded, false when the loader answers null.
bool Load7zLibrary(const wchar_t* path, LibraryLoader load);

// True once Load7zLibrary has succeeded (and until Unload7zLibrary).
bool Is7zLibraryLoaded();

// Frees the library once nothing extracts any more: its memory goes, and
// its file can be deleted. A later Load7zLibrary loads it again.
void Unload7zLibrary();

// Extracts every item of the archive in data..data+size into *items
// (emptied first); the bytes must stay valid during the call only. An item
// fails alone and the others go on: a path that is refused
// (archive_items.h), a property of an unexpected type, data the library
// reports damaged. True when the library finishes the archive; false (and
// no items) when it cannot open it (damaged, encrypted names, no archive at
// all) or fails on the way (an encrypted item), or when no library is
// loaded or it has no "CreateObject".
bool Extract7zArchive(const void* data, size_t size, CArchiveItems* items);
