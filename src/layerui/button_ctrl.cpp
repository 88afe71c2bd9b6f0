/*
 * Drives how buttons look and click from mouse events. The hover and pressed flags, set by the
 * handlers below, pick a state index from 0 to 3. At draw time that index selects the background
 * frame or fill and the text colour. A release clears the press and posts a click through the base
 * class. The check box toggles first and picks from an eight-frame strip, and the icon button
 * draws a per-state icon between the background and the text. Whether a press survives the mouse
 * leaving is asked of the root view, which tracks the pressed control.
 */
#include "layerui/button_ctrl.h"

#include "layerui/control_group.h"
#include "layerui/draw.h"
#include "layerui/image.h"

CLayerButtonCtrl::CLayerButtonCtrl() : CLayerButtonCtrl(kLayerButton) {}

CLayerButtonCtrl::CLayerButtonCtrl(int type)
    : CLayerControlBase(type),
      m_image(nullptr),
      m_imageCaps(0),
      m_useStateTextColors(0),
      m_stateTextColors{kNoColor, kNoColor, kNoColor, kNoColor},
      m_stateBackColors{kNoColor, kNoColor, kNoColor, kNoColor} {
    // This overrides the base default of 1.
    m_dragThrough = 0;
}

void CLayerButtonCtrl::SetStateTextColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled) {
    m_stateTextColors[0] = normal;
    m_stateTextColors[1] = hover;
    m_stateTextColors[2] = pressed;
    m_stateTextColors[3] = disabled;
    // Only the text colours need this switch; a back colour takes effect just by differing from
    // kNoColor.
    m_useStateTextColors = 1;
}

void CLayerButtonCtrl::SetStateBackColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled) {
    m_stateBackColors[0] = normal;
    m_stateBackColors[1] = hover;
    m_stateBackColors[2] = pressed;
    m_stateBackColors[3] = disabled;
}

// Disabled overrides every other flag. A press with the mouse dragged off gives 0, not 2. For
// example, pressed=1 and hover=0 gives 0 until the mouse returns and hover is set again.
int CLayerButtonCtrl::StateIndex() const {
    if (!m_enabled) return 3;
    if (m_pressed) return m_hover ? 2 : 0;
    if (m_hover) return 1;
    return 0;
}

COLORREF CLayerButtonCtrl::StateTextColor() const {
    return m_useStateTextColors ? m_stateTextColors[StateIndex()] : m_textColor;
}

void CLayerButtonCtrl::DrawStateBackground(HDC dc, int state) {
    // An image with caps takes precedence over a plain image, which takes precedence over a fill.
    // With no image and kNoColor for the state, nothing is drawn and the parent's background shows
    // through.
    if (m_image && m_imageCaps > 0)
        DrawFrameHorzThreePart(dc, m_image, state, m_rect, m_imageCaps);
    else if (m_image)
        m_image->DrawFrame(dc, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, state);
    else if (m_stateBackColors[state] != kNoColor)
        FillRectAlpha(dc, m_rect, m_stateBackColors[state], kLayerAlpha);
}

void CLayerButtonCtrl::Draw(HDC dc) {
    DrawStateBackground(dc, StateIndex());
    DrawControlText(dc, StateTextColor());
}

void CLayerButtonCtrl::SetHover(int hover) {
    if (m_hover == hover) return;
    m_hover = hover;
    Invalidate(nullptr);
}

bool CLayerButtonCtrl::IsPressHeld() {
    // Climbs to the topmost ancestor. The press counts as held only when that ancestor is the root
    // view and its pressed child is this button, so a button under no root view never holds a
    // press.
    ILayerControl* top = this;
    while (ILayerControl* parent = top->GetParent()) top = parent;
    return top->GetType() == kLayerRootView && static_cast<CLayerControlGroup*>(top)->GetPressedChild() == this;
}

void CLayerButtonCtrl::OnMouseMove(UINT, int, int) { SetHover(1); }
void CLayerButtonCtrl::OnMouseHover(UINT, int, int) { SetHover(1); }
// The mouse moved off during a press keeps the press (it shows normal until
// the mouse is back); a leave that ends the press (the window lost the
// mouse, the release came elsewhere) ends the pressed state too.
void CLayerButtonCtrl::OnMouseLeave() {
    // If the root still holds the press, pressed stays 1 with hover 0, so StateIndex shows 0 until
    // the mouse returns. Otherwise pressed drops to 0 as well.
    const int pressed = m_pressed && IsPressHeld() ? 1 : 0;
    // Nothing to change, so no redraw.
    if (!m_hover && m_pressed == pressed) return;
    m_hover = 0;
    m_pressed = pressed;
    Invalidate(nullptr);
}

