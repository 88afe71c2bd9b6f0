// The mouse of a drawn window: moves, hovers, leaves and clicks go to the
// control tree (root_view.h), then to the window's OnWindow... hook. The
// window holds the capture from a left press to its release; a press whose
// capture is taken away ends as a release off the control does. The cursor is
// the control's; the background (and a drag-through control) drags the
// window unless SetDragByBackground(0).
//
// A part of CLayerWindowBase (layer_window_base.h): T is the window, which
// gives the control tree (GetRootView) and the handle.
#pragma once

#include <windows.h>

#include "layerui/root_view.h"

template <class T>
class CLayerWindowMouse {
public:
    // Nonzero lets the background and drag-through controls move the window, through hit tests
    // answered with HTCAPTION.
    void SetDragByBackground(int drag) { m_dragByBackground = drag; }

    virtual void OnWindowMouseMove(UINT flags, int x, int y) {}
    virtual void OnWindowMouseHover(UINT flags, int x, int y) {}
    virtual void OnWindowMouseLeave() {}
    virtual void OnWindowLButtonDown(UINT flags, int x, int y) {}
    virtual void OnWindowLButtonUp(UINT flags, int x, int y) {}
    virtual void OnWindowLButtonDblClk(UINT flags, int x, int y) {}
    virtual void OnWindowRButtonDown(UINT flags, int x, int y) {}
    virtual void OnWindowRButtonUp(UINT flags, int x, int y) {}
    virtual void OnWindowNcHitTest(int x, int y) {}
    // Asks for one WM_MOUSEHOVER and one WM_MOUSELEAVE; the system ends the tracking after a
    // leave, so OnMouseMove asks again whenever m_trackLeave is set.
    virtual void TrackMouseLeave() {
        TRACKMOUSEEVENT track = {sizeof(track), TME_HOVER | TME_LEAVE, static_cast<T*>(this)->m_hWnd, HOVER_DEFAULT};
        ::TrackMouseEvent(&track);
    }

protected:
    ~CLayerWindowMouse() = default;

    LRESULT OnSetCursor(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
        T* window = static_cast<T*>(this);
        int handled = 0;
        // The low word of lParam is the hit-test code and the high word the mouse message; the
        // root view sets handled when a control chose the cursor, otherwise the default cursor
        // logic runs.
        window->GetRootView()->OnSetCursor(window->m_hWnd, LOWORD(lParam), HIWORD(lParam), &handled);
        if (handled) return TRUE;
        return ::DefWindowProcW(window->m_hWnd, message, wParam, lParam);
    }

    LRESULT OnNcHitTest(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
        T* window = static_cast<T*>(this);
        // The default hit test runs first, so borders and other non-client parts keep their
        // answers; only client hits can become caption drags.
        LRESULT hit = ::DefWindowProcW(window->m_hWnd, message, wParam, lParam);
        // Screen coordinates are signed 16-bit values, negative on monitors left of or above the
        // primary, so each word is cast through short.
        POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        OnWindowNcHitTest(point.x, point.y);
        if (hit == HTCLIENT && m_dragByBackground) {
            ::ScreenToClient(window->m_hWnd, &point);
            ILayerControl* control = window->GetRootView()->ChildFromPoint(point.x, point.y);
            // No control under the point, or one that lets drags through, turns the hit into
            // HTCAPTION, so the system moves the window on a press there.
            if (!control || control->IsDragThrough()) return HTCAPTION;
        }
        return hit;
    }

    // Client coordinates go negative while the capture follows the mouse outside the window, hence
    // the short cast.
    static int X(LPARAM lParam) { return static_cast<short>(LOWORD(lParam)); }
    static int Y(LPARAM lParam) { return static_cast<short>(HIWORD(lParam)); }

    LRESULT OnMouseMove(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        static_cast<T*>(this)->GetRootView()->OnMouseMove(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        OnWindowMouseMove(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        // m_trackLeave is 1 after creation and after each handled leave, so tracking is requested
        // once per entry into the window, not on every move.
        if (m_trackLeave) {
            TrackMouseLeave();
            m_trackLeave = 0;
        }
        return 0;
    }

    LRESULT OnMouseHover(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        static_cast<T*>(this)->GetRootView()->OnMouseHover(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        OnWindowMouseHover(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        return 0;
    }

    LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
        // A leave counts only when a move armed the tracking since the last one; a second leave
        // with no move between them is ignored.
        if (!m_trackLeave) {
            static_cast<T*>(this)->GetRootView()->OnMouseLeave();
            OnWindowMouseLeave();
            m_trackLeave = 1;
        }
        return 0;
    }

    LRESULT OnLButtonDown(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        T* window = static_cast<T*>(this);
        ::SetCapture(window->m_hWnd);
        int handled = 1;
        window->GetRootView()->OnLButtonDown(static_cast<UINT>(wParam), X(lParam), Y(lParam), &handled);
        OnWindowLButtonDown(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        return 0;
    }

    LRESULT OnLButtonUp(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        int handled = 1;
        static_cast<T*>(this)->GetRootView()->OnLButtonUp(static_cast<UINT>(wParam), X(lParam), Y(lParam), &handled);
        OnWindowLButtonUp(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        ::ReleaseCapture();
        return 0;
    }

    LRESULT OnLButtonDblClk(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        int handled = 1;
        static_cast<T*>(this)->GetRootView()->OnLButtonDblClk(static_cast<UINT>(wParam), X(lParam), Y(lParam),
                                                              &handled);
        OnWindowLButtonDblClk(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        return 0;
    }

    LRESULT OnRButtonDown(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        int handled = 1;
        static_cast<T*>(this)->GetRootView()->OnRButtonDown(static_cast<UINT>(wParam), X(lParam), Y(lParam),
                                                            &handled);
        OnWindowRButtonDown(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        return 0;
    }

    LRESULT OnRButtonUp(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
        int handled = 1;
        static_cast<T*>(this)->GetRootView()->OnRButtonUp(static_cast<UINT>(wParam), X(lParam), Y(lParam), &handled);
        OnWindowRButtonUp(static_cast<UINT>(wParam), X(lParam), Y(lParam));
        return 0;
    }

    LRESULT OnCaptureChanged(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
        T* window = static_cast<T*>(this);
        // Capture going to any other window, or to none, cancels the press; a message naming this
        // window comes from its own SetCapture and leaves the press alone.
        if (reinterpret_cast<HWND>(lParam) != window->m_hWnd) window->GetRootView()->CancelPress();
        handled = FALSE;
        return 0;
    }

    int m_trackLeave = 1;
    int m_dragByBackground = 1;
};
