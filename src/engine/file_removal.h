// Deleting files and folders now, or at the next start of Windows when they
// are in use.
//
// A path is valid when it is not empty and shorter than 260 characters. A
// folder entry that is a link (a junction or a symbolic link: a reparse
// point) is removed as a link and never walked into, moved or handed to the
// shell, so whatever it points at stays untouched.
#pragma once

#include <functional>
#include <string>
#include <vector>

class IUninstallRootDirList;

typedef std::vector<std::wstring> LockedItemList;
// Called once for every file a tree deletion dealt with, deleted or not.
typedef std::function<void()> FileDoneCallback;

// Which top-level entries of the install folder belong to the product: a name
// in the root-directory list (any case), or a file the publisher signed.
class ProductEntryTest {
public:
    ProductEntryTest(const IUninstallRootDirList* list, const std::wstring& installDir)
        : m_list(list), m_installDir(installDir) {}
    // Logs "File NOT exists in xml: %s" with the lower-case name when not.
    bool Belongs(const std::wstring& fullPath, const std::wstring& name) const;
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
// to remove the folder itself.
void DeleteProductEntries(const std::wstring& folder, const ProductEntryTest& test, LockedItemList& locked,
                          const FileDoneCallback& onFile);

// Deletes a folder tree; what cannot be deleted goes to the list. False for
// an invalid folder.
bool DeleteTree(const std::wstring& folder, LockedItemList& locked, const FileDoneCallback& onFile);
// Deletes one file or folder (a second try without attributes); true when the
// path no longer exists, else it goes to the list.
bool DeleteOne(const std::wstring& path, LockedItemList& locked);
// Deletes a folder tree through the shell, silently and not to the recycle
// bin; true for a non-null path.
bool ShellDeleteFolder(const std::wstring& path);

// Deletes a folder tree, scheduling for the next start of Windows what it
// cannot delete; false only for an invalid folder.
bool DeleteTreeOrPending(const std::wstring& folder);
// True when the file is gone, false when it was scheduled for deletion at the
// next start of Windows.
bool DeleteFileOrPending(const std::wstring& path);
bool DeleteFileOrEmptyFolder(const std::wstring& path);
// Moves the item under a new GUID name into the temporary folder of its drive
// (the user's on the Windows drive, else the hidden "X:\.temp").
bool MoveToTempDir(const std::wstring& path, std::wstring* movedPath);

// Moves the locked items aside and schedules them for deletion at the next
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
