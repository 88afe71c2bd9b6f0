// The interface of every drawn control. Controls have no window handles of
// their own: they are drawn into their window's frame and get the mouse from
// it through the control tree, in the coordinates of their parent.
//
// Rectangles are relative to the parent's top-left corner; the root view's
// rectangle is the client area, so its children are in client coordinates.
// A click is reported by posting WM_COMMAND (control id in the low word,
// the control in lParam) to the owner window. Slot order is fixed.
#pragma once

#include <windows.h>

#include <string>

// Type codes returned by GetType.
enum LayerControlType : int {
    kLayerRootView = 1,
    kLayerButton = 2,
    kLayerImage = 3,
    kLayerLabel = 4,
    kLayerProgress = 7,
    kLayerGroup = 11,
    kLayerAnimate = 12,
    kLayerHostedWindow = 14,
    kLayerCheckbox = 18,
};

class ILayerControl {
public:
    virtual void Release() = 0;
    virtual int GetID() = 0;
    virtual void SetID(int id) = 0;
    virtual int GetPage() = 0;
    virtual void SetPage(int page, int repaint) = 0;
    virtual int GetTimerID() = 0;
    virtual int GetType() = 0;
    virtual int IsVisible() = 0;
    virtual void SetVisible(int visible, int repaint) = 0;
    virtual int IsEnabled() = 0;
    virtual void SetEnabled(int enabled, int repaint) = 0;
    virtual void GetWindowRect(RECT* rect) = 0;
    virtual void GetRect(RECT* rect) = 0;
    virtual void GetPos(POINT* point) = 0;
    virtual void SetRect(const RECT& rect, int repaint) = 0;
    virtual void SetBounds(int x, int y, int width, int height, int repaint) = 0;
    virtual int IsToolTipEnabled() = 0;
    virtual void EnableToolTip(int enable) = 0;
    virtual void GetToolTipText(std::wstring& text) = 0;
    virtual void SetToolTipText(const std::wstring& text) = 0;
    virtual void GetText(std::wstring& text) = 0;
    virtual void SetText(const std::wstring& text, int repaint) = 0;
    virtual COLORREF GetTextColor() = 0;
    virtual void SetTextColor(COLORREF colour, int repaint) = 0;
    virtual HCURSOR GetCursor() = 0;
    virtual void SetCursor(HCURSOR cursor) = 0;
    virtual ILayerControl* GetParent() = 0;
    virtual void SetParent(ILayerControl* parent) = 0;
    virtual int HitTest(int x, int y) = 0;  // window client coordinates
    virtual void Invalidate(const RECT* rect) = 0;
    virtual void MoveTo(int x, int y, int repaint) = 0;
    virtual void Offset(int dx, int dy, int repaint) = 0;
    virtual void Resize(int width, int height, int repaint) = 0;
    virtual int IsDragThrough() = 0;
    virtual void SetDragThrough(int dragThrough) = 0;
    virtual int IsClickable() = 0;
    virtual void SetClickable(int clickable) = 0;
    virtual void RectToWindow(RECT* out, const RECT& rect) = 0;
    virtual void PointToWindow(POINT* out, const POINT& point) = 0;
    virtual void RectFromWindow(RECT* out, const RECT& rect) = 0;
    virtual void PointFromWindow(POINT* out, const POINT& point) = 0;
    virtual void OnCreate(HWND window) = 0;
    virtual void OnDestroy() = 0;
    virtual void OnSize(int left, int top, int right, int bottom) = 0;
    virtual void OnTimer(UINT id) = 0;
    virtual void Draw(HDC dc) = 0;
    virtual void OnSetCursor(HWND window, UINT hitTest, UINT mouseMessage, int* handled) = 0;
    virtual void OnMouseMove(UINT flags, int x, int y) = 0;
    virtual void OnMouseHover(UINT flags, int x, int y) = 0;
    virtual void OnMouseLeave() = 0;
    virtual void OnLButtonDown(UINT flags, int x, int y, int* handled) = 0;
    virtual void OnLButtonUp(UINT flags, int x, int y, int* handled) = 0;
    virtual void OnLButtonDblClk(UINT flags, int x, int y, int* handled) = 0;
    virtual void OnRButtonDown(UINT flags, int x, int y, int* handled) = 0;
    virtual void OnRButtonUp(UINT flags, int x, int y, int* handled) = 0;
    virtual ~ILayerControl() = default;
};
