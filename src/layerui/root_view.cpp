/*
 * Dispatches the window's mouse and keyboard input to the control tree. Mouse messages go to the
 * child under the point, in that child's coordinates, with m_hover tracking the hovered child and
 * m_pressedChild the child pressed with the button down; the owner's tooltip follows the hovered
 * child. Keyboard focus moves over focusable controls in m_tabOrder or in tree order, drawn with
 * an outline while the focus cue is on. Space presses the focused control until key-up, Return and
 * Escape activate controls by a simulated click, and m_keysDown tells a held key from a new press.
 */
#include "layerui/root_view.h"

#include <algorithm>

#include "layerui/draw.h"

CLayerControlRootView::CLayerControlRootView()
    : CLayerControlGroup(kLayerRootView), m_hover(nullptr), m_pressedChild(nullptr) {}

void CLayerControlRootView::SetToolTipFrom(ILayerControl* control) {
    if (!m_owner) return;
    if (control->IsToolTipEnabled()) {
        std::wstring text;
        control->GetToolTipText(text);
        // An empty text hides the tooltip rather than showing an empty one.
        m_owner->SetToolTip(text.empty() ? 0 : 1, text);
    } else {
        m_owner->SetToolTip(0, std::wstring());
    }
}

void CLayerControlRootView::OnSetCursor(HWND window, UINT hitTest, UINT mouseMessage, int* handled) {
    // No cursor from the hovered control reports the message unhandled, so the window's default
    // cursor applies.
    HCURSOR cursor = m_hover ? m_hover->GetCursor() : nullptr;
    if (cursor) {
        ::SetCursor(cursor);
        *handled = 1;
    } else {
        *handled = 0;
    }
}

void CLayerControlRootView::OnMouseMove(UINT flags, int x, int y) {
    ILayerControl* under = ChildFromPoint(x, y);
    POINT point = {x, y}, local;
    // On a change of control the old one gets a leave and the tooltip is hidden before the new one
    // gets a hover; moving within the same control gives it a move instead. Moving onto the
    // background leaves m_hover null.
    if (under != m_hover) {
        if (m_hover) {
            m_hover->OnMouseLeave();
            if (m_owner) m_owner->SetToolTip(0, std::wstring());
        }
        m_hover = under;
        if (under) {
            under->PointFromWindow(&local, point);
            under->OnMouseHover(flags, local.x, local.y);
            SetToolTipFrom(under);
        }
    } else if (under) {
        under->PointFromWindow(&local, point);
        under->OnMouseMove(flags, local.x, local.y);
        SetToolTipFrom(under);
    }
}

// The references go first: a control told of the leave sees that its press
// is over.
void CLayerControlRootView::OnMouseLeave() {
    ILayerControl* hover = m_hover;
    ILayerControl* pressed = m_pressedChild;
    m_hover = nullptr;
    m_pressedChild = nullptr;
    // When the hovered and pressed control are the same, it is told of the leave once.
    if (hover && hover != pressed) hover->OnMouseLeave();
    if (pressed) pressed->OnMouseLeave();
    if (m_owner) m_owner->SetToolTip(0, std::wstring());
}

void CLayerControlRootView::Press(UINT flags, int x, int y, int* handled, bool doubleClick) {
    ILayerControl* under = ChildFromPoint(x, y);
    // The mouse in use: Space's press ends, the cue goes, and a control that
    // takes the keyboard has the focus once pressed.
    EndKeyPress();
    SetFocusCue(false);
    // A control that cannot take focus leaves the focus where it was.
    if (IsFocusable(under)) SetFocusChild(under);
    // The mouse is where it is pressed, whether or not a move said so.
    if (under != m_hover) OnMouseMove(flags, x, y);
    if (under && under->IsEnabled()) {
        POINT point = {x, y}, local;
        under->PointFromWindow(&local, point);
        if (doubleClick)
            under->OnLButtonDblClk(flags, local.x, local.y, handled);
        else
            under->OnLButtonDown(flags, local.x, local.y, handled);
        m_pressedChild = under;
    }
    // With no pressed control, or one that lets drags through, the message is reported unhandled.
    // A disabled control under the point keeps any earlier pressed child.
    if (!m_pressedChild || m_pressedChild->IsDragThrough()) *handled = 0;
}

