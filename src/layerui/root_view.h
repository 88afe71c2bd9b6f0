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
// the pressed control), as on Windows' own controls. The cue is erased as
// soon as its control stops being focusable (hidden, disabled, its page gone).
//
// A key acts only when it went down in this window, once: a key-down that is
// an auto-repeat (or that follows one this view saw without the key-up
// between) does nothing, so a key held down before the window or its page
// appeared, or held after it acted, never acts again until it is released and
// pressed anew. Enter and Esc act on their key-down; Space presses the
// focused control on its key-down and activates it on the matching key-up, as
// a Windows button does, unless the press ended meanwhile (the focus moved, a
// new page, the mouse pressed, another key acted, the window lost the
// keyboard). Any key that acts first ends a press of the mouse, as a release
// off the control does.
#pragma once

#include <functional>
#include <set>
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
    // A new page: no control has the focus, a key held from before does
    // nothing here, and the focus listener hears of the focus on no control
    // even when none had it.
    void OnPageShown();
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
    // Told of every control that leaves the tree (a removed group: the group;
    // its controls go with it), before it goes.
    void SetRemovalListener(std::function<void(ILayerControl*)> listener) { m_removalListener = std::move(listener); }
    // The window's keys (a WM_KEYDOWN; repeat: bit 30 of its lParam): Tab and
    // Shift+Tab move the focus (repeats too); Space presses the focused
    // control; Enter activates a focused push button, or else defaultControl
    // (the page's main button, when it has one); Esc activates cancelControl.
    // True when the key is one of these (a repeat is used up doing nothing).
    bool OnKeyDown(UINT key, bool repeat, bool shift, ILayerControl* defaultControl, ILayerControl* cancelControl);
    // A WM_KEYUP: Space activates the control its key-down pressed, when the
    // press still holds. True when the key is one of the window's.
    bool OnKeyUp(UINT key);
    // The window lost the keyboard: its keys go elsewhere until it is back.
    void OnKeyboardLost();
    // The window lost the mouse during a press (WM_CAPTURECHANGED): the press
    // ends as a release off the control does.
    void CancelPress();
    // A control changed whether it shows or takes input: the cue around it
    // (or around a focused control below it) is erased when it no longer
    // belongs there. Called by the controls.
    void OnFocusabilityChanged(ILayerControl* changed);
    // A control (with all below it) leaves the tree: the tab order and the
    // listeners forget it. Called by the groups, before it goes.
    void OnControlRemoved(ILayerControl* removed);
    // The control Space pressed, until its key-up or the press ends.
    ILayerControl* KeyPressedControl() const { return m_keyPressed; }

private:
    void SetToolTipFrom(ILayerControl* control);
    void Press(UINT flags, int x, int y, int* handled, bool doubleClick);

    // Asks for a redraw of the focus cue's place around the control.
    void InvalidateFocusCue(ILayerControl* control);
    void SetFocusCue(bool shown);
    // Ends Space's press without an activation.
    void EndKeyPress();
    void ReleaseKeyPressLook(ILayerControl* control);

    ILayerControl* m_hover;
    ILayerControl* m_pressedChild;
    ILayerControl* m_focus = nullptr;
    bool m_focusCue = false;
    std::vector<ILayerControl*> m_tabOrder;
    std::function<void(ILayerControl*)> m_focusListener;
    std::function<void(ILayerControl*)> m_removalListener;
    // Keys whose key-down this view took and whose key-up has not come.
    std::set<UINT> m_keysDown;
    ILayerControl* m_keyPressed = nullptr;
};
