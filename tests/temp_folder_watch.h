// The user's temporary folder under watch, for the tests that show nothing
// the program trusts passes through it: the program runs elevated, and what
// the user's own programs can write to must not carry what it reads, loads
// or runs.
#pragma once

#include <windows.h>

#include <string>

#include "base/handle.h"
#include "test_support.h"

// Points this process's temporary folder (TMP and TEMP, which GetTempPathW
// reads first; the programs it starts inherit them) at another folder while
// it lives.
class ScopedTemporaryFolder {
public:
    explicit ScopedTemporaryFolder(const std::wstring& folder) : m_tmp(L"TMP", folder), m_temp(L"TEMP", folder) {}

private:
    testing_support::ScopedEnvironmentVariable m_tmp;
    testing_support::ScopedEnvironmentVariable m_temp;
};

// Records every change in a folder tree from the moment it is made, one a
// line: "added NAME", "removed NAME", "modified NAME", "renamed NAME", the
// names relative to the folder (ReadDirectoryChangesW).
class FolderWatch {
public:
    explicit FolderWatch(const std::wstring& folder)
        : m_folder(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr)),
          m_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        m_watching = m_folder && m_event && Ask();
    }
    ~FolderWatch() {
        if (m_watching) {
            ::CancelIo(m_folder.Get());
            DWORD ignored = 0;
            ::GetOverlappedResult(m_folder.Get(), &m_overlapped, &ignored, TRUE);
        }
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool IsWatching() const { return m_watching; }

    // Collects changes until one names `last` (not recorded) or the time is
    // up; false when it never came. *changes gets every change before it.
    bool CollectUntil(const std::wstring& last, DWORD timeoutMs, std::string* changes) {
        const ULONGLONG end = ::GetTickCount64() + timeoutMs;
        while (m_watching) {
            ULONGLONG now = ::GetTickCount64();
            if (now >= end || ::WaitForSingleObject(m_event.Get(), static_cast<DWORD>(end - now)) != WAIT_OBJECT_0)
                return false;
            DWORD size = 0;
            if (!::GetOverlappedResult(m_folder.Get(), &m_overlapped, &size, FALSE)) return false;
            bool seen = false;
            for (DWORD offset = 0; size > 0 && offset < size;) {
                const FILE_NOTIFY_INFORMATION* record =
                    reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(m_buffer + offset);
                std::wstring name(record->FileName, record->FileNameLength / sizeof(wchar_t));
                if (name == last)
                    seen = true;
                else if (!seen)
                    *changes += ActionName(record->Action) + testing_support::Narrow(name) + "\n";
                if (!record->NextEntryOffset) break;
                offset += record->NextEntryOffset;
            }
            // No records: more changed than the buffer could hold.
            if (size == 0) *changes += "(changes lost)\n";
            m_watching = Ask();
            if (seen) return true;
        }
        return false;
    }

private:
    bool Ask() {
        ::ResetEvent(m_event.Get());
        m_overlapped = OVERLAPPED();
        m_overlapped.hEvent = m_event.Get();
        const DWORD filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                             FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                             FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_ATTRIBUTES;
        return ::ReadDirectoryChangesW(m_folder.Get(), m_buffer, sizeof(m_buffer), TRUE, filter, nullptr,
                                       &m_overlapped, nullptr) != FALSE;
    }

    static std::string ActionName(DWORD action) {
        switch (action) {
        case FILE_ACTION_ADDED: return "added ";
        case FILE_ACTION_REMOVED: return "removed ";
        case FILE_ACTION_MODIFIED: return "modified ";
        default: return "renamed ";
        }
    }

    CHandle m_folder;
    CHandle m_event;
    OVERLAPPED m_overlapped = OVERLAPPED();
    alignas(DWORD) BYTE m_buffer[64 * 1024];
    bool m_watching = false;
};

// A fresh folder made this process's temporary folder and watched from the
// start. A folder of the test's own, because other test programs in the
// prefix write to the shared one at any time.
class WatchedTemporaryFolder {
public:
    WatchedTemporaryFolder() : m_folder(L"usertemp"), m_redirect(m_folder.Path()), m_watch(m_folder.Path()) {}

    const std::wstring& Path() const { return m_folder.Path(); }
    bool IsWatching() const { return m_watch.IsWatching(); }

    // Every change so far, one a line. The watch reports in order: once it
    // reports a file written now, whatever happened before has been
    // reported. False when that file was never reported.
    bool ChangesSoFar(std::string* changes) {
        const wchar_t kLast[] = L"written-by-the-test";
        ::DeleteFileW(m_folder.Join(kLast).c_str());
        return testing_support::WriteFileBytes(m_folder.Join(kLast), "x") &&
               m_watch.CollectUntil(kLast, 10000, changes);
    }

private:
    testing_support::ScopedTempDir m_folder;
    ScopedTemporaryFolder m_redirect;
    FolderWatch m_watch;
};
