#include "wizard/progress_wnd.h"

#include <cwchar>

#include "base/product_registry.h"
#include "base/registry_key.h"
#include "base/silent_flag.h"
#include "engine/uninstall_task.h"
#include "report/statistic_event.h"
#include "wizard/install_date.h"

const wchar_t kUninstallDateKey[] = L"Software\\VelaWallPaperEver";
const wchar_t kUninstallDateValue[] = L"unistdate";

namespace {

const int kDesignWidth = 542;
const int kDesignHeight = 302;

SYSTEMTIME LocalNow() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return now;
}

}  // namespace

CProgressWnd::CProgressWnd(IUninstallTask* task) : m_task(task ? task : &g_UninstallTask), m_localClock(&LocalNow) {}

CProgressWnd::~CProgressWnd() { Destroy(); }

void CProgressWnd::Show() {
    if (!GetSilentFlag()) {
        if (!IsWindow()) CreateLayerWindow();
        if (IsWindow()) ShowWindow(SW_HIDE);
    }
    m_engineStarted = true;
    m_task->StartUninstall(this);
}

void CProgressWnd::Hide() {
    if (IsWindow()) ShowWindow(SW_HIDE);
}

void CProgressWnd::Destroy() {
    if (IsWindow()) DestroyWindow();
}

void CProgressWnd::OnWindowCreated() {
    RECT anchor = {};
    if (m_anchorWindow) ::GetWindowRect(m_anchorWindow, &anchor);
    // Never activated: the receiver is never shown, and the main window keeps
    // the keyboard (Wine activates a hidden window moved without
    // SWP_NOACTIVATE).
    ::SetWindowPos(m_hWnd, nullptr, anchor.left, anchor.top, kDesignWidth, kDesignHeight,
                   SWP_NOREDRAW | SWP_NOZORDER | SWP_NOACTIVATE);
    // The window is never shown, so it has no page to lay out.
}

void CProgressWnd::Log(const std::wstring& text) { m_task->Log(text.c_str()); }

void CProgressWnd::OnUninstallStart() {
    Log(L"OnUninstallStart callback...");
    const std::wstring date = ReadInstallDateValue();
    if (!date.empty()) m_installDate = date;
}

void CProgressWnd::OnUninstallProgress(int percent) {
    // The percent already shown needs no message: the main window would
    // leave the bar and the text as they are. Such a report may come on the
    // engine's worker, holding the engine's lock: it never waits for the UI
    // thread, whatever this object last sent.
    if (percent != m_forwardedPercent && m_notifyWindow &&
        ::GetWindowThreadProcessId(m_notifyWindow, nullptr) == ::GetCurrentThreadId()) {
        m_forwardedPercent = percent;
        ::SendMessageW(m_notifyWindow, WM_UNINSTALL_PROGRESS, static_cast<WPARAM>(percent), 0);
    }
    Log(L"Progress: " + std::to_wstring(percent));
}

void CProgressWnd::OnUninstallEnd() {
    // 1. The end signal exists from now on.
    if (!m_endEvent) m_endEvent.Attach(::CreateEventW(nullptr, TRUE, FALSE, nullptr));

    // 2. The uninstall date.
    const SYSTEMTIME now = m_localClock();
    WriteRegistryString(HKEY_CURRENT_USER, kUninstallDateKey, 0, kUninstallDateValue, FormatLocalDateTime(now));

    // 3.-5. The finished uninstall, with the days since the install.
    wchar_t days[16];
    std::swprintf(days, 16, L"%d", DaysSinceInstall(m_installDate, now));
    SendStatisticEvent(L"uninstall_2", std::wstring(L"&ex1=") + days + L"&ex2=" + EscapeInstallDate(m_installDate));

    // 6. A silent run ends here: the main window closes. (Posted to no
    // window, the message would go to this thread's queue.)
    if (GetSilentFlag()) {
        Hide();
        if (m_notifyWindow) ::PostMessageW(m_notifyWindow, WM_WIZARD_STEP_DONE, kStepUninstallOver, 0);
        return;
    }

    // 7. The completion page, when the main window is still there.
    if (m_questionnaireUrl && !m_questionnaireUrl().empty()) SendStatisticEvent(L"question_show");
    m_endReported = 1;
    if (m_notifyWindow) ::SendMessageW(m_notifyWindow, WM_UNINSTALL_FINISHED, 0, 0);
    Log(L"uninstall end callback");
}

void CProgressWnd::OnRealInstallEnd() {
    if (m_endEvent) ::SetEvent(m_endEvent.Get());
    Log(L"CInstallingModel::OnRealInstallEnd");
}

int CProgressWnd::WaitForEnd(DWORD timeoutMs) {
    if (!m_endEvent) return 0;
    return ::WaitForSingleObject(m_endEvent.Get(), timeoutMs) == WAIT_OBJECT_0 ? 1 : 0;
}
