// What the file removal tests share: laying out trees, reading them back,
// the reboot-time deletion list, the RunOnce batch and a file held open.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/file_removal.h"
#include "log_capture.h"
#include "test_support.h"

namespace removal_test {

// The paths of the locked items, in order.
std::vector<std::wstring> PathsOf(const LockedItemList& locked);

// Creates each relative path under the root: a name ending in a backslash is
// a folder, anything else a file holding its own name.
void Layout(const std::wstring& root, const std::vector<std::wstring>& relativePaths);
// Every file and folder under the root, relative, folders with a trailing
// backslash, sorted case-insensitively.
std::vector<std::wstring> Listing(const std::wstring& root);

// The paths that the reboot-time list deletes (the "\??\" prefix removed).
std::vector<std::wstring> PendingDeletions();
void ClearPendingOperations();

// While it lives, scheduling for the next start of Windows fails: the
// reboot-time list is a value of the wrong type. The list is emptied
// afterwards.
class PendingSchedulingBlocked {
public:
    PendingSchedulingBlocked();
    ~PendingSchedulingBlocked();

    PendingSchedulingBlocked(const PendingSchedulingBlocked&) = delete;
    PendingSchedulingBlocked& operator=(const PendingSchedulingBlocked&) = delete;
};

// The "ovn*.bat" files in the folder (full paths; by default the Windows
// folder's "Temp", where the batch is made), and the RunOnce values (32-bit
// view) whose names start with "ovn".
std::vector<std::wstring> BatchFiles(const std::wstring& folder = std::wstring());
std::vector<std::wstring> RunOnceBatchValues();
// Removes both.
void RemoveBatches();

// A file opened for reading without delete sharing while the object lives.
class HeldFile {
public:
    explicit HeldFile(const std::wstring& path);
    ~HeldFile();
    bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }

    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    HANDLE m_file;
};

// A root-directory list file with these folder and file names.
std::wstring WriteRootDirList(const std::wstring& path, const std::vector<std::wstring>& folders,
                              const std::vector<std::wstring>& files);

std::wstring Lower(std::wstring text);

// Where the log says an item was moved aside ("cut FROM to TO success"):
// the TO of one item (empty unless logged once), or of every item.
std::wstring MovedTo(const ScopedLogCapture& log, const std::wstring& from);
std::vector<std::wstring> AllMoved(const ScopedLogCapture& log);

}  // namespace removal_test
