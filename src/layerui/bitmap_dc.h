// A bitmap selected into a memory DC compatible with a given DC, for as long
// as the object lives; the window composition draws into it and copies it out.
#pragma once

#include <windows.h>

class CBitmapDC {
public:
    CBitmapDC(HDC compatibleWith, HBITMAP bitmap);
    ~CBitmapDC();

    CBitmapDC(const CBitmapDC&) = delete;
    CBitmapDC& operator=(const CBitmapDC&) = delete;

    HDC GetDC() const { return m_dc; }
    explicit operator bool() const { return m_dc != nullptr; }
    SIZE GetSize() const { return m_size; }

    // BitBlt (SRCCOPY) of the whole bitmap to the target at (x, y).
    BOOL CopyTo(HDC target, int x, int y) const;

private:
    HDC m_dc;
    HGDIOBJ m_oldBitmap;
    SIZE m_size;
};
