// The group at the top of a window's control tree. Its rectangle is the
// client area; it routes the window's mouse input to its controls and keeps
// the hovered control and the pressed one.
//
// A press belongs to the control it began on until the button is released
// or the window loses the mouse. A release over that control goes to it (a
// button posts its click); a release anywhere else cancels the press, as
// every Windows button does: the control gets OnMouseLeave instead, exactly
// as when the mouse leaves the window during a press. While the press lasts,
// the pressed control stays the root's pressed child when the mouse moves
// off it and back, so a button shows pressed again when the mouse returns.
#pragma once

#include "layerui/control_group.h"

class CLayerControlRootView : public CLayerControlGroup {
public:
    CLayerControlRootView();

    ILayerControl* GetHoverChild() override { return m_hover; }
    void SetHoverChild(ILayerControl* control) override { m_hover = control; }
    ILayerControl* GetPressedChild() override { return m_pressedChild; }
    void SetPressedChild(ILayerControl* control) override { m_pressedChild = control; }
    ILayerControl* GetParent() override { return nullptr; }
    void SetParent(ILayerControl* parent) override {}
    CLayerControlGroup* GetRootView() override { return this; }

    void OnSetCursor(HWND window, UINT hitTest, UINT mouseMessage, int* handled) override;
    void OnMouseMove(UINT flags, int x, int y) override;
    void OnMouseHover(UINT flags, int x, int y) override {}
    void OnMouseLeave() override;
    void OnLButtonDown(UINT flags, int x, int y, int* handled) override;
    void OnLButtonUp(UINT flags, int x, int y, int* handled) override;
    void OnLButtonDblClk(UINT flags, int x, int y, int* handled) override;
    void OnRButtonDown(UINT flags, int x, int y, int* handled) override {}
    void OnRButtonUp(UINT flags, int x, int y, int* handled) override {}

private:
    void SetToolTipFrom(ILayerControl* control);
    void Press(UINT flags, int x, int y, int* handled, bool doubleClick);

    ILayerControl* m_hover;
    ILayerControl* m_pressedChild;
};
