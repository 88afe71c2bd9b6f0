// The deletion rules arrive next; until then nothing is removed.
#include "engine/file_removal.h"

namespace {

bool IsValidPath(const std::wstring& path) { return !path.empty() && path.size() < 260; }

}  // namespace

bool ProductEntryTest::Belongs(const std::wstring&, const std::wstring&) const { return false; }
bool CountRemovableFiles(const std::wstring& folder, const ProductEntryTest&, int&) { return IsValidPath(folder); }
void DeleteProductEntries(const std::wstring&, const ProductEntryTest&, LockedItemList&, const FileDoneCallback&) {}
bool DeleteTree(const std::wstring& folder, LockedItemList&, const FileDoneCallback&) { return IsValidPath(folder); }
bool DeleteOne(const std::wstring&, LockedItemList&) { return false; }
bool ShellDeleteFolder(const std::wstring&) { return true; }
bool DeleteTreeOrPending(const std::wstring& folder) { return IsValidPath(folder); }
bool DeleteFileOrPending(const std::wstring&) { return true; }
bool DeleteFileOrEmptyFolder(const std::wstring&) { return false; }
bool MoveToTempDir(const std::wstring&, std::wstring*) { return false; }
bool ScheduleLockedItems(LockedItemList& locked, const wchar_t* installDir) {
    locked.clear();
    return installDir != nullptr;
}
bool SweepTmpFiles(const std::wstring& folder, const wchar_t* extension) {
    return IsValidPath(folder) && extension && *extension;
}
void RemoveFilesByRegistryList(const std::wstring&, const wchar_t*, LockedItemList&) {}
