// The toolkit's drawing functions. Each one makes its own GDI+ graphics
// object on the DC it is given (and its own brush and string format) and
// deletes them before it returns, so no GDI+ state is carried between
// operations. Every one does nothing without a DC or a valid image.
//
// Colours are COLORREF values (0x00BBGGRR) with a separate alpha; the toolkit
// fills and writes with alpha 254.
#pragma once

#include <windows.h>

namespace Gdiplus {
class Font;
class StringFormat;
}  // namespace Gdiplus

class CImage;

const BYTE kLayerAlpha = 254;

// Text layout flags, as stored in a control's text format.
enum TextFormatFlags : int {
    kTextVCenter = 0x0001,      // vertically centred (else top)
    kTextBottom = 0x0002,       // bottom-aligned, when not centred
    kTextHCenter = 0x0010,      // horizontally centred (else left)
    kTextRight = 0x0020,        // right-aligned, when not centred
    kTextEllipsisChar = 0x0100, // ellipsis after the last whole character that fits
    kTextEllipsisWord = 0x0200, // ellipsis after the last whole word, when not by character
    kTextNoClip = 0x0400,
    kTextNoWrap = 0x1000,
};

// The GDI+ colour of a COLORREF and an alpha: alpha << 24 | R << 16 | G << 8 | B.
UINT32 ToArgb(COLORREF colour, BYTE alpha);

// Builds the string format the flags describe into format (a fresh one).
void ApplyTextFormat(Gdiplus::StringFormat& format, int flags);

void FillRectAlpha(HDC dc, const RECT& rect, COLORREF colour, BYTE alpha);
void DrawTextAlpha(HDC dc, const wchar_t* text, const RECT& rect, const Gdiplus::Font* font, COLORREF colour,
                   int flags, BYTE alpha);

// Horizontal three-part image: a = width of the left part, b = source x where
// the right part starts; the middle is tiled. The height is never scaled.
void DrawHorzThreePart(HDC dc, const CImage* image, const RECT& rect, int a, int b);
// Vertical three-part image: a = height of the top part, b = source y where
// the bottom part starts. The width is never scaled.
void DrawVertThreePart(HDC dc, const CImage* image, const RECT& rect, int a, int b);
// The keyboard focus cue: a dotted white outline of width pixels just inside
// the rectangle.
void DrawFocusOutline(HDC dc, const RECT& rect, int width = 1);
// A frame of a strip (frame index as for CImage::DrawFrame) in three parts,
// scaled to the rectangle's height: the frame's first and last cap columns at
// the two ends, their width scaled as the height is (so a rounded end stays
// round), and the columns between stretched over the rest.
void DrawFrameHorzThreePart(HDC dc, const CImage* image, int frame, const RECT& rect, int cap);
// Nine-grid image: centre is the stretchable centre of the source in source
// pixels; corners are copied 1:1.
void DrawNineGrid(HDC dc, const CImage* image, const RECT& rect, const RECT& centre);
// Whole copies at natural size from the left edge while x <= right (the last
// may pass the right edge), at the top edge.
void TileHorz(HDC dc, const CImage* image, const RECT& rect, int gap);
// Whole copies at natural size upwards from the bottom edge while y >= top, at
// the left edge.
void TileVertUp(HDC dc, const CImage* image, const RECT& rect, int gap);
