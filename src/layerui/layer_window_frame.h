// The frame of a drawn window. Each composition draws the cached background,
// then the controls, into a 32-bit frame bitmap of the client size; a layered
// window pushes the frame with per-pixel alpha (UpdateLayeredWindow), any
// other window copies it while painting.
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
// A part of CLayerWindowBase (layer_window_base.h): T is the window, which
// gives the control tree (GetRootView) and the handle.
#pragma once

#include <windows.h>

#include <memory>

#include "layerui/bitmap_dc.h"
#include "layerui/draw.h"
#include "layerui/gdi_holders.h"
#include "layerui/layer_window.h"
#include "layerui/root_view.h"

namespace layer_window {

// A bottom-up 32-bit DIB section of the size, or null.
HBITMAP CreateFrameBitmap(int width, int height);
// Whether the bitmap exists and has exactly this size.
bool HasSize(HBITMAP bitmap, int width, int height);
// Pushes the frame in dc (window-sized) with per-pixel alpha; changed (null:
// everything) is the part that differs from the frame pushed before.
BOOL PushFrame(HWND window, HDC screen, HDC frame, BYTE constantAlpha, const RECT* changed);
// Frees the rectangles of redraw requests still queued for a window that goes.
void DiscardQueuedRedraws(HWND window);

}  // namespace layer_window

template <class T, class TTraits>
class CLayerWindowFrame {
public:
    void SetConstantAlpha(int alpha) { m_constantAlpha = alpha; }
    HBITMAP FrameBitmap() const { return m_frameBitmap.Get(); }

    // Handles the redraw requests waiting in the queue now, in their order,
    // as the message loop would have: their frames are on the screen when
    // this returns, before whatever the caller does next keeps the loop
    // waiting. Nothing else in the queue is touched.
    void PushRequestedFrames() {
        T* window = static_cast<T*>(this);
        MSG msg;
        while (window->m_hWnd && ::PeekMessageW(&msg, window->m_hWnd, WM_LAYER_REDRAW, WM_LAYER_REDRAW, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }

    // Default: green at alpha 254, so a window that forgets its background
    // shows it.
    virtual void DrawBackground(HDC dc, const RECT& client) { FillRectAlpha(dc, client, RGB(0, 255, 0), kLayerAlpha); }
    virtual void DrawUnderControls(HDC dc, const RECT& client) {}
    virtual void DrawControls(HDC dc, const RECT& client) { static_cast<T*>(this)->GetRootView()->Draw(dc); }
    virtual void DrawOverControls(HDC dc, const RECT& client) {}

    // Composes the whole frame (within dc's clip region) into dc; false when
    // the background could not be drawn.
    bool Compose(HDC dc) {
        const RECT client = ClientRect();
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
        const RECT client = ClientRect();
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
    ~CLayerWindowFrame() = default;

    // The area the frame covers: the client area, from (0, 0).
    RECT ClientRect() const {
        RECT client;
        ::GetClientRect(static_cast<const T*>(this)->m_hWnd, &client);
        return client;
    }

    // ILayerWindow::Redraw. A request for the background keeps it due until
    // a composition draws it, whatever requests come after.
    int RequestFrame(RECT* rect, int redrawBackground) {
        T* window = static_cast<T*>(this);
        if (redrawBackground) m_backgroundDirty = 1;
        if (window->m_hWnd && ::PostMessageW(window->m_hWnd, WM_LAYER_REDRAW, 0, reinterpret_cast<LPARAM>(rect)))
            return 1;
        delete rect;
        return 0;
    }

    LRESULT OnPaint(UINT, WPARAM wParam, LPARAM, BOOL&) {
        T* window = static_cast<T*>(this);
        if (wParam) {
            PaintInto(reinterpret_cast<HDC>(wParam));
        } else {
            PAINTSTRUCT paint;
            HDC dc = ::BeginPaint(window->m_hWnd, &paint);
            if (dc) PaintInto(dc);
            ::EndPaint(window->m_hWnd, &paint);
        }
        return 0;
    }

    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

    LRESULT OnThemeChanged(UINT, WPARAM, LPARAM, BOOL& handled) {
        m_backgroundDirty = 1;
        ::PostMessageW(static_cast<T*>(this)->m_hWnd, WM_LAYER_REDRAW, 0, 0);
        handled = FALSE;
        return 0;
    }

    LRESULT OnLayerRedraw(UINT, WPARAM, LPARAM lParam, BOOL&) {
        T* window = static_cast<T*>(this);
        std::unique_ptr<RECT> rect(reinterpret_cast<RECT*>(lParam));
        if (!TTraits::kLayered) {
            ::InvalidateRect(window->m_hWnd, rect.get(), FALSE);
            return 0;
        }
        // A hidden window shows no frame (a silent run's window is never
        // shown): nothing is composed until it shows, and then all of it.
        if (!::IsWindowVisible(window->m_hWnd)) {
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
        const bool pushed = composed && layer_window::PushFrame(window->m_hWnd, screen.Get(), memory.GetDC(),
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
            ::PostMessageW(static_cast<T*>(this)->m_hWnd, WM_LAYER_REDRAW, 0, 0);
        }
        handled = FALSE;
        return 0;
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

    CBitmapHandle m_frameBitmap;
    bool m_frameWhole = false;
    bool m_frameSkipped = false;  // a request came while hidden
    CBitmapHandle m_backgroundBitmap;
    int m_backgroundDirty = 1;
    int m_constantAlpha = 255;
};
