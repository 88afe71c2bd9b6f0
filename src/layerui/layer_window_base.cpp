#include "layerui/layer_window_base.h"

#include <commctrl.h>

#include "base/windows_version.h"

namespace layer_window {

HBITMAP CreateFrameBitmap(int width, int height) {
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
    int bitmapHeight = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    return info.bmWidth == width && bitmapHeight == height;
}

void CenterWindow(HWND window) {
    RECT rect;
    if (!::GetWindowRect(window, &rect)) return;
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    if (!::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT& work = monitor.rcWork;
    RECT reference = work;
    HWND owner = ::GetWindow(window, GW_OWNER);
    if (owner && ::IsWindowVisible(owner)) ::GetWindowRect(owner, &reference);

    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    int left = (reference.left + reference.right) / 2 - width / 2;
    int top = (reference.top + reference.bottom) / 2 - height / 2;
    if (left + width > work.right) left = work.right - width;
    if (left < work.left) left = work.left;
    if (top + height > work.bottom) top = work.bottom - height;
    if (top < work.top) top = work.top;
    ::SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL PushFrame(HWND window, HDC screen, HDC frame, BYTE constantAlpha, const RECT* changed) {
    RECT rect;
    if (!::GetWindowRect(window, &rect)) return FALSE;
    POINT destination = {rect.left, rect.top};
    SIZE size = {rect.right - rect.left, rect.bottom - rect.top};
    POINT source = {0, 0};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, constantAlpha, AC_SRC_ALPHA};
    // The whole frame goes over; the changed part tells the system what it
    // has to bring to the screen anew.
    UPDATELAYEREDWINDOWINFO info = {sizeof(info), screen, &destination, &size, frame, &source, 0, &blend, ULW_ALPHA,
                                    changed};
    return ::UpdateLayeredWindowIndirect(window, &info);
}

HWND CreateToolTipWindow(HWND owner) {
    HWND tip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    if (!tip) return nullptr;
    ::SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 300);
    ::SendMessageW(tip, TTM_ACTIVATE, TRUE, 0);
    return tip;
}

void SetToolTipTool(HWND tip, HWND owner, bool add, const wchar_t* text) {
    TOOLINFOW tool = {};
    tool.cbSize = IsNT6OrLater() ? sizeof(TOOLINFOW) : TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = ::GetParent(owner);
    tool.uId = reinterpret_cast<UINT_PTR>(owner);
    ::SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    if (!add) return;
    tool.lpszText = const_cast<wchar_t*>(text);
    ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void DiscardQueuedRedraws(HWND window) {
    MSG message;
    while (::PeekMessageW(&message, window, WM_LAYER_REDRAW, WM_LAYER_REDRAW, PM_REMOVE)) {
        // A quit message comes whatever the filter: it goes back for the loop.
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (message.message == WM_LAYER_REDRAW) delete reinterpret_cast<RECT*>(message.lParam);
    }
}

}  // namespace layer_window
