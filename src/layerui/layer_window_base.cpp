/*
 * Places a window centred on its visible owner, or else on its nearest monitor's work area, clamps
 * it inside that work area, and moves it without resizing, reordering or activating it.
 */
#include "layerui/layer_window_base.h"

namespace layer_window {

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
    // Right and bottom are clamped before left and top, so a window larger than the work area
    // keeps its top-left corner inside: width 1200 in 0..1000 gives -200, then 0.
    if (left + width > work.right) left = work.right - width;
    if (left < work.left) left = work.left;
    if (top + height > work.bottom) top = work.bottom - height;
    if (top < work.top) top = work.top;
    ::SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace layer_window
