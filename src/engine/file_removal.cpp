#include "engine/file_removal.h"

#include <windows.h>
#include <aclapi.h>
#include <shlwapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cwctype>
#include <initializer_list>
#include <utility>
#include <vector>

#include "base/handle.h"
#include "base/handle_closer.h"
#include "base/locker.h"
#include "base/plain_file.h"
#include "base/relative_file.h"
#include "base/smart_logger.h"
#include "base/text_convert.h"
#include "base/windows_temp.h"
#include "config/temp_name.h"
#include "config/uninstall_root_dir_list.h"
#include "engine/code_signature.h"
#include "engine/registry_list_name.h"

// Protected: Administrators and SYSTEM full control, Users read and execute.
const wchar_t kRunOnceBatchSddl[] = L"D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200a9;;;BU)";

namespace {

const wchar_t kRunOnceKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// A folder being walked: held without delete sharing, so that nobody can
// rename or replace it, with DELETE access when it could be had.
const ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE;
const ACCESS_MASK kFolderListAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
const ULONG kHeldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
const ULONG kAnyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A file to delete; WRITE_DAC to protect it should it be moved aside.
const ACCESS_MASK kFileAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | WRITE_DAC;
const ACCESS_MASK kLinkAccess = DELETE | FILE_READ_ATTRIBUTES;

FolderListedObserver g_folderListed = nullptr;

// While the product's entries are deleted, the handles of the files deleted
// on this thread are closed on another (where the file system does the
// deletion's work); everywhere else at once.
thread_local HandleCloser* t_closer = nullptr;

// Closes the handle of a file marked for deletion, deleting the file.
void CloseDeleted(CHandle handle) {
    if (t_closer) t_closer->Close(std::move(handle));
}

// Waits until every file handed over is gone: before a folder is removed.
void DrainDeleted() {
    if (t_closer) t_closer->Drain();
}

// The deletions of this thread within its life hand their closes over.
class ClosingElsewhere {
public:
    ClosingElsewhere() : m_previous(t_closer) { t_closer = &m_closer; }
    ~ClosingElsewhere() {
        m_closer.Drain();
        t_closer = m_previous;
    }

