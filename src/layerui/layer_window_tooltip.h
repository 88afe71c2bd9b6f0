// The tooltip of a drawn window: one tooltip window per drawn window, whose
// one tool is the window itself; the control tree sets its text
// (ILayerWindow::SetToolTip) as the mouse moves over controls. The tooltip window
// is made when a text is first shown; removing a tip that is not there sends
// nothing, so the mouse moving over controls without tips costs no tooltip
// messages. Every mouse message is relayed to it (TTM_RELAYEVENT) and goes on.
//
// A part of CLayerWindowBase (layer_window_base.h): T is the window, which
// gives the handle.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace layer_window {

HWND CreateToolTipWindow(HWND owner);
// TTM_DELTOOLW, then (add) TTM_ADDTOOLW with the text, for the tool that is
// the owner window itself (its tool window is the owner's parent).
void SetToolTipTool(HWND tip, HWND owner, bool add, const wchar_t* text);

}  // namespace layer_window

template <class T>
class CLayerWindowToolTip {
protected:
    ~CLayerWindowToolTip() = default;

    // ILayerWindow::SetToolTip.
    void ShowToolTip(int show, const std::wstring& text) {
        T* window = static_cast<T*>(this);
        if (!show) {
            if (!m_toolTip || m_toolTipText.empty()) return;
            layer_window::SetToolTipTool(m_toolTip, window->m_hWnd, false, nullptr);
            m_toolTipText.clear();
            return;
        }
        if (text == m_toolTipText) return;
        if (!m_toolTip) m_toolTip = layer_window::CreateToolTipWindow(window->m_hWnd);
        if (!m_toolTip) return;
        m_toolTipText = text;
        layer_window::SetToolTipTool(m_toolTip, window->m_hWnd, true, m_toolTipText.c_str());
    }

    // WM_DESTROY: the tooltip window goes with its owner.
    void DestroyToolTip() {
        if (m_toolTip) ::DestroyWindow(m_toolTip);
        m_toolTip = nullptr;
        m_toolTipText.clear();
    }

    LRESULT OnRelayToToolTip(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
        if (m_toolTip) {
            MSG relayed = {static_cast<T*>(this)->m_hWnd, message, wParam, lParam, 0, {0, 0}};
            ::SendMessageW(m_toolTip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
        }
        handled = FALSE;
        return 0;
    }

    HWND m_toolTip = nullptr;
    std::wstring m_toolTipText;
};
