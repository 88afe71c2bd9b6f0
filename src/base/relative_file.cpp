/*
 * Calls ntdll's file functions directly, looked up once on first use, to open names relative to a
 * folder handle, list a folder, read an item's attributes and identity, and delete, re-attribute
 * or rename items through their handles. Each function returns failure when the ntdll entry it
 * needs is missing. Failed turns a negative NTSTATUS into a Win32 error. Listing and identity
 * queries both fall back to an older information class when the system rejects the newer one, so
 * ids come from whichever class works.
 */
#include "base/relative_file.h"

#include <winternl.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

// Signatures of the ntdll entry points, called through pointers because they are looked up at run
// time.
typedef NTSTATUS(NTAPI* CreateFileFunction)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                            PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
typedef NTSTATUS(NTAPI* QueryDirectoryFunction)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
typedef NTSTATUS(NTAPI* FileInformationFunction)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
typedef ULONG(NTAPI* StatusToErrorFunction)(NTSTATUS);

// The file functions of ntdll, looked up once.
struct NtFileFunctions {
    CreateFileFunction createFile = nullptr;
    QueryDirectoryFunction queryDirectory = nullptr;
    FileInformationFunction queryInformation = nullptr;
    FileInformationFunction setInformation = nullptr;
    StatusToErrorFunction statusToError = nullptr;

    // Any entry not found stays null; every caller tests the pointer it needs before using it.
    NtFileFunctions() {
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        if (!ntdll) return;
        createFile = reinterpret_cast<CreateFileFunction>(Find(ntdll, "NtCreateFile"));
        queryDirectory = reinterpret_cast<QueryDirectoryFunction>(Find(ntdll, "NtQueryDirectoryFile"));
        queryInformation = reinterpret_cast<FileInformationFunction>(Find(ntdll, "NtQueryInformationFile"));
        setInformation = reinterpret_cast<FileInformationFunction>(Find(ntdll, "NtSetInformationFile"));
        statusToError = reinterpret_cast<StatusToErrorFunction>(Find(ntdll, "RtlNtStatusToDosError"));
    }
    static void* Find(HMODULE module, const char* name) {
        return reinterpret_cast<void*>(::GetProcAddress(module, name));
    }
};

// A function-local static: built on the first call, and C++ makes that initialisation thread-safe.
const NtFileFunctions& Nt() {
    static const NtFileFunctions functions;
    return functions;
}

// Negative statuses, errors and warnings alike, count as failure; without the converter the error
// is ERROR_GEN_FAILURE.
bool Failed(NTSTATUS status, DWORD* error) {
    if (status >= 0) return false;
    if (error) *error = Nt().statusToError ? Nt().statusToError(status) : ERROR_GEN_FAILURE;
    return true;
}

const NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);
const NTSTATUS kInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003L);
const NTSTATUS kNotSupported = static_cast<NTSTATUS>(0xC00000BBL);
const NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002L);

// FileNameLength is in bytes and the name has no terminator: 2 bytes is ".", 4 bytes is "..".
bool IsDotName(const WCHAR* name, ULONG bytes) {
    return (bytes == 2 && name[0] == L'.') || (bytes == 4 && name[0] == L'.' && name[1] == L'.');
}

ULONGLONG Id(const FILE_ID_BOTH_DIR_INFORMATION& info) { return static_cast<ULONGLONG>(info.FileId.QuadPart); }
// The older class carries no id, so its entries get 0.
ULONGLONG Id(const FILE_BOTH_DIR_INFORMATION&) { return 0; }

// Appends the entries of one buffer of a listing.
template <class Information>
void TakeEntries(const unsigned char* buffer, std::vector<FolderEntry>* entries) {
    // Entries are chained by NextEntryOffset, counted from the current entry; the last one has 0.
    for (size_t offset = 0;;) {
        const Information* info = reinterpret_cast<const Information*>(buffer + offset);
        if (!IsDotName(info->FileName, info->FileNameLength)) {
            FolderEntry entry;
            entry.name.assign(info->FileName, info->FileNameLength / sizeof(WCHAR));
            entry.attributes = info->FileAttributes;
            entry.id = Id(*info);
            entries->push_back(std::move(entry));
        }
        if (info->NextEntryOffset == 0) break;
        offset += info->NextEntryOffset;
    }
}


}  // namespace

