// Opening, listing, deleting and renaming files through handles, relative to
// an open folder: what the elevated program does in folders other users may
// write to.
//
// A name opened relative to a held folder is looked up in that folder
// itself, wherever the folder has been moved since and whatever now stands
// at its old path, and has no length limit of its own. A link at the name is
// never followed (FILE_OPEN_REPARSE_POINT): the handle is the link itself.
// (Wine follows a Unix symbolic link anyway; callers compare the identity of
// what they opened with what they listed.)
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/handle.h"

// Opens (or, with FILE_CREATE / FILE_OPEN_IF, makes) name relative to the
// folder; with no folder, name is an absolute Win32 path. The options are
// NtCreateFile's (FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE, ...);
// synchronous I/O and FILE_OPEN_REPARSE_POINT are always added. Null on
// failure, with the Win32 error in *error when asked.
CHandle OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                     ULONG options, PSECURITY_DESCRIPTOR descriptor = nullptr, DWORD* error = nullptr);

// One entry of a folder's listing.
struct FolderEntry {
    std::wstring name;
    DWORD attributes = 0;
    // The file system's identity of the entry (0 when it gives none).
    ULONGLONG id = 0;

    bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool IsLink() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
};

// Every entry of the open folder but "." and "..", in the order the file
// system lists them; false when the folder cannot be listed.
bool ListFolder(HANDLE folder, std::vector<FolderEntry>* entries);

// What an open file or folder is: its attributes and identity.
struct OpenedIdentity {
    DWORD attributes = 0;
    ULONGLONG id = 0;
};
bool QueryIdentity(HANDLE item, OpenedIdentity* identity);

// Marks the open item (opened with DELETE access) for deletion when its last
// handle closes; false with the Win32 error in *error. A folder must be
// empty.
bool MarkForDeletion(HANDLE item, DWORD* error = nullptr);
// Sets the attributes through the handle (opened with FILE_WRITE_ATTRIBUTES).
bool SetOpenedAttributes(HANDLE item, DWORD attributes);

// Renames the open item (opened with DELETE access) to name in the target
// folder (an open folder on the same volume, opened with FILE_ADD_FILE, or
// FILE_ADD_SUBDIRECTORY for a folder), never replacing what is there.
bool RenameOpened(HANDLE item, HANDLE targetFolder, const std::wstring& name, DWORD* error = nullptr);
