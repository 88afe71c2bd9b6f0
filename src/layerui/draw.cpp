/*
 * Free drawing routines over GDI+. The colour and text-format helpers feed the fill and text
 * calls, and the image routines cut a CImage into pieces, placing each with DrawImage: end parts
 * and corners are copied 1:1, and middles are tiled or stretched. Image routines first pass the DC
 * and image through Drawable, whose IsValid call also decodes an image whose loading was put off
 * until first use.
 */
#include "layerui/draw.h"

#include "base/gdiplus_headers.h"
#include "layerui/image.h"

namespace {

// Turns edges into the x, y, width and height GDI+ wants: {10, 20, 110, 70} becomes x 10, y 20,
// width 100, height 50.
Gdiplus::RectF ToRectF(const RECT& rect) {
    return Gdiplus::RectF(Gdiplus::REAL(rect.left), Gdiplus::REAL(rect.top), Gdiplus::REAL(rect.right - rect.left),
                          Gdiplus::REAL(rect.bottom - rect.top));
}

// IsValid decodes a deferred image on first use, so the first draw of such an image also pays for
// its decoding.
bool Drawable(HDC dc, const CImage* image) { return dc && image && image->IsValid(); }

void DrawPiece(Gdiplus::Graphics& graphics, const CImage* image, float x, float y, float w, float h, float srcX,
               float srcY, float srcW, float srcH) {
    graphics.DrawImage(image->GetBitmap(), Gdiplus::RectF(x, y, w, h), srcX, srcY, srcW, srcH, Gdiplus::UnitPixel);
}

void DrawPiece(Gdiplus::Graphics& graphics, const CImage* image, int x, int y, int w, int h, int srcX, int srcY) {
    graphics.DrawImage(image->GetBitmap(), Gdiplus::Rect(x, y, w, h), srcX, srcY, w, h, Gdiplus::UnitPixel);
}

}  // namespace

// A COLORREF keeps red in the low byte; GDI+ wants blue there and alpha on top. RGB(0x10, 0x20,
// 0x30) with alpha 254 gives 0xFE102030.
UINT32 ToArgb(COLORREF colour, BYTE alpha) {
    return (UINT32(alpha) << 24) | (UINT32(GetRValue(colour)) << 16) | (UINT32(GetGValue(colour)) << 8) |
           UINT32(GetBValue(colour));
}

void ApplyTextFormat(Gdiplus::StringFormat& format, int flags) {
    // Centring wins over the bottom and right flags when both are set; with no flags, text sits at
    // the top left.
    if (flags & kTextVCenter)
        format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    else if (flags & kTextBottom)
        format.SetLineAlignment(Gdiplus::StringAlignmentFar);
    else
        format.SetLineAlignment(Gdiplus::StringAlignmentNear);
    if (flags & kTextHCenter)
        format.SetAlignment(Gdiplus::StringAlignmentCenter);
    else if (flags & kTextRight)
        format.SetAlignment(Gdiplus::StringAlignmentFar);
    else
        format.SetAlignment(Gdiplus::StringAlignmentNear);
    if (flags & kTextEllipsisChar)
        format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    else if (flags & kTextEllipsisWord)
        format.SetTrimming(Gdiplus::StringTrimmingEllipsisWord);
    // SetFormatFlags replaces every flag the format had, so afterwards only no-wrap and no-clip
    // can be set.
    INT formatFlags = 0;
    if (flags & kTextNoWrap) formatFlags |= Gdiplus::StringFormatFlagsNoWrap;
    if (flags & kTextNoClip) formatFlags |= Gdiplus::StringFormatFlagsNoClip;
    format.SetFormatFlags(formatFlags);
}

void FillRectAlpha(HDC dc, const RECT& rect, COLORREF colour, BYTE alpha) {
    if (!dc) return;
    Gdiplus::Graphics graphics(dc);
    Gdiplus::SolidBrush brush(Gdiplus::Color(ToArgb(colour, alpha)));
    graphics.FillRectangle(&brush, ToRectF(rect));
}