void CLayerControlRootView::OnLButtonDown(UINT flags, int x, int y, int* handled) { Press(flags, x, y, handled, false); }

void CLayerControlRootView::OnLButtonDblClk(UINT flags, int x, int y, int* handled) {
    Press(flags, x, y, handled, true);
}

void CLayerControlRootView::OnLButtonUp(UINT flags, int x, int y, int* handled) {
    ILayerControl* pressed = m_pressedChild;
    if (!pressed) return;
    if (ChildFromPoint(x, y) != pressed) {
        // Released off the control (over another one, the background or
        // outside the window): no click.
        CancelPress();
        return;
    }
    // Cleared before the call, so the control is no longer the pressed child while it acts on the
    // click.
    m_pressedChild = nullptr;
    POINT point = {x, y}, local;
    pressed->PointFromWindow(&local, point);
    pressed->OnLButtonUp(flags, local.x, local.y, handled);
}

void CLayerControlRootView::CancelPress() {
    ILayerControl* pressed = m_pressedChild;
    if (!pressed) return;
    m_pressedChild = nullptr;
    // Forgetting the hover as well means the next mouse move over the control hovers it again,
    // restoring its look.
    if (m_hover == pressed) m_hover = nullptr;
    pressed->OnMouseLeave();
}

namespace {

bool IsGroupType(ILayerControl* control) {
    const int type = control->GetType();
    return type == kLayerGroup || type == kLayerRootView;
}

void CollectInTreeOrder(const CLayerControlGroup* group, std::vector<ILayerControl*>* out) {
    for (ILayerControl* child : group->Children()) {
        // Groups are walked into but not listed themselves, so only leaf controls appear, depth
        // first.
        if (IsGroupType(child))
            CollectInTreeOrder(static_cast<CLayerControlGroup*>(child), out);
        else
            out->push_back(child);
    }
}

// Whether control is candidate or lies below it in the tree.
bool IsWithin(ILayerControl* control, ILayerControl* candidate) {
    // Walks up the parent chain, so a control counts as within itself.
    for (ILayerControl* at = control; at; at = at->GetParent())
        if (at == candidate) return true;
    return false;
}

// Around the control, outside its own pixels.
const int kFocusCueMargin = 2;

// The control's centre in its own coordinates: where the keyboard presses it.
POINT CentreOf(ILayerControl* control) {
    RECT rect;
    control->GetWindowRect(&rect);
    // A window rectangle of (10, 20)-(110, 60) gives (60, 40) in window coordinates before the
    // conversion to the control's own.
    POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}, local;
    control->PointFromWindow(&local, centre);
    return local;
}

}  // namespace

void CLayerControlRootView::OnDestroy() {
    // The references are dropped before the group destroys its children, so no listener or pointer
    // outlives them.
    m_focusListener = nullptr;
    m_removalListener = nullptr;
    m_focus = nullptr;
    m_keyPressed = nullptr;
    m_focusCue = false;
    m_tabOrder.clear();
    m_keysDown.clear();
    CLayerControlGroup::OnDestroy();
}

void CLayerControlRootView::SetFocusChild(ILayerControl* control) {
    if (m_focus == control) return;
    // A Space press belongs to the old focus, so it ends before the focus moves.
    EndKeyPress();
    // The old and the new outline area are both redrawn, erasing one outline and painting the
    // other.
    if (m_focusCue) InvalidateFocusCue(m_focus);
    m_focus = control;
    if (m_focusCue) InvalidateFocusCue(m_focus);
    if (m_focusListener) m_focusListener(m_focus);
}

