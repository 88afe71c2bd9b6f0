// The folder the first stage copies the program into, and its removal at the
// end of the second stage.
//
// Both stages run elevated, and the second loads libraries from this folder,
// so nothing of it may be where the user can write or redirect: it is made
// in the Windows folder's own "Temp" (GetWindowsDirectoryW; never the
// environment's TMP or TEMP, which the user sets), under a GUID name nobody
// can predict, in one step with an access list that lets only
// Administrators and SYSTEM write in it. Everything the first stage puts
// there is made through the held folder, relative to its handle.
//
// Its removal deletes a whole tree with administrator rights, so the rule
// for it is deliberately narrow: only a folder of exactly the shape the first
// stage makes, directly inside that "Temp", can be the program's own copy.
// A program started from any other folder (the product folder, a user's
// folder, a share) never deletes the folder it was started from.
#pragma once

#include <windows.h>

#include <string>

#include "base/handle.h"

// True when the folder is one the first stage makes: a GUID-named ".tmp"
// folder ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.tmp", any case) directly in
// WindowsTempFolder() (base/windows_temp.h).
bool IsRelocationFolder(const std::wstring& folder);

// The descriptor the folder is made with, as SDDL.
extern const wchar_t kRelocationFolderSddl[];

// A new relocation folder, held from its creation on: opened without delete
// sharing, so that while this object lives the folder can be neither
// renamed nor replaced.
class CRelocationFolder {
public:
    CRelocationFolder() = default;

    // Makes the folder ("{GUID}.tmp" in WindowsTempFolder(), at most 10
    // names tried) and opens it in one step; false when none could be made.
    bool Create();

    bool IsHeld() const { return m_folder.IsValid(); }
    HANDLE Handle() const { return m_folder.Get(); }

    // Where the held folder is now, as the file system resolves its handle
    // (without the "\\?\" prefix), when that path leads to the held folder
    // itself; empty when it cannot say, when the path leads elsewhere, or
    // when what is held is no plain folder.
    std::wstring CurrentPath() const;

    // A new file in the folder (name relative to it, "Utils\x.dll" for a
    // file in a subfolder made by CreateSubfolder), made through the held
    // handle: nothing of that name may exist. Null when it cannot be made.
    CHandle CreateFile(const std::wstring& name, ACCESS_MASK access, ULONG share) const;
    // An existing file of the folder, opened through the held handle.
    CHandle OpenFile(const std::wstring& name, ACCESS_MASK access, ULONG share) const;
    // A new subfolder, made through the held handle.
    bool CreateSubfolder(const std::wstring& name) const;

    CRelocationFolder(CRelocationFolder&&) = default;
    CRelocationFolder& operator=(CRelocationFolder&&) = default;
    CRelocationFolder(const CRelocationFolder&) = delete;
    CRelocationFolder& operator=(const CRelocationFolder&) = delete;

private:
    CHandle m_folder;
};

// Deletes the folder of the running copy when it is a relocation folder,
// scheduling what is in use (the running program among it) for the next
// start of Windows; any other folder is logged and left alone.
void DeleteRelocationFolder(const std::wstring& folder);
