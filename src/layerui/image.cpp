/*
 * Holds one GDI+ bitmap, possibly a horizontal strip of equal frames, converted once to
 * premultiplied 32-bit pixels. A resource is decoded at once or only noted; a noted one is decoded
 * by the first call needing pixels (IsValid, and so every draw), and the scaled load then
 * resamples it to the target DPI. With turns, the decoded drawing is kept and each requested frame
 * is rendered rotated into a one-frame bitmap. Draws copy 1:1, cut to the clip box, where sizes
 * match, and stretch otherwise.
 */
#include "layerui/image.h"

#include <objbase.h>
#include <process.h>

#include <cstring>

#include "base/gdiplus_headers.h"
#include "layerui/display_scale.h"
#include "layerui/image_resample.h"

CImage::CImage()
    : m_bitmap(nullptr),
      m_width(0),
      m_height(0),
      m_frameCount(1),
      m_pendingId(0),
      m_pendingType(nullptr),
      m_pendingModule(nullptr),
      m_sourceScale(0),
      m_dpi(kDesignDpi),
      m_turns(0),
      m_turnSource(nullptr),
      m_turnedFrame(-1) {}

CImage::~CImage() { Release(); }

// Frame count, source scale, DPI and turns survive this, so Decoded can still scale after calling
// it.
void CImage::Release() {
    m_pendingId = 0;
    m_pendingType = nullptr;
    m_pendingModule = nullptr;
    delete m_bitmap;
    m_bitmap = nullptr;
    delete m_turnSource;
    m_turnSource = nullptr;
    m_turnedFrame = -1;
    m_width = 0;
    m_height = 0;
}

// The bitmap is owned from here on, even one GDI+ reports as failed; that one leaves the size at
// 0, so IsValid is false.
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
    m_sourceScale = 0;
    return DecodeResource(id, type, module);
}

bool CImage::DecodeResource(UINT id, LPCWSTR type, HMODULE module) {
    if (!module) module = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!resource) return false;
    DWORD size = ::SizeofResource(module, resource);
    HGLOBAL loaded = ::LoadResource(module, resource);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    if (!bytes || size == 0) return false;

    // The stream owns the block from here on and frees it with itself.
    HGLOBAL block = ::GlobalAlloc(GMEM_FIXED, size);
    // The resource's bytes go into a block of our own, which the stream frees with itself;
    // GMEM_FIXED makes the handle the block's address, as the memcpy needs.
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
    m_sourceScale = 0;
    if (id == 0) return;  // no resource has the id 0
    // Only the request is stored. The type pointer is kept, not copied, so it must stay valid
    // until the image is first used.
    m_pendingId = id;
    m_pendingType = type;
    m_pendingModule = module;
}

void CImage::LoadScaledWhenUsed(UINT id, LPCWSTR type, HMODULE module, int sourceScale, int dpi, int turns) {
    LoadFromResourceWhenUsed(id, type, module);
    // Set after the call above, which clears it; any value of 1 or more marks the image for
    // resampling when it is decoded.
    m_sourceScale = sourceScale < 1 ? 1 : sourceScale;
    m_dpi = dpi;
    m_turns = turns;
}

const CImage& CImage::Decoded() const {
    if (m_pendingId) {
        // Decoding changes what the image holds, not what it is: the same
        // pixels whenever they are first asked for.
        CImage& self = const_cast<CImage&>(*this);
        // Copied first because Release clears them. Since Release also drops the pending id, a
        // failed decode is never retried.
        const UINT id = m_pendingId;
        const LPCWSTR type = m_pendingType;
        const HMODULE module = m_pendingModule;
        self.Release();
        self.DecodeResource(id, type, module);
        if (m_sourceScale) self.ScaleDecoded();
    }
    return *this;
}

namespace {

// The pixels of a 32-bit premultiplied bitmap, locked while it lives.
class CLockedPixels {
public:
    CLockedPixels(Gdiplus::Bitmap* bitmap, Gdiplus::ImageLockMode mode) : m_bitmap(bitmap) {
        Gdiplus::Rect all(0, 0, int(bitmap->GetWidth()), int(bitmap->GetHeight()));
        m_locked = bitmap->LockBits(&all, mode, PixelFormat32bppPARGB, &m_data) == Gdiplus::Ok;
    }
    ~CLockedPixels() {
        if (m_locked) m_bitmap->UnlockBits(&m_data);
    }
    CLockedPixels(const CLockedPixels&) = delete;
    CLockedPixels& operator=(const CLockedPixels&) = delete;

    explicit operator bool() const { return m_locked; }
    PixelView View() const {
        return {static_cast<uint32_t*>(m_data.Scan0), int(m_data.Width), int(m_data.Height), m_data.Stride / 4};
    }
    ConstPixelView ConstView() const {
        return {static_cast<const uint32_t*>(m_data.Scan0), int(m_data.Width), int(m_data.Height), m_data.Stride / 4};
    }

private:
    Gdiplus::Bitmap* m_bitmap;
    Gdiplus::BitmapData m_data = {};
    bool m_locked = false;
};

}  // namespace

