// Deleting files and folders now, or at the next start of Windows when they
// are in use.
//
// The program runs elevated and the folders it deletes in (the product
// folder, the application data) may be writable by the user, who could put
// a link in place of a subfolder at any moment. So every deletion stays
// inside the tree it was given: a walker opens each folder it descends into
// relative to its parent's open handle, never following a link, and holds it
// without delete sharing (nobody can rename or replace it) while it deletes
// each entry through a handle opened relative to that folder. A link (a
// junction or a symbolic link: a reparse point) is removed as a link and
// never walked into or moved; an entry that is no longer what the listing
// showed is left alone. Below the given folder, paths have no length limit.
//
// A path that callers pass in is valid when it is not empty and shorter than
// 260 characters.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "base/handle.h"
#include "base/relative_file.h"

class IUninstallRootDirList;

// A file or folder that could not be deleted, held (when it could be opened)
// until it is moved aside and scheduled.
struct LockedItem {
    std::wstring path;
    CHandle handle;
    bool isFolder = false;
};
typedef std::vector<LockedItem> LockedItemList;
// Called once for every file a tree deletion dealt with, deleted or not.
typedef std::function<void()> FileDoneCallback;

// Which top-level entries of the install folder belong to the product: a name
// in the root-directory list (any case), or a file the publisher signed.
class ProductEntryTest {
public:
    ProductEntryTest(const IUninstallRootDirList* list, const std::wstring& installDir)
        : m_list(list), m_installDir(installDir) {}
    // The entry of the open folder (its full path for the log and the
    // signature check, which reads the file the listing showed). Logs "File
    // NOT exists in xml: %s" with the lower-case name when not.
    bool Belongs(HANDLE folder, const FolderEntry& entry, const std::wstring& fullPath) const;
    const std::wstring& InstallDir() const { return m_installDir; }

private:
    const IUninstallRootDirList* m_list;
    std::wstring m_installDir;
};

// Adds to total the number of files that deleting the product entries of the
// folder will delete (entries directly in the install folder must belong to
// the product); false only for an invalid folder.
bool CountRemovableFiles(const std::wstring& folder, const ProductEntryTest& test, int& total);
// Deletes the product entries of the install folder (tree deletion with
// onFile per file, single files with onFile after each success), then tries
// to remove the folder itself. The files named in lastFiles (paths relative
// to the folder, any case, such as "Utils\7z.dll") go after everything
// else, in the list's order, each folder on the way to one right after its
// last one; they count for onFile as any other.
void DeleteProductEntries(const std::wstring& folder, const ProductEntryTest& test, LockedItemList& locked,
                          const FileDoneCallback& onFile,
                          const std::vector<std::wstring>& lastFiles = std::vector<std::wstring>());

// Deletes a folder tree; what cannot be deleted goes to the list. False for
// an invalid folder.
bool DeleteTree(const std::wstring& folder, LockedItemList& locked, const FileDoneCallback& onFile);
// Deletes one file or folder tree (a file a second time without its
// attributes); true when the path no longer exists, else it goes to the list.
bool DeleteOne(const std::wstring& path, LockedItemList& locked);

// Deletes a folder tree, scheduling for the next start of Windows what it
// cannot delete; false only for an invalid folder.
bool DeleteTreeOrPending(const std::wstring& folder);
// True when the file is gone, false when it was scheduled for deletion at the
// next start of Windows.
bool DeleteFileOrPending(const std::wstring& path);
bool DeleteFileOrEmptyFolder(const std::wstring& path);
// Moves the open item (opened with DELETE access by one of the walkers),
// through its handle, under a new GUID name into a folder of its drive that
// only administrators can write: the Windows folder's "Temp" on the Windows
// drive, else the hidden "X:\.temp", made with an access list to that
// effect; an existing "X:\.temp" that others may write to is refused. The
// path names the item in the log.
bool MoveToTempDir(HANDLE item, const std::wstring& path, std::wstring* movedPath);
// The descriptor "X:\.temp" is made with, as SDDL.
extern const wchar_t kMovedItemsFolderSddl[];

// Moves the locked items aside (through their handles) and schedules them for deletion at the next
// start of Windows, or in the RunOnce batch when that fails; empties the list.
// False only when the install folder is null. The batch, which Windows runs
// with administrator rights, is made in the Windows folder's "Temp", never in
// the user's temporary folder, with the descriptor below.
bool ScheduleLockedItems(LockedItemList& locked, const wchar_t* installDir);
// The batch's descriptor, as SDDL.
extern const wchar_t kRunOnceBatchSddl[];

// Deletes, under the folder, every file with the extension (any case).
bool SweepTmpFiles(const std::wstring& folder, const wchar_t* extension);
// Deletes the folders and files that the value names of an
// HKEY_LOCAL_MACHINE key (32-bit view) name relative to the folder; what
// cannot be deleted goes to the list. Names that would leave the folder are
// logged and skipped.
void RemoveFilesByRegistryList(const std::wstring& folder, const wchar_t* subKey, LockedItemList& locked);

// For tests: when set, called with the path of each folder a walker has
// listed, before it handles the folder's entries.
typedef void (*FolderListedObserver)(const std::wstring& folder);
void SetFolderListedObserverForTesting(FolderListedObserver observer);
