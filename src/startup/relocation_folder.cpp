#include "startup/relocation_folder.h"

#include <windows.h>
#include <objbase.h>
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <cstdio>
#include <cwctype>

#include "base/smart_logger.h"
#include "engine/file_removal.h"

namespace {

std::wstring WithoutTrailingBackslash(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// The long form of an existing path (the temporary folder may be given in
// 8.3 form); the path itself when that fails.
std::wstring LongForm(const std::wstring& path) {
    wchar_t buffer[1024] = {};
    DWORD length = ::GetLongPathNameW(path.c_str(), buffer, 1024);
    if (length == 0 || length >= 1024) return path;
    return std::wstring(buffer, length);
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// "{8-4-4-4-12 hexadecimal digits}.tmp", any case.
bool IsGuidTempName(const std::wstring& name) {
    static const wchar_t kShape[] = L"{########-####-####-####-############}.tmp";
    const size_t length = sizeof(kShape) / sizeof(kShape[0]) - 1;
    if (name.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (kShape[i] == L'#') {
            if (!std::iswxdigit(name[i])) return false;
        } else if (std::towlower(name[i]) != kShape[i]) {
            return false;
        }
    }
    return true;
}

std::wstring TempFolder() {
    wchar_t temp[1024] = {};
    DWORD length = ::GetTempPathW(1024, temp);
    if (length == 0 || length >= 1024) return std::wstring();
    return std::wstring(temp, length);
}

// "{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}" (the third group in
// lower case).
std::wstring GuidName() {
    GUID guid = {};
    if (FAILED(::CoCreateGuid(&guid))) return std::wstring();
    wchar_t name[64] = {};
    std::swprintf(name, 64, L"{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2, guid.Data3,
                  guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return name;
}

typedef NTSTATUS(NTAPI* CreateFileFunction)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                            PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

// Makes the folder and opens it in one step, so that no other folder can
// take its place in between: only a new folder is made (none that exists,
// not through a link), with the descriptor, opened so that it can be
// neither renamed nor deleted while the handle is open. The handle itself
// asks for nothing that others' reading and writing in the folder must
// share (a program started there opens it as its current folder).
CHandle CreateHeldFolder(const std::wstring& folder, PSECURITY_DESCRIPTOR descriptor) {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto create = ntdll ? reinterpret_cast<CreateFileFunction>(
                              reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtCreateFile")))
                        : nullptr;
    if (!create) return CHandle();
    // The NT form of the path: "\??\C:\...", or "\??\UNC\server\..." for a share.
    std::wstring ntPath = folder.compare(0, 2, L"\\\\") == 0 ? L"\\??\\UNC" + folder.substr(1) : L"\\??\\" + folder;
    UNICODE_STRING name;
    name.Buffer = &ntPath[0];
    name.Length = name.MaximumLength = static_cast<USHORT>(ntPath.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, descriptor);
    IO_STATUS_BLOCK status = {};
    HANDLE handle = nullptr;
    const NTSTATUS result =
        create(&handle, FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL | WRITE_DAC | SYNCHRONIZE,
               &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
               FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    return CHandle(result >= 0 ? handle : nullptr);
}

}  // namespace

// Protected (nothing inherited from the temporary folder): Administrators and
// SYSTEM full control, Users read and execute, for the folder and what is
// made in it.
const wchar_t kRelocationFolderSddl[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

std::wstring CreateRelocationFolder(CHandle* held) {
    const std::wstring temp = TempFolder();
    if (temp.empty()) return std::wstring();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kRelocationFolderSddl, SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return std::wstring();

    std::wstring folder;
    CHandle opened;
    for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
        const std::wstring name = GuidName();
        if (name.empty()) continue;
        folder = WithoutTrailingBackslash(temp) + L"\\" + name + L".tmp";
        if (::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        ::DeleteFileW(folder.c_str());  // a file of that name, should one appear
        opened = CreateHeldFolder(folder, descriptor);
    }

    // Set once more, as a protected DACL, through the handle: a file system
    // that took the descriptor at creation keeps it, one that did not gets it
    // now. The folder is still empty either way.
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    bool made = opened && ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present &&
                ::SetSecurityInfo(opened.Get(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  dacl, nullptr) == ERROR_SUCCESS;
    ::LocalFree(descriptor);
    if (!made) {
        if (opened) {
            opened.Close();
            ::RemoveDirectoryW(folder.c_str());
        }
        return std::wstring();
    }
    *held = std::move(opened);
    return folder;
}

bool IsRelocationFolder(const std::wstring& folder) {
    std::wstring temp = TempFolder();
    if (folder.empty() || temp.empty()) return false;
    std::wstring path = WithoutTrailingBackslash(LongForm(folder));
    size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) return false;
    std::wstring parent = WithoutTrailingBackslash(path.substr(0, slash + 1));
    return IsGuidTempName(path.substr(slash + 1)) &&
           SameText(parent, WithoutTrailingBackslash(LongForm(temp)));
}

void DeleteRelocationFolder(const std::wstring& folder) {
    if (!IsRelocationFolder(folder)) {
        WriteLog(L"keep %s, it is not a temporary folder of the uninstaller", folder.c_str());
        return;
    }
    // The folder cannot go while it is the current directory.
    std::wstring temp = TempFolder();
    if (!temp.empty()) ::SetCurrentDirectoryW(temp.c_str());
    DeleteTreeOrPending(folder);
}