CHandle OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                     ULONG options, PSECURITY_DESCRIPTOR descriptor, DWORD* error) {
    // Set first, so that every early return reports an invalid parameter.
    if (error) *error = ERROR_INVALID_PARAMETER;
    if (!Nt().createFile || name.empty()) return CHandle();
    // The NT form of an absolute path: "\??\C:\...", or "\??\UNC\server\..."
    // for a share.
    std::wstring ntName = name;
    if (!folder) ntName = name.compare(0, 2, L"\\\\") == 0 ? L"\\??\\UNC" + name.substr(1) : L"\\??\\" + name;
    // UNICODE_STRING lengths are USHORT byte counts; this caps the name at 32767 characters.
    if (ntName.size() * sizeof(wchar_t) > 0xFFFE) return CHandle();
    UNICODE_STRING unicode;
    unicode.Buffer = &ntName[0];
    // No terminator is counted, and the buffer is exactly the name.
    unicode.Length = unicode.MaximumLength = static_cast<USHORT>(ntName.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, folder, descriptor);
    IO_STATUS_BLOCK status = {};
    HANDLE handle = nullptr;
    // SYNCHRONIZE goes with synchronous I/O. There is no allocation size, and
    // FILE_ATTRIBUTE_NORMAL is the attribute for items this call creates.
    const NTSTATUS result =
        Nt().createFile(&handle, access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                        disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (Failed(result, error)) return CHandle();
    return CHandle(handle);
}

bool ListFolder(HANDLE folder, std::vector<FolderEntry>* entries) {
    if (!Nt().queryDirectory || !entries) return false;
    // Aligned for the 8-byte fields of the entries.
    std::vector<ULONGLONG> storage(64 * 1024 / sizeof(ULONGLONG));
    unsigned char* buffer = reinterpret_cast<unsigned char*>(storage.data());
    const ULONG size = static_cast<ULONG>(storage.size() * sizeof(ULONGLONG));
    FILE_INFORMATION_CLASS infoClass = FileIdBothDirectoryInformation;
    // restart is TRUE only on the first call, so the listing starts at the beginning even if this
    // handle was listed before; later calls continue from there.
    for (BOOLEAN restart = TRUE;; restart = FALSE) {
        IO_STATUS_BLOCK status = {};
        NTSTATUS result = Nt().queryDirectory(folder, nullptr, nullptr, nullptr, &status, buffer, size, infoClass,
                                              FALSE, nullptr, restart);
        // The fallback is tried only on the first call and only for these three statuses; any
        // other failure ends the listing.
        if (restart && infoClass == FileIdBothDirectoryInformation &&
            (result == kInvalidInfoClass || result == kNotSupported || result == kNotImplemented)) {
            // A file system without ids lists without them.
            infoClass = FileBothDirectoryInformation;
            result = Nt().queryDirectory(folder, nullptr, nullptr, nullptr, &status, buffer, size, infoClass, FALSE,
                                         nullptr, TRUE);
        }
        // The end of the listing is success; zero bytes returned below also ends it.
        if (result == kNoMoreFiles) return true;
        if (result < 0) return false;
        if (status.Information == 0) return true;
        if (infoClass == FileIdBothDirectoryInformation)
            TakeEntries<FILE_ID_BOTH_DIR_INFORMATION>(buffer, entries);
        else
            TakeEntries<FILE_BOTH_DIR_INFORMATION>(buffer, entries);
    }
}

// FILE_STAT_INFORMATION, not in every SDK's headers.
struct FileStatInformation {
    // The layout must match the system's record field by field: its size is passed, and the fields
    // are read by offset.
    LARGE_INTEGER fileId;
    LARGE_INTEGER creationTime, lastAccessTime, lastWriteTime, changeTime;
    LARGE_INTEGER allocationSize, endOfFile;
    ULONG fileAttributes;
    ULONG reparseTag;
    ULONG numberOfLinks;
    ACCESS_MASK effectiveAccess;
};
const FILE_INFORMATION_CLASS kFileStatInformation = static_cast<FILE_INFORMATION_CLASS>(68);

bool QueryIdentity(HANDLE item, OpenedIdentity* identity) {
    if (!Nt().queryInformation || !identity) return false;
    IO_STATUS_BLOCK status = {};
    // One query where the system answers both at once (Windows 10 1709 and
    // later); two where it does not know the class.
    static std::atomic<bool> statKnown(true);
    // statKnown is shared by all threads. Once the system rejects the class, every later call goes
    // straight to the two older queries.
    if (statKnown) {
        FileStatInformation stat = {};
        const NTSTATUS result = Nt().queryInformation(item, &status, &stat, sizeof(stat), kFileStatInformation);
        if (result >= 0) {
            identity->attributes = stat.fileAttributes;
            identity->id = static_cast<ULONGLONG>(stat.fileId.QuadPart);
            return true;
        }
        // Other failures, such as denied access, are not retried with the older classes.
        if (result != kInvalidInfoClass && result != kNotSupported && result != kNotImplemented) return false;
        statKnown = false;
    }
    // Attributes come from the tag information and the id from the internal index number.
    FILE_ATTRIBUTE_TAG_INFORMATION tag = {};
    if (Nt().queryInformation(item, &status, &tag, sizeof(tag), FileAttributeTagInformation) < 0) return false;
    FILE_INTERNAL_INFORMATION index = {};
    if (Nt().queryInformation(item, &status, &index, sizeof(index), FileInternalInformation) < 0) return false;
    identity->attributes = tag.FileAttributes;
    identity->id = static_cast<ULONGLONG>(index.IndexNumber.QuadPart);
    return true;
}

bool MarkForDeletion(HANDLE item, DWORD* error) {
    if (!Nt().setInformation) return false;
    IO_STATUS_BLOCK status = {};
    // The item goes only once its last handle closes.
    FILE_DISPOSITION_INFORMATION disposition = {TRUE};
    return !Failed(Nt().setInformation(item, &status, &disposition, sizeof(disposition), FileDispositionInformation),
                   error);
}

bool SetOpenedAttributes(HANDLE item, DWORD attributes) {
    if (!Nt().setInformation) return false;
    // Zero times stay as they are.
    FILE_BASIC_INFORMATION basic = {};
    // Zero attributes would leave the attributes unchanged, so FILE_ATTRIBUTE_NORMAL stands for
    // clearing them all.
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    IO_STATUS_BLOCK status = {};
    return Nt().setInformation(item, &status, &basic, sizeof(basic), FileBasicInformation) >= 0;
}

bool RenameOpened(HANDLE item, HANDLE targetFolder, const std::wstring& name, DWORD* error) {
    if (error) *error = ERROR_INVALID_PARAMETER;
    // Same 32767-character bound as the names OpenRelative takes.
    if (!Nt().setInformation || name.empty() || name.size() > 32767) return false;
    const size_t bytes = name.size() * sizeof(WCHAR);
    // The fixed part up to FileName plus the name's bytes, with no terminator: a 5-character name
    // adds 10 bytes.
    const size_t size = offsetof(FILE_RENAME_INFORMATION, FileName) + bytes;
    // Held in ULONGLONGs for alignment; the +1 rounds the size up.
    std::vector<ULONGLONG> storage(size / sizeof(ULONGLONG) + 1);
    FILE_RENAME_INFORMATION* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(storage.data());
    rename->ReplaceIfExists = FALSE;
    // The new name is looked up relative to the held target folder, not to any path.
    rename->RootDirectory = targetFolder;
    rename->FileNameLength = static_cast<ULONG>(bytes);
    std::memcpy(rename->FileName, name.data(), bytes);
    IO_STATUS_BLOCK status = {};
    return !Failed(Nt().setInformation(item, &status, rename, static_cast<ULONG>(size), FileRenameInformation), error);
}
