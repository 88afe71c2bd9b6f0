// The display scale a window is drawn at: its monitor's DPI over the 96 of
// the design. Every size of the design (a layout table's rectangles, a
// font's pixels, a margin) goes through Px, which rounds as MulDiv does, so
// that one design value gives one pixel value wherever it is used; an edge
// is scaled, not a width, so that controls that touch in the design still
// touch (ScaleRect).
//
// At 96 DPI every value is the design's own: a window at 100 % is drawn
// exactly as before the program knew of scales.
#pragma once

#include <windows.h>

const int kDesignDpi = 96;
// Sent to a window whose scale changed: wParam's low word the new DPI,
// lParam the RECT the system suggests for it.
const UINT kWmDpiChanged = 0x02E0;

// A design length at dpi.
inline int ScaleLength(int design, int dpi) { return dpi == kDesignDpi ? design : ::MulDiv(design, dpi, kDesignDpi); }

// A design rectangle at dpi, edge by edge.
inline RECT ScaleRect(int x, int y, int width, int height, int dpi) {
    RECT rect = {ScaleLength(x, dpi), ScaleLength(y, dpi), ScaleLength(x + width, dpi), ScaleLength(y + height, dpi)};
    return rect;
}

// The DPI the window is drawn at: its own (the monitor's, for a
// per-monitor aware program), else its monitor's, else the system's.
int DpiOfWindow(HWND window);
// The system DPI (the primary monitor's at logon).
int SystemDpi();

// Makes DpiOfWindow answer dpi for every window (0: the system's answers
// again), so that a test lays a window out at a scale its display does not
// have.
void SetWindowDpiForTesting(int dpi);
