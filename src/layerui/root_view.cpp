#include "layerui/root_view.h"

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
