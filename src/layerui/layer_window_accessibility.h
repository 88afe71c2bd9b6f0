// The accessibility of a drawn window: WM_GETOBJECT (OBJID_CLIENT) is
// answered with the window's accessible object (accessible_window.h),
// connected in WM_CREATE and cut in WM_DESTROY. Focus events follow the focus
// (to no control: the client object itself) while the window has the
// keyboard.
//
// What the object tells comes from T by static dispatch: a window hides
// AccessibleWindowName, AccessibleControls, DescribeAccessibleControl,
// AccessibleFocus or DoAccessibleAction with its own to answer differently.
//
// A part of CLayerWindowBase (layer_window_base.h): T is the window, which
// gives the control tree (GetRootView) and the handle.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "layerui/accessible_window.h"
#include "layerui/root_view.h"

template <class T>
class CLayerWindowAccessibility {
public:
    CLayerWindowAccessibility() : m_accessibleView(static_cast<T*>(this)) {}

    // The defaults T may hide.
    std::wstring AccessibleWindowName() {
        wchar_t text[256] = {};
        ::GetWindowTextW(static_cast<T*>(this)->m_hWnd, text, 256);
        return text;
    }
    void AccessibleControls(std::vector<ILayerControl*>* controls) {
        layer_accessible::CollectAll(static_cast<T*>(this)->GetRootView(), controls);
    }
    // An image-only button is named by its tooltip.
    bool DescribeAccessibleControl(ILayerControl* control, AccessibleControl* description) {
        std::wstring tip;
        control->GetToolTipText(tip);
        return layer_accessible::DescribeByType(control, tip, description);
    }
    ILayerControl* AccessibleFocus() { return static_cast<T*>(this)->GetRootView()->FocusedControl(); }
    // As a click does (the same press the keyboard makes).
    bool DoAccessibleAction(ILayerControl* control) { return static_cast<T*>(this)->GetRootView()->Activate(control); }

    // Announces a change of a control (null: the window's client object).
    void NotifyAccessible(DWORD event, ILayerControl* control) { m_accessible.Notify(event, control); }
    CAccessibleWindow& Accessible() { return m_accessible; }

protected:
    ~CLayerWindowAccessibility() = default;

    // WM_CREATE, once the control tree exists: the object answers, focus
    // moves are told, and a control that leaves the tree is forgotten.
    void ConnectAccessible() {
        T* window = static_cast<T*>(this);
        m_accessible.Connect(window->m_hWnd, &m_accessibleView);
        window->GetRootView()->SetFocusListener([this, window](ILayerControl* focus) {
            if (::GetFocus() == window->m_hWnd) m_accessible.Notify(EVENT_OBJECT_FOCUS, focus);
        });
        window->GetRootView()->SetRemovalListener([this](ILayerControl* removed) { m_accessible.Forget(removed); });
    }

    // WM_DESTROY.
    void DisconnectAccessible() { m_accessible.Disconnect(); }

    // The focused control is said to have the focus as the keyboard comes
    // back (the system says so of the window itself).
    LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
        if (ILayerControl* focus = static_cast<T*>(this)->GetRootView()->FocusedControl())
            m_accessible.Notify(EVENT_OBJECT_FOCUS, focus);
        handled = FALSE;
        return 0;
    }

    LRESULT OnGetObject(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
        const LRESULT answer = m_accessible.OnGetObject(wParam, lParam);
        handled = answer != 0;
        return answer;
    }

private:
    // The view the accessible object reads, answered by T.
    class CAccessibleViewOf : public IAccessibleView {
    public:
        explicit CAccessibleViewOf(T* window) : m_window(window) {}
        std::wstring AccessibleName() override { return m_window->AccessibleWindowName(); }
        void AccessibleControls(std::vector<ILayerControl*>* controls) override {
            m_window->AccessibleControls(controls);
        }
        bool DescribeAccessibleControl(ILayerControl* control, AccessibleControl* description) override {
            return m_window->DescribeAccessibleControl(control, description);
        }
        ILayerControl* AccessibleFocus() override { return m_window->AccessibleFocus(); }
        bool DoAccessibleAction(ILayerControl* control) override { return m_window->DoAccessibleAction(control); }

    private:
        T* m_window;
    };
    CAccessibleViewOf m_accessibleView;
    CAccessibleWindow m_accessible;
};
