// What a drawn control sees of its window (ILayerWindow), and how the main
// window drives its secondary windows (IBaseWnd). Slot orders are fixed.
#pragma once

#include <windows.h>

#include <string>

#include "layerui/display_scale.h"

// Deferred repaint: wParam 0, lParam null (the whole client area) or a heap
// RECT in client coordinates whose ownership passes to the window.
const UINT WM_LAYER_REDRAW = 0x3400;

class ILayerWindow {
public:
    virtual int IsOutlineChildren() = 0;
    virtual void SetOutlineChildren(int outline) = 0;
    virtual HWND GetHwnd() = 0;
    // show 0 removes the window's tooltip; otherwise the text is shown, and an
    // unchanged text does nothing.
    virtual void SetToolTip(int show, const std::wstring& text) = 0;
    // A timer per id: starting it again only counts a use (the first interval
    // stays); one KillTimer stops it.
    virtual int SetTimer(UINT id, UINT milliseconds) = 0;
    virtual int KillTimer(UINT id) = 0;
    virtual int PostMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Takes ownership of rect (heap, client coordinates; null: everything).
    // redrawBackground is assigned, not accumulated: a later request with 0
    // cancels a pending background redraw.
    virtual int Redraw(RECT* rect, int redrawBackground) = 0;
    // The DPI the window is laid out and drawn at (display_scale.h).
    virtual int GetDpi() { return kDesignDpi; }

protected:
    ~ILayerWindow() = default;
};

class IBaseWnd {
public:
    // Creates the window when it does not exist yet and shows it.
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // The window that receives this window's result messages.
    virtual void SetNotifyWindow(HWND window) = 0;
    // The window whose place this one takes when it is created.
    virtual void SetAnchorWindow(HWND window) = 0;
    virtual void Destroy() = 0;

protected:
    ~IBaseWnd() = default;
};
