// The embedded 7z archive: found among the module's resources and extracted
// by 7z.dll from the bytes where the module holds them into memory. Nothing
// is written to disk.
#pragma once

#include <windows.h>

class CArchiveItems;

class CResourceUnpack {
public:
    CResourceUnpack() = default;
    virtual ~CResourceUnpack() = default;

    // Finds the resource (its bytes stay owned by the module); false when it
    // is absent.
    bool Init(HINSTANCE instance, UINT identifier, const wchar_t* type);

    // Extracts the archive into *items (Extract7zArchive); false (and no
    // items) when Init found nothing or the archive cannot be extracted.
    bool Unpack(CArchiveItems* items) const;

    const BYTE* Data() const { return m_data; }
    DWORD Size() const { return m_size; }

private:
    const BYTE* m_data = nullptr;
    DWORD m_size = 0;
};