    ClosingElsewhere(const ClosingElsewhere&) = delete;
    ClosingElsewhere& operator=(const ClosingElsewhere&) = delete;

private:
    HandleCloser m_closer;
    HandleCloser* m_previous;
};

bool IsValidPath(const std::wstring& path) { return !path.empty() && path.size() < MAX_PATH; }

DWORD Attributes(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }
bool Exists(const std::wstring& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
bool IsLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

std::wstring WithoutTrailingBackslash(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    return folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

// What opening an entry found.
enum class Found {
    kSame,     // the entry the listing showed (or, for a path, a plain file or folder)
    kLink,     // a link (held, to be removed as a link)
    kChanged,  // something else than the listing showed: left alone
    kGone,
    kRefused,  // in use or not accessible
};

struct Opened {
    Found found = Found::kRefused;
    CHandle handle;
    DWORD attributes = 0;
    DWORD error = ERROR_SUCCESS;
};

// Opens with the first access of the list that is granted and shared (a
// folder that is some process's current folder shares no DELETE access).
CHandle OpenWithAccess(HANDLE folder, const std::wstring& name, std::initializer_list<ACCESS_MASK> accesses,
                       ULONG share, DWORD* error) {
    for (ACCESS_MASK access : accesses) {
        CHandle opened = OpenRelative(folder, name, access, share, FILE_OPEN, 0, nullptr, error);
        if (opened || (*error != ERROR_ACCESS_DENIED && *error != ERROR_SHARING_VIOLATION)) return opened;
    }
    return CHandle();
}

// Sorts what was opened: a link, the expected kind of entry, or (an id or a
// kind other than expected) something that took the entry's place since.
Opened Classify(CHandle handle, bool asFolder, ULONGLONG expectedId) {
    Opened opened;
    OpenedIdentity identity;
    if (!QueryIdentity(handle.Get(), &identity)) {
        opened.error = ERROR_GEN_FAILURE;
        return opened;
    }
    opened.attributes = identity.attributes;
    if (identity.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        opened.found = Found::kLink;
    else if (IsFolder(identity.attributes) != asFolder ||
             (expectedId != 0 && expectedId != ~0ULL && identity.id != 0 && identity.id != expectedId))
        opened.found = Found::kChanged;
    else
        opened.found = Found::kSame;
    opened.handle = std::move(handle);
    return opened;
}

// What opening gave: refused or gone when there is no handle, else sorted.
Opened Sort(CHandle handle, DWORD error, bool asFolder, ULONGLONG expectedId) {
    if (handle) return Classify(std::move(handle), asFolder, expectedId);
    Opened opened;
    opened.error = error;
    opened.found = IsMissing(error) ? Found::kGone : Found::kRefused;
    return opened;
}

Opened OpenEntry(HANDLE folder, const FolderEntry& entry, std::initializer_list<ACCESS_MASK> accesses, ULONG share) {
    DWORD error = ERROR_SUCCESS;
    CHandle handle = OpenWithAccess(folder, entry.name, accesses, share, &error);
    return Sort(std::move(handle), error, entry.IsFolder(), entry.id);
}

// A folder to walk: held without delete sharing, with the first access of
// the list that can be had. A folder that another handle holds with DELETE
// access (the locked-item list holds such folders until they are scheduled)
// is still walked, shared and to list only.
CHandle OpenFolder(HANDLE parent, const std::wstring& name, std::initializer_list<ACCESS_MASK> accesses,
                   DWORD* error) {
    CHandle folder = OpenWithAccess(parent, name, accesses, kHeldShare, error);
    if (!folder && *error == ERROR_SHARING_VIOLATION)
        folder = OpenWithAccess(parent, name, {kFolderListAccess}, kAnyShare, error);
    return folder;
}

// A listed folder to delete in, and one to list and descend only.
Opened OpenListedFolder(HANDLE parent, const FolderEntry& entry) {
    DWORD error = ERROR_SUCCESS;
    CHandle folder = OpenFolder(parent, entry.name, {kFolderAccess, kFolderListAccess}, &error);
    return Sort(std::move(folder), error, true, entry.id);
}
Opened OpenListedFolderToRead(HANDLE parent, const FolderEntry& entry) {
    DWORD error = ERROR_SUCCESS;
    CHandle folder = OpenFolder(parent, entry.name, {kFolderListAccess}, &error);
    return Sort(std::move(folder), error, true, entry.id);
}
Opened OpenListedFile(HANDLE parent, const FolderEntry& entry) {
    return OpenEntry(parent, entry, {kFileAccess, kFileAccess & ~WRITE_DAC}, kAnyShare);
}

// A file or folder named by a full path (what callers pass in). A link at the
// path, or what a file system that follows links anyway reaches through one,
// is reported as a link.
Opened OpenPath(const std::wstring& path, bool asFolder) {
    Opened opened;
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        opened.error = ::GetLastError();
        opened.found = IsMissing(opened.error) ? Found::kGone : Found::kRefused;
        return opened;
    }
    if (IsLink(attributes)) {
        opened.found = Found::kLink;
        opened.handle = OpenRelative(nullptr, path, kLinkAccess, kAnyShare, FILE_OPEN, 0, nullptr, &opened.error);
        opened.attributes = attributes;
        return opened;
    }
    DWORD error = ERROR_SUCCESS;
    CHandle handle =
        asFolder ? OpenFolder(nullptr, path, {kFolderAccess, kFolderListAccess}, &error)
                 : OpenWithAccess(nullptr, path, {kFileAccess, kFileAccess & ~WRITE_DAC}, kAnyShare, &error);
    opened = Sort(std::move(handle), error, IsFolder(attributes), 0);
    if (!opened.handle) return opened;
    if (opened.found == Found::kSame && !IsEntryOfItsFolder(opened.handle.Get(), path)) opened.found = Found::kLink;
    if (opened.found == Found::kChanged && IsFolder(opened.attributes) != asFolder) opened.found = Found::kSame;
    return opened;
}

// Removes the link that the handle holds. A file system that followed the
// link when it was opened (Wine follows Unix links) holds what it points at:
// that is left alone, and so is the link.
bool RemoveOpenedLink(const Opened& link, const std::wstring& path) {
    DWORD error = ERROR_NOT_A_REPARSE_POINT;
    OpenedIdentity identity;
    if (link.handle && QueryIdentity(link.handle.Get(), &identity) &&
        (identity.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && MarkForDeletion(link.handle.Get(), &error))
        return true;
    if (!link.handle) error = link.error;
    WriteLog(L"keep link %s, error=%d", path.c_str(), static_cast<int>(error));
    return false;
}

bool RemoveLinkEntry(HANDLE folder, const FolderEntry& entry, const std::wstring& path) {
    Opened link;
    link.handle = OpenRelative(folder, entry.name, kLinkAccess, kAnyShare, FILE_OPEN, 0, nullptr, &link.error);
    if (!link.handle && IsMissing(link.error)) return true;
    return RemoveOpenedLink(link, path);
}

// Settles an entry that is not the one listed: nothing to do when it is
// gone, a link is removed as a link, anything else that took its place is
// left alone. False for a listed entry or one refused, which the caller
// handles; *removed tells whether the entry is gone.
bool SettleUnlisted(const Opened& opened, const std::wstring& path, bool* removed) {
    *removed = false;
    switch (opened.found) {
    case Found::kGone:
        *removed = true;
        return true;
    case Found::kLink:
        *removed = RemoveOpenedLink(opened, path);
        return true;
    case Found::kChanged:
        WriteLog(L"keep link %s, error=%d", path.c_str(), static_cast<int>(ERROR_NOT_A_REPARSE_POINT));
        return true;
    default:
        return false;
    }
}

// Deletes the open file or empty folder, a second time without its
// attributes (a read-only file or folder refuses the first).
bool DeleteOpened(HANDLE item, DWORD* error) {
    if (MarkForDeletion(item, error)) return true;
    return *error == ERROR_ACCESS_DENIED && SetOpenedAttributes(item, FILE_ATTRIBUTE_NORMAL) &&
           MarkForDeletion(item, error);
}

void NotifyListed(const std::wstring& folder) {
    if (g_folderListed) g_folderListed(folder);
}

// The entries of a held folder, after which the test seam runs.
std::vector<FolderEntry> ListHeld(HANDLE folder, const std::wstring& path) {
    std::vector<FolderEntry> entries;
    ListFolder(folder, &entries);
    NotifyListed(path);
    return entries;
}

bool SchedulePending(const std::wstring& path) {
    return ::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

// ---------------------------------------------------------------- collecting
// Deleting a tree, collecting what stays in the locked-item list.

bool DeleteListedFile(HANDLE folder, const FolderEntry& entry, const std::wstring& path, LockedItemList& locked);
void DeleteListedFolder(HANDLE folder, const FolderEntry& entry, const std::wstring& path, LockedItemList& locked,
                        const FileDoneCallback& onFile);

// One entry of a held folder: a link as a link, a folder with everything in
// it, a file (onFile after it, deleted or not).
void DeleteHeldEntry(HANDLE folder, const FolderEntry& entry, const std::wstring& entryPath, LockedItemList& locked,
                     const FileDoneCallback& onFile) {
    if (entry.IsFolder() && entry.IsLink()) {
        RemoveLinkEntry(folder, entry, entryPath);
    } else if (entry.IsFolder()) {
        FileDoneCallback copy = onFile;
        DeleteListedFolder(folder, entry, entryPath, locked, copy);
    } else {
        DeleteListedFile(folder, entry, entryPath, locked);
        if (onFile) onFile();
    }
}

void DeleteHeldEntries(HANDLE folder, const std::wstring& path, LockedItemList& locked,
                       const FileDoneCallback& onFile) {
    for (const FolderEntry& entry : ListHeld(folder, path))
        DeleteHeldEntry(folder, entry, Join(path, entry.name), locked, onFile);
}

// The folder itself, once its entries are done; one that stays joins the
// locked items, held.
void RemoveHeldFolder(CHandle folder, const std::wstring& path, LockedItemList& locked) {
    DrainDeleted();
    DWORD error = ERROR_SUCCESS;
    if (DeleteOpened(folder.Get(), &error)) return;
    locked.push_back(LockedItem{path, std::move(folder), true});
}

// A file deleted through its handle; one that stays joins the locked items.
bool DeleteOpenedFile(Opened& file, const std::wstring& path, LockedItemList& locked) {
    bool removed = false;
    if (SettleUnlisted(file, path, &removed)) return removed;
    if (file.found == Found::kRefused) {
        locked.push_back(LockedItem{path, CHandle(), false});
        return false;
    }
    DWORD error = ERROR_SUCCESS;
    if (DeleteOpened(file.handle.Get(), &error)) {
        CloseDeleted(std::move(file.handle));
        WriteLog(L"DeleteFile:%s suceesss", path.c_str());
        return true;
    }
    locked.push_back(LockedItem{path, std::move(file.handle), false});
    return false;
}

bool DeleteListedFile(HANDLE folder, const FolderEntry& entry, const std::wstring& path, LockedItemList& locked) {
    if (entry.IsLink()) return RemoveLinkEntry(folder, entry, path);
    Opened file = OpenListedFile(folder, entry);
    return DeleteOpenedFile(file, path, locked);
}

// A folder and everything in it.
void DeleteOpenedFolder(Opened& opened, const std::wstring& path, LockedItemList& locked,
                        const FileDoneCallback& onFile) {
    bool removed = false;
    if (SettleUnlisted(opened, path, &removed)) return;
    if (opened.found == Found::kRefused) {
        locked.push_back(LockedItem{path, CHandle(), true});
        return;
    }
    DeleteHeldEntries(opened.handle.Get(), path, locked, onFile);
    RemoveHeldFolder(std::move(opened.handle), path, locked);
}

void DeleteListedFolder(HANDLE folder, const FolderEntry& entry, const std::wstring& path, LockedItemList& locked,
                        const FileDoneCallback& onFile) {
    Opened opened = OpenListedFolder(folder, entry);
    DeleteOpenedFolder(opened, path, locked, onFile);
}

// ------------------------------------------------------------------ pending
// Deleting a tree, scheduling what stays for the next start of Windows.

// A file that cannot be deleted now: moved aside through its handle into a
// folder only administrators can write and scheduled there, or, when that
// cannot be, scheduled where it is.
void ScheduleHeldFile(HANDLE file, const std::wstring& path) {
    std::wstring moved;
    if (file && MoveToTempDir(file, path, &moved) && SchedulePending(moved)) return;
    if (moved.empty()) SchedulePending(path);
}

// Deletes the open file or schedules it; true when it is gone.
bool DeleteOrSchedule(Opened& file, const std::wstring& path) {
    bool removed = false;
    if (SettleUnlisted(file, path, &removed)) return removed;
    if (file.found == Found::kSame && DeleteOpened(file.handle.Get(), &file.error)) return true;
    WriteLog(L"delete %s failed, error=%d", path.c_str(), static_cast<int>(file.error));
    ScheduleHeldFile(file.handle.Get(), path);
    return false;
}

void DeleteHeldEntriesOrPending(HANDLE folder, const std::wstring& path);

// A held folder's entries, then the folder itself; what stays is scheduled.
void DeleteHeldFolderOrPending(Opened& opened, const std::wstring& path) {
    bool removed = false;
    if (SettleUnlisted(opened, path, &removed)) return;
    if (opened.found == Found::kSame) {
        DeleteHeldEntriesOrPending(opened.handle.Get(), path);
        if (DeleteOpened(opened.handle.Get(), &opened.error)) return;
    }
    // What stays was scheduled above; the folder follows it at the next
    // start of Windows, when it is empty by then.
    if (!SchedulePending(path))
        WriteLog(L"delete %s failed, error=%d", path.c_str(), static_cast<int>(::GetLastError()));
}

void DeleteHeldEntriesOrPending(HANDLE folder, const std::wstring& path) {
    for (const FolderEntry& entry : ListHeld(folder, path)) {
        const std::wstring entryPath = Join(path, entry.name);
        if (entry.IsLink()) {
            RemoveLinkEntry(folder, entry, entryPath);
        } else if (entry.IsFolder()) {
            Opened opened = OpenListedFolder(folder, entry);
            DeleteHeldFolderOrPending(opened, entryPath);
        } else {
            Opened file = OpenListedFile(folder, entry);
            DeleteOrSchedule(file, entryPath);
        }
    }
}

// ------------------------------------------------------- moving items aside

// Protected: Administrators and SYSTEM full control, Users read and execute,
// for the folder and what is made in it.
const wchar_t kProtectedItemSddl[] = L"D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200a9;;;BU)";

// Sets the descriptor's DACL, protected, on the open item; false when the
// handle may not change it.
bool SetProtectedDacl(HANDLE item, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    const bool set = ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present &&
                     ::SetSecurityInfo(item, SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, dacl, nullptr) == ERROR_SUCCESS;
    ::LocalFree(descriptor);
    return set;
}

bool IsAdministratorOrSystem(PSID sid) {
    return sid && (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(sid, WinLocalSystemSid));
}

// Whether only Administrators and SYSTEM own the open folder and may change
// what is in it.
bool OnlyAdministratorsMayWrite(HANDLE folder) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                          nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const ACCESS_MASK writing = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | DELETE | WRITE_DAC |
                                WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    bool only = IsAdministratorOrSystem(owner) && dacl;
    for (DWORD index = 0; only && index < dacl->AceCount; ++index) {
        ACE_HEADER* header = nullptr;
        if (!::GetAce(dacl, index, reinterpret_cast<void**>(&header))) {
            only = false;
            break;
        }
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
        ACCESS_ALLOWED_ACE* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        if ((ace->Mask & writing) && !IsAdministratorOrSystem(&ace->SidStart)) only = false;
    }
    ::LocalFree(descriptor);
    return only;
}

// The "X:\.temp" folders this process made (with the protected access list),
// by drive letter and identity: one of them found again later is the
// administrators' own even where its access list cannot be read back.
class MadeFolders {
public:
    void Add(wchar_t drive, ULONGLONG id) {
        _BaseModule::CAutoLocker lock(m_lock);
        m_made.push_back(std::make_pair(static_cast<wchar_t>(std::towupper(drive)), id));
    }
    bool Contains(wchar_t drive, ULONGLONG id) {
        _BaseModule::CAutoLocker lock(m_lock);
        for (const auto& made : m_made)
            if (made.first == static_cast<wchar_t>(std::towupper(drive)) && made.second == id) return true;
        return false;
    }

private:
    _BaseModule::CCriticalSection m_lock;
    std::vector<std::pair<wchar_t, ULONGLONG>> m_made;
};

MadeFolders& MadeMovedItemsFolders() {
    static MadeFolders made;
    return made;
}

// The folder that moved items go to on the item's drive, open to add to; its
// path in *path. Null when there is none the user cannot write to.
CHandle OpenMovedItemsFolder(const std::wstring& item, std::wstring* path) {
    const ACCESS_MASK access = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES |
                               READ_CONTROL;
    const std::wstring windowsTemp = WindowsTempFolder();
    if (windowsTemp.empty() || item.size() < 3 || item[1] != L':') return CHandle();
    if (std::towupper(item[0]) == std::towupper(windowsTemp[0])) {
        *path = windowsTemp;
        CHandle folder = OpenRelative(nullptr, windowsTemp, access, kAnyShare, FILE_OPEN, FILE_DIRECTORY_FILE);
        OpenedIdentity identity;
        if (!folder || !QueryIdentity(folder.Get(), &identity) ||
            (identity.attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return CHandle();
        return folder;
    }
    wchar_t hidden[16];
    std::swprintf(hidden, 16, L"%lc:\\.temp", item[0]);
    *path = hidden;
    // Made new, protected and hidden, or one that exists and only
    // administrators can write to.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kMovedItemsFolderSddl, SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return CHandle();
    DWORD error = ERROR_SUCCESS;
    CHandle folder = OpenRelative(nullptr, hidden, access | WRITE_DAC | FILE_WRITE_ATTRIBUTES, kHeldShare,
                                  FILE_CREATE, FILE_DIRECTORY_FILE, descriptor, &error);
    ::LocalFree(descriptor);
    OpenedIdentity identity;
    if (folder) {
        SetProtectedDacl(folder.Get(), kMovedItemsFolderSddl);
        SetOpenedAttributes(folder.Get(), FILE_ATTRIBUTE_HIDDEN);
        if (QueryIdentity(folder.Get(), &identity)) MadeMovedItemsFolders().Add(item[0], identity.id);
        return folder;
    }
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return CHandle();
    folder = OpenRelative(nullptr, hidden, access, kHeldShare, FILE_OPEN, FILE_DIRECTORY_FILE);
    if (!folder || !QueryIdentity(folder.Get(), &identity) || (identity.attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(MadeMovedItemsFolders().Contains(item[0], identity.id) || OnlyAdministratorsMayWrite(folder.Get()))) {
        WriteLog(L"%s is not the administrators' own, nothing is moved there", hidden);
        return CHandle();
    }
    return folder;
}

// The batch that Windows runs once at the next logon, for what could not be
// scheduled otherwise. It is made on the first line written to it.
class RunOnceBatchFile {
public:
    ~RunOnceBatchFile() { Close(); }

    bool IsCreated() const { return m_file.IsValid(); }
    const std::string& Path() const { return m_path; }

    void Write(const char* format, ...) {
        if (!IsCreated() && !Create()) return;
        char line[520];
        va_list args;
        va_start(args, format);
        int length = std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        if (length < 0) return;
        if (length >= static_cast<int>(sizeof(line))) length = sizeof(line) - 1;
        DWORD written = 0;
        ::WriteFile(m_file.Get(), line, static_cast<DWORD>(length), &written, nullptr);
    }

    void Close() { m_file.Close(); }

    RunOnceBatchFile() = default;
    RunOnceBatchFile(const RunOnceBatchFile&) = delete;
    RunOnceBatchFile& operator=(const RunOnceBatchFile&) = delete;

private:
    // "ovnXXXX.bat" in the Windows folder's "Temp", made new with an access
    // list that lets only administrators change it: Windows runs it with
    // administrator rights at the next logon. It is not shared for writing
    // or deleting while it is written.
    bool Create() {
        const std::string temp = WideToMultiByte(WindowsTempFolder(), CP_ACP);
        if (temp.empty() || temp.size() >= MAX_PATH) return false;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kRunOnceBatchSddl, SDDL_REVISION_1, &descriptor,
                                                                    nullptr))
            return false;
        SECURITY_ATTRIBUTES security = {sizeof(security), descriptor, FALSE};
        HANDLE file = INVALID_HANDLE_VALUE;
        char name[MAX_PATH] = {};
        // A name somebody made in between is given up for another one.
        for (int attempt = 0; attempt < 10 && file == INVALID_HANDLE_VALUE; ++attempt) {
            if (!::GetTempFileNameA(temp.c_str(), "ovn", 0, name)) break;
            ::DeleteFileA(name);
            if (!::PathRenameExtensionA(name, ".bat")) break;
            ::DeleteFileA(name);
            file = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE | FILE_GENERIC_EXECUTE, FILE_SHARE_READ,
                                 &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        ::LocalFree(descriptor);
        if (file == INVALID_HANDLE_VALUE) return false;
        m_file.Attach(file);
        m_path = name;
        return true;
    }

    CHandle m_file;
    std::string m_path;
};

std::string Ansi(const std::wstring& text) { return WideToMultiByte(text, CP_THREAD_ACP); }

// A batch line for what could not be scheduled, with its log line.
void WriteBatchLine(RunOnceBatchFile& batch, const char* format, const std::wstring& path) {
    batch.Write(format, Ansi(path).c_str());
    WriteLog(L"write to runonce bat: %s", path.c_str());
}

// The RunOnce value that starts the batch at the next logon.
bool RegisterBatch(const std::string& batchPath) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunOnceKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG result = ::RegSetValueExA(key, ::PathFindFileNameA(batchPath.c_str()), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(batchPath.c_str()),
                                   static_cast<DWORD>(batchPath.size() + 1));
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

}  // namespace

const wchar_t kMovedItemsFolderSddl[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

void SetFolderListedObserverForTesting(FolderListedObserver observer) { g_folderListed = observer; }

bool ProductEntryTest::Belongs(HANDLE folder, const FolderEntry& entry, const std::wstring& fullPath) const {
    std::wstring lower = Lower(entry.name);
    if (m_list && m_list->Contains(lower.c_str())) return true;
    if (!entry.IsFolder() && !entry.IsLink()) {
        // Checked through the file the listing showed.
        Opened file = OpenEntry(folder, entry, {GENERIC_READ}, FILE_SHARE_READ);
        if (file.found == Found::kSame && IsHeldFileSignedByPublisher(file.handle.Get(), fullPath.c_str()))
            return true;
    }
    WriteLog(L"File NOT exists in xml: %s", lower.c_str());
    return false;
}

namespace {

void CountHeldEntries(HANDLE folder, const std::wstring& path, const ProductEntryTest* top, int& total) {
    std::vector<FolderEntry> entries;
    ListFolder(folder, &entries);
    for (const FolderEntry& entry : entries) {
        const std::wstring entryPath = Join(path, entry.name);
        if (top && !top->Belongs(folder, entry, entryPath)) continue;
        if (entry.IsFolder() && entry.IsLink()) continue;
        if (!entry.IsFolder()) {
            ++total;
            continue;
        }
        Opened child = OpenListedFolderToRead(folder, entry);
        if (child.found == Found::kSame) CountHeldEntries(child.handle.Get(), entryPath, nullptr, total);
    }
}

// The files of the install folder that go after everything else: they are
// what a new start of the uninstaller needs, should this run be cut off.
// Each is named by its path relative to the install folder (any case); the
// folders on the way to one are walked as any other now, but held, with the
// file left in them, until their last file has gone, and removed right
// after it. The files go in the order of their list, deleted through the
// folder that was held since it was listed, as every other entry.
class LastFilesDeletion {
public:
    LastFilesDeletion(HANDLE installFolder, const std::vector<std::wstring>& lastFiles, LockedItemList& locked,
                      const FileDoneCallback& onFile)
        : m_installFolder(installFolder), m_locked(locked), m_onFile(onFile) {
        for (const std::wstring& file : lastFiles) m_lastFiles.push_back(Lower(file));
    }

    // Takes over an entry of the install folder that is one of the last
    // files or a folder on the way to one (whose other entries are deleted
    // now); false for any other entry.
    bool Take(const FolderEntry& entry, const std::wstring& path) {
        return Take(kInstallFolder, std::wstring(), entry, path);
    }

    // Deletes the files kept for last in their order, each folder that held
    // them after its last one. A file of the install folder is reported (log
    // line, onFile) when it is gone, one below it in any case, as elsewhere.
    void Finish() {
        std::stable_sort(m_files.begin(), m_files.end(),
                         [](const WaitingFile& a, const WaitingFile& b) { return a.rank < b.rank; });
        for (const WaitingFile& file : m_files) {
            if (file.folder == kInstallFolder) {
                if (DeleteListedFile(m_installFolder, file.entry, file.path, m_locked)) {
                    WriteLog(L"Delete File: %s", file.path.c_str());
                    if (m_onFile) m_onFile();
                }
                continue;
            }
            DeleteListedFile(m_folders[file.folder].handle.Get(), file.entry, file.path, m_locked);
            if (m_onFile) m_onFile();
            --m_folders[file.folder].waiting;
            for (size_t folder = file.folder; folder != kInstallFolder && m_folders[folder].waiting == 0;) {
                folder = Remove(folder);
                if (folder != kInstallFolder) --m_folders[folder].waiting;
            }
        }
        m_files.clear();
    }

    LastFilesDeletion(const LastFilesDeletion&) = delete;
    LastFilesDeletion& operator=(const LastFilesDeletion&) = delete;

private:
    static const size_t kInstallFolder = static_cast<size_t>(-1);
    static const size_t kNotLast = static_cast<size_t>(-1);

    struct WaitingFolder {
        std::wstring path;
        CHandle handle;  // held from its listing until it is removed
        size_t parent;   // kInstallFolder, or the index of the folder it is in
        size_t waiting;  // its files and folders that wait
    };
    struct WaitingFile {
        size_t folder;  // kInstallFolder, or the index of the folder it is in
        FolderEntry entry;
        std::wstring path;
        size_t rank;  // its place in the list
    };

    HANDLE HandleOf(size_t folder) const {
        return folder == kInstallFolder ? m_installFolder : m_folders[folder].handle.Get();
    }

    size_t RankOf(const std::wstring& relative) const {
        for (size_t rank = 0; rank < m_lastFiles.size(); ++rank)
            if (m_lastFiles[rank] == relative) return rank;
        return kNotLast;
    }

    bool LeadsToALastFile(const std::wstring& relativeFolder) const {
        for (const std::wstring& file : m_lastFiles)
            if (file.compare(0, relativeFolder.size(), relativeFolder) == 0) return true;
        return false;
    }

    // under: the relative path of the entry's folder with its backslash ("" for
    // the install folder).
    bool Take(size_t folder, const std::wstring& under, const FolderEntry& entry, const std::wstring& path) {
        const std::wstring relative = under + Lower(entry.name);
        if (!entry.IsFolder()) {
            const size_t rank = RankOf(relative);
            if (rank == kNotLast) return false;
            m_files.push_back(WaitingFile{folder, entry, path, rank});
            if (folder != kInstallFolder) ++m_folders[folder].waiting;
            return true;
        }
        if (entry.IsLink() || !LeadsToALastFile(relative + L"\\")) return false;
        Walk(folder, relative + L"\\", entry, path);
        return true;
    }

    // A folder on the way to last files: everything else in it goes now; it
    // stays held while something of it waits, and goes at once when nothing
    // does.
    void Walk(size_t parent, const std::wstring& relative, const FolderEntry& entry, const std::wstring& path) {
        Opened opened = OpenListedFolder(HandleOf(parent), entry);
        bool removed = false;
        if (SettleUnlisted(opened, path, &removed)) return;
        if (opened.found == Found::kRefused) {
            m_locked.push_back(LockedItem{path, CHandle(), true});
            return;
        }
        const size_t index = m_folders.size();
        const HANDLE held = opened.handle.Get();
        m_folders.push_back(WaitingFolder{path, std::move(opened.handle), parent, 0});
        if (parent != kInstallFolder) ++m_folders[parent].waiting;
        for (const FolderEntry& child : ListHeld(held, path)) {
            const std::wstring childPath = Join(path, child.name);
            if (!Take(index, relative, child, childPath)) DeleteHeldEntry(held, child, childPath, m_locked, m_onFile);
        }
        if (m_folders[index].waiting == 0) {
            Remove(index);
            if (parent != kInstallFolder) --m_folders[parent].waiting;
        }
    }

    // Removes the held folder (one that stays joins the locked items); its
    // parent.
    size_t Remove(size_t folder) {
        WaitingFolder& waiting = m_folders[folder];
        RemoveHeldFolder(std::move(waiting.handle), waiting.path, m_locked);
        return waiting.parent;
    }

    HANDLE m_installFolder;
    LockedItemList& m_locked;
    const FileDoneCallback& m_onFile;
    std::vector<std::wstring> m_lastFiles;
    std::vector<WaitingFolder> m_folders;
    std::vector<WaitingFile> m_files;
};

}  // namespace

bool CountRemovableFiles(const std::wstring& folder, const ProductEntryTest& test, int& total) {
    if (!IsValidPath(folder)) return false;
    const std::wstring path = WithoutTrailingBackslash(folder);
    Opened root = OpenPath(path, true);
    if (root.found != Found::kSame) return true;
    // The entries directly in the install folder must belong to the product.
    const bool isInstallFolder = path == WithoutTrailingBackslash(test.InstallDir());
    CountHeldEntries(root.handle.Get(), path, isInstallFolder ? &test : nullptr, total);
    return true;
}

void DeleteProductEntries(const std::wstring& folder, const ProductEntryTest& test, LockedItemList& locked,
                          const FileDoneCallback& onFile, const std::vector<std::wstring>& lastFiles) {
    if (!IsValidPath(folder)) return;
    const std::wstring path = WithoutTrailingBackslash(folder);
    Opened root = OpenPath(path, true);
    bool removed = false;
    if (root.found == Found::kSame) {
        LastFilesDeletion last(root.handle.Get(), lastFiles, locked, onFile);
        // Everything but the last files; those go one after the other, each
        // gone before the next, as a new start may need them.
        {
            ClosingElsewhere closing;
            for (const FolderEntry& entry : ListHeld(root.handle.Get(), path)) {
                const std::wstring entryPath = Join(path, entry.name);
                if (!test.Belongs(root.handle.Get(), entry, entryPath)) continue;
                if (last.Take(entry, entryPath)) continue;
                if (entry.IsFolder() && entry.IsLink()) {
                    RemoveLinkEntry(root.handle.Get(), entry, entryPath);
                } else if (entry.IsFolder()) {
                    DeleteListedFolder(root.handle.Get(), entry, entryPath, locked, onFile);
                } else if (DeleteListedFile(root.handle.Get(), entry, entryPath, locked)) {
                    WriteLog(L"Delete File: %s", entryPath.c_str());
                    if (onFile) onFile();
                }
            }
        }
        last.Finish();
        DWORD error = ERROR_SUCCESS;
        removed = DeleteOpened(root.handle.Get(), &error);
        root.handle.Close();
    }
    WriteLog(L"remove directory %s %s", folder.c_str(), removed ? L"suceess" : L"failed.");
}

bool DeleteTree(const std::wstring& folder, LockedItemList& locked, const FileDoneCallback& onFile) {
    if (!IsValidPath(folder)) return false;
    const std::wstring path = WithoutTrailingBackslash(folder);
    Opened root = OpenPath(path, true);
    if (root.found == Found::kSame && !IsFolder(root.attributes)) {
        DeleteOpenedFile(root, path, locked);
        return true;
    }
    DeleteOpenedFolder(root, path, locked, onFile);
    return true;
}

bool DeleteOne(const std::wstring& path, LockedItemList& locked) {
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (IsFolder(attributes) && !IsLink(attributes)) {
        LockedItemList stayed;
        DeleteTree(path, stayed, FileDoneCallback());
        const bool gone = !Exists(path);
        for (LockedItem& item : stayed) locked.push_back(std::move(item));
        return gone;
    }
    Opened item = OpenPath(path, false);
    return DeleteOpenedFile(item, path, locked) && !Exists(path);
}

bool DeleteTreeOrPending(const std::wstring& folder) {
    if (!IsValidPath(folder)) return false;
    const std::wstring path = WithoutTrailingBackslash(folder);
    Opened root = OpenPath(path, true);
    if (root.found == Found::kGone) return true;
    if (root.found == Found::kSame && (root.attributes & FILE_ATTRIBUTE_READONLY))
        SetOpenedAttributes(root.handle.Get(), root.attributes & ~FILE_ATTRIBUTE_READONLY);
    DeleteHeldFolderOrPending(root, path);
    return true;
}

bool DeleteFileOrPending(const std::wstring& path) {
    Opened file = OpenPath(path, false);
    if (file.found == Found::kSame && IsFolder(file.attributes)) file.found = Found::kChanged;
    return DeleteOrSchedule(file, path);
}

bool DeleteFileOrEmptyFolder(const std::wstring& path) {
    Opened item = OpenPath(path, false);
    bool removed = false;
    if (SettleUnlisted(item, path, &removed)) return removed;
    DWORD error = ERROR_SUCCESS;
    return item.found == Found::kSame && DeleteOpened(item.handle.Get(), &error);
}

bool MoveToTempDir(HANDLE item, const std::wstring& path, std::wstring* movedPath) {
    if (!item || path.empty()) return false;
    OpenedIdentity identity;
    if (!QueryIdentity(item, &identity)) return false;
    // Renaming a link would move what it points at.
    if (identity.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        WriteLog(L"keep link %s, it is not moved", path.c_str());
        return false;
    }
    std::wstring folderPath;
    CHandle folder = OpenMovedItemsFolder(path, &folderPath);
    std::wstring target;
    DWORD error = ERROR_ACCESS_DENIED;
    if (folder && folderPath.size() <= MAX_PATH && MakeTempNameIn(folderPath, &target)) {
        const std::wstring name = target.substr(target.find_last_of(L'\\') + 1);
        if (RenameOpened(item, folder.Get(), name, &error)) {
            // Nobody but administrators may change it where it now is.
            SetProtectedDacl(item, kProtectedItemSddl);
            if (movedPath) *movedPath = target;
            return true;
        }
    }
    WriteLog(L"move %s to %s, failed, error=%d", path.c_str(), target.c_str(), static_cast<int>(error));
    return false;
}

namespace {

// A locked file or folder that could not be moved aside: deleted through its
// handle should it go now, else scheduled where it is.
void DeleteLockedOrPending(LockedItem& item) {
    DWORD error = ERROR_SUCCESS;
    if (item.handle && DeleteOpened(item.handle.Get(), &error)) return;
    if (!item.handle) {
        if (item.isFolder ? DeleteFileOrEmptyFolder(item.path) : DeleteFileOrPending(item.path)) return;
        if (!item.isFolder) return;  // scheduled by DeleteFileOrPending
        error = ERROR_DIR_NOT_EMPTY;
    }
    WriteLog(L"delete %s failed, error=%d", item.path.c_str(), static_cast<int>(error));
    SchedulePending(item.path);
}

}  // namespace

bool ScheduleLockedItems(LockedItemList& locked, const wchar_t* installDir) {
    if (!installDir) return false;
    RunOnceBatchFile batch;
    std::vector<LockedItem> folders;

    for (LockedItem& item : locked) {
        if (item.isFolder) {
            folders.push_back(std::move(item));
            continue;
        }
        std::wstring moved;
        if (MoveToTempDir(item.handle.Get(), item.path, &moved)) {
            WriteLog(L"cut %s to %s success", item.path.c_str(), moved.c_str());
            if (SchedulePending(moved))
                WriteLog(L"write %s to pending success", moved.c_str());
            else
                WriteBatchLine(batch, "del /q \"%s\" \r\n", moved);
        } else {
            WriteLog(L"cut %s to temp failed, delete by pending", item.path.c_str());
            DeleteLockedOrPending(item);
        }
    }
    locked.clear();

    for (LockedItem& folder : folders) {
        DWORD error = ERROR_SUCCESS;
        if (folder.handle ? DeleteOpened(folder.handle.Get(), &error) : DeleteFileOrEmptyFolder(folder.path)) continue;
        std::wstring moved;
        if (MoveToTempDir(folder.handle.Get(), folder.path, &moved)) {
            WriteLog(L"cut %s to %s success", folder.path.c_str(), moved.c_str());
            if (SchedulePending(moved))
                WriteLog(L"write %s to pending success", moved.c_str());
            else
                WriteBatchLine(batch, "rd /s /q \"%s\" \r\n", moved);
        } else {
            WriteLog(L"cut %s to temp failed,delete by pending", folder.path.c_str());
            DeleteLockedOrPending(folder);
        }
    }
    folders.clear();

    if (*installDir) {
        wchar_t hidden[16];
        std::swprintf(hidden, 16, L"%lc:\\.temp", installDir[0]);
        if (SchedulePending(hidden))
            WriteLog(L"write %s to pending success", hidden);
        else
            WriteBatchLine(batch, "rd /q \"%s\" \r\n", hidden);
    }

    if (batch.IsCreated()) {
        std::string batchPath = batch.Path();
        WriteBatchLine(batch, "del /q \"%s\" \r\n", MultiByteToWide(batchPath, CP_THREAD_ACP));
        RegisterBatch(batchPath);
        WriteLog(L"write runonce bat to registry");
    }

    ::RemoveDirectoryW(installDir);
    batch.Close();
    return true;
}

namespace {

void SweepHeldFolder(HANDLE folder, const std::wstring& path, const wchar_t* extension) {
    for (const FolderEntry& entry : ListHeld(folder, path)) {
        const std::wstring entryPath = Join(path, entry.name);
        if (entry.IsFolder()) {
            if (entry.IsLink()) continue;
            Opened child = OpenListedFolderToRead(folder, entry);
            if (child.found == Found::kSame) SweepHeldFolder(child.handle.Get(), entryPath, extension);
            continue;
        }
        if (::lstrcmpiW(::PathFindExtensionW(entry.name.c_str()), extension) != 0) continue;
        if (entry.IsLink()) {
            RemoveLinkEntry(folder, entry, entryPath);
            continue;
        }
        Opened file = OpenListedFile(folder, entry);
        bool removed = false;
        if (SettleUnlisted(file, entryPath, &removed)) continue;
        DWORD error = ERROR_SUCCESS;
        if (file.found == Found::kSame && DeleteOpened(file.handle.Get(), &error)) continue;
        std::wstring moved;
        std::wstring scheduled = entryPath;
        if (file.handle && MoveToTempDir(file.handle.Get(), entryPath, &moved)) scheduled = moved;
        SchedulePending(scheduled);
        WriteLog(L"delete file:%s by pending:%s", entryPath.c_str(), scheduled.c_str());
    }
}

// The entry that a name relative to the held folder names, found component
// by component from the listings, so that no link on the way is followed.
// The folders on the way stay held in *chain; *parent is the last of them.
bool FindBelow(HANDLE root, const std::wstring& name, std::vector<CHandle>* chain, HANDLE* parent,
               FolderEntry* found) {
    HANDLE folder = root;
    size_t start = 0;
    std::vector<std::wstring> components;
    while (start <= name.size()) {
        size_t end = name.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = name.size();
        if (end > start) components.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    if (components.empty()) return false;
    for (size_t index = 0; index < components.size(); ++index) {
        std::vector<FolderEntry> entries;
        if (!ListFolder(folder, &entries)) return false;
        const FolderEntry* match = nullptr;
        for (const FolderEntry& entry : entries)
            if (SameName(entry.name, components[index])) match = &entry;
        if (!match) return false;
        if (index + 1 == components.size()) {
            *parent = folder;
            *found = *match;
            return true;
        }
        if (!match->IsFolder() || match->IsLink()) return false;
        Opened next = OpenListedFolderToRead(folder, *match);
        if (next.found != Found::kSame) return false;
        folder = next.handle.Get();
        chain->push_back(std::move(next.handle));
    }
    return false;
}

}  // namespace

bool SweepTmpFiles(const std::wstring& folder, const wchar_t* extension) {
    if (!IsValidPath(folder) || !extension || !*extension) return false;
    const std::wstring path = WithoutTrailingBackslash(folder);
    Opened root = OpenPath(path, true);
    if (root.found == Found::kSame && IsFolder(root.attributes)) SweepHeldFolder(root.handle.Get(), path, extension);
    return true;
}

void RemoveFilesByRegistryList(const std::wstring& folder, const wchar_t* subKey, LockedItemList& locked) {
    if (folder.empty() || !subKey) return;
    const std::wstring path = WithoutTrailingBackslash(folder);
    Opened root = OpenPath(path, true);
    if (root.found != Found::kSame || !IsFolder(root.attributes)) return;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        wchar_t name[MAX_PATH] = {};
        DWORD length = MAX_PATH;
        if (::RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (!CheckRegistryListName(folder, name, subKey)) continue;
        if (path.size() + 1 + length >= MAX_PATH) continue;
        std::vector<CHandle> chain;
        HANDLE parent = nullptr;
        FolderEntry entry;
        if (!FindBelow(root.handle.Get(), name, &chain, &parent, &entry)) continue;
        std::wstring entryPath = path;
        for (const wchar_t* c = name; *c; ++c) {
            if (*c == L'\\' || *c == L'/') {
                if (entryPath.back() != L'\\') entryPath += L'\\';
            } else {
                if (c == name) entryPath += L'\\';
                entryPath += *c;
            }
        }
        entryPath = WithoutTrailingBackslash(entryPath);
        if (entry.IsFolder() && entry.IsLink())
            RemoveLinkEntry(parent, entry, entryPath);
        else if (entry.IsFolder())
            DeleteListedFolder(parent, entry, entryPath, locked, FileDoneCallback());
        else
            DeleteListedFile(parent, entry, entryPath, locked);
    }
    ::RegCloseKey(key);
}
