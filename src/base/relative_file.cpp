#include "base/relative_file.h"

#include <winternl.h>

#include <cstddef>
#include <cstring>

namespace {

typedef NTSTATUS(NTAPI* CreateFileFunction)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                            PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
typedef NTSTATUS(NTAPI* QueryDirectoryFunction)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG,
                                                BOOLEAN, PUNICODE_STRING, BOOLEAN);
typedef NTSTATUS(NTAPI* FileInformationFunction)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
typedef ULONG(NTAPI* StatusToErrorFunction)(NTSTATUS);

// The file functions of ntdll, looked up once.
struct NtFileFunctions {
    CreateFileFunction createFile = nullptr;
    QueryDirectoryFunction queryDirectory = nullptr;
    FileInformationFunction queryInformation = nullptr;
    FileInformationFunction setInformation = nullptr;
    StatusToErrorFunction statusToError = nullptr;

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

const NtFileFunctions& Nt() {
    static const NtFileFunctions functions;
    return functions;
}

bool Failed(NTSTATUS status, DWORD* error) {
    if (status >= 0) return false;
    if (error) *error = Nt().statusToError ? Nt().statusToError(status) : ERROR_GEN_FAILURE;
    return true;
}

// Information classes of NtQueryInformationFile, NtSetInformationFile and
// NtQueryDirectoryFile.
const ULONG kBasicInformation = 4;
const ULONG kInternalInformation = 6;
const ULONG kRenameInformation = 10;
const ULONG kDispositionInformation = 13;
const ULONG kAttributeTagInformation = 35;
const ULONG kIdBothDirectoryInformation = 37;
const ULONG kBothDirectoryInformation = 3;

const NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);
const NTSTATUS kInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003L);
const NTSTATUS kNotSupported = static_cast<NTSTATUS>(0xC00000BBL);
const NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002L);

struct BasicInformation {
    LARGE_INTEGER creationTime;
    LARGE_INTEGER lastAccessTime;
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER changeTime;
    ULONG attributes;
};

struct AttributeTagInformation {
    ULONG attributes;
    ULONG reparseTag;
};

struct RenameInformation {
    BOOLEAN replaceIfExists;
    HANDLE rootDirectory;
    ULONG nameLength;
    WCHAR name[1];
};

// The fields both directory listing classes share, up to the short name;
// the id class has the file id and then the name after it.
struct BothDirectoryInformation {
    ULONG nextEntryOffset;
    ULONG fileIndex;
    LARGE_INTEGER creationTime;
    LARGE_INTEGER lastAccessTime;
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER changeTime;
    LARGE_INTEGER endOfFile;
    LARGE_INTEGER allocationSize;
    ULONG attributes;
    ULONG nameLength;
    ULONG eaSize;
    CCHAR shortNameLength;
    WCHAR shortName[12];
    WCHAR name[1];
};
struct IdBothDirectoryInformation {
    ULONG nextEntryOffset;
    ULONG fileIndex;
    LARGE_INTEGER creationTime;
    LARGE_INTEGER lastAccessTime;
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER changeTime;
    LARGE_INTEGER endOfFile;
    LARGE_INTEGER allocationSize;
    ULONG attributes;
    ULONG nameLength;
    ULONG eaSize;
    CCHAR shortNameLength;
    WCHAR shortName[12];
    LARGE_INTEGER fileId;
    WCHAR name[1];
};

bool IsDotName(const WCHAR* name, ULONG bytes) {
    return (bytes == 2 && name[0] == L'.') || (bytes == 4 && name[0] == L'.' && name[1] == L'.');
}

ULONGLONG Id(const IdBothDirectoryInformation& info) { return static_cast<ULONGLONG>(info.fileId.QuadPart); }
ULONGLONG Id(const BothDirectoryInformation&) { return 0; }

// Appends the entries of one buffer of a listing.
template <class Information>
void TakeEntries(const unsigned char* buffer, std::vector<FolderEntry>* entries) {
    for (size_t offset = 0;;) {
        const Information* info = reinterpret_cast<const Information*>(buffer + offset);
        if (!IsDotName(info->name, info->nameLength)) {
            FolderEntry entry;
            entry.name.assign(info->name, info->nameLength / sizeof(WCHAR));
            entry.attributes = info->attributes;
            entry.id = Id(*info);
            entries->push_back(std::move(entry));
        }
        if (info->nextEntryOffset == 0) break;
        offset += info->nextEntryOffset;
    }
}


}  // namespace

