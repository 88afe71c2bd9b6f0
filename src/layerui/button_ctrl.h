// Buttons and check boxes. A button posts its click when the left button is
// released over it after a press on it (the root view cancels a press that
// ends elsewhere); a double click is a second press, so it posts two clicks.
// Buttons are not drag-through.
//
// The look has four states, in frame order: normal, hover, pressed, disabled
// (a disabled control shows 3 whatever else holds). A press shows pressed
// while the mouse is over the button and normal while it is dragged off.
#pragma once

#include "layerui/control_base.h"

class CImage;

class CLayerButtonCtrl : public CLayerControlBase {
public:
    CLayerButtonCtrl();

    // A strip whose frames are the states; each state shows the frame's
    // leftmost columns of the control's width, scaled to its height.
    void SetImage(CImage* image) { m_image = image; }
    CImage* GetImage() const { return m_image; }
    // Draws each state's frame in three parts instead (DrawFrameHorzThreePart):
    // cap columns from each end of the frame, the middle stretched, for a
    // button narrower than its frame whose ends must stay whole. 0: off.
    void SetImageCaps(int cap) { m_imageCaps = cap; }
    // Text colours per state; turns them on instead of the text colour.
    void SetStateTextColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled);
    // Fills per state, used only without an image (-1: none).
    void SetStateBackColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled);

    void Draw(HDC dc) override;
    void OnMouseMove(UINT flags, int x, int y) override;
    void OnMouseHover(UINT flags, int x, int y) override;
    void OnMouseLeave() override;
    void OnLButtonDown(UINT flags, int x, int y, int* handled) override;
    void OnLButtonUp(UINT flags, int x, int y, int* handled) override;

    int StateIndex() const;

protected:
    explicit CLayerButtonCtrl(int type);
    void SetHover(int hover);
    // Whether the root view still holds the press on this button.
    bool IsPressHeld();
    // Clears pressed; true when it was set.
    bool Unpress();
    COLORREF StateTextColor() const;
    // The state's frame of the image over the control, or its fill.
    void DrawStateBackground(HDC dc, int state);

    CImage* m_image;
    int m_imageCaps;
    int m_useStateTextColors;
    COLORREF m_stateTextColors[4];
    COLORREF m_stateBackColors[4];
};

// A check box: an 8-frame strip (the four states unchecked, then checked) at
// the left, vertically centred, and the caption 5 pixels right of it. A
// release toggles the check (with auto toggle) and posts the click, only
// while enabled.
class CLayerCheckboxCtrl : public CLayerButtonCtrl {
public:
    CLayerCheckboxCtrl();

    int GetCheck() const { return m_check; }
    void SetCheck(int check, int repaint);
    void SetAutoToggle(int autoToggle) { m_autoToggle = autoToggle; }

    void Draw(HDC dc) override;
    void OnLButtonUp(UINT flags, int x, int y, int* handled) override;

private:
    int m_check;
    int m_autoToggle;
};

// A button with an icon per state (falling back to the normal one) at a
// horizontal offset, vertically centred, and its text from 3 pixels right of
// the icon.
class CLayerIconButtonCtrl : public CLayerButtonCtrl {
public:
    CLayerIconButtonCtrl();

    void SetIcons(CImage* normal, CImage* hover, CImage* pressed, CImage* disabled);
    void SetIconOffset(int x) { m_iconOffset = x; }

    void Draw(HDC dc) override;

private:
    CImage* m_icons[4];
    int m_iconOffset;
};
