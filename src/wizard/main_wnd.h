// The wizard's one visible window: 450 x 491, layered, three pages over a
// full-size picture (confirmation, progress, completion) with the minimise
// and close buttons above them. It owns the questionnaire step and the
// progress receiver; the latter starts the engine and relays its progress
// and its end here as messages.
//
// Interactive: shown on the confirmation page; "立即卸载" starts the engine
// (the check box "保留壁纸数据", set by default, keeps the application data);
// the progress page follows the engine's reports (the bar never shows more
// than 99 %); the completion page comes with the engine's end; "卸载完成" or
// the close button closes the program, waiting on the completion page for
// the engine's very last report. Closed before the engine's end, the window
// goes at once and leaves the run to its receiver, which records the end
// without showing anything; the receiver stays attached to the engine until
// this object goes, so whoever owns it waits for the run first.
// Silent: never shown; the questionnaire's Show starts the engine from the
// message loop and the engine's end closes the window.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

#include "layerui/layer_window_base.h"
#include "wizard/main_window_layout.h"
#include "wizard/progress_wnd.h"
#include "wizard/question_wnd.h"
#include "wizard/wizard_messages.h"

class IUninstallTask;

class CMainWnd : public CLayerWindowBase<CMainWnd, CLayeredPopupTraits> {
public:
    typedef CLayerWindowBase<CMainWnd, CLayeredPopupTraits> baseClass;

    DECLARE_WND_CLASS_EX(kMainWindowClassName, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW + 1)

    // task: the engine (null: the process's engine).
    explicit CMainWnd(IUninstallTask* task = nullptr);
    ~CMainWnd() override;

    // The main window with no title, WS_POPUP and WS_EX_LAYERED.
    HWND CreateMainWindow();
    // Called as the window closes, where the single-instance lock is given
    // back (the lock is start-up's).
    void SetOnClosing(std::function<void()> onClosing) { m_onClosing = std::move(onClosing); }

    BEGIN_MSG_MAP(CMainWnd)
        CHAIN_MSG_MAP(baseClass)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_CLOSE, OnCloseMessage)
        MESSAGE_HANDLER(WM_SYSCOMMAND, OnSysCommand)
        MESSAGE_HANDLER(WM_WIZARD_STEP_DONE, OnStepDone)
        MESSAGE_HANDLER(WM_WIZARD_ACTIVATE, OnActivateRequest)
        MESSAGE_HANDLER(WM_UNINSTALL_PROGRESS, OnProgress)
        MESSAGE_HANDLER(WM_UNINSTALL_FINISHED, OnFinished)
        MESSAGE_HANDLER(WM_WIZARD_PREPARE_PAGES, OnPreparePages)
    END_MSG_MAP()

    void OnWindowCreated() override;
    void OnWindowDpiChanged(const RECT& suggested) override;
    // Enter: the shown page's main button ("立即卸载", "卸载完成"); Esc: the
    // close button.
    ILayerControl* DefaultControl() override;
    ILayerControl* CancelControl() override;
    // What assistive technology reads as the window's name: the shown page's
    // main text ("立即卸载", the progress text, the farewell).
    std::wstring AccessibleWindowName();
    void DrawBackground(HDC dc, const RECT& client) override {}

    // 1 while the main window is the active step, 4 once a silent run
    // started the engine.
    int GetState() const { return m_state; }
    const MainWindowControls& Controls() const { return m_controls; }
    CProgressWnd& ProgressWindow() { return m_progressWnd; }
    CQuestionWnd& QuestionWindow() { return m_questionWnd; }

private:
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnCloseMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSysCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    LRESULT OnStepDone(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
    LRESULT OnActivateRequest(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnProgress(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnFinished(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPreparePages(UINT, WPARAM, LPARAM, BOOL&);

    // The progress page, and the engine started.
    void StartUninstall();
    // Hides the window, waits for the engine's last report when its end was
    // reported, detaches the engine's callback (unless the run goes on) and
    // ends the message loop.
    void CloseProgram();
    void ShowPage(CLayerControlGroup* page);
    void Log(const wchar_t* text);

    IUninstallTask* m_task;
    MainWindowControls m_controls;
    CQuestionWnd m_questionWnd;
    CProgressWnd m_progressWnd;
    int m_state;
    int m_designWidth;
    int m_designHeight;
    bool m_started;
    bool m_closing;
    bool m_receiverAttached;  // the engine reports to m_progressWnd
    std::function<void()> m_onClosing;
};