void DrawTextAlpha(HDC dc, const wchar_t* text, const RECT& rect, const Gdiplus::Font* font, COLORREF colour,
                   int flags, BYTE alpha) {
    if (!dc || !text || !font) return;
    Gdiplus::Graphics graphics(dc);
    Gdiplus::StringFormat format(0, LANG_NEUTRAL);
    ApplyTextFormat(format, flags);
    Gdiplus::SolidBrush brush(Gdiplus::Color(ToArgb(colour, alpha)));
    graphics.DrawString(text, -1, font, ToRectF(rect), &format, &brush);
}

void DrawHorzThreePart(HDC dc, const CImage* image, const RECT& rect, int a, int b) {
    if (!Drawable(dc, image)) return;
    // Only the rectangle's width is used: every piece is drawn at the image's full height from
    // rect.top.
    const int W = image->GetWidth(), H = image->GetHeight();
    Gdiplus::Graphics graphics(dc);
    // Left part.
    DrawPiece(graphics, image, rect.left, rect.top, a, H, 0, 0);
    // Middle tiles, the last one cut short.
    const int tile = b - a;
    // end is where the right part must start to finish on rect.right. Example: image 30 wide, a
    // 10, b 20, rect 0 to 100: left part 0 to 10, tiles of 10 at 10 through 80, right part at 90
    // from source x 20.
    const int end = rect.right - (W - b);
    // When b is not past a there is no middle, and the loop would never advance, so it is skipped.
    if (tile > 0) {
        for (int x = rect.left + a; x < end; x += tile) {
            int w = (x + tile <= end) ? tile : end - x;
            DrawPiece(graphics, image, x, rect.top, w, H, a, 0);
        }
    }
    // Right part, never left of the left part's end.
    int x = end > rect.left + a ? end : rect.left + a;
    DrawPiece(graphics, image, x, rect.top, W - b, H, b, 0);
}

void DrawFocusOutline(HDC dc, const RECT& rect, int width) {
    if (width < 1) width = 1;
    if (!dc || rect.right - rect.left < 2 * width || rect.bottom - rect.top < 2 * width) return;
    Gdiplus::Graphics graphics(dc);
    Gdiplus::Pen pen(Gdiplus::Color(ToArgb(RGB(255, 255, 255), kLayerAlpha)), Gdiplus::REAL(width));
    pen.SetDashStyle(Gdiplus::DashStyleDot);
    // The pen is centred on the line: a wider one goes in by half its width.
    const Gdiplus::REAL inset = Gdiplus::REAL(width - 1) / 2;
    graphics.DrawRectangle(&pen, Gdiplus::REAL(rect.left) + inset, Gdiplus::REAL(rect.top) + inset,
                           Gdiplus::REAL(rect.right - rect.left - width), Gdiplus::REAL(rect.bottom - rect.top - width));
}

void DrawFrameHorzThreePart(HDC dc, const CImage* image, int frame, const RECT& rect, int cap) {
    if (!Drawable(dc, image)) return;
    const int frameWidth = image->GetFrameWidth(), H = image->GetHeight();
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return;
    if (cap * 2 > frameWidth) cap = frameWidth / 2;
    // An index outside 0 to frame count - 1 draws frame 0.
    const int frameX = (frame >= 0 && frame <= image->GetFrameCount() - 1) ? frame * frameWidth : 0;
    // The drawn cap follows the height ratio and is then cut to half the rectangle, so the ends
    // never cross. Example: frame 20 by 20, cap 8, rectangle 100 by 40: ends of 16, and the middle
    // 4 source columns are stretched over 68.
    int end = ::MulDiv(cap, h, H);
    if (end * 2 > w) end = w / 2;
    Gdiplus::Graphics graphics(dc);
    // Pixels are sampled at their centres, so both ends scale alike.
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    // Scaled pieces at the image's edges take their edge pixels from inside
    // the image, not from the transparent world around it.
    Gdiplus::ImageAttributes edges;
    edges.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    auto piece = [&](int x, int width, int srcX, int srcW) {
        if (width <= 0 || srcW <= 0) return;
        graphics.DrawImage(image->GetBitmap(), Gdiplus::Rect(x, rect.top, width, h), srcX, 0, srcW, H,
                           Gdiplus::UnitPixel, &edges);
    };
    piece(rect.left, end, frameX, cap);
    piece(rect.left + end, w - 2 * end, frameX + cap, frameWidth - 2 * cap);
    piece(rect.right - end, end, frameX + frameWidth - cap, cap);
}

