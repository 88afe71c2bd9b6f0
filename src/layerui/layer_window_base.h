// The base of every wizard window: a borderless popup drawn entirely by its
// tree of controls. It owns the control tree and the window's lifetime, and
// is made of one part per concern, each reaching the window through T:
// - layer_window_frame.h: composition, the frame and background bitmaps,
//   redraw requests (WM_LAYER_REDRAW) and painting;
// - layer_window_mouse.h, layer_window_keyboard.h: input to the controls;
// - layer_window_tooltip.h, layer_window_timers.h: the window's tooltip and
//   its timers, as ILayerWindow offers them to controls;
// - layer_window_accessibility.h: the accessible object and what it tells.
//
// The base also keeps the window's display scale (display_scale.h): read
// from the window's monitor as it is created, before OnWindowCreated lays
// the controls out, and changed by WM_DPICHANGED (the window moved to a
// monitor of another scale), which OnWindowDpiChanged answers by laying them
// out again; the whole frame is then drawn anew.
//
// The base's message map runs before the concrete window's: a window builds
// its controls in OnWindowCreated (WM_CREATE never reaches it) and handles
// WM_COMMAND, WM_CLOSE and its own messages in its map.
#pragma once

#include <windows.h>

#include <string>

#include "base/window_impl.h"
#include "layerui/display_scale.h"
#include "layerui/layer_window.h"
#include "layerui/layer_window_accessibility.h"
#include "layerui/layer_window_frame.h"
#include "layerui/layer_window_keyboard.h"
#include "layerui/layer_window_mouse.h"
#include "layerui/layer_window_timers.h"
#include "layerui/layer_window_tooltip.h"
#include "layerui/root_view.h"

template <DWORD Style, DWORD ExStyle>
struct CLayerWindowTraits {
    static const DWORD kStyle = Style;
    static const DWORD kExStyle = ExStyle;
    static const bool kLayered = (ExStyle & WS_EX_LAYERED) != 0;
};
// WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_MINIMIZEBOX
const DWORD kLayerPopupStyle = 0x86020000;
typedef CLayerWindowTraits<kLayerPopupStyle, WS_EX_LAYERED> CLayeredPopupTraits;
typedef CLayerWindowTraits<kLayerPopupStyle, 0> CPlainPopupTraits;

namespace layer_window {

// Centres on the visible owner, else on the nearest monitor's work area, and
// keeps the window inside the work area.
void CenterWindow(HWND window);

}  // namespace layer_window

