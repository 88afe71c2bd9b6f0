// A small layered window that a script drives with real input (xdotool)
// and that reports what reached it, one line each on standard output:
//   ready LEFT TOP RIGHT BOTTOM     the window is on screen
//   command ID                      a WM_COMMAND from a control
//   moved LEFT TOP                  the window moved
//   tooltip TEXT                    the tooltip became visible (UTF-8)
//   down X Y, up X Y, leave         left button and mouse-leave messages
//   key down VK REPEAT, key up VK   key messages (REPEAT: bit 30, 0 or 1)
// Controls, in client coordinates: button 1 at (20, 20) 140 x 45 with a
// tooltip; a picture at (180, 20) 108 x 108 and a label at (20, 90) 140 x 20,
// both drag-through; button 9 at (20, 150) 140 x 45 ends the program.
//
//   layer_input_probe.exe [--seconds N]    (default 60)
#include <windows.h>

#include <string>

#include "layerui/button_ctrl.h"
#include "layerui/image_ctrl.h"
#include "layerui/label_ctrl.h"
#include "layerui/layer_window_base.h"
#include "layerui/res_initializer.h"
#include "layerui/resource_manager.h"
#include "program_support.h"

namespace {

const UINT kQuitTimer = 1, kToolTipWatch = 2;
const int kButton = 1, kQuit = 9;

std::string Utf8(const std::wstring& text) {
    int length = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(length > 0 ? length - 1 : 0, '\0');
    if (length > 1) ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], length, nullptr, nullptr);
    return result;
}

class ProbeWindow : public CLayerWindowBase<ProbeWindow> {
public:
    explicit ProbeWindow(int seconds) : m_seconds(seconds), m_tipShown(false) {}

    BEGIN_MSG_MAP(ProbeWindow)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKey)
        MESSAGE_HANDLER(WM_KEYUP, OnKey)
        CHAIN_MSG_MAP(CLayerWindowBase<ProbeWindow>)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_WINDOWPOSCHANGED, OnMoved)
    END_MSG_MAP()

    void OnWindowCreated() override {
        ::SetWindowPos(m_hWnd, nullptr, 300, 300, 320, 220, SWP_NOZORDER | SWP_NOACTIVATE);
        CResourceManager* resources = CResourceManager::Instance();
        CLayerButtonCtrl* button = Add<CLayerButtonCtrl>(kButton, 20, 20, 140, 45);
        button->SetImage(resources->GetImage(237));
        button->SetFont(resources->GetFont(kFont14));
        button->SetTextColor(RGB(255, 255, 255), 0);
        button->SetText(L"\u6309\u94ae", 0);  // 按钮
        button->SetToolTipText(L"\u6309\u94ae\u63d0\u793a");  // 按钮提示
        button->EnableToolTip(1);
        CLayerImageCtrl* picture = Add<CLayerImageCtrl>(NextAutoId(), 180, 20, 108, 108);
        picture->SetImage(resources->GetImage(261), 0);
        CLayerLabelCtrl* label = Add<CLayerLabelCtrl>(NextAutoId(), 20, 90, 140, 20);
        label->SetFont(resources->GetFont(kFont12));
        label->SetTextColor(RGB(255, 255, 255), 0);
        label->SetText(L"\u62d6\u52a8\u6211", 0);  // 拖动我
        CLayerButtonCtrl* quit = Add<CLayerButtonCtrl>(kQuit, 20, 150, 140, 45);
        quit->SetImage(resources->GetImage(237));
        quit->SetFont(resources->GetFont(kFont14));
        quit->SetTextColor(RGB(255, 255, 255), 0);
        quit->SetText(L"\u9000\u51fa", 0);  // 退出
        CLayerWindowBase::SetTimer(kQuitTimer, static_cast<UINT>(m_seconds) * 1000);
        CLayerWindowBase::SetTimer(kToolTipWatch, 50);
        m_created = true;
    }

    void DrawBackground(HDC dc, const RECT& client) override { FillRectAlpha(dc, client, RGB(40, 30, 90), 230); }

    void DrawOverControls(HDC, const RECT&) override { AnnounceReady(m_hWnd, &m_announced); }

    void OnWindowTimer(UINT id) override {
        if (id == kQuitTimer) {
            Say("timeout");
            DestroyWindow();
            return;
        }
        if (id != kToolTipWatch) return;
        bool shown = m_toolTip && ::IsWindowVisible(m_toolTip);
        if (shown && !m_tipShown) Say("tooltip %s", Utf8(m_toolTipText).c_str());
        m_tipShown = shown;
    }

    void OnWindowDestroying() override { ::PostQuitMessage(0); }
    void OnWindowLButtonDown(UINT, int x, int y) override { Say("down %d %d", x, y); }
    void OnWindowLButtonUp(UINT, int x, int y) override { Say("up %d %d", x, y); }
    void OnWindowMouseLeave() override { Say("leave"); }

private:
    template <class T>
    T* Add(int id, int x, int y, int width, int height) {
        T* control = new T;
        control->Create(m_hWnd, this, id, x, y, width, height, 0);
        GetRootView()->AddChild(control);
        return control;
    }

    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
        Say("command %d", LOWORD(wParam));
        if (LOWORD(wParam) == kQuit) DestroyWindow();
        return 0;
    }

    // Said, then left to the window's own handling.
    LRESULT OnKey(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
        if (message == WM_KEYDOWN)
            Say("key down %u %d", static_cast<unsigned>(wParam), (lParam & (1 << 30)) ? 1 : 0);
        else
            Say("key up %u", static_cast<unsigned>(wParam));
        handled = FALSE;
        return 0;
    }

    LRESULT OnMoved(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
        const WINDOWPOS* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (m_announced && !(position->flags & SWP_NOMOVE)) Say("moved %d %d", position->x, position->y);
        handled = FALSE;
        return 0;
    }

    int m_seconds;
    bool m_tipShown;
    bool m_created = false;
    bool m_announced = false;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    ToolkitSession toolkit;
    ProbeWindow probe(IntArgument(argc, argv, L"--seconds", 60));
    if (!probe.CreateLayerWindow()) {
        Say("the probe window could not be created");
        return 1;
    }
    probe.ShowWindow(SW_SHOW);
    return RunLoop();
}
