/*
 * Locates a module resource, keeps a pointer to its bytes and their size, and on Unpack hands both
 * to Extract7zArchive; Init must run first.
 */
#include "config/resource_unpack.h"

#include "config/archive_items.h"
#include "config/seven_zip_extract.h"

bool CResourceUnpack::Init(HINSTANCE instance, UINT identifier, const wchar_t* type) {
    // Cleared before the lookup so a failed Init leaves Unpack with no data and a false result.
    m_data = nullptr;
    m_size = 0;
    HRSRC resource = ::FindResourceW(instance, MAKEINTRESOURCEW(identifier), type);
    if (!resource) return false;
    HGLOBAL loaded = ::LoadResource(instance, resource);
    if (!loaded) return false;
    const BYTE* data = static_cast<const BYTE*>(::LockResource(loaded));
    if (!data) return false;
    m_data = data;
    m_size = ::SizeofResource(instance, resource);
    return true;
}

bool CResourceUnpack::Unpack(CArchiveItems* items) const {
    if (!items) return false;
    items->Clear();
    return m_data && Extract7zArchive(m_data, m_size, items);
}