CHandle OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                     ULONG options, PSECURITY_DESCRIPTOR descriptor, DWORD* error) {
    if (error) *error = ERROR_INVALID_PARAMETER;
    if (!Nt().createFile || name.empty()) return CHandle();
    // The NT form of an absolute path: "\??\C:\...", or "\??\UNC\server\..."
    // for a share.
    std::wstring ntName = name;
    if (!folder) ntName = name.compare(0, 2, L"\\\\") == 0 ? L"\\??\\UNC" + name.substr(1) : L"\\??\\" + name;
    if (ntName.size() * sizeof(wchar_t) > 0xFFFE) return CHandle();
    UNICODE_STRING unicode;
    unicode.Buffer = &ntName[0];
    unicode.Length = unicode.MaximumLength = static_cast<USHORT>(ntName.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, folder, descriptor);
    IO_STATUS_BLOCK status = {};
    HANDLE handle = nullptr;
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
    ULONG infoClass = kIdBothDirectoryInformation;
    for (BOOLEAN restart = TRUE;; restart = FALSE) {
        IO_STATUS_BLOCK status = {};
        NTSTATUS result = Nt().queryDirectory(folder, nullptr, nullptr, nullptr, &status, buffer, size, infoClass,
                                              FALSE, nullptr, restart);
        if (restart && infoClass == kIdBothDirectoryInformation &&
            (result == kInvalidInfoClass || result == kNotSupported || result == kNotImplemented)) {
            // A file system without ids lists without them.
            infoClass = kBothDirectoryInformation;
            result = Nt().queryDirectory(folder, nullptr, nullptr, nullptr, &status, buffer, size, infoClass, FALSE,
                                         nullptr, TRUE);
        }
        if (result == kNoMoreFiles) return true;
        if (result < 0) return false;
        if (status.Information == 0) return true;
        if (infoClass == kIdBothDirectoryInformation)
            TakeEntries<IdBothDirectoryInformation>(buffer, entries);
        else
            TakeEntries<BothDirectoryInformation>(buffer, entries);
    }
}

bool QueryIdentity(HANDLE item, OpenedIdentity* identity) {
    if (!Nt().queryInformation || !identity) return false;
    IO_STATUS_BLOCK status = {};
    AttributeTagInformation tag = {};
    if (Nt().queryInformation(item, &status, &tag, sizeof(tag), kAttributeTagInformation) < 0) return false;
    LARGE_INTEGER index = {};
    if (Nt().queryInformation(item, &status, &index, sizeof(index), kInternalInformation) < 0) return false;
    identity->attributes = tag.attributes;
    identity->id = static_cast<ULONGLONG>(index.QuadPart);
    return true;
}

bool MarkForDeletion(HANDLE item, DWORD* error) {
    if (!Nt().setInformation) return false;
    IO_STATUS_BLOCK status = {};
    BOOLEAN deleteFile = TRUE;
    return !Failed(Nt().setInformation(item, &status, &deleteFile, sizeof(deleteFile), kDispositionInformation),
                   error);
}

bool SetOpenedAttributes(HANDLE item, DWORD attributes) {
    if (!Nt().setInformation) return false;
    // Zero times stay as they are.
    BasicInformation basic = {};
    basic.attributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    IO_STATUS_BLOCK status = {};
    return Nt().setInformation(item, &status, &basic, sizeof(basic), kBasicInformation) >= 0;
}

bool RenameOpened(HANDLE item, HANDLE targetFolder, const std::wstring& name, DWORD* error) {
    if (error) *error = ERROR_INVALID_PARAMETER;
    if (!Nt().setInformation || name.empty() || name.size() > 32767) return false;
    const size_t bytes = name.size() * sizeof(WCHAR);
    std::vector<ULONGLONG> storage((offsetof(RenameInformation, name) + bytes) / sizeof(ULONGLONG) + 1);
    RenameInformation* rename = reinterpret_cast<RenameInformation*>(storage.data());
    rename->replaceIfExists = FALSE;
    rename->rootDirectory = targetFolder;
    rename->nameLength = static_cast<ULONG>(bytes);
    std::memcpy(rename->name, name.data(), bytes);
    IO_STATUS_BLOCK status = {};
    return !Failed(Nt().setInformation(item, &status, rename, static_cast<ULONG>(offsetof(RenameInformation, name) + bytes),
                                       kRenameInformation),
                   error);
}
