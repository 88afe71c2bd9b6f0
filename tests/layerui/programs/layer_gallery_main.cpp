// The toolkit's gallery: one layered window over a desktop picture showing
// the main window's confirmation and progress pages as the wizard builds
// them, and every control kind in every state beside them.
//
//   layer_gallery.exe [--seconds N]    (0: until closed; the default)
//
// Prints "ready LEFT TOP RIGHT BOTTOM" (the window on screen) once its first
// frame is pushed.
#include <windows.h>

#include "layerui/animate_ctrl.h"
#include "layerui/button_ctrl.h"
#include "layerui/control_group.h"
#include "layerui/image_ctrl.h"
#include "layerui/label_ctrl.h"
#include "layerui/layer_window_base.h"
#include "layerui/progress_ctrl.h"
#include "layerui/res_initializer.h"
#include "layerui/resource_manager.h"
#include "program_support.h"
#include "wizard/main_window_layout.h"

namespace {

// Text colour for the state-board buttons and check boxes.
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kSoftText = RGB(0xDD, 0xD6, 0xF5);
// Timer id set in OnWindowCreated and matched in OnWindowTimer.
const UINT kQuitTimer = 1;

// A button or check box held in one look.
template <class Base>
class Pinned : public Base {
public:
    // Writes the base class's hover and pressed flags directly, so the control draws in the chosen
    // look without any mouse input.
    void Pin(int hover, int pressed) {
        this->m_hover = hover;
        this->m_pressed = pressed;
    }
    // These empty overrides stop mouse movement, hover and leave from resetting the flags that Pin
    // set.
    void OnMouseMove(UINT, int, int) override {}
    void OnMouseHover(UINT, int, int) override {}
    void OnMouseLeave() override {}
};

class GalleryWindow : public CLayerWindowBase<GalleryWindow> {
public:
    // m_announced starts false so the first DrawOverControls call prints the ready line.
    explicit GalleryWindow(int seconds) : m_seconds(seconds), m_announced(false) {}

    BEGIN_MSG_MAP(GalleryWindow)
        CHAIN_MSG_MAP(CLayerWindowBase<GalleryWindow>)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

    void OnWindowCreated() override {
        ::SetWindowPos(m_hWnd, nullptr, 20, 240, 1240, 520, SWP_NOZORDER | SWP_NOACTIVATE);
        BuildPages();
        BuildStateBoard();
        // With the default of 0 no timer is set, and the window stays until it is closed.
        if (m_seconds > 0) CLayerWindowBase::SetTimer(kQuitTimer, m_seconds * 1000);
    }

    void OnWindowTimer(UINT id) override {
        if (id == kQuitTimer) DestroyWindow();
    }

    // Posting quit ends RunLoop, which returns this 0 as the program's exit code.
    void OnWindowDestroying() override { ::PostQuitMessage(0); }

    // Nothing behind the controls: the desktop shows through.
    void DrawBackground(HDC, const RECT&) override {}

    void DrawOverControls(HDC, const RECT&) override { AnnounceReady(m_hWnd, &m_announced); }

private:
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
        // The close and minimise commands come from the wizard's own title buttons built into the
        // two pages.
        if (LOWORD(wParam) == kCmdClose) DestroyWindow();
        if (LOWORD(wParam) == kCmdMinimize) ShowWindow(SW_MINIMIZE);
        return 0;
    }

    CLayerControlGroup* Panel(int x, int y, int width, int height) {
        CLayerControlGroup* group = new CLayerControlGroup;
        // Each panel is a child of the root view, so the pages and the board are siblings.
        group->Create(m_hWnd, this, NextAutoId(), x, y, width, height, 0);
        GetRootView()->AddChild(group);
        return group;
    }

    template <class T>
    T* Add(CLayerControlGroup* group, int x, int y, int width, int height, int id = 0) {
        T* control = new T;
        // An id of 0 means the control takes the next automatic id.
        control->Create(m_hWnd, this, id ? id : NextAutoId(), x, y, width, height, 0);
        group->AddChild(control);
        return control;
    }

