// State and behaviour shared by every drawn control. Setters that take a
// repaint flag do nothing when the value is unchanged; otherwise they store
// it and, with repaint, ask the window to redraw the control's rectangle.
#pragma once

#include <string>

#include "layerui/layer_control.h"
#include "layerui/layer_window.h"

namespace Gdiplus {
class Font;
}

const COLORREF kNoColor = static_cast<COLORREF>(-1);
// Default text format: centred both ways, one line.
const int kDefaultTextFormat = 0x1011;

class CLayerControlBase : public ILayerControl {
public:
    explicit CLayerControlBase(int type);
    ~CLayerControlBase() override;

    CLayerControlBase(const CLayerControlBase&) = delete;
    CLayerControlBase& operator=(const CLayerControlBase&) = delete;

    // Stores window, owner, id, rectangle and param, then OnCreate. Neither
    // OnSize nor a redraw follows.
    void Create(HWND window, ILayerWindow* owner, int id, const RECT& rect, int param);
    void Create(HWND window, ILayerWindow* owner, int id, int x, int y, int width, int height, int param);

    void Release() override;
    int GetID() override { return m_id; }
    // A control already in a group changes its entry in the group's id map.
    void SetID(int id) override;
    int GetPage() override { return m_page; }
    void SetPage(int page, int repaint) override;
    int GetTimerID() override { return m_timerId; }
    int GetType() override { return m_type; }
    int IsVisible() override { return m_visible; }
    void SetVisible(int visible, int repaint) override;
    int IsEnabled() override { return m_enabled; }
    void SetEnabled(int enabled, int repaint) override;
    void GetWindowRect(RECT* rect) override;
    void GetRect(RECT* rect) override { *rect = m_rect; }
    void GetPos(POINT* point) override;
    void SetRect(const RECT& rect, int repaint) override;
    void SetBounds(int x, int y, int width, int height, int repaint) override;
    int IsToolTipEnabled() override { return m_toolTipEnabled; }
    void EnableToolTip(int enable) override { m_toolTipEnabled = enable; }
    void GetToolTipText(std::wstring& text) override { text = m_toolTipText; }
    void SetToolTipText(const std::wstring& text) override { m_toolTipText = text; }
    void GetText(std::wstring& text) override { text = m_text; }
    void SetText(const std::wstring& text, int repaint) override;
    COLORREF GetTextColor() override { return m_textColor; }
    void SetTextColor(COLORREF colour, int repaint) override;
    HCURSOR GetCursor() override { return m_cursor; }
    void SetCursor(HCURSOR cursor) override { m_cursor = cursor; }
    ILayerControl* GetParent() override { return m_parent; }
    void SetParent(ILayerControl* parent) override { m_parent = parent; }
    int HitTest(int x, int y) override;
    void Invalidate(const RECT* rect) override;
    void MoveTo(int x, int y, int repaint) override;
    void Offset(int dx, int dy, int repaint) override;
    void Resize(int width, int height, int repaint) override;
    int IsDragThrough() override { return m_dragThrough; }
    void SetDragThrough(int dragThrough) override { m_dragThrough = dragThrough; }
    int IsClickable() override { return m_clickable; }
    void SetClickable(int clickable) override;
    void RectToWindow(RECT* out, const RECT& rect) override;
    void PointToWindow(POINT* out, const POINT& point) override;
    void RectFromWindow(RECT* out, const RECT& rect) override;
    void PointFromWindow(POINT* out, const POINT& point) override;
    void OnCreate(HWND window) override {}
    void OnDestroy() override {}
    void OnSize(int left, int top, int right, int bottom) override {}
    void OnTimer(UINT id) override {}
    void Draw(HDC dc) override {}
    void OnSetCursor(HWND window, UINT hitTest, UINT mouseMessage, int* handled) override {}
    void OnMouseMove(UINT flags, int x, int y) override {}
    void OnMouseHover(UINT flags, int x, int y) override {}
    void OnMouseLeave() override {}
    void OnLButtonDown(UINT flags, int x, int y, int* handled) override {}
    void OnLButtonUp(UINT flags, int x, int y, int* handled) override {}
    void OnLButtonDblClk(UINT flags, int x, int y, int* handled) override;
    void OnRButtonDown(UINT flags, int x, int y, int* handled) override {}
    void OnRButtonUp(UINT flags, int x, int y, int* handled) override {}

    void SetFont(Gdiplus::Font* font) { m_font = font; }
    Gdiplus::Font* GetFont() const { return m_font; }
    void SetTextFormat(int format) { m_textFormat = format; }
    int GetTextFormat() const { return m_textFormat; }
    void SetTextMargins(int left, int top, int right, int bottom);
    void SetShadowColor(COLORREF colour, int repaint);
    void SetParam(int param) { m_param = param; }
    int GetParam() const { return m_param; }
    void SetUserValue(int value) { m_userValue = value; }
    int GetUserValue() const { return m_userValue; }
    // Remembers id as this control's timer id and starts the window's timer.
    void StartTimer(UINT id, UINT milliseconds);
    void StopTimer(UINT id);

    int IsHover() const { return m_hover; }
    int IsPressed() const { return m_pressed; }
    ILayerWindow* GetOwner() const { return m_owner; }
    // A design length at the window's scale.
    int Px(int design) const;
    HWND GetWindow() const { return m_window; }

protected:
    // Tells the root view above (when there is one) that changed may have
    // stopped, or started, showing or taking input.
    static void TellRootOfFocusability(ILayerControl* changed);
    // Posts WM_COMMAND with the id to the owner window.
    void PostClick();
    // The text in the control rectangle shrunk by the margins: first in the
    // shadow colour one pixel lower (when there is one), then in colour.
    void DrawControlText(HDC dc, COLORREF colour);

    int m_type;
    int m_id;
    int m_page;
    std::wstring m_toolTipText;
    int m_toolTipEnabled;
    std::wstring m_text;
    HWND m_window;
    RECT m_rect;
    int m_param;
    int m_visible;
    int m_hover;
    int m_pressed;
    int m_enabled;
    Gdiplus::Font* m_font;
    COLORREF m_textColor;
    COLORREF m_shadowColor;
    int m_textFormat;
    RECT m_textMargins;
    ILayerControl* m_parent;
    ILayerWindow* m_owner;
    int m_timerId;
    int m_dragThrough;
    int m_clickable;
    HCURSOR m_cursor;
    int m_userValue;
};
