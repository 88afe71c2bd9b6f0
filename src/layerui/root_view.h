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
//
// The keyboard focus is one control of the tree, or none. Tab visits the
// focusable controls (visible with every group above them and on the shown
// page, enabled, and taking the mouse: not drag-through) in the tab order:
// the one the window gives, or else the tree's adding order. The focus cue,
// an outline around the focused control, shows once a key moved the focus
// and goes with the next press of the mouse (which also moves the focus to
// the pressed control), as on Windows' own controls.
#pragma once

#include <functional>
#include <vector>

#include "layerui/control_group.h"

class CLayerControlRootView : public CLayerControlGroup {
public:
    CLayerControlRootView();

    ILayerControl* GetHoverChild() override { return m_hover; }
    void SetHoverChild(ILayerControl* control) override { m_hover = control; }
    ILayerControl* GetPressedChild() override { return m_pressedChild; }
    void SetPressedChild(ILayerControl* control) override { m_pressedChild = control; }
    ILayerControl* GetFocusChild() override { return m_focus; }
    // The focus when it can still take keys (shown, enabled), else null.
    ILayerControl* FocusedControl() { return IsFocusable(m_focus) ? m_focus : nullptr; }
    // Sets the focus without showing the cue (null: no control).
    void SetFocusChild(ILayerControl* control) override;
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
    void OnDestroy() override;
    // The controls, then the focus cue.
    void Draw(HDC dc) override;

    // The order Tab follows (controls that are not focusable at the time are
    // passed over); empty: the tree's adding order.
    void SetTabOrder(const std::vector<ILayerControl*>& order) { m_tabOrder = order; }
    // The focusable controls, in the tab order.
    std::vector<ILayerControl*> FocusableControls();
    bool IsFocusable(ILayerControl* control);
    // Tab (or Shift+Tab): the next (previous) focusable control after the
    // focused one, wrapping; from no focus the first (last). Shows the cue.
    void MoveFocus(bool backwards);
    // A press and a release at the control's centre, as a click: a button
    // posts its click, a check box toggles. False when the control is not
    // focusable.
    bool Activate(ILayerControl* control);
    bool IsFocusCueShown() const { return m_focusCue; }
    // Told of every move of the focus (the new control, or null).
    void SetFocusListener(std::function<void(ILayerControl*)> listener) { m_focusListener = std::move(listener); }
    // The window's keys: Tab and Shift+Tab move the focus; Space activates
    // the focused control; Enter activates a focused push button, or else
    // defaultControl (the page's main button, when it has one); Esc
    // activates cancelControl. True when the key was used.
    bool OnKeyDown(UINT key, bool shift, ILayerControl* defaultControl, ILayerControl* cancelControl);

private:
    void SetToolTipFrom(ILayerControl* control);
    void Press(UINT flags, int x, int y, int* handled, bool doubleClick);

    // Asks for a redraw of the focus cue's place around the control.
    void InvalidateFocusCue(ILayerControl* control);
    void SetFocusCue(bool shown);

    ILayerControl* m_hover;
    ILayerControl* m_pressedChild;
    ILayerControl* m_focus = nullptr;
    bool m_focusCue = false;
    std::vector<ILayerControl*> m_tabOrder;
    std::function<void(ILayerControl*)> m_focusListener;
};
