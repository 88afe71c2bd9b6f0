#include "wizard/main_wnd.h"

#include <vector>

#include "base/product_registry.h"
#include "base/program_path.h"
#include "base/silent_flag.h"
#include "engine/checked_file.h"
#include "engine/uninstall_task.h"
#include "layerui/animate_ctrl.h"
#include "layerui/button_ctrl.h"
#include "layerui/control_group.h"
#include "layerui/label_ctrl.h"
#include "layerui/progress_ctrl.h"
#include "report/http_module.h"
#include "report/uninstall_config.h"

const wchar_t kMainWindowClassName[] = L"VelaWallPaperSetupMainWnd";

namespace {

const int kStateMainWindow = 1;
const int kStateUninstalling = 4;
const unsigned int kLastShownPercent = 99;

std::wstring QuestionnaireUrl() {
    CUninstallConfig* config = CUninstallConfig::Instance();
    return config ? config->GetQuestionnaireUrl() : std::wstring();
}

}  // namespace

CMainWnd::CMainWnd(IUninstallTask* task)
    : m_task(task ? task : &g_UninstallTask),
      m_progressWnd(m_task),
      m_state(kStateMainWindow),
      m_designWidth(kMainWindowWidth),
      m_designHeight(kMainWindowHeight),
      m_started(false),
      m_closing(false),
      m_receiverAttached(false) {
    m_progressWnd.SetQuestionnaireUrlSource(&QuestionnaireUrl);
}

CMainWnd::~CMainWnd() {
    // The receiver goes with this object: no report may reach it afterwards.
    if (m_receiverAttached) m_task->DetachCallback();
    if (IsWindow()) DestroyWindow();
}

HWND CMainWnd::CreateMainWindow() { return CreateLayerWindow(nullptr, WS_POPUP, WS_EX_LAYERED); }

void CMainWnd::Log(const wchar_t* text) { m_task->Log(text); }

void CMainWnd::OnWindowCreated() {
    // 1. The design size at the scale of the window's monitor.
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, Px(m_designWidth), Px(m_designHeight),
                   SWP_NOREDRAW | SWP_NOZORDER | SWP_NOMOVE);

    // 2. The pages, the confirmation page showing.
    m_controls = BuildMainWindowControls(m_hWnd, this, GetRootView(), &NextAutoId, GetDpi());
    // Tab: the title bar's buttons, then the page's own controls.
    GetRootView()->SetTabOrder({m_controls.close, m_controls.minimise, m_controls.uninstallNow, m_controls.keepData,
                                m_controls.finish});
    ShowPage(m_controls.confirmationPage);
    if (m_controls.spinner) m_controls.spinner->Stop();

    // 3.-4.
    layer_window::CenterWindow(m_hWnd);
    m_questionWnd.SetNotifyWindow(m_hWnd);
    m_progressWnd.SetNotifyWindow(m_hWnd);

    // 5. A silent run starts from the message loop, through the
    // questionnaire step; an interactive one shows the window, whose first
    // frame goes to the screen now, before anything below waits.
    if (GetSilentFlag()) {
        m_questionWnd.SetAnchorWindow(m_hWnd);
        m_questionWnd.Show();
    } else {
        ShowWindow(SW_SHOWNORMAL);
        // The keyboard comes to the window as it appears.
        ::SetForegroundWindow(m_hWnd);
        ::SetFocus(m_hWnd);
        PushRequestedFrames();
        // The later pages' pictures, once the loop runs.
        PostMessage(WM_WIZARD_PREPARE_PAGES);
    }

    // 6. The remote retention options, waited for a moment; they change
    // nothing this window shows. Clicks and keys wait in the queue meanwhile.
    if (UninstallFeedbackConfig* feedback = UninstallFeedbackConfig::Instance()) {
        std::vector<int> options;
        feedback->GetFeedback(&options);
    }

    // 7. The transport library's second holder.
    UpLoadMgr().Load((RunningProgramFolder() + L"\\.\\Utils\\ZadEREd.dll").c_str(), &LoadLibrarySignedByPublisher);

    // 8. Some channels have a questionnaire.
    if (ChannelHasQuestionnaire(ReadChannelId())) {
        wchar_t installDir[MAX_PATH] = {};
        m_task->GetInstallDir(installDir, MAX_PATH);
        if (CUninstallConfig* config = CUninstallConfig::Instance()) config->RequestConfig(installDir);
    }
}

