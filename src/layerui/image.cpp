#include "layerui/image.h"

#include <objbase.h>
#include <process.h>

#include <cstring>

#include "base/gdiplus_headers.h"

CImage::CImage()
    : m_bitmap(nullptr),
      m_width(0),
      m_height(0),
      m_frameCount(1),
      m_pendingId(0),
      m_pendingType(nullptr),
      m_pendingModule(nullptr) {}

CImage::~CImage() { Release(); }

void CImage::Release() {
    m_pendingId = 0;
    m_pendingType = nullptr;
    m_pendingModule = nullptr;
    delete m_bitmap;
    m_bitmap = nullptr;
    m_width = 0;
    m_height = 0;
}

void CImage::TakeBitmap(Gdiplus::Bitmap* bitmap) {
    m_bitmap = bitmap;
    if (!m_bitmap || m_bitmap->GetLastStatus() != Gdiplus::Ok) return;
    m_width = static_cast<int>(m_bitmap->GetWidth());
    m_height = static_cast<int>(m_bitmap->GetHeight());
    // Decoded once into the premultiplied form every frame blends with, which
    // also lets go of the stream or file it came from.
    Gdiplus::Bitmap* premultiplied =
        m_bitmap->Clone(Gdiplus::Rect(0, 0, m_width, m_height), PixelFormat32bppPARGB);
    if (premultiplied && premultiplied->GetLastStatus() == Gdiplus::Ok) {
        delete m_bitmap;
        m_bitmap = premultiplied;
    } else {
        delete premultiplied;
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

void CImage::LoadFromResourceWhenUsed(UINT id, LPCWSTR type, HMODULE module) {
    Release();
    if (id == 0) return;  // no resource has the id 0
    m_pendingId = id;
    m_pendingType = type;
    m_pendingModule = module;
}

const CImage& CImage::Decoded() const {
    if (m_pendingId) {
        // Decoding changes what the image holds, not what it is: the same
        // pixels whenever they are first asked for.
        CImage& self = const_cast<CImage&>(*this);
        const UINT id = m_pendingId;
        const LPCWSTR type = m_pendingType;
        const HMODULE module = m_pendingModule;
        self.LoadFromResource(id, type, module);
    }
    return *this;
}

bool CImage::LoadFromFile(LPCWSTR path) {
    Release();
    if (!path) return false;
    TakeBitmap(Gdiplus::Bitmap::FromFile(path));
    return m_bitmap != nullptr;
}

bool CImage::IsValid() const {
    const CImage& image = Decoded();
    return image.m_bitmap && image.m_width != 0 && image.m_height != 0;
}

namespace {

// An unscaled copy only needs the part inside the DC's clip box, and gives
// the same pixels: the source is cut like the destination. False when
// nothing of it is visible.
bool CutToClipBox(HDC dc, int& x, int& y, int& w, int& h, int& srcX, int& srcY) {
    RECT clip;
    if (::GetClipBox(dc, &clip) == ERROR) return true;
    RECT wanted = {x, y, x + w, y + h}, visible;
    if (!::IntersectRect(&visible, &wanted, &clip)) return false;
    srcX += visible.left - x;
    srcY += visible.top - y;
    x = visible.left;
    y = visible.top;
    w = visible.right - visible.left;
    h = visible.bottom - visible.top;
    return true;
}

}  // namespace

void CImage::DrawFrame(HDC dc, int x, int y, int w, int h, int frame) const {
    if (!dc || !IsValid()) return;
    int srcX = (frame >= 0 && frame <= m_frameCount - 1) ? frame * GetFrameWidth() : 0;
    if (h == m_height) {
        DrawRect(dc, x, y, w, h, srcX, 0, w, h);
        return;
    }
    Gdiplus::Graphics graphics(dc);
    graphics.DrawImage(m_bitmap, Gdiplus::RectF(Gdiplus::REAL(x), Gdiplus::REAL(y), Gdiplus::REAL(w), Gdiplus::REAL(h)),
                       Gdiplus::REAL(srcX), 0, Gdiplus::REAL(w), Gdiplus::REAL(m_height), Gdiplus::UnitPixel);
}

void CImage::DrawRect(HDC dc, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH) const {
    if (!dc || !IsValid()) return;
    if (w == srcW && h == srcH) {
        if (!CutToClipBox(dc, x, y, w, h, srcX, srcY)) return;
        srcW = w;
        srcH = h;
    }
    Gdiplus::Graphics graphics(dc);
    graphics.DrawImage(m_bitmap, Gdiplus::Rect(x, y, w, h), srcX, srcY, srcW, srcH, Gdiplus::UnitPixel);
}

namespace {

struct DecoderWarmUp {
    UINT resourceId;
    LPCWSTR type;
};

unsigned __stdcall WarmUpPictureDecoder(void* parameter) {
    DecoderWarmUp* warmUp = static_cast<DecoderWarmUp*>(parameter);
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        CImage image;
        image.LoadFromResource(warmUp->resourceId, warmUp->type, nullptr);
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
    delete warmUp;
    return 0;
}

}  // namespace

HANDLE StartWarmingUpPictureDecoder(UINT resourceId, LPCWSTR type) {
    DecoderWarmUp* warmUp = new DecoderWarmUp{resourceId, type};
    const uintptr_t thread = ::_beginthreadex(nullptr, 0, &WarmUpPictureDecoder, warmUp, 0, nullptr);
    if (!thread) delete warmUp;
    return reinterpret_cast<HANDLE>(thread);
}
