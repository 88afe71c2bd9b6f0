/*
 * Deletes registry keys and values in an explicit WOW64 view, treating an absent key or value as
 * already removed.
 */
#include "engine/registry_cleanup.h"

#include "base/registry_key.h"

bool DeleteRegistryTree(HKEY root, const wchar_t* subKey, REGSAM view) {
    if (!subKey || !*subKey) return false;
    {
        CRegKey key;
        LSTATUS opened = ::RegOpenKeyExW(root, subKey, 0, KEY_ALL_ACCESS | view, key.Receive());
        if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND;
        ::RegDeleteTreeW(key.Get(), nullptr);
    }
    // RegDeleteTreeW with a null subkey empties the key but leaves it in place, so the key itself
    // is removed here, after its handle has closed.
    LSTATUS deleted = ::RegDeleteKeyExW(root, subKey, view, 0);
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

bool DeleteRegistryValue(HKEY root, const wchar_t* subKey, const wchar_t* name, REGSAM view) {
    CRegKey key;
    LSTATUS opened = ::RegOpenKeyExW(root, subKey, 0, KEY_SET_VALUE | view, key.Receive());
    if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND;
    LSTATUS deleted = ::RegDeleteValueW(key.Get(), name);
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}
