/*
 * In a silent run, Show posts the start step (kStepStartUninstall, lParam 1) to the notify window;
 * otherwise it returns and makes no window.
 */
#include "wizard/question_wnd.h"

#include "base/silent_flag.h"

CQuestionWnd::~CQuestionWnd() { Destroy(); }

void CQuestionWnd::Show() {
    if (!GetSilentFlag()) return;
    ::PostMessageW(m_notifyWindow, WM_WIZARD_STEP_DONE, kStepStartUninstall, 1);
}

void CQuestionWnd::Hide() {
    if (IsWindow()) ShowWindow(SW_HIDE);
}

void CQuestionWnd::Destroy() {
    if (IsWindow()) DestroyWindow();
}
