/*
 * Reads the product's top-level folder and file names from an XML document (a file, a module
 * resource or raw bytes) into a map keyed by the upper-cased name. It then answers lookups,
 * removals and indexed reads against that map. Every load path ends in ReadEntries, which replaces
 * the map only once the document has loaded. GetAt indexes in the map's order, which is the order
 * of the upper-cased keys.
 */
#include "config/uninstall_root_dir_list.h"

#include <cwctype>

#include "config/xml_archive.h"

namespace {

// Names that do not fit the entry record are not product items: no file or
// folder name on Windows is that long.
bool FitsRecord(const std::wstring& name) { return name.size() < MAX_PATH; }

}  // namespace

std::wstring CUninstallRootDirList::MakeKey(const wchar_t* name) {
    std::wstring key(name ? name : L"");
    // towupper follows the C runtime's current locale; "readme.txt" and "ReadMe.TXT" both become
    // "README.TXT", which is why Contains and Remove ignore case.
    for (wchar_t& c : key) c = static_cast<wchar_t>(std::towupper(c));
    return key;
}

bool CUninstallRootDirList::LoadFromResource(HINSTANCE instance, const wchar_t* name, const wchar_t* type) {
    HRSRC resource = ::FindResourceW(instance, name, type);
    if (!resource) return false;
    HGLOBAL loaded = ::LoadResource(instance, resource);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    DWORD size = ::SizeofResource(instance, resource);
    if (!data) return false;
    return LoadFromMemory(data, size);
}

bool CUninstallRootDirList::Load(const wchar_t* path) {
    if (!path) return false;
    CXMLArchive archive;
    archive.Open(path);
    if (!archive.IsLoaded()) return false;
    ReadEntries(archive);
    return true;
}

bool CUninstallRootDirList::LoadFromMemory(const void* data, size_t size) {
    CXMLArchive archive;
    archive.OpenMemory(data, size);
    if (!archive.IsLoaded()) return false;
    ReadEntries(archive);
    return true;
}

void CUninstallRootDirList::ReadEntries(const CXMLArchive& archive) {
    // Entries from an earlier load are dropped, not merged.
    m_items.clear();
    struct Group {
        const wchar_t* path;
        int isDir;
    };
    // Dir is read before File, so a file named like a folder (ignoring case) replaces that
    // folder's entry; within a group a later duplicate replaces the earlier one.
    const Group groups[] = {{L"RootDirFiles/Dir", 1}, {L"RootDirFiles/File", 0}};
    for (const Group& group : groups) {
        CXMLArchiveItemList groupList = archive.GetItemList(group.path);
        if (groupList.GetCount() <= 0) continue;
        // Only the Item elements under the first Dir (or File) element are read.
        CXMLArchiveItemList items = groupList.GetChildList(0, L"Item");
        for (long i = 0; i < items.GetCount(); ++i) {
            CXMLArchiveItem item = items.GetItem(i);
            if (!item.IsValid()) break;
            Entry entry = {std::wstring(), group.isDir, 0};
            item.GetAttributeString(L"Name", &entry.name);
            item.GetAttributeInt(L"optional", &entry.optional, 0);
            // Names of MAX_PATH characters or more are skipped, so GetAt's fixed buffer never
            // truncates a stored name.
            if (!FitsRecord(entry.name)) continue;
            m_items[MakeKey(entry.name.c_str())] = entry;
        }
    }
}

bool CUninstallRootDirList::GetAt(int index, UninstallRootDirItem* item) const {
    if (!item || index < 0 || index >= GetCount()) return false;
    auto it = m_items.begin();
    // The map has no random access, so reaching index n takes n steps.
    std::advance(it, index);
    *item = UninstallRootDirItem();
    // The item was zeroed just above, so the name stays terminated even though copy writes no
    // terminator.
    it->second.name.copy(item->Name, MAX_PATH - 1);
    item->IsDir = it->second.isDir;
    item->Optional = it->second.optional;
    return true;
}

bool CUninstallRootDirList::Remove(const wchar_t* name) {
    m_items.erase(MakeKey(name));
    return true;
}

bool CUninstallRootDirList::Contains(const wchar_t* name) const {
    return m_items.count(MakeKey(name)) != 0;
}
