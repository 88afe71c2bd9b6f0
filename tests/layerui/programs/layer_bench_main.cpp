// Drawing benchmark: the main window's controls (all three pages built, the
// progress page shown, as during an uninstall) in a 450 x 491 layered window,
// timed per operation as the window does it on each request:
//   full frame      one composition of the whole client area and one push
//   spinner frame   the spinner advanced, then its rectangle recomposed, pushed
//   progress step   the bar and its percentage advanced by one as the window
//                   does it on a progress report, then every redraw request
//                   that posted handled (their number is printed)
// The three are measured in turns, round after round, so that they share the
// machine's conditions; printed as median, 10th and 90th percentile.
//
//   layer_bench.exe [--rounds N]    (default 200)
#include <windows.h>

#include <algorithm>
#include <vector>

#include "layerui/animate_ctrl.h"
#include "layerui/control_group.h"
#include "layerui/layer_window_base.h"
#include "layerui/progress_ctrl.h"
#include "program_support.h"
#include "wizard/main_window_layout.h"

namespace {

class BenchWindow : public CLayerWindowBase<BenchWindow> {
public:
    void OnWindowCreated() override {
        ::SetWindowPos(m_hWnd, nullptr, 100, 100, kMainWindowWidth, kMainWindowHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        controls = BuildMainWindowControls(m_hWnd, this, GetRootView(), &NextAutoId, GetDpi());
        controls.confirmationPage->SetVisible(0, 0);
        controls.completionPage->SetVisible(0, 0);
        controls.progressBar->SetPos(40, 0);
    }
    void DrawBackground(HDC, const RECT&) override {}

    // One request, handled at once as the message loop would handle it.
    void Request(const RECT* rect) {
        SendMessage(WM_LAYER_REDRAW, 0, reinterpret_cast<LPARAM>(rect ? new RECT(*rect) : nullptr));
    }

    // The two halves of a full frame, apart.
    double ComposeOnly(double (*now)()) {
        CClientDC screen(nullptr);
        CBitmapDC memory(screen.Get(), GetFrameBitmap());
        double start = now();
        Compose(memory.GetDC());
        return now() - start;
    }
    double PushOnly(double (*now)()) {
        CClientDC screen(nullptr);
        CBitmapDC memory(screen.Get(), GetFrameBitmap());
        double start = now();
        layer_window::PushFrame(m_hWnd, screen.Get(), memory.GetDC(), 255, nullptr);
        return now() - start;
    }

    MainWindowControls controls;
};

double Now();
double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER value;
        ::QueryPerformanceFrequency(&value);
        return value;
    }();
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

struct Series {
    const char* name;
    double goal;  // ms, 0: none
    std::vector<double> samples;
};

void Report(Series& series) {
    std::sort(series.samples.begin(), series.samples.end());
    const size_t n = series.samples.size();
    const double median = series.samples[n / 2], low = series.samples[n / 10], high = series.samples[n * 9 / 10];
    if (series.goal > 0)
        Say("%-15s median %6.2f ms   p10 %6.2f   p90 %6.2f   goal < %.0f ms: %s", series.name, median, low, high,
            series.goal, median < series.goal ? "met" : "MISSED");
    else
        Say("%-15s median %6.2f ms   p10 %6.2f   p90 %6.2f", series.name, median, low, high);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    ToolkitSession toolkit;
    const int rounds = IntArgument(argc, argv, L"--rounds", 200);
    BenchWindow window;
    if (!window.CreateLayerWindow()) {
        Say("the window could not be created");
        return 1;
    }
    window.ShowWindow(SW_SHOWNOACTIVATE);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);

    RECT spinner;
    window.controls.spinner->GetWindowRect(&spinner);
    window.controls.spinner->Play();
    // The controls' own redraw requests are not timed: they are dropped, and
    // each operation is timed as the one request the window handles.
    auto dropRequests = [] {
        MSG queued;
        while (::PeekMessageW(&queued, nullptr, WM_LAYER_REDRAW, WM_LAYER_REDRAW, PM_REMOVE))
            delete reinterpret_cast<RECT*>(queued.lParam);
    };

    Series full = {"full frame", 8, {}}, spin = {"spinner frame", 3, {}}, step = {"progress step", 0, {}};
    Series compose = {"  compose only", 0, {}}, push = {"  push only", 0, {}};
    int stepRequests = 0;
    for (int round = 0; round < rounds + 5; ++round) {
        double start = Now();
        window.Request(nullptr);
        double fullMs = Now() - start;

        window.controls.spinner->OnTimer(0);
        dropRequests();
        start = Now();
        window.Request(&spinner);
        double spinMs = Now() - start;

        dropRequests();
        ShowProgressStep(window.controls, &window, 1 + round % 99);
        start = Now();
        MSG queued;
        int requests = 0;
        while (::PeekMessageW(&queued, nullptr, WM_LAYER_REDRAW, WM_LAYER_REDRAW, PM_REMOVE)) {
            ::DispatchMessageW(&queued);
            ++requests;
        }
        double stepMs = Now() - start;
        stepRequests = requests;

        double composeMs = window.ComposeOnly(&Now);
        double pushMs = window.PushOnly(&Now);

        if (round < 5) continue;  // warming up
        compose.samples.push_back(composeMs);
        push.samples.push_back(pushMs);
        full.samples.push_back(fullMs);
        spin.samples.push_back(spinMs);
        step.samples.push_back(stepMs);
    }
    Say("layered window %dx%d, %d rounds", kMainWindowWidth, kMainWindowHeight, rounds);
    Report(full);
    Report(compose);
    Report(push);
    Report(spin);
    Report(step);
    Say("  redraw requests per progress step: %d", stepRequests);
    window.DestroyWindow();
    return 0;
}
