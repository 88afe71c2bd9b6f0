// Files that an elevated program opens in a folder other users may write to
// (its log in the user's temporary folder): opened where they are, never
// through a link put there in their place.
//
// A symbolic link or junction at the path is not followed; a file that is a
// reparse point, a folder, has more than one name (a hard link to a file
// elsewhere) or is not the file of that name in that folder (a link the file
// system follows anyway, as Wine does with Unix links) is refused. A missing
// file is made only where none is, never through a dangling link.
#pragma once

#include <windows.h>

#include <string>

// The opened file, or null when there is none or it is refused.
// disposition: OPEN_EXISTING, or OPEN_ALWAYS to make a missing file. The
// handle may also read the file's attributes.
HANDLE OpenPlainFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition);

// The path the file system resolves an open file or folder to, as a Win32
// path without the "\\?\" prefix ("\\server\share\..." for a share);
// empty when it cannot say.
std::wstring FinalPathOf(HANDLE handle);

// Whether the open file or folder is the one that the folder of the path
// holds under the path's last name. Both are resolved by the file system, so
// short names and links above the last name compare equal; a link at the
// last name that the file system followed anyway (Wine follows Unix links)
// leads elsewhere. True when the file system cannot resolve them.
bool IsEntryOfItsFolder(HANDLE item, const std::wstring& path);

// Deletes the file through a handle opened with DELETE access; false when it
// cannot.
bool DeleteOpenedFile(HANDLE file);