void DrawVertThreePart(HDC dc, const CImage* image, const RECT& rect, int a, int b) {
    if (!Drawable(dc, image)) return;
    const int W = image->GetWidth(), H = image->GetHeight();
    Gdiplus::Graphics graphics(dc);
    // Mirrors DrawHorzThreePart with the axes swapped: every piece is the image's full width from
    // rect.left.
    DrawPiece(graphics, image, rect.left, rect.top, W, a, 0, 0);
    const int tile = b - a;
    const int limit = rect.bottom - (H - b);
    if (tile > 0) {
        for (int y = rect.top + a; y < limit; y += tile) {
            int h = (y + tile <= limit) ? tile : limit - y;
            DrawPiece(graphics, image, rect.left, y, W, h, 0, a);
        }
    }
    int y = limit > rect.top + a ? limit : rect.top + a;
    DrawPiece(graphics, image, rect.left, y, W, H - b, 0, b);
}

void DrawNineGrid(HDC dc, const CImage* image, const RECT& rect, const RECT& centre) {
    if (!Drawable(dc, image)) return;
    const float W = float(image->GetWidth()), H = float(image->GetHeight());
    // Source cuts and destination cuts, left to right and top to bottom.
    const float sx[4] = {0, float(centre.left), float(centre.right), W};
    const float sy[4] = {0, float(centre.top), float(centre.bottom), H};
    const float dx[4] = {float(rect.left), float(rect.left + centre.left), float(rect.right) - (W - centre.right),
                         float(rect.right)};
    const float dy[4] = {float(rect.top), float(rect.top + centre.top), float(rect.bottom) - (H - centre.bottom),
                         float(rect.bottom)};
    Gdiplus::Graphics graphics(dc);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            float srcW = sx[column + 1] - sx[column], srcH = sy[row + 1] - sy[row];
            float w = dx[column + 1] - dx[column], h = dy[row + 1] - dy[row];
            // A cell with no source or no room is left out: a centre flush with an edge, or a
            // rectangle smaller than its corners.
            if (srcW <= 0 || srcH <= 0 || w <= 0 || h <= 0) continue;
            DrawPiece(graphics, image, dx[column], dy[row], w, h, sx[column], sy[row], srcW, srcH);
        }
    }
}

void TileHorz(HDC dc, const CImage* image, const RECT& rect, int gap) {
    if (!Drawable(dc, image)) return;
    const int W = image->GetWidth(), H = image->GetHeight();
    // A negative gap overlaps the copies. A step of zero or less would never advance, so nothing
    // is drawn.
    const int step = W + gap;
    if (step <= 0) return;
    Gdiplus::Graphics graphics(dc);
    for (int x = rect.left; x <= rect.right; x += step) DrawPiece(graphics, image, x, rect.top, W, H, 0, 0);
}

void TileVertUp(HDC dc, const CImage* image, const RECT& rect, int gap) {
    if (!Drawable(dc, image)) return;
    const int W = image->GetWidth(), H = image->GetHeight();
    const int step = H + gap;
    if (step <= 0) return;
    Gdiplus::Graphics graphics(dc);
    // The first copy sits with its bottom on rect.bottom; a rectangle shorter than the image gets
    // none.
    for (int y = rect.bottom - H; y >= rect.top; y -= step) DrawPiece(graphics, image, rect.left, y, W, H, 0, 0);
}
