// The keyboard of a drawn window: Tab and Shift+Tab move the focus over the
// focusable controls, Space activates the focused one as a click does
// (pressed on its key-down, activated on its key-up), Enter a focused push
// button or else the window's DefaultControl, Esc its CancelControl; a key
// held down (an auto-repeat, bit 30 of lParam) never acts (see root_view.h
// for the focus and its cue). Other keys go on to the window's own map.
//
// A part of CLayerWindowBase (layer_window_base.h): T is the window, which
// gives the control tree (GetRootView).
#pragma once

#include <windows.h>

#include "layerui/root_view.h"

template <class T>
class CLayerWindowKeyboard {
public:
    // What Enter activates when the focus is on no push button, and what Esc
    // activates (null: nothing).
    virtual ILayerControl* DefaultControl() { return nullptr; }
    virtual ILayerControl* CancelControl() { return nullptr; }

protected:
    ~CLayerWindowKeyboard() = default;

    // Tab, Shift+Tab, Space, Enter and Esc go to the control tree; other keys
    // (and Alt+F4, a system key) go on.
    LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
        const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
        const bool repeat = (lParam & (1 << 30)) != 0;
        if (!static_cast<T*>(this)->GetRootView()->OnKeyDown(static_cast<UINT>(wParam), repeat, shift,
                                                             DefaultControl(), CancelControl()))
            handled = FALSE;
        return 0;
    }

    LRESULT OnKeyUp(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
        if (!static_cast<T*>(this)->GetRootView()->OnKeyUp(static_cast<UINT>(wParam))) handled = FALSE;
        return 0;
    }

    LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
        static_cast<T*>(this)->GetRootView()->OnKeyboardLost();
        handled = FALSE;
        return 0;
    }
};