    CLayerLabelCtrl* Caption(CLayerControlGroup* group, int x, int y, int width, const wchar_t* text, int font) {
        CLayerLabelCtrl* label = Add<CLayerLabelCtrl>(group, x, y, width, 20);
        label->SetFont(CResourceManager::Instance()->GetFont(font));
        label->SetTextColor(kSoftText, 0);
        label->SetText(text, 0);
        return label;
    }

    // The confirmation page, then the progress page with the spinner turning.
    void BuildPages() {
        CLayerControlGroup* first = Panel(0, 0, kMainWindowWidth, kMainWindowHeight);
        MainWindowControls confirm = BuildMainWindowControls(m_hWnd, this, first, &NextAutoId, GetDpi());
        // The first copy keeps only the confirmation page visible.
        confirm.progressPage->SetVisible(0, 0);
        confirm.completionPage->SetVisible(0, 0);

        CLayerControlGroup* second = Panel(450, 0, kMainWindowWidth, kMainWindowHeight);
        MainWindowControls progress = BuildMainWindowControls(m_hWnd, this, second, &NextAutoId, GetDpi());
        progress.confirmationPage->SetVisible(0, 0);
        progress.completionPage->SetVisible(0, 0);
        progress.progressBar->SetPos(62, 0);
        // The percentage label's text is set to match the bar's position of 62.
        progress.percentLabel->SetText(L"62%", 0);
        progress.spinner->Play();
    }