void CLayerControlRootView::OnPageShown() {
    EndKeyPress();
    if (m_focus) {
        // The listener hears of no focus either way: through SetFocusChild, or directly when the
        // focus was already empty.
        SetFocusChild(nullptr);
        return;
    }
    if (m_focusListener) m_focusListener(nullptr);
}

void CLayerControlRootView::OnFocusabilityChanged(ILayerControl* changed) {
    // A Space press on a control that just became unfocusable is ended, so the key-up does not
    // click it.
    if (m_keyPressed && IsWithin(m_keyPressed, changed) && !IsFocusable(m_keyPressed)) EndKeyPress();
    if (m_focusCue && m_focus && IsWithin(m_focus, changed)) InvalidateFocusCue(m_focus);
}

void CLayerControlRootView::OnControlRemoved(ILayerControl* removed) {
    // The removed control and everything below it leave the tab order.
    m_tabOrder.erase(std::remove_if(m_tabOrder.begin(), m_tabOrder.end(),
                                    [removed](ILayerControl* control) { return IsWithin(control, removed); }),
                     m_tabOrder.end());
    // The Space press is dropped without the leave that EndKeyPress would send to a control being
    // removed.
    if (m_keyPressed && IsWithin(m_keyPressed, removed)) m_keyPressed = nullptr;
    if (m_removalListener) m_removalListener(removed);
}

bool CLayerControlRootView::IsFocusable(ILayerControl* control) {
    if (!control || control == this || IsGroupType(control)) return false;
    // Drag-through controls and disabled ones never take focus.
    if (!control->IsEnabled() || control->IsDragThrough()) return false;
    ILayerControl* at = control;
    while (at != this) {
        ILayerControl* parent = at->GetParent();
        if (!parent || !at->IsVisible()) return false;  // not in this tree, or hidden
        const int page = parent->GetPage(), own = at->GetPage();
        // A page of -1 on either side skips the check; otherwise a control on page 1 inside a
        // parent on page 2 is not focusable.
        if (page != -1 && own != -1 && page != own) return false;
        at = parent;
    }
    return true;
}

std::vector<ILayerControl*> CLayerControlRootView::FocusableControls() {
    std::vector<ILayerControl*> all;
    // An empty tab order falls back to tree order.
    if (m_tabOrder.empty())
        CollectInTreeOrder(this, &all);
    else
        all = m_tabOrder;
    std::vector<ILayerControl*> focusable;
    for (ILayerControl* control : all)
        if (IsFocusable(control)) focusable.push_back(control);
    return focusable;
}

void CLayerControlRootView::MoveFocus(bool backwards) {
    const std::vector<ILayerControl*> focusable = FocusableControls();
    // Tab shows the cue even when there is nothing to focus.
    SetFocusCue(true);
    if (focusable.empty()) {
        SetFocusChild(nullptr);
        return;
    }
    const auto found = std::find(focusable.begin(), focusable.end(), m_focus);
    const size_t count = focusable.size();
    size_t next;
    if (found == focusable.end())
        next = backwards ? count - 1 : 0;
    else
        next = (static_cast<size_t>(found - focusable.begin()) + (backwards ? count - 1 : 1)) % count;
    SetFocusChild(focusable[next]);
}

bool CLayerControlRootView::Activate(ILayerControl* control) {
    if (!IsFocusable(control)) return false;
    const POINT local = CentreOf(control);
    // Null, unfocusable or disabled controls return false, so the caller can report the key
    // unhandled.
    int handled = 1;
    // The same press and release a click makes, without the mouse: no other
    // control's press is disturbed, and the control is left as the mouse
    // left it.
    ILayerControl* pressed = m_pressedChild;
    m_pressedChild = control;
    control->OnLButtonDown(0, local.x, local.y, &handled);
    // The pressed child is cleared before the release as OnLButtonUp clears it before calling the
    // control.
    m_pressedChild = nullptr;
    control->OnLButtonUp(0, local.x, local.y, &handled);
    if (control != m_hover) control->OnMouseLeave();
    m_pressedChild = pressed;
    return true;
}

