// The base of every wizard window: a borderless popup drawn entirely by its
// tree of controls. Each composition draws the cached background, then the
// controls, into a 32-bit frame bitmap of the client size; a layered window
// pushes the frame with per-pixel alpha (UpdateLayeredWindow), any other
// window copies it while painting.
//
// Repaints are always requested, never done on the spot: Redraw posts
// WM_LAYER_REDRAW, and each posted request is one composition and one push.
// A request for a rectangle recomposes only that rectangle (clip region); the
// rest of the frame keeps the previous frame's pixels. A frame bitmap that is
// new (the first, or one remade after a resize or a minimised spell, when the
// client area is empty) has no previous frame: it is always composed whole
// first. A request for the background keeps it due until it is drawn. A
// hidden layered window composes nothing (a silent run's window is never
// shown); once shown, its next frame is whole.
//
// Keyboard: Tab and Shift+Tab move the focus over the focusable controls,
// Space activates the focused one as a click does (pressed on its key-down,
// activated on its key-up), Enter a focused push button or else the window's
// DefaultControl, Esc its CancelControl; a key held down (an auto-repeat, bit
// 30 of lParam) never acts (see root_view.h for the focus and its cue). A
// press of the mouse whose capture is taken away ends as a release off the
// control does.
//
// The base's message map runs before the concrete window's: a window builds
// its controls in OnWindowCreated (WM_CREATE never reaches it) and handles
// WM_COMMAND, WM_CLOSE and its own messages in its map.
//
// Accessibility: WM_GETOBJECT (OBJID_CLIENT) is answered with the window's
// accessible object (layerui/accessible_window.h), connected in WM_CREATE and
// cut in WM_DESTROY. Focus events follow the focus (to no control: the client
// object itself) while the window has the keyboard. What it tells comes from T by static dispatch: a window
// hides AccessibleWindowName, AccessibleControls, DescribeAccessibleControl,
// AccessibleFocus or DoAccessibleAction with its own to answer differently.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/window_impl.h"
#include "layerui/accessible_window.h"
#include "layerui/bitmap_dc.h"
#include "layerui/display_scale.h"
#include "layerui/draw.h"
#include "layerui/gdi_holders.h"
#include "layerui/layer_window.h"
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

// A bottom-up 32-bit DIB section of the size, or null.
HBITMAP CreateFrameBitmap(int width, int height);
// Whether the bitmap exists and has exactly this size.
bool HasSize(HBITMAP bitmap, int width, int height);
// Centres on the visible owner, else on the nearest monitor's work area, and
// keeps the window inside the work area.
void CenterWindow(HWND window);
// Pushes the frame in dc (window-sized) with per-pixel alpha; changed (null:
// everything) is the part that differs from the frame pushed before.
BOOL PushFrame(HWND window, HDC screen, HDC frame, BYTE constantAlpha, const RECT* changed);
HWND CreateToolTipWindow(HWND owner);
// TTM_DELTOOLW, then (add) TTM_ADDTOOLW with the text, for the tool that is
// the owner window itself (its tool window is the owner's parent).
void SetToolTipTool(HWND tip, HWND owner, bool add, const wchar_t* text);
// Frees the rectangles of redraw requests still queued for a window that goes.
void DiscardQueuedRedraws(HWND window);

}  // namespace layer_window

template <class T, class TTraits = CLayeredPopupTraits>
class CLayerWindowBase : public CWindowImpl<T>, public ILayerWindow {
public:
    typedef CLayerWindowBase<T, TTraits> thisClass;

    CLayerWindowBase()
        : m_outlineChildren(0),
          m_backgroundDirty(1),
          m_constantAlpha(255),
          m_trackLeave(1),
          m_rootView(new CLayerControlRootView),
          m_toolTip(nullptr),
          m_dragByBackground(1),
          m_accessibleView(static_cast<T*>(this)) {}

