// The list of the product folder's top-level folders and files that belong
// to the product, read from "UninstallRootDirFileList.xml".
#pragma once

#include <windows.h>

#include <cstddef>
#include <map>
#include <string>

class CXMLArchive;

// One entry as handed out by GetAt.
struct UninstallRootDirItem {
    wchar_t Name[MAX_PATH];  // as written in the file
    int IsDir;               // 1 for the Dir group, 0 for the File group
    int Optional;            // the "optional" attribute, default 0
};

class IUninstallRootDirList {
public:
    // Loads the list from a resource's bytes where the module holds them
    // (LoadFromMemory); false when the resource is missing or its bytes do
    // not load.
    virtual bool LoadFromResource(HINSTANCE instance, const wchar_t* name, const wchar_t* type) = 0;
    // Loads the list file; false (and the entries unchanged) when it cannot be
    // loaded.
    virtual bool Load(const wchar_t* path) = 0;
    // Loads the list from the bytes of such a file; false (and the entries
    // unchanged) when they cannot be loaded.
    virtual bool LoadFromMemory(const void* data, size_t size) = 0;
    virtual int GetCount() const = 0;
    // The entry at a 0-based position in name order.
    virtual bool GetAt(int index, UninstallRootDirItem* item) const = 0;
    // Forgets a name; true whether or not it was listed.
    virtual bool Remove(const wchar_t* name) = 0;
    // Whether a name is listed, ignoring case.
    virtual bool Contains(const wchar_t* name) const = 0;
    virtual ~IUninstallRootDirList() = default;
};

class CUninstallRootDirList : public IUninstallRootDirList {
public:
    CUninstallRootDirList() = default;
    ~CUninstallRootDirList() override = default;

    bool LoadFromResource(HINSTANCE instance, const wchar_t* name, const wchar_t* type) override;
    bool Load(const wchar_t* path) override;
    bool LoadFromMemory(const void* data, size_t size) override;
    int GetCount() const override { return static_cast<int>(m_items.size()); }
    bool GetAt(int index, UninstallRootDirItem* item) const override;
    bool Remove(const wchar_t* name) override;
    bool Contains(const wchar_t* name) const override;

    // The key a name is stored under: upper-cased by the runtime library.
    static std::wstring MakeKey(const wchar_t* name);

private:
    // Replaces the entries with the loaded document's.
    void ReadEntries(const CXMLArchive& archive);

    struct Entry {
        std::wstring name;
        int isDir;
        int optional;
    };
    std::map<std::wstring, Entry> m_items;
};
