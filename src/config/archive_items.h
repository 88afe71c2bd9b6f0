// The items of an archive unpacked in memory, found by their path inside
// the archive.
//
// A path is relative: rooted ("\x", "\\server\x"), drive- or
// stream-qualified (any ':') paths and paths with a ".." component (or any
// other one of dots and spaces only, which Windows may trim to "..") are
// refused; "/" and "\" both separate, and empty and "." components are
// dropped. Names compare as Windows compares file names: ignoring case.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The normal form of an item path: its components joined with "\". False
// (and *normalized empty) for a refused path or one with no component left.
bool NormalizeItemPath(const std::wstring& path, std::wstring* normalized);

// One item. A folder carries no data.
struct ArchiveItem {
    std::wstring path;  // normal form
    bool isFolder = false;
    std::vector<BYTE> data;
};

class CArchiveItems {
public:
    // Keeps an item whose path is in normal form; an item of the same path
    // (ignoring case) is replaced, as a later file of the same name replaces
    // the earlier one on disk.
    void Add(ArchiveItem item);
    // The item a path names, in any spelling of the normal form; null when
    // there is none or the path is refused.
    const ArchiveItem* Find(const std::wstring& path) const;
    // The file a path names; null for a folder or nothing.
    const ArchiveItem* FindFile(const std::wstring& path) const;

    // In the order they were added.
    const std::vector<ArchiveItem>& Items() const { return m_items; }
    void Clear() { m_items.clear(); }

private:
    std::vector<ArchiveItem> m_items;
};
