#include "engine/file_removal.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <sddl.h>

#include <cstdarg>
#include <cstdio>
#include <cwctype>
#include <vector>

#include "base/handle.h"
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

bool IsValidPath(const std::wstring& path) { return !path.empty() && path.size() < MAX_PATH; }

DWORD Attributes(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }
bool Exists(const std::wstring& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
// A junction or a folder symbolic link: removed as a link, never entered.
bool IsFolderLink(DWORD attributes) {
    return IsFolder(attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::wstring FolderPattern(const std::wstring& folder, const wchar_t* wildcard) {
    std::wstring pattern = folder;
    if (pattern.back() != L'\\') pattern += L'\\';
    return pattern + wildcard;
}

// Calls visit(full path, name, attributes) for every entry of the folder but
// "." and ".."; the full path is the pattern's full path name without its
// last component, a backslash and the entry's name.
template <class Visit>
void ForEachEntry(const std::wstring& folder, const wchar_t* wildcard, Visit visit) {
    std::wstring pattern = FolderPattern(folder, wildcard);
    DWORD needed = ::GetFullPathNameW(pattern.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return;
    std::vector<wchar_t> full(needed + 1, L'\0');
    DWORD length = ::GetFullPathNameW(pattern.c_str(), needed + 1, full.data(), nullptr);
    if (length == 0 || length > needed) return;
    std::wstring base(full.data(), length);
    size_t slash = base.find_last_of(L'\\');
    base = slash == std::wstring::npos ? std::wstring() : base.substr(0, slash + 1);

    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (::lstrcmpW(found.cFileName, L".") == 0 || ::lstrcmpW(found.cFileName, L"..") == 0) continue;
        visit(base + found.cFileName, std::wstring(found.cFileName), found.dwFileAttributes);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring ParentOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Removes a folder link itself. Moving or walking it would reach whatever it
// points at, so a link that stays is only logged.
bool RemoveFolderLink(const std::wstring& path) {
    if (::RemoveDirectoryW(path.c_str()) || !Exists(path)) return true;
    WriteLog(L"keep link %s, error=%d", path.c_str(), static_cast<int>(::GetLastError()));
    return false;
}

// Whether a link is anywhere inside the folder.
bool TreeHoldsLink(const std::wstring& folder) {
    bool found = false;
    ForEachEntry(folder, L"*", [&](const std::wstring& path, const std::wstring&, DWORD attributes) {
        if (found || !IsFolder(attributes)) return;
        found = IsFolderLink(attributes) || TreeHoldsLink(path);
    });
    return found;
}

bool DeleteFileLogged(const std::wstring& path) {
    if (!::DeleteFileW(path.c_str())) return false;
    WriteLog(L"DeleteFile:%s suceesss", path.c_str());
    return true;
}

// A file deleted, made writable first when it will not go otherwise; one
// that stays joins the locked items.
bool DeleteFoundFile(const std::wstring& path, LockedItemList& locked) {
    if (!DeleteFileLogged(path) && ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL)) DeleteFileLogged(path);
    if (!Exists(path)) return true;
    locked.push_back(path);
    return false;
}

bool SchedulePending(const std::wstring& path) {
    return ::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

// The folder that moved items go to on the item's drive, made and hidden
// when missing; empty when the Windows folder cannot be read.
std::wstring TempFolderFor(const std::wstring& path) {
    wchar_t windows[MAX_PATH] = {};
    UINT length = ::GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    ::CharUpperBuffW(windows, length);
    wchar_t drive = static_cast<wchar_t>(std::towupper(path[0]));
    if (drive == windows[0]) {
        wchar_t temp[MAX_PATH + 1] = {};
        DWORD tempLength = ::GetTempPathW(MAX_PATH + 1, temp);
        if (tempLength == 0 || tempLength > MAX_PATH) return std::wstring();
        return std::wstring(temp, tempLength);
    }
    wchar_t hidden[16];
    std::swprintf(hidden, 16, L"%lc:\\.temp", path[0]);
    if (!Exists(hidden)) {
        ::SHCreateDirectory(nullptr, hidden);
        ::SetFileAttributesW(hidden, FILE_ATTRIBUTE_HIDDEN);
    }
    return hidden;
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

bool ProductEntryTest::Belongs(const std::wstring& fullPath, const std::wstring& name) const {
    std::wstring lower = Lower(name);
    if ((m_list && m_list->Contains(lower.c_str())) || IsSignedByPublisher(fullPath.c_str())) return true;
    WriteLog(L"File NOT exists in xml: %s", lower.c_str());
    return false;
}

bool CountRemovableFiles(const std::wstring& folder, const ProductEntryTest& test, int& total) {
    if (!IsValidPath(folder)) return false;
    ForEachEntry(folder, L"*", [&](const std::wstring& path, const std::wstring& name, DWORD attributes) {
        if (ParentOf(path) == test.InstallDir() && !test.Belongs(path, name)) return;
        if (IsFolderLink(attributes)) return;
        if (IsFolder(attributes))
            CountRemovableFiles(path, test, total);
        else
            ++total;
    });
    return true;
}

void DeleteProductEntries(const std::wstring& folder, const ProductEntryTest& test, LockedItemList& locked,
                          const FileDoneCallback& onFile) {
    if (!IsValidPath(folder)) return;
    ForEachEntry(folder, L"*", [&](const std::wstring& path, const std::wstring& name, DWORD attributes) {
        if (!test.Belongs(path, name)) return;
        if (IsFolderLink(attributes)) {
            RemoveFolderLink(path);
        } else if (IsFolder(attributes)) {
            DeleteTree(path, locked, onFile);
        } else if (DeleteFoundFile(path, locked)) {
            WriteLog(L"Delete File: %s", path.c_str());
            if (onFile) onFile();
        }
    });
    bool removed = ::RemoveDirectoryW(folder.c_str()) != FALSE;
    WriteLog(L"remove directory %s %s", folder.c_str(), removed ? L"suceess" : L"failed.");
}

bool DeleteTree(const std::wstring& folder, LockedItemList& locked, const FileDoneCallback& onFile) {
    if (!IsValidPath(folder)) return false;
    if (IsFolderLink(Attributes(folder))) {
        RemoveFolderLink(folder);
        return true;
    }
    ForEachEntry(folder, L"*", [&](const std::wstring& path, const std::wstring&, DWORD attributes) {
        if (IsFolderLink(attributes)) {
            RemoveFolderLink(path);
        } else if (IsFolder(attributes)) {
            FileDoneCallback copy = onFile;
            DeleteTree(path, locked, copy);
        } else {
            // The search already told what it is.
            DeleteFoundFile(path, locked);
            if (onFile) onFile();
        }
    });
    DeleteOne(folder, locked);
    return true;
}

bool DeleteOne(const std::wstring& path, LockedItemList& locked) {
    DWORD attributes = Attributes(path);
    if (IsFolderLink(attributes)) {
        // A link that stays is not handed on: moving it aside would move
        // what it points at.
        return RemoveFolderLink(path);
    }
    if (!IsFolder(attributes)) return DeleteFoundFile(path, locked);
    ShellDeleteFolder(path);
    if (!Exists(path)) return true;
    locked.push_back(path);
    return false;
}

bool ShellDeleteFolder(const std::wstring& path) {
    if (path.empty()) return true;
    const bool link = IsFolderLink(Attributes(path));
    // A folder already emptied (as DeleteTree leaves them) goes without the
    // shell, which takes ten times as long for it.
    if (!link && ::RemoveDirectoryW(path.c_str())) return true;
    // The shell deletes through links inside a tree, so a tree with a link in
    // it is only removed when it is already empty.
    if (link || TreeHoldsLink(path)) {
        ::RemoveDirectoryW(path.c_str());
        return true;
    }
    std::vector<wchar_t> source(path.begin(), path.end());
    if (source.size() > 4096) source.resize(4096);
    source.push_back(L'\0');
    source.push_back(L'\0');
    SHFILEOPSTRUCTW operation = {};
    operation.hwnd = nullptr;
    operation.wFunc = FO_DELETE;
    operation.pFrom = source.data();
    operation.pTo = nullptr;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
    ::SHFileOperationW(&operation);
    return true;
}

bool DeleteTreeOrPending(const std::wstring& folder) {
    if (!IsValidPath(folder)) return false;
    DWORD attributes = Attributes(folder);
    if (IsFolderLink(attributes)) {
        RemoveFolderLink(folder);
        return true;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(folder.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    ForEachEntry(folder, L"*", [](const std::wstring& path, const std::wstring&, DWORD entryAttributes) {
        if (IsFolderLink(entryAttributes))
            RemoveFolderLink(path);
        else if (IsFolder(entryAttributes))
            DeleteTreeOrPending(path);
        else
            DeleteFileOrPending(path);
    });
    ShellDeleteFolder(folder);
    // What stays was scheduled above; the folder follows it at the next
    // start of Windows, when it is empty by then.
    if (Exists(folder) && !SchedulePending(folder))
        WriteLog(L"delete %s failed, error=%d", folder.c_str(), static_cast<int>(::GetLastError()));
    return true;
}

bool DeleteFileOrPending(const std::wstring& path) {
    if (::DeleteFileW(path.c_str())) return true;
    if (!Exists(path)) return true;
    if (::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) && ::DeleteFileW(path.c_str())) return true;
    WriteLog(L"delete %s failed, error=%d", path.c_str(), static_cast<int>(::GetLastError()));
    SchedulePending(path);
    return false;
}

bool DeleteFileOrEmptyFolder(const std::wstring& path) {
    if (::DeleteFileW(path.c_str()) || !Exists(path)) return true;
    if (::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) && ::DeleteFileW(path.c_str())) return true;
    return IsFolder(Attributes(path)) && ::RemoveDirectoryW(path.c_str());
}

bool MoveToTempDir(const std::wstring& path, std::wstring* movedPath) {
    if (path.empty() || !Exists(path)) return false;
    // Renaming a link would move what it points at.
    if (IsFolderLink(Attributes(path))) {
        WriteLog(L"keep link %s, it is not moved", path.c_str());
        return false;
    }
    std::wstring folder = TempFolderFor(path);
    std::wstring target;
    if (!folder.empty() && folder.size() <= MAX_PATH) MakeTempNameIn(folder, &target);

    if (!::MoveFileW(path.c_str(), target.c_str())) {
        WriteLog(L"move %s to %s, failed, error=%d", path.c_str(), target.c_str(),
                 static_cast<int>(::GetLastError()));
        return false;
    }
    if (Exists(path)) {
        DeleteFileOrPending(target);
        return false;
    }
    if (movedPath) *movedPath = target;
    return true;
}

bool ScheduleLockedItems(LockedItemList& locked, const wchar_t* installDir) {
    if (!installDir) return false;
    RunOnceBatchFile batch;
    std::vector<std::wstring> folders;

    for (const std::wstring& path : locked) {
        DWORD attributes = Attributes(path);
        if (IsFolderLink(attributes)) {
            RemoveFolderLink(path);
            continue;
        }
        if (IsFolder(attributes)) {
            folders.push_back(path);
            continue;
        }
        std::wstring moved;
        if (MoveToTempDir(path, &moved)) {
            WriteLog(L"cut %s to %s success", path.c_str(), moved.c_str());
            if (SchedulePending(moved))
                WriteLog(L"write %s to pending success", moved.c_str());
            else
                WriteBatchLine(batch, "del /q \"%s\" \r\n", moved);
        } else {
            WriteLog(L"cut %s to temp failed, delete by pending", path.c_str());
            DeleteFileOrPending(path);
        }
    }
    locked.clear();

    for (const std::wstring& folder : folders) {
        if (DeleteFileOrEmptyFolder(folder)) continue;
        std::wstring moved;
        if (MoveToTempDir(folder, &moved)) {
            WriteLog(L"cut %s to %s success", folder.c_str(), moved.c_str());
            if (SchedulePending(moved))
                WriteLog(L"write %s to pending success", moved.c_str());
            else
                WriteBatchLine(batch, "rd /s /q \"%s\" \r\n", moved);
        } else {
            WriteLog(L"cut %s to temp failed,delete by pending", folder.c_str());
            DeleteFileOrPending(folder);
        }
    }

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

bool SweepTmpFiles(const std::wstring& folder, const wchar_t* extension) {
    if (!IsValidPath(folder) || !extension || !*extension) return false;
    ForEachEntry(folder, L"*.*", [extension](const std::wstring& path, const std::wstring&, DWORD attributes) {
        if (IsFolderLink(attributes)) return;
        if (IsFolder(attributes)) {
            SweepTmpFiles(path, extension);
            return;
        }
        if (::lstrcmpiW(::PathFindExtensionW(path.c_str()), extension) != 0) return;
        if (::DeleteFileW(path.c_str()) || !Exists(path)) return;
        if (::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) && ::DeleteFileW(path.c_str())) return;
        if (IsFolder(Attributes(path)) && ::RemoveDirectoryW(path.c_str())) return;
        std::wstring moved;
        std::wstring scheduled = path;
        if (MoveToTempDir(path, &moved)) scheduled = moved;
        SchedulePending(scheduled);
        WriteLog(L"delete file:%s by pending:%s", path.c_str(), scheduled.c_str());
    });
    return true;
}

void RemoveFilesByRegistryList(const std::wstring& folder, const wchar_t* subKey, LockedItemList& locked) {
    if (folder.empty() || !subKey || !Exists(folder)) return;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        wchar_t name[MAX_PATH] = {};
        DWORD length = MAX_PATH;
        if (::RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (!CheckRegistryListName(folder, name, subKey)) continue;
        wchar_t path[MAX_PATH] = {};
        if (folder.size() >= MAX_PATH) break;
        folder.copy(path, folder.size());
        if (!::PathAppendW(path, name) || !Exists(path)) continue;
        if (IsFolder(Attributes(path)))
            DeleteTree(path, locked, FileDoneCallback());
        else
            DeleteOne(path, locked);
    }
    ::RegCloseKey(key);
}
