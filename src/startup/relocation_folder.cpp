#include "startup/relocation_folder.h"

#include <windows.h>
#include <objbase.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cwctype>

#include "base/plain_file.h"
#include "base/program_launch.h"
#include "base/relative_file.h"
#include "base/smart_logger.h"
#include "base/windows_temp.h"
#include "engine/file_removal.h"

namespace {

std::wstring WithoutTrailingBackslash(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// The long form of an existing path (a path may be given in 8.3 form); the
// path itself when that fails.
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

// Makes the folder and opens it in one step, so that no other folder can
// take its place in between: only a new folder is made (none that exists,
// not through a link), with the descriptor, opened so that it can be
// neither renamed nor deleted while the handle is open. The handle itself
// asks for nothing that others' reading and writing in the folder must
// share (a program started there opens it as its current folder); it may
// list, traverse and add to the folder, which is how the first stage makes
// its files there.
CHandle CreateHeldFolder(const std::wstring& folder, PSECURITY_DESCRIPTOR descriptor) {
    return OpenRelative(nullptr, folder,
                  FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES |
                      READ_CONTROL | WRITE_DAC,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE, FILE_DIRECTORY_FILE, descriptor);
}

}  // namespace

// Protected (nothing inherited from the folder it is made in):
// Administrators and SYSTEM full control, Users read and execute, for the
// folder and what is made in it.
const wchar_t kRelocationFolderSddl[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

bool CRelocationFolder::Create() {
    m_folder.Close();
    const std::wstring parent = WindowsTempFolder();
    if (parent.empty()) return false;
    // Windows always has it; should it be gone, it is made as the Windows
    // folder's own (only administrators may make it there).
    ::CreateDirectoryW(parent.c_str(), nullptr);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kRelocationFolderSddl, SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return false;

    std::wstring folder;
    CHandle opened;
    for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
        const std::wstring name = GuidName();
        if (name.empty()) continue;
        folder = parent + L"\\" + name + L".tmp";
        opened = CreateHeldFolder(folder, descriptor);
    }

    // Set once more, as a protected DACL, through the handle: a file system
    // that took the descriptor at creation keeps it, one that did not gets it
    // now. The folder is still empty either way.
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    const bool made = opened && ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present &&
                      ::SetSecurityInfo(opened.Get(), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, dacl, nullptr) == ERROR_SUCCESS;
    ::LocalFree(descriptor);
    if (!made) {
        if (opened) {
            opened.Close();
            ::RemoveDirectoryW(folder.c_str());
        }
        return false;
    }
    m_folder = std::move(opened);
    return true;
}

std::wstring CRelocationFolder::CurrentPath() const {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!m_folder || !::GetFileInformationByHandle(m_folder.Get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::wstring();
    const std::wstring path = FinalPathOf(m_folder.Get());
    // The path must lead to the held folder itself: a file system that
    // answers with the name the folder had when it was opened (Wine, after
    // a folder above it moved) would lead elsewhere.
    CHandle there = path.empty() ? CHandle()
                                 : OpenRelative(nullptr, path, FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                          FILE_DIRECTORY_FILE);
    return there && IsSameFile(there.Get(), m_folder.Get()) ? path : std::wstring();
}

CHandle CRelocationFolder::CreateFile(const std::wstring& name, ACCESS_MASK access, ULONG share) const {
    if (!m_folder) return CHandle();
    return OpenRelative(m_folder.Get(), name, access, share, FILE_CREATE, FILE_NON_DIRECTORY_FILE);
}

CHandle CRelocationFolder::OpenFile(const std::wstring& name, ACCESS_MASK access, ULONG share) const {
    if (!m_folder) return CHandle();
    return OpenRelative(m_folder.Get(), name, access, share, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
}

bool CRelocationFolder::CreateSubfolder(const std::wstring& name) const {
    if (!m_folder) return false;
    return OpenRelative(m_folder.Get(), name, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  FILE_CREATE, FILE_DIRECTORY_FILE)
        .IsValid();
}

bool IsRelocationFolder(const std::wstring& folder) {
    const std::wstring parentFolder = WindowsTempFolder();
    if (folder.empty() || parentFolder.empty()) return false;
    std::wstring path = WithoutTrailingBackslash(LongForm(folder));
    size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) return false;
    std::wstring parent = WithoutTrailingBackslash(path.substr(0, slash + 1));
    return IsGuidTempName(path.substr(slash + 1)) && SameText(parent, LongForm(parentFolder));
}

void DeleteRelocationFolder(const std::wstring& folder) {
    if (!IsRelocationFolder(folder)) {
        WriteLog(L"keep %s, it is not a temporary folder of the uninstaller", folder.c_str());
        return;
    }
    // The folder cannot go while it is the current directory.
    const std::wstring parent = WindowsTempFolder();
    if (!parent.empty()) ::SetCurrentDirectoryW(parent.c_str());
    DeleteTreeOrPending(folder);
}