void CLayerButtonCtrl::OnLButtonDown(UINT, int, int, int*) {
    // A second down while already pressed and hovered, such as one arriving through the base
    // OnLButtonDblClk, changes nothing and skips the redraw.
    if (m_pressed && m_hover) return;
    m_pressed = 1;
    m_hover = 1;
    Invalidate(nullptr);
}

bool CLayerButtonCtrl::Unpress() {
    if (!m_pressed) return false;
    m_pressed = 0;
    Invalidate(nullptr);
    return true;
}

void CLayerButtonCtrl::OnLButtonUp(UINT, int, int, int*) {
    // The press is cleared before the click is posted, so the redraw it requests shows the
    // released look.
    Unpress();
    PostClick();
}

CLayerCheckboxCtrl::CLayerCheckboxCtrl() : CLayerButtonCtrl(kLayerCheckbox), m_check(0), m_autoToggle(1) {
    m_textFormat = 0x1001;
}

void CLayerCheckboxCtrl::SetCheck(int check, int repaint) {
    if (m_check == check) return;
    m_check = check;
    if (repaint) Invalidate(nullptr);
}

void CLayerCheckboxCtrl::Draw(HDC dc) {
    int textLeft = m_rect.left;
    if (m_image) {
        const int frameWidth = m_image->GetFrameWidth(), height = m_image->GetHeight();
        const int top = m_rect.top + ((m_rect.bottom - m_rect.top) - height) / 2;
        // The frame index is the state plus 4 when checked; for example, checked and hovered gives
        // frame 5.
        m_image->DrawFrame(dc, m_rect.left, top, frameWidth, height, StateIndex() + (m_check ? 4 : 0));
        textLeft += frameWidth + Px(5);
    }
    // Without an image, the caption starts at the control's left edge.
    if (m_text.empty() || !m_font) return;
    RECT rect = {textLeft, m_rect.top, m_rect.right, m_rect.bottom};
    DrawTextAlpha(dc, m_text.c_str(), rect, m_font, m_textColor, m_textFormat, kLayerAlpha);
}

void CLayerCheckboxCtrl::OnLButtonUp(UINT, int, int, int*) {
    Unpress();
    // Unpress runs even while disabled so the pressed flag cannot stay set. Toggling and the click
    // follow only while enabled.
    if (!m_enabled) return;
    if (m_autoToggle) SetCheck(m_check ? 0 : 1, 1);
    PostClick();
}

CLayerIconButtonCtrl::CLayerIconButtonCtrl() : m_icons{nullptr, nullptr, nullptr, nullptr}, m_iconOffset(0) {}

void CLayerIconButtonCtrl::SetIcons(CImage* normal, CImage* hover, CImage* pressed, CImage* disabled) {
    m_icons[0] = normal;
    m_icons[1] = hover;
    m_icons[2] = pressed;
    m_icons[3] = disabled;
}

void CLayerIconButtonCtrl::Draw(HDC dc) {
    const int state = StateIndex();
    DrawStateBackground(dc, state);
    // A missing state icon falls back to the normal one; for example, with no pressed icon the
    // normal icon is drawn while pressed.
    CImage* icon = m_icons[state] ? m_icons[state] : m_icons[0];
    int textLeft = m_rect.left + m_iconOffset;
    if (icon && icon->IsValid()) {
        const int top = m_rect.top + ((m_rect.bottom - m_rect.top) - icon->GetHeight()) / 2;
        // Frame 0 of the chosen icon is used every time; the state selects the image, not the
        // frame.
        icon->DrawFrame(dc, textLeft, top, icon->GetFrameWidth(), icon->GetHeight(), 0);
        textLeft += icon->GetFrameWidth() + Px(3);
    }
    if (m_text.empty() || !m_font) return;
    RECT rect = {textLeft, m_rect.top, m_rect.right, m_rect.bottom};
    DrawTextAlpha(dc, m_text.c_str(), rect, m_font, StateTextColor(), m_textFormat, kLayerAlpha);
}