    // Every control kind in its states.
    void BuildStateBoard() {
        CResourceManager* resources = CResourceManager::Instance();
        CLayerControlGroup* board = Panel(904, 24, 336, 470);
        // The board's background image is set before its children are added.
        board->SetBackgroundImage(resources->GetImage(259), 0);
        Caption(board, 16, 8, 280, L"\u63a7\u4ef6\u4e00\u89c8", kFont17);  // 控件一览

        const wchar_t* const states[] = {L"\u6b63\u5e38", L"\u60ac\u505c", L"\u6309\u4e0b", L"\u7981\u7528"};
        for (int state = 0; state < 4; ++state) {
            // Two columns and two rows: state % 2 picks the column and state / 2 the row, so state
            // 3, the disabled one, sits at (169, 90).
            auto* button = Add<Pinned<CLayerButtonCtrl>>(board, 8 + (state % 2) * 161, 40 + (state / 2) * 50, 157, 45);
            button->SetImage(resources->GetImage(237));
            button->SetFont(resources->GetFont(kFont14));
            button->SetTextColor(kWhite, 0);
            button->SetText(states[state], 0);
            // State 1 is pinned as hovered, state 2 as pressed, and state 0 stays normal.
            button->Pin(state == 1, state == 2);
            if (state == 3) button->SetEnabled(0, 0);
        }
        for (int checked = 0; checked < 2; ++checked)
            for (int state = 0; state < 4; ++state) {
                // Eight boxes: one row per checked value, at y 148 and 172, and four columns 78
                // pixels apart for the four states.
                auto* box = Add<Pinned<CLayerCheckboxCtrl>>(board, 16 + state * 78, 148 + checked * 24, 74, 16);
                box->SetImage(resources->GetImage(262));
                box->SetFont(resources->GetFont(kFont12));
                box->SetTextColor(kWhite, 0);
                box->SetText(states[state], 0);
                box->SetCheck(checked, 0);
                box->Pin(state == 1, state == 2);
                if (state == 3) box->SetEnabled(0, 0);
            }
        // The close and minimise buttons are shown in three states only, with no disabled one, in
        // two groups starting at x 16 and x 110.
        for (int state = 0; state < 3; ++state) {
            auto* close = Add<Pinned<CLayerButtonCtrl>>(board, 16 + state * 28, 206, 21, 18);
            close->SetImage(resources->GetImage(301));
            close->Pin(state == 1, state == 2);
            auto* minimise = Add<Pinned<CLayerButtonCtrl>>(board, 110 + state * 28, 206, 21, 18);
            minimise->SetImage(resources->GetImage(302));
            minimise->Pin(state == 1, state == 2);
        }
        for (int state = 0; state < 2; ++state) {
            auto* medium = Add<Pinned<CLayerButtonCtrl>>(board, 16 + state * 160, 236, 118, 33);
            medium->SetImage(resources->GetImage(241));
            medium->SetFont(resources->GetFont(kFont14));
            medium->SetTextColor(RGB(0xAA, 0xAA, 0xAA), 0);
            medium->SetText(state ? L"\u53d6\u6d88" : L"\u786e\u5b9a", 0);  // 取消 / 确定
            // Only the second button, labelled cancel, is pinned as hovered; neither is shown
            // pressed.
            medium->Pin(state, 0);
        }

        Caption(board, 16, 280, 280, L"\u8fdb\u5ea6 37.5%", kFont12);  // 进度
        CLayerProgress* plain = Add<CLayerProgress>(board, 14, 302, 308, 18);
        plain->SetBackColor(RGB(0x3A, 0x2E, 0x6B));
        plain->SetFillColor(RGB(0x2B, 0xC4, 0xC9));
        plain->SetFont(resources->GetFont(kFont12));
        plain->SetTextColor(kWhite, 0);
        plain->SetShowText(1);
        // With a range of 1000, position 375 is the 37.5% that the caption above states.
        plain->SetRange(1000, 0);
        plain->SetPos(375, 0);
        InstallProgressBar* install = Add<InstallProgressBar>(board, 14, 330, 308, 6);
        install->SetBackImage(resources->GetImage(247), 3, 3);
        install->SetPos(80, 0);

        CLayerImageCtrl* nine = Add<CLayerImageCtrl>(board, 16, 348, 140, 60);
        nine->SetImage(resources->GetImage(252), 0);
        // The centre rectangle passed to SetNineGrid.
        RECT centre = {20, 20, 40, 40};
        nine->SetNineGrid(&centre);
        CLayerImageCtrl* frame = Add<CLayerImageCtrl>(board, 170, 348, 60, 60);
        frame->SetImage(resources->GetImage(263), 0);
        frame->SetFrame(12);
        CLayerImageCtrl* stretched = Add<CLayerImageCtrl>(board, 250, 348, 60, 60);
        stretched->SetImage(resources->GetImage(264), 0);
        stretched->SetStretchMode();

        CLayerLabelCtrl* wrapped = Caption(board, 16, 416, 304, L"", kFont12);
        // The label is made 40 pixels high so the long text has room for more than the caption's
        // single 20-pixel line.
        wrapped->Resize(-1, 40, 0);
        wrapped->SetTextFormat(0);
        wrapped->SetText(L"\u5378\u8f7d\u540e\u58c1\u7eb8\u5c06\u6062\u590d\u4e3a\u7cfb\u7edf\u9ed8\u8ba4\uff0c"
                         L"\u4fdd\u7559\u7684\u6570\u636e\u53ef\u5728\u91cd\u65b0\u5b89\u88c5\u540e\u7ee7\u7eed\u4f7f\u7528\u3002",
                         0);
    }

    // Seconds until the window closes itself; 0 disables the quit timer.
    int m_seconds;
    bool m_announced;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // The session is created first so fonts and images exist before any control asks for them, and
    // it is destroyed only after RunLoop returns.
    ToolkitSession toolkit;
    const int seconds = IntArgument(argc, argv, L"--seconds", 0);
    // The picture window is created and shown before the gallery, so the gallery is drawn over it.
    ShowDesktopPicture();
    GalleryWindow gallery(seconds);
    if (!gallery.CreateLayerWindow()) {
        Say("the gallery window could not be created");
        return 1;
    }
    gallery.ShowWindow(SW_SHOW);
    return RunLoop();
}
