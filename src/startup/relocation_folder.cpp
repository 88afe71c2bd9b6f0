#include "startup/relocation_folder.h"

#include <windows.h>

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

}  // namespace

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
