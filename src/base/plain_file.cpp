/*
 * Opens files without following links, then checks that the handle really is the file the path
 * names. OpenPlainFile opens with FILE_FLAG_OPEN_REPARSE_POINT and creates with CREATE_NEW only
 * after ERROR_FILE_NOT_FOUND. It then refuses reparse points, folders, files with more than one
 * link, and files that IsEntryOfItsFolder rejects. IsEntryOfItsFolder compares the FinalPathOf the
 * handle with the FinalPathOf the separately opened parent folder plus the path's last name.
 */
#include "base/plain_file.h"

#include <vector>

#include "base/handle.h"

namespace {

bool SameText(const std::wstring& a, const std::wstring& b) {
    // The comparison is ordinal and ignores case, so C:\Temp\Log.txt equals c:\temp\log.TXT.
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

}  // namespace

bool IsEntryOfItsFolder(HANDLE file, const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    // A bare name has no folder to compare against, and it passes.
    if (slash == std::wstring::npos) return true;
    std::wstring folder = path.substr(0, slash);
    // "C:" alone would name the drive's current folder. For C:\log.txt the folder "C:" becomes
    // "C:\", the root.
    if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
    CHandle opened(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!opened) return false;
    const std::wstring folderPath = FinalPathOf(opened.Get());
    const std::wstring filePath = FinalPathOf(file);
    if (folderPath.empty() || filePath.empty()) return true;
    const std::wstring expected =
        folderPath + (folderPath.back() == L'\\' ? L"" : L"\\") + path.substr(slash + 1);
    return SameText(filePath, expected);
}

namespace {

HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
    return ::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

std::wstring FinalPathOf(HANDLE handle) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    // At most two tries: the first with MAX_PATH + 1 characters, the second sized from the length
    // the first one reported.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::wstring();
        // A length below the buffer size is the written path without its terminator. Otherwise the
        // length is the size needed, terminator included.
        if (length < buffer.size()) {
            const std::wstring path(buffer.data(), length);
            // For \\?\UNC\server\share\f, substr(7) keeps the backslash before "server", and one
            // more is put in front, giving \\server\share\f.
            if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + path.substr(7);
            if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
            return path;
        }
        buffer.resize(length + 1);
    }
    return std::wstring();
}

HANDLE OpenPlainFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
    if (path.empty()) return nullptr;
    // Attribute access is always added, because GetFileInformationByHandle below needs it.
    access |= FILE_READ_ATTRIBUTES;
    CHandle file(Open(path, access, share, OPEN_EXISTING));
    // Only a missing name leads to creation. Any other failure, such as access denied, stays a
    // failure.
    if (!file && disposition == OPEN_ALWAYS && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        // Made only where no name is: a dangling link is a name too.
        file.Attach(Open(path, access, share, CREATE_NEW));
        // Another process made the name between the two opens. The file now there is opened and
        // goes through the same checks.
        if (!file && ::GetLastError() == ERROR_FILE_EXISTS) file.Attach(Open(path, access, share, OPEN_EXISTING));
    }
    if (!file) return nullptr;

    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        info.nNumberOfLinks > 1 || !IsEntryOfItsFolder(file.Get(), path))
        return nullptr;
    return file.Detach();
}

bool DeleteOpenedFile(HANDLE file) {
    // TRUE marks the file for deletion; it goes when the last handle to it is closed.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}