void CLayerControlRootView::InvalidateFocusCue(ILayerControl* control) {
    if (!control || !m_owner) return;
    RECT rect;
    control->GetWindowRect(&rect);
    ::InflateRect(&rect, Px(kFocusCueMargin) + Px(1), Px(kFocusCueMargin) + Px(1));
    m_owner->Redraw(new RECT(rect), 0);
}

void CLayerControlRootView::SetFocusCue(bool shown) {
    if (m_focusCue == shown) return;
    m_focusCue = shown;
    InvalidateFocusCue(m_focus);
}

void CLayerControlRootView::Draw(HDC dc) {
    // The outline is drawn after the children so it lies over them.
    CLayerControlGroup::Draw(dc);
    if (!m_focusCue || !FocusedControl()) return;
    RECT rect;
    m_focus->GetWindowRect(&rect);
    ::InflateRect(&rect, Px(kFocusCueMargin), Px(kFocusCueMargin));
    DrawFocusOutline(dc, rect, Px(1));
}

bool CLayerControlRootView::OnKeyDown(UINT key, bool repeat, bool shift, ILayerControl* defaultControl,
                                      ILayerControl* cancelControl) {
    if (key != VK_TAB && key != VK_SPACE && key != VK_RETURN && key != VK_ESCAPE) return false;
    // A repeat, or a second key-down without the key-up between: held.
    const bool pressedHere = !repeat && m_keysDown.insert(key).second;
    if (key == VK_TAB) {
        // Held, Tab goes on moving the focus, as in every dialog.
        MoveFocus(shift);
        return true;
    }
    // Held Space, Return or Escape is swallowed without acting again.
    if (!pressedHere) return true;
    // A key that acts ends the press of the mouse, and Space's.
    CancelPress();
    EndKeyPress();
    switch (key) {
    case VK_SPACE:
        // No focused control reports Space unhandled.
        if (!FocusedControl()) return false;
        m_keyPressed = m_focus;
        {
            // Shown pressed until the key-up, as the mouse shows it.
            const POINT local = CentreOf(m_keyPressed);
            int handled = 1;
            m_keyPressed->OnLButtonDown(0, local.x, local.y, &handled);
        }
        return true;
    case VK_RETURN:
        // Return clicks a focused button; otherwise the default control, which may be null and
        // then reports unhandled.
        if (FocusedControl() && m_focus->GetType() == kLayerButton) return Activate(m_focus);
        return Activate(defaultControl);
    default:
        // Only Escape reaches here, activating the cancel control.
        return Activate(cancelControl);
    }
}

bool CLayerControlRootView::OnKeyUp(UINT key) {
    if (key != VK_TAB && key != VK_SPACE && key != VK_RETURN && key != VK_ESCAPE) return false;
    // Each key-up forgets the key, so its next key-down acts again.
    m_keysDown.erase(key);
    if (key != VK_SPACE || !m_keyPressed) return true;
    ILayerControl* pressed = m_keyPressed;
    m_keyPressed = nullptr;
    // The press clicks only if the control still has the focus and can take it; otherwise only its
    // look is restored.
    if (pressed == m_focus && IsFocusable(pressed)) {
        Activate(pressed);
    } else {
        ReleaseKeyPressLook(pressed);
    }
    return true;
}

void CLayerControlRootView::OnKeyboardLost() {
    // Key-ups sent elsewhere while the keyboard was away would leave keys marked held forever.
    m_keysDown.clear();
    EndKeyPress();
}

void CLayerControlRootView::EndKeyPress() {
    ILayerControl* pressed = m_keyPressed;
    m_keyPressed = nullptr;
    if (pressed) ReleaseKeyPressLook(pressed);
}

// Left as the mouse left it: hovered again when the mouse is over it.
void CLayerControlRootView::ReleaseKeyPressLook(ILayerControl* control) {
    control->OnMouseLeave();
    // Hovered again with a zero point, so a control under the mouse keeps its hover look.
    if (control == m_hover) control->OnMouseHover(0, 0, 0);
}
