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
        m_owner->SetToolTip(text.empty() ? 0 : 1, text);
    } else {
        m_owner->SetToolTip(0, std::wstring());
    }
}

void CLayerControlRootView::OnSetCursor(HWND window, UINT hitTest, UINT mouseMessage, int* handled) {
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
    if (hover && hover != pressed) hover->OnMouseLeave();
    if (pressed) pressed->OnMouseLeave();
    if (m_owner) m_owner->SetToolTip(0, std::wstring());
}

void CLayerControlRootView::Press(UINT flags, int x, int y, int* handled, bool doubleClick) {
    ILayerControl* under = ChildFromPoint(x, y);
    // The mouse in use: the cue goes, and a control that takes the keyboard
    // has the focus once pressed.
    SetFocusCue(false);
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
    if (!m_pressedChild || m_pressedChild->IsDragThrough()) *handled = 0;
}

void CLayerControlRootView::OnLButtonDown(UINT flags, int x, int y, int* handled) { Press(flags, x, y, handled, false); }

void CLayerControlRootView::OnLButtonDblClk(UINT flags, int x, int y, int* handled) {
    Press(flags, x, y, handled, true);
}

void CLayerControlRootView::OnLButtonUp(UINT flags, int x, int y, int* handled) {
    ILayerControl* pressed = m_pressedChild;
    if (!pressed) return;
    m_pressedChild = nullptr;
    if (ChildFromPoint(x, y) != pressed) {
        // Released off the control (over another one, the background or
        // outside the window): no click.
        if (m_hover == pressed) m_hover = nullptr;
        pressed->OnMouseLeave();
        return;
    }
    POINT point = {x, y}, local;
    pressed->PointFromWindow(&local, point);
    pressed->OnLButtonUp(flags, local.x, local.y, handled);
}

namespace {

bool IsGroupType(ILayerControl* control) {
    const int type = control->GetType();
    return type == kLayerGroup || type == kLayerRootView;
}

void CollectInTreeOrder(const CLayerControlGroup* group, std::vector<ILayerControl*>* out) {
    for (ILayerControl* child : group->Children()) {
        if (IsGroupType(child))
            CollectInTreeOrder(static_cast<CLayerControlGroup*>(child), out);
        else
            out->push_back(child);
    }
}

// Around the control, outside its own pixels.
const int kFocusCueMargin = 2;

}  // namespace

void CLayerControlRootView::OnDestroy() {
    m_focusListener = nullptr;
    m_focus = nullptr;
    m_focusCue = false;
    m_tabOrder.clear();
    CLayerControlGroup::OnDestroy();
}

void CLayerControlRootView::SetFocusChild(ILayerControl* control) {
    if (m_focus == control) return;
    if (m_focusCue) InvalidateFocusCue(m_focus);
    m_focus = control;
    if (m_focusCue) InvalidateFocusCue(m_focus);
    if (m_focusListener) m_focusListener(m_focus);
}

bool CLayerControlRootView::IsFocusable(ILayerControl* control) {
    if (!control || control == this || IsGroupType(control)) return false;
    if (!control->IsEnabled() || control->IsDragThrough()) return false;
    ILayerControl* at = control;
    while (at != this) {
        ILayerControl* parent = at->GetParent();
        if (!parent || !at->IsVisible()) return false;  // not in this tree, or hidden
        const int page = parent->GetPage(), own = at->GetPage();
        if (page != -1 && own != -1 && page != own) return false;
        at = parent;
    }
    return true;
}

std::vector<ILayerControl*> CLayerControlRootView::FocusableControls() {
    std::vector<ILayerControl*> all;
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
    RECT rect;
    control->GetWindowRect(&rect);
    POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}, local;
    control->PointFromWindow(&local, centre);
    int handled = 1;
    // The same press and release a click makes, without the mouse: no other
    // control's press is disturbed, and the control is left as the mouse
    // left it.
    ILayerControl* pressed = m_pressedChild;
    m_pressedChild = control;
    control->OnLButtonDown(0, local.x, local.y, &handled);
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
    ::InflateRect(&rect, kFocusCueMargin + 1, kFocusCueMargin + 1);
    m_owner->Redraw(new RECT(rect), 0);
}

void CLayerControlRootView::SetFocusCue(bool shown) {
    if (m_focusCue == shown) return;
    m_focusCue = shown;
    InvalidateFocusCue(m_focus);
}

void CLayerControlRootView::Draw(HDC dc) {
    CLayerControlGroup::Draw(dc);
    if (!m_focusCue || !FocusedControl()) return;
    RECT rect;
    m_focus->GetWindowRect(&rect);
    ::InflateRect(&rect, kFocusCueMargin, kFocusCueMargin);
    DrawFocusOutline(dc, rect);
}

bool CLayerControlRootView::OnKeyDown(UINT key, bool shift, ILayerControl* defaultControl,
                                      ILayerControl* cancelControl) {
    switch (key) {
    case VK_TAB:
        MoveFocus(shift);
        return true;
    case VK_SPACE:
        return Activate(m_focus);
    case VK_RETURN:
        if (FocusedControl() && m_focus->GetType() == kLayerButton) return Activate(m_focus);
        return Activate(defaultControl);
    case VK_ESCAPE:
        return Activate(cancelControl);
    default:
        return false;
    }
}
