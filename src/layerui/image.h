// An image the toolkit draws: a PNG from the program's resources or from a
// file, decoded once with GDI+, optionally a horizontal strip of equal frames
// (frame width = width / frame count). A resource may also be named now and
// decoded when it is first needed (drawn, measured or checked): a picture of
// a page nobody opens costs neither the time nor the memory.
//
// A frame is never scaled horizontally: DrawFrame takes as many source
// columns as the destination is wide, starting at the frame's left edge, so a
// destination wider than one frame shows the next frame's pixels. Only the
// height is scaled.
#pragma once

#include <windows.h>

namespace Gdiplus {
class Bitmap;
}

class CImage {
public:
    CImage();
    virtual ~CImage();

    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // The resource of the given type (normally "PNG") with an integer id;
    // a null module means the program itself. Returns IsValid().
    bool LoadFromResource(UINT id, LPCWSTR type, HMODULE module);
    // The same resource, decoded at the first query of its size, validity or
    // bitmap, or its first drawing; a missing or damaged one is then invalid,
    // as LoadFromResource leaves it. The module must stay loaded until then.
    void LoadFromResourceWhenUsed(UINT id, LPCWSTR type, HMODULE module);
    // Returns whether a bitmap object was created (it may still be invalid).
    bool LoadFromFile(LPCWSTR path);

    bool IsValid() const;
    int GetWidth() const { return Decoded().m_width; }
    int GetHeight() const { return Decoded().m_height; }
    int GetFrameCount() const { return m_frameCount; }
    void SetFrameCount(int count) { m_frameCount = count; }
    int GetFrameWidth() const { return GetWidth() / (m_frameCount < 1 ? 1 : m_frameCount); }
    Gdiplus::Bitmap* GetBitmap() const { return Decoded().m_bitmap; }
    // Whether the pixels are decoded (a named resource not used yet is not).
    bool IsDecoded() const { return !m_pendingId; }

    // Source (frame x, 0, w, image height) to destination (x, y, w, h); a
    // frame index past the last frame (or below 0) draws frame 0.
    void DrawFrame(HDC dc, int x, int y, int w, int h, int frame) const;
    void DrawRect(HDC dc, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH) const;

private:
    void Release();
    void TakeBitmap(Gdiplus::Bitmap* bitmap);
    // This image, its named resource decoded first when there is one.
    const CImage& Decoded() const;

    Gdiplus::Bitmap* m_bitmap;
    int m_width;
    int m_height;
    int m_frameCount;
    // The resource named by LoadFromResourceWhenUsed until it is decoded.
    UINT m_pendingId;
    LPCWSTR m_pendingType;
    HMODULE m_pendingModule;
};

// Readies the picture decoder on a thread of its own by decoding the given
// resource of the program into a throwaway image, so that the first picture
// a window draws does not wait for the decoder's libraries to load. GDI+
// must be started, and must not be shut down before the thread has ended:
// the caller gets its handle (null when no thread started).
HANDLE StartWarmingUpPictureDecoder(UINT resourceId, LPCWSTR type);
