// The timers of a drawn window, as ILayerWindow promises them to controls:
// one system timer per id, counted, so starting one again only counts a use
// (the first interval stays) and one KillTimer stops it. A tick goes to the
// control tree, then to the window's OnWindowTimer. The window's timers stop
// when it is destroyed.
//
// A part of CLayerWindowBase (layer_window_base.h): T is the window, which
// gives the control tree (GetRootView) and the handle.
#pragma once

#include <windows.h>

#include <map>

#include "layerui/root_view.h"

template <class T>
class CLayerWindowTimers {
public:
    // The running timers: id to the number of starts.
    const std::map<UINT, int>& Timers() const { return m_timers; }

    virtual void OnWindowTimer(UINT id) {}

protected:
    ~CLayerWindowTimers() = default;

    // ILayerWindow::SetTimer.
    int StartTimer(UINT id, UINT milliseconds) {
        T* window = static_cast<T*>(this);
        auto found = m_timers.find(id);
        if (found != m_timers.end()) {
            ++found->second;
            return 1;
        }
        if (!window->IsWindow() || !::SetTimer(window->m_hWnd, id, milliseconds, nullptr)) return 0;
        m_timers[id] = 1;
        return 1;
    }

    // ILayerWindow::KillTimer.
    int StopTimer(UINT id) {
        T* window = static_cast<T*>(this);
        auto found = m_timers.find(id);
        if (found == m_timers.end()) return 0;
        if (window->IsWindow()) ::KillTimer(window->m_hWnd, id);
        m_timers.erase(found);
        return 1;
    }

    // WM_DESTROY.
    void StopAllTimers() {
        T* window = static_cast<T*>(this);
        for (const auto& timer : m_timers)
            if (window->IsWindow()) ::KillTimer(window->m_hWnd, timer.first);
        m_timers.clear();
    }

    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
        static_cast<T*>(this)->GetRootView()->OnTimer(static_cast<UINT>(wParam));
        OnWindowTimer(static_cast<UINT>(wParam));
        return 0;
    }

    std::map<UINT, int> m_timers;
};
