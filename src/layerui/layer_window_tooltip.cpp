/*
 * Creates the tooltip control a drawn window uses and keeps one tool on it for that window.
 * CreateToolTipWindow must succeed before SetToolTipTool is sent anything, and each SetToolTipTool
 * call first deletes the tool, so the window never holds more than one.
 */
#include "layerui/layer_window_tooltip.h"

#include "base/windows_version.h"

namespace layer_window {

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

}  // namespace layer_window
