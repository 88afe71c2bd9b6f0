// Fixtures of the toolkit's tests: a window stand-in that records what the
// controls ask of it, 32-bit canvases whose pixels can be read back, and PNG
// files made on the spot with known pixels.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layerui/control_base.h"
#include "layerui/image.h"
#include "layerui/layer_window.h"

namespace layerui_test {

// Records every request; timers and posts succeed.
class RecordingWindow : public ILayerWindow {
public:
    struct ToolTipCall {
        int show;
        std::wstring text;
    };
    struct Post {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    int IsOutlineChildren() override { return 0; }
    void SetOutlineChildren(int) override {}
    HWND GetHwnd() override { return nullptr; }
    void SetToolTip(int show, const std::wstring& text) override { toolTips.push_back({show, text}); }
    int SetTimer(UINT id, UINT milliseconds) override {
        timers[id] = milliseconds;
        return 1;
    }
    int KillTimer(UINT id) override { return timers.erase(id) ? 1 : 0; }
    int PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        posts.push_back({message, wParam, lParam});
        return 1;
    }
    LRESULT SendMessage(UINT, WPARAM, LPARAM) override { return 0; }
    int Redraw(RECT* rect, int redrawBackground) override {
        redraws.push_back(rect ? *rect : RECT{-1, -1, -1, -1});
        delete rect;
        return 1;
    }

    // WM_COMMAND posts for one id.
    int Clicks(int id) const;

    std::vector<ToolTipCall> toolTips;
    std::map<UINT, UINT> timers;
    std::vector<Post> posts;
    std::vector<RECT> redraws;
};

// A 32-bit bottom-up DIB section selected into a memory DC, filled with one
// value at first. Pixels read back as premultiplied 0xAARRGGBB.
class Canvas {
public:
    Canvas(int width, int height, UINT32 fill = 0);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC DC() const { return m_dc; }
    HBITMAP Bitmap() const { return m_bitmap; }
    UINT32 At(int x, int y) const;
    void Fill(UINT32 value);
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    int m_width, m_height;
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
    UINT32* m_bits;
};

// Reads a pixel of a 32-bit bottom-up DIB section.
UINT32 PixelOf(HBITMAP bitmap, int x, int y);

// Writes a PNG of the given size whose pixels (0xAARRGGBB, not premultiplied)
// come from the function.
bool WritePng(const std::wstring& path, int width, int height, const std::function<UINT32(int x, int y)>& pixel);

// An image of frames side by side, each of one solid opaque colour.
std::unique_ptr<CImage> SolidStrip(const std::wstring& folder, int frameWidth, int height,
                                   const std::vector<UINT32>& colours);
std::unique_ptr<CImage> ImageFrom(const std::wstring& path, int frameCount = 1);

// The strongest of a pixel's colour channels: 'r', 'g' or 'b'; '0' for a
// fully transparent pixel. Fills at alpha 254 over other pixels end with
// alpha 255, so tests of solid fills compare hues, not exact values.
char Hue(UINT32 pixel);

// Opaque colours used by the fixtures.
const UINT32 kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

}  // namespace layerui_test
