// The receiver of the engine's reports. Show starts the engine with this
// object as its callback; each progress report and the end of the run go to
// the notify window (the main window) as messages. At the end it records the
// uninstall date, reports the finished uninstall, and provides the end signal
// that the main window waits for before the process ends.
//
// Its window is created hidden and never shown, and only in an interactive
// run; a silent run makes none.
//
// A run whose main window was closed before its end goes on reporting here,
// with no notify window: its end is recorded and reported as when someone
// watches it, and nothing is sent or shown.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "base/handle.h"
#include "engine/uninstall_callback.h"
#include "layerui/layer_window_base.h"
#include "wizard/wizard_messages.h"

class IUninstallTask;

// Where the uninstall date goes.
extern const wchar_t kUninstallDateKey[];    // HKEY_CURRENT_USER
extern const wchar_t kUninstallDateValue[];

class CProgressWnd : public CLayerWindowBase<CProgressWnd, CLayeredPopupTraits>,
                     public IBaseWnd,
                     public IUninstallCallback {
public:
    // task: the engine to start (null: the process's engine).
    explicit CProgressWnd(IUninstallTask* task = nullptr);
    ~CProgressWnd() override;

    // IBaseWnd
    void Show() override;
    void Hide() override;
    void SetNotifyWindow(HWND window) override { m_notifyWindow = window; }
    void SetAnchorWindow(HWND window) override { m_anchorWindow = window; }
    void Destroy() override;

    // IUninstallCallback
    void OnUninstallStart() override;
    void OnUninstallProgress(int percent) override;
    void OnUninstallEnd() override;
    void OnRealInstallEnd() override;

    // Before the end was reported: 0 at once. After: waits for the engine's
    // last report, at most the given time; whether it came.
    int WaitForEnd(DWORD timeoutMs = kEngineEndWaitMs);
    // Whether Show started the engine and its end has not been reported yet.
    bool IsRunUnfinished() const { return m_engineStarted && !m_endEvent; }

    // The questionnaire address of the remote configuration; with one, the
    // end of an interactive run sends "question_show". None by default.
    void SetQuestionnaireUrlSource(std::function<std::wstring()> source) { m_questionnaireUrl = std::move(source); }
    // The clock of the uninstall date (local time); GetLocalTime by default.
    void SetLocalClock(std::function<SYSTEMTIME()> clock) { m_localClock = std::move(clock); }

    int IsEndReported() const { return m_endReported; }
    const std::wstring& GetInstallDate() const { return m_installDate; }

    void OnWindowCreated() override;

private:
    void Log(const std::wstring& text);

    IUninstallTask* m_task;
    HWND m_anchorWindow = nullptr;
    HWND m_notifyWindow = nullptr;  // null once the main window has gone
    int m_forwardedPercent = -1;    // the last percent sent to the main window
    bool m_engineStarted = false;
    int m_endReported = 0;
    CHandle m_endEvent;
    std::wstring m_installDate;
    std::function<std::wstring()> m_questionnaireUrl;
    std::function<SYSTEMTIME()> m_localClock;
};
