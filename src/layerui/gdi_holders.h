// Owning holders for the GDI objects the toolkit keeps or makes for a moment:
// a bitmap, a region, a font, a brush (deleted with DeleteObject), a memory DC
// (deleted with DeleteDC), a window's or the screen's DC (released), and the
// selection of an object into a DC (the old one selected back).
#pragma once

#include <windows.h>

#include <utility>

// A GDI object deleted with DeleteObject.
template <class T>
class CGdiObject {
public:
    CGdiObject() : m_object(nullptr) {}
    explicit CGdiObject(T object) : m_object(object) {}
    ~CGdiObject() { Reset(); }

    CGdiObject(CGdiObject&& other) noexcept : m_object(other.Detach()) {}
    CGdiObject& operator=(CGdiObject&& other) noexcept {
        if (this != &other) Reset(other.Detach());
        return *this;
    }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    T Get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    T Detach() { return std::exchange(m_object, nullptr); }
    void Reset(T object = nullptr) {
        if (m_object) ::DeleteObject(m_object);
        m_object = object;
    }

private:
    T m_object;
};

typedef CGdiObject<HBITMAP> CBitmapHandle;
typedef CGdiObject<HRGN> CRegionHandle;
typedef CGdiObject<HFONT> CFontHandle;
typedef CGdiObject<HBRUSH> CBrushHandle;

// A memory DC made with CreateCompatibleDC, deleted with DeleteDC.
class CMemoryDC {
public:
    explicit CMemoryDC(HDC compatibleWith) : m_dc(::CreateCompatibleDC(compatibleWith)) {}
    ~CMemoryDC() {
        if (m_dc) ::DeleteDC(m_dc);
    }
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    HDC Get() const { return m_dc; }
    explicit operator bool() const { return m_dc != nullptr; }

private:
    HDC m_dc;
};

// A DC from GetDC (null window: the screen), given back with ReleaseDC.
class CClientDC {
public:
    explicit CClientDC(HWND window) : m_window(window), m_dc(::GetDC(window)) {}
    ~CClientDC() {
        if (m_dc) ::ReleaseDC(m_window, m_dc);
    }
    CClientDC(const CClientDC&) = delete;
    CClientDC& operator=(const CClientDC&) = delete;

    HDC Get() const { return m_dc; }
    explicit operator bool() const { return m_dc != nullptr; }

private:
    HWND m_window;
    HDC m_dc;
};

// An object selected into a DC for the holder's lifetime.
class CSelectObject {
public:
    CSelectObject(HDC dc, HGDIOBJ object) : m_dc(dc), m_old(dc && object ? ::SelectObject(dc, object) : nullptr) {}
    ~CSelectObject() {
        if (m_old) ::SelectObject(m_dc, m_old);
    }
    CSelectObject(const CSelectObject&) = delete;
    CSelectObject& operator=(const CSelectObject&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

// SaveDC / RestoreDC around a scope.
class CSavedDCState {
public:
    explicit CSavedDCState(HDC dc) : m_dc(dc), m_saved(dc ? ::SaveDC(dc) : 0) {}
    ~CSavedDCState() {
        if (m_saved) ::RestoreDC(m_dc, m_saved);
    }
    CSavedDCState(const CSavedDCState&) = delete;
    CSavedDCState& operator=(const CSavedDCState&) = delete;

private:
    HDC m_dc;
    int m_saved;
};
