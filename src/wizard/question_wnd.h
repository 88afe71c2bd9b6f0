// The questionnaire step between the main window and the start of the
// uninstall. In a silent run its Show asks nothing and at once tells the
// main window to start (WM_WIZARD_STEP_DONE, 3, 1); in an interactive run
// the main window never shows it, so it has no window and its handle, the
// progress window's anchor, stays null.
#pragma once

#include <windows.h>

#include "layerui/layer_window_base.h"
#include "wizard/wizard_messages.h"

class CQuestionWnd : public CLayerWindowBase<CQuestionWnd, CPlainPopupTraits>, public IBaseWnd {
public:
    CQuestionWnd() = default;
    ~CQuestionWnd() override;

    // IBaseWnd
    void Show() override;
    void Hide() override;
    void SetNotifyWindow(HWND window) override { m_notifyWindow = window; }
    void SetAnchorWindow(HWND window) override { m_anchorWindow = window; }
    void Destroy() override;

    HWND GetNotifyWindow() const { return m_notifyWindow; }
    HWND GetAnchorWindow() const { return m_anchorWindow; }

private:
    HWND m_notifyWindow = nullptr;
    HWND m_anchorWindow = nullptr;
};
