#include "layerui/image.h"

#include <objbase.h>

#include <cstring>

#include "base/gdiplus_headers.h"

CImage::CImage() : m_bitmap(nullptr), m_width(0), m_height(0), m_frameCount(1) {}

CImage::~CImage() { Release(); }

void CImage::Release() {
    delete m_bitmap;
    m_bitmap = nullptr;
    m_width = 0;
    m_height = 0;
}

void CImage::TakeBitmap(Gdiplus::Bitmap* bitmap) {
    m_bitmap = bitmap;
    if (m_bitmap && m_bitmap->GetLastStatus() == Gdiplus::Ok) {
        m_width = static_cast<int>(m_bitmap->GetWidth());
        m_height = static_cast<int>(m_bitmap->GetHeight());
    }
}

bool CImage::LoadFromResource(UINT id, LPCWSTR type, HMODULE module) {
    Release();
    if (!module) module = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!resource) return false;
    DWORD size = ::SizeofResource(module, resource);
    HGLOBAL loaded = ::LoadResource(module, resource);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    if (!bytes || size == 0) return false;

    // The stream owns the block from here on and frees it with itself.
    HGLOBAL block = ::GlobalAlloc(GMEM_FIXED, size);
    if (!block) return false;
    std::memcpy(reinterpret_cast<void*>(block), bytes, size);
    IStream* stream = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
        ::GlobalFree(block);
        return false;
    }
    TakeBitmap(Gdiplus::Bitmap::FromStream(stream));
    stream->Release();
    return IsValid();
}

bool CImage::LoadFromFile(LPCWSTR path) {
    Release();
    if (!path) return false;
    TakeBitmap(Gdiplus::Bitmap::FromFile(path));
    return m_bitmap != nullptr;
}

bool CImage::IsValid() const { return m_bitmap && m_width != 0 && m_height != 0; }

void CImage::DrawFrame(HDC dc, int x, int y, int w, int h, int frame) const {
    if (!dc || !IsValid()) return;
    int srcX = (frame >= 0 && frame <= m_frameCount - 1) ? frame * GetFrameWidth() : 0;
    Gdiplus::Graphics graphics(dc);
    graphics.DrawImage(m_bitmap, Gdiplus::RectF(Gdiplus::REAL(x), Gdiplus::REAL(y), Gdiplus::REAL(w), Gdiplus::REAL(h)),
                       Gdiplus::REAL(srcX), 0, Gdiplus::REAL(w), Gdiplus::REAL(m_height), Gdiplus::UnitPixel);
}

void CImage::DrawRect(HDC dc, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH) const {
    if (!dc || !IsValid()) return;
    Gdiplus::Graphics graphics(dc);
    graphics.DrawImage(m_bitmap, Gdiplus::Rect(x, y, w, h), srcX, srcY, srcW, srcH, Gdiplus::UnitPixel);
}
