/*
 * Supports the file-removal tests: it builds trees, lists them back, reads and clears the
 * reboot-time deletion list, and finds or removes the "ovn" batch files and RunOnce values. It can
 * also hold a file open, parse "cut FROM to TO success" log lines and write a root-directory list
 * file. Layout and Listing share one convention, a trailing backslash marks a folder, so listing a
 * freshly laid-out root gives back the input, sorted. PendingSchedulingBlocked and
 * ClearPendingOperations work on the same Session Manager value, and the destructor removes what
 * the constructor planted.
 */
#include "engine/removal/removal_test_support.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwctype>

#include "base/windows_temp.h"

namespace removal_test {

// Copies each item's path in list order; an empty list gives an empty vector.
std::vector<std::wstring> PathsOf(const LockedItemList& locked) {
    std::vector<std::wstring> paths;
    for (const LockedItem& item : locked) paths.push_back(item.path);
    return paths;
}

namespace {

const wchar_t kSessionManagerKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingValue[] = L"PendingFileRenameOperations";
const wchar_t kRunOnceKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Appends root-relative names depth-first, with each folder before its contents. A reparse-point
// folder is listed but not entered, so a link cannot carry the walk outside the root or into a
// loop. A folder that cannot be searched adds nothing.
void ListInto(const std::wstring& root, const std::wstring& relative, std::vector<std::wstring>* out) {
    WIN32_FIND_DATAW found;
    // relative is empty or ends in a backslash, so "C:\t" with "a\" searches "C:\t\a\*".
    HANDLE search = ::FindFirstFileW((root + L"\\" + relative + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = found.cFileName;
        // Skipping the self and parent entries keeps the recursion from looping forever.
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out->push_back(relative + name + L"\\");
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) ListInto(root, relative + name + L"\\", out);
        } else {
            out->push_back(relative + name);
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

}  // namespace

// Lowers each wide character on its own with towlower, so the result keeps the input's length.
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The root is created first, so an empty list still leaves an empty root folder behind.
void Layout(const std::wstring& root, const std::vector<std::wstring>& relativePaths) {
    ::SHCreateDirectoryExW(nullptr, root.c_str(), nullptr);
    for (const std::wstring& relative : relativePaths) {
        std::wstring path = root + L"\\" + relative;
        // Every relative path must be non-empty, because its last character is read here.
        if (relative.back() == L'\\') {
            ::SHCreateDirectoryExW(nullptr, path.substr(0, path.size() - 1).c_str(), nullptr);
            continue;
        }
        ::SHCreateDirectoryExW(nullptr, path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
        testing_support::WriteFileBytes(path, testing_support::Narrow(relative));
    }
}

// Sorts with lstrcmpiW, so the order ignores case and a test can compare against a hand-written
// list.
std::vector<std::wstring> Listing(const std::wstring& root) {
    std::vector<std::wstring> out;
    ListInto(root, L"", &out);
    std::sort(out.begin(), out.end(),
              [](const std::wstring& a, const std::wstring& b) { return ::lstrcmpiW(a.c_str(), b.c_str()) < 0; });
    return out;
}

// Queries twice, first for the size and then for the data. A missing key, a missing value, a
// non-multi-string type or a zero size all give an empty result.
std::vector<std::wstring> PendingDeletions() {
    std::vector<std::wstring> paths;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return paths;
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(key, kPendingValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ && size > 0) {
        // Sized with two spare zeroed characters, so a 20-byte value gets 12 slots and the strings
        // stay terminated even without a final NUL.
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
        ::RegQueryValueExW(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        // Pairs of source and target; an empty target deletes the source.
        const wchar_t* at = data.data();
        const wchar_t* end = data.data() + size / sizeof(wchar_t);
        // An empty string ends a multi-string, so the walk stops there or at the byte size.
        while (at < end && *at) {
            std::wstring source = at;
            at += source.size() + 1;
            // A source at the very end has no target and counts as a deletion.
            std::wstring target = at < end ? at : L"";
            at += target.size() + 1;
            if (source.compare(0, 4, L"\\??\\") == 0) source = source.substr(4);
            // Pairs with a non-empty target are renames and are not reported.
            if (target.empty()) paths.push_back(source);
        }
    }
    ::RegCloseKey(key);
    return paths;
}

// Removes the whole value, so later reads see no pending operations at all.
void ClearPendingOperations() {
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingValue);
}

// Clears first, then stores a REG_DWORD under the list's name so the value exists with the wrong
// type.
PendingSchedulingBlocked::PendingSchedulingBlocked() {
    ClearPendingOperations();
    DWORD wrongType = 1;
    ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingValue, REG_DWORD, &wrongType,
                      sizeof(wrongType));
}

PendingSchedulingBlocked::~PendingSchedulingBlocked() { ClearPendingOperations(); }

// Without a folder it searches the Windows temp folder. It returns full paths, and no match gives
// an empty list.
std::vector<std::wstring> BatchFiles(const std::wstring& folder) {
    std::vector<std::wstring> files;
    const std::wstring temp = folder.empty() ? WindowsTempFolder() : folder;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((temp + L"\\ovn*.bat").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do files.push_back(temp + L"\\" + found.cFileName);
    while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return files;
}

// Opens the 32-bit registry view and enumerates until any error, including the end of the values.
// StrCmpNIW makes the "ovn" prefix test ignore case.
std::vector<std::wstring> RunOnceBatchValues() {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunOnceKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[512];
        DWORD length = 512;
        if (::RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (::StrCmpNIW(name, L"ovn", 3) == 0) names.push_back(name);
    }
    ::RegCloseKey(key);
    return names;
}

// Deletes the files first, then the values. Collecting the names before deleting keeps deletions
// from shifting the enumeration indexes.
void RemoveBatches() {
    for (const std::wstring& file : BatchFiles()) ::DeleteFileW(file.c_str());
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunOnceKey, 0, KEY_SET_VALUE | KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                        &key) != ERROR_SUCCESS)
        return;
    for (const std::wstring& name : RunOnceBatchValues()) ::RegDeleteValueW(key, name.c_str());
    ::RegCloseKey(key);
}

// Shares reading only, so other opens for writing or deleting fail while this lives. A failed open
// leaves INVALID_HANDLE_VALUE and IsOpen false.
HeldFile::HeldFile(const std::wstring& path)
    : m_file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}

HeldFile::~HeldFile() {
    if (m_file != INVALID_HANDLE_VALUE) ::CloseHandle(m_file);
}

namespace {

// The TO of "cut FROM to TO success"; empty for other lines.
std::wstring CutTarget(const std::wstring& line, size_t fromLength) {
    // With a known FROM length, " to " must sit right after "cut " plus FROM. Otherwise the first
    // " to " is taken. For "cut C:\a to C:\b success" with FROM "C:\a", start is 8, then 12, and "
    // success" at 16 yields "C:\b".
    size_t start = fromLength == std::wstring::npos ? line.find(L" to ") : 4 + fromLength;
    if (start == std::wstring::npos || line.compare(start, 4, L" to ") != 0) return std::wstring();
    start += 4;
    // rfind takes the last " success", so a target containing that word earlier stays whole.
    size_t end = line.rfind(L" success");
    return end == std::wstring::npos || end < start ? std::wstring() : line.substr(start, end - start);
}

}  // namespace

// Exactly one matching line is required; none or several give an empty string.
std::wstring MovedTo(const ScopedLogCapture& log, const std::wstring& from) {
    std::vector<std::wstring> lines = log.Starting(L"cut " + from + L" to ");
    return lines.size() == 1 ? CutTarget(lines[0], from.size()) : std::wstring();
}

// Every "cut " line is kept when it has both " to " and a later " success". With no FROM length, a
// FROM containing " to " splits at its first occurrence.
std::vector<std::wstring> AllMoved(const ScopedLogCapture& log) {
    std::vector<std::wstring> moved;
    for (const std::wstring& line : log.Starting(L"cut ")) {
        std::wstring target = CutTarget(line, std::wstring::npos);
        if (!target.empty()) moved.push_back(target);
    }
    return moved;
}

// Names go into the XML without escaping, with CRLF line ends. It returns the path so a call can
// be used as an argument.
std::wstring WriteRootDirList(const std::wstring& path, const std::vector<std::wstring>& folders,
                              const std::vector<std::wstring>& files) {
    std::wstring xml = L"<RootDirFiles>\r\n  <Dir>\r\n";
    for (const std::wstring& name : folders) xml += L"    <Item Name=\"" + name + L"\"/>\r\n";
    xml += L"  </Dir>\r\n  <File>\r\n";
    for (const std::wstring& name : files) xml += L"    <Item Name=\"" + name + L"\"/>\r\n";
    xml += L"  </File>\r\n</RootDirFiles>\r\n";
    testing_support::WriteFileBytes(path, testing_support::Narrow(xml));
    return path;
}

}  // namespace removal_test
