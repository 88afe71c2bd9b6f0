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
//
// At a display scale other than 100 % an image is decoded from its 2×
// artwork (or its 1× when it has none) and resampled once, frame by frame,
// to the size its frames have at that scale (image_resample.h): from then on
// it is drawn as a 1× image is at 100 %, pixel for pixel. A spinner's 2×
// artwork is one drawing that each frame shows turned a step further; it is
// turned and resampled when a frame is drawn, so its fifty frames never sit
// in memory.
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
    // The resource drawn at dpi (see the top): sourceScale is the scale it
    // was rendered at (1 or 2); turns > 0 makes it one drawing shown in
    // turns frames, each turned 360 / turns degrees further. Decoded when
    // first used, as LoadFromResourceWhenUsed.
    void LoadScaledWhenUsed(UINT id, LPCWSTR type, HMODULE module, int sourceScale, int dpi, int turns);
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
    // Decodes the resource into this released image; returns IsValid().
    bool DecodeResource(UINT id, LPCWSTR type, HMODULE module);
    // Resizes the decoded source to its frames' size at m_dpi.
    void ScaleDecoded();
    // Turns the one drawing into the frame bitmap for frame.
    void TurnTo(int frame) const;

    Gdiplus::Bitmap* m_bitmap;
    int m_width;
    int m_height;
    int m_frameCount;
    // The resource named by LoadFromResourceWhenUsed until it is decoded.
    UINT m_pendingId;
    LPCWSTR m_pendingType;
    HMODULE m_pendingModule;
    // What LoadScaledWhenUsed asked for (m_sourceScale 0: a plain image).
    int m_sourceScale;
    int m_dpi;
    int m_turns;
    // A turning image's drawing, and the frame its bitmap shows now.
    Gdiplus::Bitmap* m_turnSource;
    mutable int m_turnedFrame;
};

// Readies the picture decoder on a thread of its own by decoding the given
// resource of the program into a throwaway image, so that the first picture
// a window draws does not wait for the decoder's libraries to load. GDI+
// must be started, and must not be shut down before the thread has ended:
// the caller gets its handle (null when no thread started).
HANDLE StartWarmingUpPictureDecoder(UINT resourceId, LPCWSTR type);
