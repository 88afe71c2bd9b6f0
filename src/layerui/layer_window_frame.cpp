/*
 * Helpers for a drawn window's frame: they make the 32-bit frame bitmap, check a bitmap's size,
 * push a composed frame to a layered window with per-pixel alpha, and free the rectangles of
 * redraw requests still queued when the window is destroyed.
 */
#include "layerui/layer_window_frame.h"

namespace layer_window {

HBITMAP CreateFrameBitmap(int width, int height) {
    // An empty or negative size yields no bitmap instead of a failing call.
    if (width <= 0 || height <= 0) return nullptr;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    return ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

bool HasSize(HBITMAP bitmap, int width, int height) {
    BITMAP info = {};
    if (!bitmap || !::GetObjectW(bitmap, sizeof(info), &info)) return false;
    // A top-down DIB reports a negative height, so its absolute value is compared.
    int bitmapHeight = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    return info.bmWidth == width && bitmapHeight == height;
}

BOOL PushFrame(HWND window, HDC screen, HDC frame, BYTE constantAlpha, const RECT* changed) {
    RECT rect;
    if (!::GetWindowRect(window, &rect)) return FALSE;
    POINT destination = {rect.left, rect.top};
    SIZE size = {rect.right - rect.left, rect.bottom - rect.top};
    POINT source = {0, 0};
    // The constant alpha scales the whole window on top of each pixel's own alpha; 255 leaves the
    // per-pixel alpha as it is.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, constantAlpha, AC_SRC_ALPHA};
    // The whole frame goes over; the changed part tells the system what it
    // has to bring to the screen anew.
    UPDATELAYEREDWINDOWINFO info = {sizeof(info), screen, &destination, &size, frame, &source, 0, &blend, ULW_ALPHA,
                                    changed};
    return ::UpdateLayeredWindowIndirect(window, &info);
}

void DiscardQueuedRedraws(HWND window) {
    MSG message;
    while (::PeekMessageW(&message, window, WM_LAYER_REDRAW, WM_LAYER_REDRAW, PM_REMOVE)) {
        // A quit message comes whatever the filter: it goes back for the loop.
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        // Each queued request owns the rectangle it carries, or null for a whole frame; deleting
        // null does nothing.
        if (message.message == WM_LAYER_REDRAW) delete reinterpret_cast<RECT*>(message.lParam);
    }
}

}  // namespace layer_window