template <class T, class TTraits = CLayeredPopupTraits>
class CLayerWindowBase : public CWindowImpl<T>,
                         public ILayerWindow,
                         public CLayerWindowFrame<T, TTraits>,
                         public CLayerWindowMouse<T>,
                         public CLayerWindowKeyboard<T>,
                         public CLayerWindowToolTip<T>,
                         public CLayerWindowTimers<T>,
                         public CLayerWindowAccessibility<T> {
public:
    typedef CLayerWindowBase<T, TTraits> thisClass;
    typedef CLayerWindowFrame<T, TTraits> FramePart;
    typedef CLayerWindowMouse<T> MousePart;
    typedef CLayerWindowKeyboard<T> KeyboardPart;
    typedef CLayerWindowToolTip<T> ToolTipPart;
    typedef CLayerWindowTimers<T> TimersPart;
    typedef CLayerWindowAccessibility<T> AccessibilityPart;

    CLayerWindowBase() : m_outlineChildren(0), m_rootView(new CLayerControlRootView) {}

    ~CLayerWindowBase() override {
        delete m_rootView;
        m_rootView = nullptr;
    }

    // Ids for controls without a fixed one: per window class, from 2000.
    static int NextAutoId() {
        static int next = 2000;
        return next++;
    }

    // The window with the traits' styles at the default position and size.
    HWND CreateLayerWindow(HWND parent = nullptr, DWORD style = TTraits::kStyle, DWORD exStyle = TTraits::kExStyle) {
        return CWindowImpl<T>::Create(parent, nullptr, nullptr, style, exStyle);
    }

    CLayerControlRootView* GetRootView() const { return m_rootView; }
    // A design length at the window's scale.
    int Px(int design) const { return ScaleLength(design, m_dpi); }

    // ILayerWindow
    int IsOutlineChildren() override { return m_outlineChildren; }
    void SetOutlineChildren(int outline) override { m_outlineChildren = outline; }
    HWND GetHwnd() override { return this->m_hWnd; }
    int GetDpi() override { return m_dpi; }
    void SetToolTip(int show, const std::wstring& text) override { this->ShowToolTip(show, text); }
    int SetTimer(UINT id, UINT milliseconds) override { return this->StartTimer(id, milliseconds); }
    int KillTimer(UINT id) override { return this->StopTimer(id); }
    int PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) override {
        return ::PostMessageW(this->m_hWnd, message, wParam, lParam);
    }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) override {
        return ::SendMessageW(this->m_hWnd, message, wParam, lParam);
    }
    int Redraw(RECT* rect, int redrawBackground) override { return this->RequestFrame(rect, redrawBackground); }

    BEGIN_MSG_MAP(thisClass)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_PAINT, FramePart::OnPaint)
        MESSAGE_HANDLER(WM_PRINTCLIENT, FramePart::OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, FramePart::OnEraseBackground)
        MESSAGE_HANDLER(WM_SETCURSOR, MousePart::OnSetCursor)
        MESSAGE_HANDLER(WM_NCHITTEST, MousePart::OnNcHitTest)
        MESSAGE_HANDLER(WM_TIMER, TimersPart::OnTimer)
        MESSAGE_RANGE_HANDLER(WM_MOUSEFIRST, WM_MOUSELAST, ToolTipPart::OnRelayToToolTip)
        MESSAGE_HANDLER(WM_MOUSEMOVE, MousePart::OnMouseMove)
        MESSAGE_HANDLER(WM_MOUSEHOVER, MousePart::OnMouseHover)
        MESSAGE_HANDLER(WM_MOUSELEAVE, MousePart::OnMouseLeave)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, MousePart::OnLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, MousePart::OnLButtonUp)
        MESSAGE_HANDLER(WM_LBUTTONDBLCLK, MousePart::OnLButtonDblClk)
        MESSAGE_HANDLER(WM_RBUTTONDOWN, MousePart::OnRButtonDown)
        MESSAGE_HANDLER(WM_RBUTTONUP, MousePart::OnRButtonUp)
        MESSAGE_HANDLER(WM_KEYDOWN, KeyboardPart::OnKeyDown)
        MESSAGE_HANDLER(WM_KEYUP, KeyboardPart::OnKeyUp)
        MESSAGE_HANDLER(WM_SETFOCUS, AccessibilityPart::OnSetFocus)
        MESSAGE_HANDLER(WM_KILLFOCUS, KeyboardPart::OnKillFocus)
        MESSAGE_HANDLER(WM_CAPTURECHANGED, MousePart::OnCaptureChanged)
        MESSAGE_HANDLER(WM_THEMECHANGED, FramePart::OnThemeChanged)
        MESSAGE_HANDLER(WM_LAYER_REDRAW, FramePart::OnLayerRedraw)
        MESSAGE_HANDLER(WM_WINDOWPOSCHANGED, FramePart::OnWindowPosChanged)
        MESSAGE_HANDLER(WM_GETOBJECT, AccessibilityPart::OnGetObject)
        MESSAGE_HANDLER(kWmDpiChanged, OnDpiChanged)
    END_MSG_MAP()

    virtual void OnWindowCreated() {}
    virtual void OnWindowDestroying() {}
    virtual void OnWindowSized(int left, int top, int right, int bottom) {}
    // The window is now at GetDpi(): lay the controls out again and take
    // the size of that scale. The default takes the system's suggestion.
    virtual void OnWindowDpiChanged(const RECT& suggested) {
        ::SetWindowPos(this->m_hWnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                       suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }

protected:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
        this->m_trackLeave = 1;
        m_dpi = DpiOfWindow(this->m_hWnd);
        RECT client;
        ::GetClientRect(this->m_hWnd, &client);
        m_rootView->Create(this->m_hWnd, this, -1, client, 0);
        this->ConnectAccessible();
        OnWindowCreated();
        Redraw(nullptr, 1);
        return 0;
    }

    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
        this->DisconnectAccessible();
        this->StopAllTimers();
        this->DestroyToolTip();
        OnWindowDestroying();
        m_rootView->OnDestroy();
        layer_window::DiscardQueuedRedraws(this->m_hWnd);
        return 0;
    }

    LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
        const int width = LOWORD(lParam), height = HIWORD(lParam);
        RECT rect = {0, 0, width, height};
        m_rootView->SetRect(rect, 0);
        OnWindowSized(0, 0, width, height);
        return 0;
    }

    // wParam's low word is the new DPI, lParam the rectangle the system
    // suggests for the window there.
    LRESULT OnDpiChanged(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        const int dpi = LOWORD(wParam);
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        if (dpi < 1 || !suggested) return 0;
        m_dpi = dpi;
        OnWindowDpiChanged(*suggested);
        Redraw(nullptr, 1);
        return 0;
    }

    int m_outlineChildren;
    CLayerControlRootView* m_rootView;
    int m_dpi = kDesignDpi;
};