    ~CLayerWindowBase() override {
        delete m_rootView;
        m_rootView = nullptr;
        m_timers.clear();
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
    void SetConstantAlpha(int alpha) { m_constantAlpha = alpha; }
    void SetDragByBackground(int drag) { m_dragByBackground = drag; }
    HBITMAP FrameBitmap() const { return m_frameBitmap.Get(); }
    // A design length at the window's scale.
    int Px(int design) const { return ScaleLength(design, m_dpi); }
    const std::map<UINT, int>& Timers() const { return m_timers; }

    // Accessibility defaults (see the top of the file).
    std::wstring AccessibleWindowName() {
        wchar_t text[256] = {};
        ::GetWindowTextW(this->m_hWnd, text, 256);
        return text;
    }
    void AccessibleControls(std::vector<ILayerControl*>* controls) {
        layer_accessible::CollectAll(m_rootView, controls);
    }
    // An image-only button is named by its tooltip.
    bool DescribeAccessibleControl(ILayerControl* control, AccessibleControl* description) {
        std::wstring tip;
        control->GetToolTipText(tip);
        return layer_accessible::DescribeByType(control, tip, description);
    }
    ILayerControl* AccessibleFocus() { return m_rootView->FocusedControl(); }
    // As a click does (the same press the keyboard makes).
    bool DoAccessibleAction(ILayerControl* control) { return m_rootView->Activate(control); }
    // Announces a change of a control (null: the window's client object).
    void NotifyAccessible(DWORD event, ILayerControl* control) { m_accessible.Notify(event, control); }
    CAccessibleWindow& Accessible() { return m_accessible; }

    // ILayerWindow
    int IsOutlineChildren() override { return m_outlineChildren; }
    void SetOutlineChildren(int outline) override { m_outlineChildren = outline; }
    HWND GetHwnd() override { return this->m_hWnd; }
    int GetDpi() override { return m_dpi; }
    // The tooltip window is made when a text is first shown; removing a tip
    // that is not there sends nothing, so the mouse moving over controls
    // without tips costs no tooltip messages.
    void SetToolTip(int show, const std::wstring& text) override {
        if (!show) {
            if (!m_toolTip || m_toolTipText.empty()) return;
            layer_window::SetToolTipTool(m_toolTip, this->m_hWnd, false, nullptr);
            m_toolTipText.clear();
            return;
        }
        if (text == m_toolTipText) return;
        if (!m_toolTip) m_toolTip = layer_window::CreateToolTipWindow(this->m_hWnd);
        if (!m_toolTip) return;
        m_toolTipText = text;
        layer_window::SetToolTipTool(m_toolTip, this->m_hWnd, true, m_toolTipText.c_str());
    }
    int SetTimer(UINT id, UINT milliseconds) override {
        auto found = m_timers.find(id);
        if (found != m_timers.end()) {
            ++found->second;
            return 1;
        }
        if (!this->IsWindow() || !::SetTimer(this->m_hWnd, id, milliseconds, nullptr)) return 0;
        m_timers[id] = 1;
        return 1;
    }
    int KillTimer(UINT id) override {
        auto found = m_timers.find(id);
        if (found == m_timers.end()) return 0;
        if (this->IsWindow()) ::KillTimer(this->m_hWnd, id);
        m_timers.erase(found);
        return 1;
    }
    int PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) override {
        return ::PostMessageW(this->m_hWnd, message, wParam, lParam);
    }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) override {
        return ::SendMessageW(this->m_hWnd, message, wParam, lParam);
    }
    // Handles the redraw requests waiting in the queue now, in their order,
    // as the message loop would have: their frames are on the screen when
    // this returns, before whatever the caller does next keeps the loop
    // waiting. Nothing else in the queue is touched.
    void PushRequestedFrames() {
        MSG msg;
        while (this->m_hWnd && ::PeekMessageW(&msg, this->m_hWnd, WM_LAYER_REDRAW, WM_LAYER_REDRAW, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }
    // A request for the background keeps it due until a composition draws
    // it, whatever requests come after.
    int Redraw(RECT* rect, int redrawBackground) override {
        if (redrawBackground) m_backgroundDirty = 1;
        if (this->m_hWnd && ::PostMessageW(this->m_hWnd, WM_LAYER_REDRAW, 0, reinterpret_cast<LPARAM>(rect)))
            return 1;
        delete rect;
        return 0;
    }

    BEGIN_MSG_MAP(thisClass)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
        MESSAGE_HANDLER(WM_NCHITTEST, OnNcHitTest)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_RANGE_HANDLER(WM_MOUSEFIRST, WM_MOUSELAST, OnRelayToToolTip)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_MOUSEHOVER, OnMouseHover)
        MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDblClk)
        MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRButtonDown)
        MESSAGE_HANDLER(WM_RBUTTONUP, OnRButtonUp)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        MESSAGE_HANDLER(WM_KEYUP, OnKeyUp)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
        MESSAGE_HANDLER(WM_CAPTURECHANGED, OnCaptureChanged)
        MESSAGE_HANDLER(WM_THEMECHANGED, OnThemeChanged)
        MESSAGE_HANDLER(WM_LAYER_REDRAW, OnLayerRedraw)
        MESSAGE_HANDLER(WM_WINDOWPOSCHANGED, OnWindowPosChanged)
        MESSAGE_HANDLER(WM_GETOBJECT, OnGetObject)
        MESSAGE_HANDLER(kWmDpiChanged, OnDpiChanged)
    END_MSG_MAP()

    virtual void OnWindowCreated() {}
    virtual void OnWindowDestroying() {}
    virtual void OnWindowSized(int left, int top, int right, int bottom) {}
    virtual void OnWindowTimer(UINT id) {}
    virtual void OnWindowMouseMove(UINT flags, int x, int y) {}
    virtual void OnWindowMouseHover(UINT flags, int x, int y) {}
    virtual void OnWindowMouseLeave() {}
    virtual void OnWindowLButtonDown(UINT flags, int x, int y) {}
    virtual void OnWindowLButtonUp(UINT flags, int x, int y) {}
    virtual void OnWindowLButtonDblClk(UINT flags, int x, int y) {}
    virtual void OnWindowRButtonDown(UINT flags, int x, int y) {}
    virtual void OnWindowRButtonUp(UINT flags, int x, int y) {}
    virtual void OnWindowNcHitTest(int x, int y) {}
    // The window is now at GetDpi(): lay the controls out again and take
    // the size of that scale. The default takes the system's suggestion.
    virtual void OnWindowDpiChanged(const RECT& suggested) {
        ::SetWindowPos(this->m_hWnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                       suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // What Enter activates when the focus is on no push button, and what Esc
    // activates (null: nothing).
    virtual ILayerControl* DefaultControl() { return nullptr; }
    virtual ILayerControl* CancelControl() { return nullptr; }
    // Default: green at alpha 254, so a window that forgets its background
    // shows it.
    virtual void DrawBackground(HDC dc, const RECT& client) { FillRectAlpha(dc, client, RGB(0, 255, 0), kLayerAlpha); }
    virtual void DrawUnderControls(HDC dc, const RECT& client) {}
    virtual void DrawControls(HDC dc, const RECT& client) { m_rootView->Draw(dc); }
    virtual void DrawOverControls(HDC dc, const RECT& client) {}
    virtual void TrackMouseLeave() {
        TRACKMOUSEEVENT track = {sizeof(track), TME_HOVER | TME_LEAVE, this->m_hWnd, HOVER_DEFAULT};
        ::TrackMouseEvent(&track);
    }

    // Composes the whole frame (within dc's clip region) into dc; false when
    // the background could not be drawn.
    bool Compose(HDC dc) {
        RECT client;
        ::GetClientRect(this->m_hWnd, &client);
        const int width = client.right - client.left, height = client.bottom - client.top;
        if (m_backgroundBitmap && !layer_window::HasSize(m_backgroundBitmap.Get(), width, height))
            m_backgroundBitmap.Reset();
        if (!m_backgroundBitmap) {
            m_backgroundBitmap.Reset(::CreateCompatibleBitmap(dc, width, height));
            m_backgroundDirty = 1;
        }
        {
            CBitmapDC background(dc, m_backgroundBitmap.Get());
            if (!background) return false;
            if (m_backgroundDirty) {
                CSavedDCState saved(background.GetDC());
                DrawBackground(background.GetDC(), client);
            }
            m_backgroundDirty = 0;
            background.CopyTo(dc, 0, 0);
        }
        DrawUnderControls(dc, client);
        DrawControls(dc, client);
        DrawOverControls(dc, client);
        return true;
    }

    // The frame bitmap of the client size, made when missing or resized. A
    // new bitmap holds no frame yet: until a whole composition of it was
    // pushed (m_frameWhole, set by the composer), a request for a part of it
    // composes and pushes it all.
    HBITMAP GetFrameBitmap() {
        RECT client;
        ::GetClientRect(this->m_hWnd, &client);
        const int width = client.right - client.left, height = client.bottom - client.top;
        if (m_frameBitmap && !layer_window::HasSize(m_frameBitmap.Get(), width, height)) {
            m_frameBitmap.Reset();
            m_frameWhole = false;
        }
        if (!m_frameBitmap) {
            m_frameBitmap.Reset(layer_window::CreateFrameBitmap(width, height));
            m_frameWhole = false;
        }
        return m_frameBitmap.Get();
    }

protected:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
        m_trackLeave = 1;
        m_dpi = DpiOfWindow(this->m_hWnd);
        RECT client;
        ::GetClientRect(this->m_hWnd, &client);
        m_rootView->Create(this->m_hWnd, this, -1, client, 0);
        m_accessible.Connect(this->m_hWnd, &m_accessibleView);
        m_rootView->SetFocusListener([this](ILayerControl* focus) {
            if (::GetFocus() == this->m_hWnd) m_accessible.Notify(EVENT_OBJECT_FOCUS, focus);
        });
        m_rootView->SetRemovalListener([this](ILayerControl* removed) { m_accessible.Forget(removed); });
        OnWindowCreated();
        Redraw(nullptr, 1);
        return 0;
    }

    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
        m_accessible.Disconnect();
        for (const auto& timer : m_timers)
            if (this->IsWindow()) ::KillTimer(this->m_hWnd, timer.first);
        m_timers.clear();
        if (m_toolTip) ::DestroyWindow(m_toolTip);
        m_toolTip = nullptr;
        m_toolTipText.clear();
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

    LRESULT OnPaint(UINT, WPARAM wParam, LPARAM, BOOL&) {
        if (wParam) {
            PaintInto(reinterpret_cast<HDC>(wParam));
        } else {
            PAINTSTRUCT paint;
            HDC dc = ::BeginPaint(this->m_hWnd, &paint);
            if (dc) PaintInto(dc);
            ::EndPaint(this->m_hWnd, &paint);
        }
        return 0;
    }

    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

    LRESULT OnSetCursor(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
        int handled = 0;
        m_rootView->OnSetCursor(this->m_hWnd, LOWORD(lParam), HIWORD(lParam), &handled);
        if (handled) return TRUE;
        return ::DefWindowProcW(this->m_hWnd, message, wParam, lParam);
    }

    LRESULT OnNcHitTest(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
        LRESULT hit = ::DefWindowProcW(this->m_hWnd, message, wParam, lParam);
        POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        OnWindowNcHitTest(point.x, point.y);
        if (hit == HTCLIENT && m_dragByBackground) {
            ::ScreenToClient(this->m_hWnd, &point);
            ILayerControl* control = m_rootView->ChildFromPoint(point.x, point.y);
            if (!control || control->IsDragThrough()) return HTCAPTION;
        }
        return hit;
    }

    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
        m_rootView->OnTimer(static_cast<UINT>(wParam));
        OnWindowTimer(static_cast<UINT>(wParam));
        return 0;
    }

    LRESULT OnRelayToToolTip(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
        if (m_toolTip) {
            MSG relayed = {this->m_hWnd, message, wParam, lParam, 0, {0, 0}};
            ::SendMessageW(m_toolTip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
        }
        handled = FALSE;
        return 0;
    }

    static int X(LPARAM lParam) { return static_cast<short>(LOWORD(lParam)); }
    static int Y(LPARAM lParam) { return static_cast<short>(HIWORD(lParam)); }

    LRESULT OnMouseMove(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        m_rootView->OnMouseMove(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        OnWindowMouseMove(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        if (m_trackLeave) {
            TrackMouseLeave();
            m_trackLeave = 0;
        }
        return 0;
    }

    LRESULT OnMouseHover(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        m_rootView->OnMouseHover(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        OnWindowMouseHover(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        return 0;
    }

    LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
        if (!m_trackLeave) {
            m_rootView->OnMouseLeave();
            OnWindowMouseLeave();
            m_trackLeave = 1;
        }
        return 0;
    }

    LRESULT OnLButtonDown(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        ::SetCapture(this->m_hWnd);
        int handled = 1;
        m_rootView->OnLButtonDown(static_cast<UINT>(wParam), X(lParam), Y(lParam), &handled);
        OnWindowLButtonDown(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        return 0;
    }

    LRESULT OnLButtonUp(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        int handled = 1;
        m_rootView->OnLButtonUp(static_cast<UINT>(wParam), X(lParam), Y(lParam), &handled);
        OnWindowLButtonUp(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        ::ReleaseCapture();
        return 0;
    }

    LRESULT OnLButtonDblClk(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        int handled = 1;
        m_rootView->OnLButtonDblClk(static_cast<UINT>(wParam), X(lParam), Y(lParam), &handled);
        OnWindowLButtonDblClk(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        return 0;
    }

    LRESULT OnRButtonDown(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        int handled = 1;
        m_rootView->OnRButtonDown(static_cast<UINT>(wParam), X(lParam), Y(lParam), &handled);
        OnWindowRButtonDown(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        return 0;
    }

    LRESULT OnRButtonUp(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        int handled = 1;
        m_rootView->OnRButtonUp(static_cast<UINT>(wParam), X(lParam), Y(lParam), &handled);
        OnWindowRButtonUp(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        return 0;
    }

    // Tab, Shift+Tab, Space, Enter and Esc go to the control tree; other keys
    // (and Alt+F4, a system key) go on.
    LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
        const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
        const bool repeat = (lParam & (1 << 30)) != 0;
        if (!m_rootView->OnKeyDown(static_cast<UINT>(wParam), repeat, shift, DefaultControl(), CancelControl()))
            handled = FALSE;
        return 0;
    }

    LRESULT OnKeyUp(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
        if (!m_rootView->OnKeyUp(static_cast<UINT>(wParam))) handled = FALSE;
        return 0;
    }

    // The focused control is said to have the focus as the keyboard comes
    // back (the system says so of the window itself).
    LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
        if (ILayerControl* focus = m_rootView->FocusedControl()) m_accessible.Notify(EVENT_OBJECT_FOCUS, focus);
        handled = FALSE;
        return 0;
    }

    LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
        m_rootView->OnKeyboardLost();
        handled = FALSE;
        return 0;
    }

    LRESULT OnCaptureChanged(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
        if (reinterpret_cast<HWND>(lParam) != this->m_hWnd) m_rootView->CancelPress();
        handled = FALSE;
        return 0;
    }

    LRESULT OnThemeChanged(UINT, WPARAM, LPARAM, BOOL& handled) {
        m_backgroundDirty = 1;
        ::PostMessageW(this->m_hWnd, WM_LAYER_REDRAW, 0, 0);
        handled = FALSE;
        return 0;
    }

    LRESULT OnLayerRedraw(UINT, WPARAM, LPARAM lParam, BOOL&) {
        std::unique_ptr<RECT> rect(reinterpret_cast<RECT*>(lParam));
        if (!TTraits::kLayered) {
            ::InvalidateRect(this->m_hWnd, rect.get(), FALSE);
            return 0;
        }
        // A hidden window shows no frame (a silent run's window is never
        // shown): nothing is composed until it shows, and then all of it.
        if (!::IsWindowVisible(this->m_hWnd)) {
            m_frameSkipped = true;
            return 0;
        }
        CClientDC screen(nullptr);
        HBITMAP frame = GetFrameBitmap();
        if (!screen || !frame) return 0;
        CBitmapDC memory(screen.Get(), frame);
        if (!memory) return 0;
        if (!m_frameWhole) rect.reset();
        if (rect) {
            CRegionHandle clip(::CreateRectRgnIndirect(rect.get()));
            ::SelectClipRgn(memory.GetDC(), clip.Get());
        }
        const bool composed = Compose(memory.GetDC());
        ::SelectClipRgn(memory.GetDC(), nullptr);
        const bool pushed = composed && layer_window::PushFrame(this->m_hWnd, screen.Get(), memory.GetDC(),
                                                                static_cast<BYTE>(m_constantAlpha), rect.get());
        // A part pushed over a whole frame keeps it whole; a failure leaves
        // the screen unknown, so the next request starts again from whole.
        m_frameWhole = pushed;
        return 0;
    }

    // Shown after requests were skipped: the whole frame is requested.
    LRESULT OnWindowPosChanged(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
        const WINDOWPOS* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (TTraits::kLayered && position && (position->flags & SWP_SHOWWINDOW) && m_frameSkipped) {
            m_frameSkipped = false;
            m_frameWhole = false;
            ::PostMessageW(this->m_hWnd, WM_LAYER_REDRAW, 0, 0);
        }
        handled = FALSE;
        return 0;
    }

    // Moved to a monitor of another scale (or the scale changed): laid out
    // and drawn whole again at the new one.
    LRESULT OnDpiChanged(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        const int dpi = LOWORD(wParam);
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        if (dpi < 1 || !suggested) return 0;
        m_dpi = dpi;
        OnWindowDpiChanged(*suggested);
        Redraw(nullptr, 1);
        return 0;
    }

    LRESULT OnGetObject(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
        const LRESULT answer = m_accessible.OnGetObject(wParam, lParam);
        handled = answer != 0;
        return answer;
    }

    void PaintInto(HDC target) {
        HBITMAP frame = GetFrameBitmap();
        CClientDC screen(nullptr);
        if (!frame || !screen) return;
        CBitmapDC memory(screen.Get(), frame);
        if (!memory) return;
        m_frameWhole = Compose(memory.GetDC());
        memory.CopyTo(target, 0, 0);
    }

    int m_outlineChildren;
    CBitmapHandle m_frameBitmap;
    bool m_frameWhole = false;
    bool m_frameSkipped = false;  // a request came while hidden
    CBitmapHandle m_backgroundBitmap;
    int m_backgroundDirty;
    int m_constantAlpha;
    int m_trackLeave;
    CLayerControlRootView* m_rootView;
    std::map<UINT, int> m_timers;
    HWND m_toolTip;
    std::wstring m_toolTipText;
    int m_dragByBackground;
    int m_dpi = kDesignDpi;

private:
    // The view the accessible object reads, answered by T.
    class CAccessibleViewOf : public IAccessibleView {
    public:
        explicit CAccessibleViewOf(T* window) : m_window(window) {}
        std::wstring AccessibleName() override { return m_window->AccessibleWindowName(); }
        void AccessibleControls(std::vector<ILayerControl*>* controls) override {
            m_window->AccessibleControls(controls);
        }
        bool DescribeAccessibleControl(ILayerControl* control, AccessibleControl* description) override {
            return m_window->DescribeAccessibleControl(control, description);
        }
        ILayerControl* AccessibleFocus() override { return m_window->AccessibleFocus(); }
        bool DoAccessibleAction(ILayerControl* control) override { return m_window->DoAccessibleAction(control); }

    private:
        T* m_window;
    };
    CAccessibleViewOf m_accessibleView;
    CAccessibleWindow m_accessible;
};
