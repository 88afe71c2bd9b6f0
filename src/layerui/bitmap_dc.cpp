/*
 * Wraps a bitmap in a memory DC. The constructor reads the bitmap's size, creates a DC compatible
 * with the given one and selects the bitmap into it. The destructor puts back the DC's previous
 * object and deletes the DC, and CopyTo blits the whole bitmap out.
 */
#include "layerui/bitmap_dc.h"

CBitmapDC::CBitmapDC(HDC compatibleWith, HBITMAP bitmap) : m_dc(nullptr), m_oldBitmap(nullptr), m_size() {
    if (!bitmap) return;
    BITMAP info = {};
    if (!::GetObjectW(bitmap, sizeof(info), &info)) return;
    m_dc = ::CreateCompatibleDC(compatibleWith);
    if (!m_dc) return;
    m_oldBitmap = ::SelectObject(m_dc, bitmap);
    m_size.cx = info.bmWidth;
    // A top-down bitmap reports a negative height, so the stored height is made positive; for
    // example, -300 becomes 300.
    m_size.cy = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
}

CBitmapDC::~CBitmapDC() {
    if (!m_dc) return;
    if (m_oldBitmap) ::SelectObject(m_dc, m_oldBitmap);
    ::DeleteDC(m_dc);
}

BOOL CBitmapDC::CopyTo(HDC target, int x, int y) const {
    if (!m_dc || !target) return FALSE;
    return ::BitBlt(target, x, y, m_size.cx, m_size.cy, m_dc, 0, 0, SRCCOPY);
}