void CMainWnd::OnWindowDpiChanged(const RECT& suggested) {
    LayOutMainWindowControls(m_controls, GetDpi());
    ::SetWindowPos(m_hWnd, nullptr, suggested.left, suggested.top, Px(m_designWidth), Px(m_designHeight),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMainWnd::ShowPage(CLayerControlGroup* page) {
    for (CLayerControlGroup* each : {m_controls.confirmationPage, m_controls.progressPage, m_controls.completionPage})
        if (each) each->SetVisible(each == page ? 1 : 0, 1);
    // Other controls, and another name.
    NotifyAccessible(EVENT_OBJECT_REORDER, nullptr);
    NotifyAccessible(EVENT_OBJECT_NAMECHANGE, nullptr);
    // A new page starts with the focus on no control (Enter is its main
    // button), said as a focus on the window itself; a key held from the
    // page before does nothing here.
    GetRootView()->OnPageShown();
}

ILayerControl* CMainWnd::DefaultControl() {
    if (m_controls.confirmationPage && m_controls.confirmationPage->IsVisible()) return m_controls.uninstallNow;
    if (m_controls.completionPage && m_controls.completionPage->IsVisible()) return m_controls.finish;
    return nullptr;
}

ILayerControl* CMainWnd::CancelControl() { return m_controls.close; }

std::wstring CMainWnd::AccessibleWindowName() {
    ILayerControl* text = nullptr;
    if (m_controls.confirmationPage && m_controls.confirmationPage->IsVisible()) text = m_controls.uninstallNow;
    if (m_controls.progressPage && m_controls.progressPage->IsVisible()) text = m_controls.progressText;
    if (m_controls.completionPage && m_controls.completionPage->IsVisible()) text = m_controls.farewell;
    std::wstring name;
    if (text) text->GetText(name);
    return name;
}

LRESULT CMainWnd::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    if (m_controls.keepData && reinterpret_cast<ILayerControl*>(lParam) == m_controls.keepData)
        NotifyAccessible(EVENT_OBJECT_STATECHANGE, m_controls.keepData);
    switch (LOWORD(wParam)) {
    case kCmdUninstallNow:
        StartUninstall();
        break;
    case kCmdClose:
    case kCmdFinish:
        CloseProgram();
        break;
    case kCmdMinimize:
        ShowWindow(SW_MINIMIZE);
        break;
    default:
        break;
    }
    return 0;
}

void CMainWnd::StartUninstall() {
    // A double click posts the command twice; the engine starts once.
    if (m_started || m_closing) return;
    m_started = true;
    // 1. The progress page, its spinner turning.
    ShowPage(m_controls.progressPage);
    if (m_controls.spinner) m_controls.spinner->Play();
    // 2. The questionnaire has no window here, so the anchor is null.
    m_progressWnd.SetAnchorWindow(m_questionWnd.m_hWnd);
    // 3. The check box set keeps the application data.
    m_task->SetRemoveAppData(!(m_controls.keepData && m_controls.keepData->GetCheck()));
    // 4. The engine starts, reporting to the progress receiver.
    m_receiverAttached = true;
    m_progressWnd.Show();
}

LRESULT CMainWnd::OnStepDone(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    if (wParam == kStepStartUninstall && lParam != 0) {
        if (!m_started && !m_closing) {
            m_started = true;
            m_progressWnd.SetAnchorWindow(m_questionWnd.m_hWnd);
            m_receiverAttached = true;
            m_progressWnd.Show();
            m_state = kStateUninstalling;
        }
    } else {
        CloseProgram();
    }
    return 0;
}

LRESULT CMainWnd::OnProgress(UINT, WPARAM wParam, LPARAM, BOOL&) {
    const unsigned int percent =
        static_cast<unsigned int>(wParam) < kLastShownPercent ? static_cast<unsigned int>(wParam) : kLastShownPercent;
    if (ShowProgressStep(m_controls, this, percent)) NotifyAccessible(EVENT_OBJECT_VALUECHANGE, m_controls.progressBar);
    return 0;
}

LRESULT CMainWnd::OnFinished(UINT, WPARAM, LPARAM, BOOL&) {
    ShowPage(m_controls.completionPage);
    if (m_controls.spinner) m_controls.spinner->Stop();
    return 0;
}

LRESULT CMainWnd::OnPreparePages(UINT, WPARAM, LPARAM, BOOL&) {
    DecodeLaterPagesPictures(GetDpi());
    return 0;
}

LRESULT CMainWnd::OnActivateRequest(UINT, WPARAM, LPARAM, BOOL&) {
    // A silent run shows nothing, whoever asks.
    if (GetSilentFlag()) return 0;
    HWND active = m_state == kStateUninstalling ? m_progressWnd.m_hWnd : m_hWnd;
    if (!active) return 0;
    if (::IsIconic(active)) ::ShowWindow(active, SW_RESTORE);
    if (!::IsWindowVisible(active)) ::ShowWindow(active, SW_SHOW);
    ::SetForegroundWindow(active);
    if (active == m_hWnd) ::SetFocus(m_hWnd);
    return 0;
}

LRESULT CMainWnd::OnSysCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    if ((wParam & 0xFFF0) == SC_RESTORE) Redraw(nullptr, 0);
    handled = FALSE;  // the default processing restores, closes, ...
    return 0;
}

LRESULT CMainWnd::OnCloseMessage(UINT, WPARAM, LPARAM, BOOL&) {
    CloseProgram();
    return 0;
}

void CMainWnd::CloseProgram() {
    if (m_closing) return;
    m_closing = true;
    // 1. Gone from the screen at once.
    ShowWindow(SW_HIDE);
    // 2. The questionnaire request goes.
    if (CUninstallConfig* config = CUninstallConfig::Instance()) config->CancelRequest();
    // 3. The single-instance lock.
    if (m_onClosing) m_onClosing();
    // 4.-6. Once the engine's end was reported, its very last report.
    Log(L"CMainWnd::OnClose");
    m_progressWnd.WaitForEnd();
    Log(L"CMainWnd::OnClose finish");
    // 7. No report reaches this window from now on. A run that goes on
    // keeps reporting to the receiver, which records its end as when it is
    // watched (the uninstall date, "uninstall_2") and shows nothing; it is
    // detached when this object goes.
    if (m_progressWnd.IsRunUnfinished()) {
        m_progressWnd.SetNotifyWindow(nullptr);
    } else {
        m_task->DetachCallback();
        m_receiverAttached = false;
    }
    // 8. The message loop ends.
    DestroyWindow();
    ::PostQuitMessage(0);
}
