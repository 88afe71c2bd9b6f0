/*
 * Normalizes archive item paths into components joined by a backslash. Items are kept in a vector
 * and found by a linear scan that compares names ordinally, ignoring case. Add overwrites a
 * same-named item where it stands, so the first item's position in the order is kept.
 */
#include "config/archive_items.h"

#include <utility>

namespace {

bool IsDotsAndSpaces(const std::wstring& component) {
    // This is also true for an empty string, so callers skip empty components before asking.
    return component.find_first_not_of(L". ") == std::wstring::npos;
}

// Ordinal, ignoring case: the comparison the file system makes.
bool SameName(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

}  // namespace

bool NormalizeItemPath(const std::wstring& path, std::wstring* normalized) {
    normalized->clear();
    if (path.empty() || path[0] == L'\\' || path[0] == L'/') return false;
    if (path.find(L':') != std::wstring::npos) return false;
    std::wstring joined;
    size_t start = 0;
    // Using <= lets the loop take the part after the last separator. For example, "a//./b\" yields
    // "a", "", ".", "b", "", which joins to "a\b".
    while (start <= path.size()) {
        size_t end = path.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring component = path.substr(start, end - start);
        if (!component.empty() && component != L".") {
            if (IsDotsAndSpaces(component)) return false;
            if (!joined.empty()) joined += L'\\';
            joined += component;
        }
        start = end + 1;
    }
    if (joined.empty()) return false;
    *normalized = joined;
    return true;
}

void CArchiveItems::Add(ArchiveItem item) {
    for (ArchiveItem& existing : m_items) {
        if (SameName(existing.path, item.path)) {
            existing = std::move(item);
            return;
        }
    }
    m_items.push_back(std::move(item));
}

const ArchiveItem* CArchiveItems::Find(const std::wstring& path) const {
    std::wstring normalized;
    // The query is normalized first, so "A/b" finds an item stored as "a\b".
    if (!NormalizeItemPath(path, &normalized)) return nullptr;
    for (const ArchiveItem& item : m_items)
        if (SameName(item.path, normalized)) return &item;
    return nullptr;
}

const ArchiveItem* CArchiveItems::FindFile(const std::wstring& path) const {
    const ArchiveItem* item = Find(path);
    return item && !item->isFolder ? item : nullptr;
}