void CImage::ScaleDecoded() {
    if (!m_bitmap || !m_width || !m_height) return;
    // A turning image is decoded as one drawing, whatever frame count it has.
    const int sourceFrames = m_turns > 0 ? 1 : (m_frameCount < 1 ? 1 : m_frameCount);
    // Each frame is taken back to design size, then to the DPI. Example: a 240 by 40 strip of 3
    // frames at source scale 2 and 144 DPI gives a 180 by 30 strip; at 192 DPI it stays 240 by 40.
    const int frameWidth = ScaleLength(m_width / sourceFrames / m_sourceScale, m_dpi);
    const int frameHeight = ScaleLength(m_height / m_sourceScale, m_dpi);
    if (frameWidth < 1 || frameHeight < 1) return;
    // m_width becomes turns frame widths, the strip the turned frames would make. TurnTo fills the
    // one-frame bitmap, and -1 makes its first call draw.
    if (m_turns > 0) {
        // The drawing stays as decoded; the bitmap holds the frame drawn last.
        Gdiplus::Bitmap* frame = new Gdiplus::Bitmap(frameWidth, frameHeight, PixelFormat32bppPARGB);
        if (frame->GetLastStatus() != Gdiplus::Ok) {
            delete frame;
            return;
        }
        m_turnSource = m_bitmap;
        m_bitmap = frame;
        m_turnedFrame = -1;
        m_width = frameWidth * m_turns;
        m_height = frameHeight;
        return;
    }
    const int width = frameWidth * sourceFrames;
    if (width == m_width && frameHeight == m_height) return;  // already the size (2x at 200 %)
    Gdiplus::Bitmap* scaled = new Gdiplus::Bitmap(width, frameHeight, PixelFormat32bppPARGB);
    bool done = false;
    if (scaled->GetLastStatus() == Gdiplus::Ok) {
        CLockedPixels from(m_bitmap, Gdiplus::ImageLockModeRead);
        CLockedPixels to(scaled, Gdiplus::ImageLockModeWrite);
        if (from && to) {
            ResampleFrames(from.ConstView(), sourceFrames, to.View());
            done = true;
        }
    }
    // Both locks ended with the block above, before either bitmap is deleted or swapped in.
    if (!done) {
        delete scaled;
        return;
    }
    delete m_bitmap;
    m_bitmap = scaled;
    m_width = width;
    m_height = frameHeight;
}

void CImage::TurnTo(int frame) const {
    if (!m_turnSource || frame == m_turnedFrame) return;
    CLockedPixels from(m_turnSource, Gdiplus::ImageLockModeRead);
    CLockedPixels to(m_bitmap, Gdiplus::ImageLockModeWrite);
    if (!from || !to) return;
    // Frame i of n turns the drawing by 360 * i / n degrees: with 12 turns, frame 3 is at 90. The
    // frame rendered last is remembered, so repeating it costs nothing.
    TurnAndResample(from.ConstView(), 360.0 * frame / m_turns, to.View());
    m_turnedFrame = frame;
}

bool CImage::LoadFromFile(LPCWSTR path) {
    Release();
    m_sourceScale = 0;
    if (!path) return false;
    TakeBitmap(Gdiplus::Bitmap::FromFile(path));
    // The result says only that GDI+ returned an object; IsValid also checks the size.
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
    // Example: a copy to x 0, 100 wide, under a clip box starting at 30, becomes x 30, width 70,
    // with the source x moved on by 30.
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
    if (m_turnSource) {
        // One frame in the bitmap: the drawing turned for this one.
        TurnTo(frame >= 0 && frame < m_frameCount ? frame : 0);
        const int columns = w < GetFrameWidth() ? w : GetFrameWidth();
        if (h == m_height)
            DrawRect(dc, x, y, columns, h, 0, 0, columns, h);
        else
            DrawRect(dc, x, y, w, h, 0, 0, columns, m_height);
        return;
    }
    // At the image's height, w columns from the frame's start are copied 1:1; otherwise those same
    // w columns are stretched to height h only.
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
    // Only an unscaled copy is cut to the clip box, and the source size follows the cut.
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
    // COM is set up on this thread for the decode, and it is torn down only when setting it up
    // succeeded, as CoInitializeEx requires.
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
    // The thread frees the parameter; it is freed here only when no thread started. The type
    // pointer must stay valid while the thread runs. The caller owns the returned handle, which is
    // 0 on failure.
    DecoderWarmUp* warmUp = new DecoderWarmUp{resourceId, type};
    const uintptr_t thread = ::_beginthreadex(nullptr, 0, &WarmUpPictureDecoder, warmUp, 0, nullptr);
    if (!thread) delete warmUp;
    return reinterpret_cast<HANDLE>(thread);
}
