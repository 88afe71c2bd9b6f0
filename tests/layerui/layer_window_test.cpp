// The layered window base on real windows: composition and pushing, the
// redraw requests, timers, tooltips and the dragging hit-test.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "layerui/button_ctrl.h"
#include "layerui/image_ctrl.h"
#include "layerui/label_ctrl.h"
#include "layerui/layer_window_base.h"
#include "layerui_test_support.h"
#include "test_support.h"

namespace {

using layerui_test::PixelOf;

// The alpha byte and the green byte are both 0xFE and red and blue are zero, so the premultiplied
// green equals its alpha: full green at that opacity.
const UINT32 kBackground = 0xFE00FE00;  // the base's green at 254, premultiplied

// Instantiates the base with itself as the derived class and counts the hooks the base calls:
// backgrounds drawn, compositions, mouse-leave notices and ticks of timer 5. It also records each
// composition's clip box, so a test can tell a whole frame from a partial one.
template <class Traits>
class CountingWindow : public CLayerWindowBase<CountingWindow<Traits>, Traits> {
public:
    // Forwards to the base after counting, so the frame still gets the base's background and pixel
    // checks against kBackground hold.
    void DrawBackground(HDC dc, const RECT& client) override {
        ++backgrounds;
        CLayerWindowBase<CountingWindow<Traits>, Traits>::DrawBackground(dc, client);
    }
    // Draws nothing. The clip box of the composing DC is the area being recomposed, which later
    // tests compare with the whole client rectangle.
    void DrawOverControls(HDC dc, const RECT&) override {
        ++compositions;
        RECT clip;
        ::GetClipBox(dc, &clip);
        clips.push_back(clip);
    }
    void OnWindowMouseLeave() override { ++leaves; }
    // Only id 5, the one the timer test starts, is counted; ticks of any other timer are ignored.
    void OnWindowTimer(UINT id) override {
        if (id == 5) ++ticks;
    }
    // Exposes the base's tooltip handle, which stays null until some control first shows a tip.
    HWND ToolTipWindow() const { return this->m_toolTip; }

    int backgrounds = 0, compositions = 0, leaves = 0, ticks = 0;
    std::vector<RECT> clips;  // of each composition
};
typedef CountingWindow<CLayeredPopupTraits> LayeredWindow;
typedef CountingWindow<CPlainPopupTraits> PlainWindow;

// Drains every message already queued on this thread without waiting. Posted redraw requests are
// composed here, as are messages posted while dispatching, since the loop runs until the queue is
// empty.
void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Creates the window, places it at 100,100 with the given size and shows it without activation, so
// the tests never take the focus. The pump lets the first frame compose before the caller checks
// it. A failed ASSERT returns from Open only, and the calling test goes on.
template <class W>
void Open(W& window, int width = 200, int height = 150) {
    ASSERT_NE(nullptr, window.CreateLayerWindow());
    ::SetWindowPos(window.m_hWnd, nullptr, 100, 100, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    window.ShowWindow(SW_SHOWNOACTIVATE);
    Pump();
}

// Pumps after destroying so destruction-time messages are handled before the window object leaves
// scope.
template <class W>
void Close(W& window) {
    window.DestroyWindow();
    Pump();
}

// A button of one solid colour over the whole given rectangle.
CLayerButtonCtrl* AddSolidButton(ILayerWindow& owner, CLayerControlRootView* root, int id, RECT rect, COLORREF colour) {
    // All four state colours are the same, so the button's hue does not depend on hover or press
    // state.
    CLayerButtonCtrl* button = new CLayerButtonCtrl;
    button->Create(owner.GetHwnd(), &owner, id, rect, 0);
    button->SetStateBackColors(colour, colour, colour, colour);
    root->AddChild(button);
    return button;
}

// Two requests queued before either runs: the background is drawn once when
// either asked for it, by the first composition.
TEST(LayerWindowTest, ABackgroundRequestStaysDueUntilAComposition) {
    // The second argument of Redraw is 1 to ask for a fresh background and 0 to reuse it.
    LayeredWindow window;
    Open(window);
    ASSERT_EQ(1, window.backgrounds) << "the first frame draws the background";
    EXPECT_EQ(kBackground, PixelOf(window.FrameBitmap(), 10, 10));
    // The button covers 0,0 to 20,20, away from the background pixel checked above.
    CLayerButtonCtrl* button = AddSolidButton(window, window.GetRootView(), 1, {0, 0, 20, 20}, RGB(255, 0, 0));
    // What adding the button and showing the window asked for is done before
    // the rows count.
    Pump();
    // Each row queues two requests and then pumps once. On a layered window the two are not
    // merged, hence two compositions, but one background is drawn if either asked for it.
    struct Row {
        const char* name;
        std::function<void()> first, second;
        int backgrounds;
    } rows[] = {
        {"background, then none", [&] { window.Redraw(nullptr, 1); }, [&] { window.Redraw(nullptr, 0); }, 1},
        {"none, then background", [&] { window.Redraw(nullptr, 0); }, [&] { window.Redraw(nullptr, 1); }, 1},
        {"none twice", [&] { window.Redraw(nullptr, 0); }, [&] { window.Redraw(nullptr, 0); }, 0},
        {"background twice", [&] { window.Redraw(nullptr, 1); }, [&] { window.Redraw(nullptr, 1); }, 1},
        {"a theme change, then a control's own request",
         [&] { ::SendMessageW(window.m_hWnd, WM_THEMECHANGED, 0, 0); }, [&] { button->Invalidate(nullptr); }, 1},
    };
    for (const Row& row : rows) {
        // Snapshots make each row count only its own work, whatever earlier rows or the first
        // frame drew.
        int before = window.backgrounds, composed = window.compositions;
        row.first();
        row.second();
        Pump();
        EXPECT_EQ(row.backgrounds, window.backgrounds - before) << row.name;
        // Contrast the plain window below, where several requests become a single paint.
        EXPECT_EQ(2, window.compositions - composed) << row.name << ": each request is one composition";
    }
    Close(window);
}

// Only the requested rectangle is recomposed; pixels outside it keep the earlier frame.
TEST(LayerWindowTest, ARedrawOfARectangleLeavesTheRestOfTheFrameAsItWas) {
    LayeredWindow window;
    Open(window);
    CLayerButtonCtrl* button = AddSolidButton(window, window.GetRootView(), 1, {0, 0, 100, 100}, RGB(255, 0, 0));
    // A null rectangle recomposes the whole frame without a new background.
    window.Redraw(nullptr, 0);
    Pump();
    // 75,50 lies inside the 100-pixel button but outside the 50-pixel rectangle redrawn next, so
    // it shows whether the old frame survived.
    ASSERT_EQ('r', layerui_test::Hue(PixelOf(window.FrameBitmap(), 75, 50)));

    button->SetStateBackColors(RGB(0, 0, 255), RGB(0, 0, 255), RGB(0, 0, 255), RGB(0, 0, 255));
    // The test hands Redraw a heap rectangle and never frees it.
    window.Redraw(new RECT{0, 0, 50, 100}, 0);
    Pump();
    EXPECT_EQ('b', layerui_test::Hue(PixelOf(window.FrameBitmap(), 25, 50))) << "inside the rectangle";
    EXPECT_EQ('r', layerui_test::Hue(PixelOf(window.FrameBitmap(), 75, 50))) << "outside: the previous frame";
    // 150,50 is outside the button, so only background shows there.
    EXPECT_EQ(kBackground, PixelOf(window.FrameBitmap(), 150, 50));

    window.Redraw(nullptr, 0);
    Pump();
    EXPECT_EQ('b', layerui_test::Hue(PixelOf(window.FrameBitmap(), 75, 50))) << "a null rectangle recomposes everything";
    Close(window);
}

// A push that failed leaves the screen unknown: the next request, even for a
// part, composes and pushes the whole frame.
TEST(LayerWindowTest, AfterAFailedPushTheNextFrameIsWhole) {
    // Same setup as the test above: a red button over the left 100 pixels, composed once.
    LayeredWindow window;
    Open(window);
    CLayerButtonCtrl* button = AddSolidButton(window, window.GetRootView(), 1, {0, 0, 100, 100}, RGB(255, 0, 0));
    window.Redraw(nullptr, 0);
    Pump();
    ASSERT_EQ('r', layerui_test::Hue(PixelOf(window.FrameBitmap(), 75, 50)));
    // Not layered, the window refuses the push.
    const LONG_PTR exStyle = ::GetWindowLongPtrW(window.m_hWnd, GWL_EXSTYLE);
    ::SetWindowLongPtrW(window.m_hWnd, GWL_EXSTYLE, exStyle & ~WS_EX_LAYERED);
    // PushRequestedFrames composes and pushes the queued request at once, without pumping, while
    // the window is not layered.
    window.Redraw(new RECT{0, 0, 50, 100}, 0);
    window.PushRequestedFrames();
    ::SetWindowLongPtrW(window.m_hWnd, GWL_EXSTYLE, exStyle);
    // The colour changes after the failed push, so blue at 75,50 proves a recomposition outside
    // the requested rectangle.
    button->SetStateBackColors(RGB(0, 0, 255), RGB(0, 0, 255), RGB(0, 0, 255), RGB(0, 0, 255));
    // Cleared so that clips[0] is the first composition after the failure.
    window.clips.clear();
    window.Redraw(new RECT{0, 0, 50, 100}, 0);
    window.PushRequestedFrames();
    ASSERT_FALSE(window.clips.empty());
    // The client size Open gave the window.
    const RECT whole = {0, 0, 200, 150};
    EXPECT_TRUE(::EqualRect(&whole, &window.clips[0])) << "the request for a part composed it all";
    EXPECT_EQ('b', layerui_test::Hue(PixelOf(window.FrameBitmap(), 75, 50))) << "outside the rectangle too";
    Close(window);
}

// A press whose mouse capture another window takes ends there: the release
// over the control that follows clicks nothing, as a release off it.
// A hidden window (a silent run's is never shown) composes nothing for the
// requests it gets; shown, by either way of showing it, it composes the
// whole frame once, however few and small the requests were.
TEST(LayerWindowTest, AHiddenWindowComposesNothingUntilItShowsThenItAll) {
    const struct {
        const char* name;
        std::function<void(HWND)> show;
    } rows[] = {
        {"ShowWindow", [](HWND window) { ::ShowWindow(window, SW_SHOWNOACTIVATE); }},
        {"SetWindowPos", [](HWND window) {
             ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                            SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
         }},
    };
    for (const auto& row : rows) {
        LayeredWindow window;
        // Created and sized but, unlike Open, not shown.
        ASSERT_NE(nullptr, window.CreateLayerWindow());
        ::SetWindowPos(window.m_hWnd, nullptr, 100, 100, 200, 150, SWP_NOZORDER | SWP_NOACTIVATE);
        AddSolidButton(window, window.GetRootView(), 1, {0, 0, 100, 100}, RGB(255, 0, 0));
        // A small request made while hidden must not compose.
        window.Redraw(new RECT{0, 0, 50, 50}, 0);
        Pump();
        EXPECT_EQ(0, window.compositions) << row.name << ": nothing composed while hidden";

        row.show(window.m_hWnd);
        // The show is done by a raw call on the handle, not by the base's ShowWindow, so both
        // paths must be noticed.
        window.PushRequestedFrames();
        // Exactly one composition, even though the only request covered 50 by 50.
        ASSERT_EQ(1, window.compositions) << row.name;
        const RECT whole = {0, 0, 200, 150};
        EXPECT_TRUE(::EqualRect(&whole, &window.clips[0])) << row.name << ": the whole frame";
        EXPECT_EQ('r', layerui_test::Hue(PixelOf(window.FrameBitmap(), 75, 50))) << row.name;

        // Hiding again stops composition, even for a null (whole-frame) request.
        window.ShowWindow(SW_HIDE);
        window.Redraw(nullptr, 0);
        Pump();
        EXPECT_EQ(1, window.compositions) << row.name << ": hidden again";
        Close(window);
    }
}

// The button's click arrives as a WM_COMMAND posted to the window itself; the peek below looks
// only for that.
TEST(LayerWindowTest, APressLosingTheMouseCaptureIsCancelled) {
    for (bool captureTaken : {false, true}) {
        SCOPED_TRACE(captureTaken ? "the capture taken" : "the capture kept");
        LayeredWindow window, other;
        Open(window);
        Open(other);
        AddSolidButton(window, window.GetRootView(), 7, {0, 0, 50, 50}, RGB(255, 0, 0));
        // 10,10 is inside button 7, so the press starts there and the window takes the capture.
        window.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        ASSERT_EQ(window.m_hWnd, ::GetCapture());
        // Another window taking the capture is what cancels the press.
        if (captureTaken) ::SetCapture(other.m_hWnd);
        window.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
        MSG click;
        EXPECT_EQ(!captureTaken, ::PeekMessageW(&click, window.m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE) != 0);
        ::ReleaseCapture();
        Close(other);
        Close(window);
    }
}

// A resize updates the root view at once, but the bitmaps are only remade when the next
// composition runs.
TEST(LayerWindowTest, AResizeRemakesTheBitmapsAtTheNextComposition) {
    LayeredWindow window;
    Open(window, 200, 150);
    HBITMAP before = window.FrameBitmap();
    ASSERT_TRUE(layer_window::HasSize(before, 200, 150));
    int backgrounds = window.backgrounds;
    ::SetWindowPos(window.m_hWnd, nullptr, 0, 0, 260, 90, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT root;
    window.GetRootView()->GetRect(&root);
    EXPECT_EQ(260, root.right);
    window.Redraw(nullptr, 0);
    Pump();
    EXPECT_TRUE(layer_window::HasSize(window.FrameBitmap(), 260, 90));
    EXPECT_EQ(backgrounds + 1, window.backgrounds) << "a new background bitmap is drawn";
    // x 250 exists only in the new 260-wide frame, so this pixel shows the new background filling
    // the new width.
    EXPECT_EQ(kBackground, PixelOf(window.FrameBitmap(), 250, 80));
    Close(window);
}

// On a window that is not layered, requests become invalidation and paints, and the test expects
// repeated requests to merge into one paint.
TEST(LayerWindowTest, OnAPlainWindowSeveralRequestsMakeOnePaint) {
    PlainWindow window;
    Open(window);
    ::UpdateWindow(window.m_hWnd);
    Pump();
    int compositions = window.compositions;
    for (int i = 0; i < 3; ++i) window.Redraw(new RECT{0, 0, 20, 20}, 0);
    Pump();
    EXPECT_EQ(compositions + 1, window.compositions);
    Close(window);
}

TEST(LayerWindowTest, ATimerStartedTwiceKeepsItsFirstIntervalAndOneKillStopsIt) {
    LayeredWindow window;
    Open(window);
    // The first start returns 1, and so does a second start of the same id: it is counted, not
    // refused.
    ASSERT_EQ(1, window.SetTimer(5, 20));
    ASSERT_EQ(1, window.SetTimer(5, 600000));
    // Timers() maps an id to how many times it was started.
    EXPECT_EQ(2, window.Timers().at(5)) << "the use count";
    // At 20 ms, three ticks come well within 5 seconds; at 600000 ms they would not, so the first
    // interval is still in force.
    EXPECT_TRUE(testing_support::WaitUntil([&] { return window.ticks >= 3; }, 5000)) << "the first interval stays";
    // One kill removes the timer although it was started twice.
    EXPECT_EQ(1, window.KillTimer(5));
    EXPECT_EQ(0u, window.Timers().count(5));
    EXPECT_EQ(0, window.KillTimer(5));
    int ticks = window.ticks;
    // Waits 200 ms for a condition that is never true: ten intervals of the first timer, so any
    // tick left would show.
    testing_support::WaitUntil([] { return false; }, 200);
    EXPECT_EQ(ticks, window.ticks) << "still ticking after KillTimer";
    Close(window);
}

// Counts the tools added to the tooltip window.
int g_addedTools = 0;
// The tooltip window's previous procedure, which every message is forwarded to.
WNDPROC g_toolTipProc = nullptr;
LRESULT CALLBACK CountingToolTipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only additions are counted; everything is still passed on unchanged.
    if (message == TTM_ADDTOOLW) ++g_addedTools;
    return ::CallWindowProcW(g_toolTipProc, window, message, wParam, lParam);
}

TEST(LayerWindowTest, AnUnchangedToolTipTextSendsNothing) {
    LayeredWindow window;
    Open(window);
    // The first SetToolTip creates the tooltip window and adds the tool before the counter is
    // installed, so that add is not counted.
    window.SetToolTip(1, L"\u4fdd\u7559\u58c1\u7eb8\u6570\u636e");
    HWND tip = window.ToolTipWindow();
    ASSERT_NE(nullptr, tip);
    g_addedTools = 0;
    g_toolTipProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(tip, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingToolTipProc)));
    // Each row is applied in turn, and added is the running total since the counter was installed.
    struct Row {
        int show;
        const wchar_t* text;
        int added;  // tools added so far
    } rows[] = {
        {1, L"\u4fdd\u7559\u58c1\u7eb8\u6570\u636e", 0},  // unchanged
        {1, L"b", 1},
        {1, L"b", 1},
        {0, L"", 1},
        {1, L"b", 2},  // removed before, so shown again
    };
    for (const Row& row : rows) {
        window.SetToolTip(row.show, row.text);
        EXPECT_EQ(row.added, g_addedTools) << "after show " << row.show;
    }
    ::SetWindowLongPtrW(tip, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_toolTipProc));
    Close(window);
    EXPECT_FALSE(::IsWindow(tip)) << "the tooltip goes with the window";
}

// Counts what the program asks of the tooltip window.
int g_toolChanges = 0;
// Saved procedure of the tooltip, restored before the window closes.
WNDPROC g_recordedToolTipProc = nullptr;
LRESULT CALLBACK RecordingToolTipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Both adding and deleting a tool count as a change; other tooltip messages are ignored.
    if (message == TTM_ADDTOOLW || message == TTM_DELTOOLW) ++g_toolChanges;
    return ::CallWindowProcW(g_recordedToolTipProc, window, message, wParam, lParam);
}

// The tooltip window is made lazily, on the first hover over a control with a tip.
TEST(LayerWindowTest, MovingTheMouseSendsTooltipMessagesOnlyWhenTheTipChanges) {
    LayeredWindow window;
    Open(window, 300, 200);
    CLayerControlRootView* root = window.GetRootView();
    AddSolidButton(window, root, 1, {10, 10, 90, 60}, RGB(1, 2, 3));
    CLayerButtonCtrl* tipped = AddSolidButton(window, root, 2, {150, 10, 230, 60}, RGB(4, 5, 6));
    tipped->SetToolTipText(L"\u4fdd\u7559");
    tipped->EnableToolTip(1);
    // Client coordinates, sent synchronously, so each move is handled before the next line.
    auto move = [&](int x, int y) { ::SendMessageW(window.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); };

    // Ten moves over button 1, which has no tip.
    for (int i = 0; i < 10; ++i) move(20 + i, 20);
    EXPECT_EQ(nullptr, window.ToolTipWindow()) << "no control has shown a tip: no tooltip window";

    move(160, 20);
    HWND tip = window.ToolTipWindow();
    ASSERT_NE(nullptr, tip);
    TOOLINFOW tool = {};
    tool.cbSize = sizeof(tool);
    // Index 0 fetches the first and, after one hover, only tool.
    ASSERT_TRUE(::SendMessageW(tip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(window.m_hWnd), tool.uId) << "the tool is the window";
    EXPECT_EQ(::GetParent(window.m_hWnd), tool.hwnd) << "its tool window is the window's parent";

    // Installed only after the first tool exists, so the rows count only what they cause.
    g_recordedToolTipProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(tip, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingToolTipProc)));
    // Each row moves x, x+1 and so on at y 20, starting from where the previous row left the
    // mouse.
    struct Row {
        const char* name;
        int x, moves;
        int changes;  // tools added or deleted by these moves
    } rows[] = {
        {"within the tipped control", 170, 10, 0},
        {"onto a control without a tip: the tip goes", 20, 1, 1},
        {"within it", 30, 10, 0},
        {"back onto the tipped one", 160, 1, 2},  // deleted, then added
    };
    // The counter is reset per row.
    for (const Row& row : rows) {
        g_toolChanges = 0;
        for (int i = 0; i < row.moves; ++i) move(row.x + i, 20);
        EXPECT_EQ(row.changes, g_toolChanges) << row.name;
    }
    ::SetWindowLongPtrW(tip, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_recordedToolTipProc));
    Close(window);
}

// WM_NCHITTEST answers HTCAPTION where a drag should move the window and HTCLIENT where a control
// keeps the mouse.
TEST(LayerWindowTest, OnlyControlsThatAreNotDragThroughKeepTheMouse) {
    LayeredWindow window;
    Open(window, 300, 200);
    CLayerControlRootView* root = window.GetRootView();
    AddSolidButton(window, root, 1, {10, 10, 60, 40}, RGB(1, 2, 3));
    CLayerImageCtrl* image = new CLayerImageCtrl;
    // This Create takes left, top, width and height: 100,10, 50 by 30.
    image->Create(window.m_hWnd, &window, 2, 100, 10, 50, 30, 0);
    root->AddChild(image);
    CLayerImageCtrl* clickable = new CLayerImageCtrl;
    clickable->Create(window.m_hWnd, &window, 3, 200, 10, 50, 30, 0);
    // A clickable image keeps the mouse, unlike the plain image above.
    clickable->SetClickable(1);
    root->AddChild(clickable);
    CLayerLabelCtrl* label = new CLayerLabelCtrl;
    label->Create(window.m_hWnd, &window, 4, 10, 100, 100, 20, 0);
    root->AddChild(label);
    CLayerCheckboxCtrl* box = new CLayerCheckboxCtrl;
    box->Create(window.m_hWnd, &window, 5, 150, 100, 100, 20, 0);
    root->AddChild(box);

    struct Row {
        const char* name;
        int x, y;
        LRESULT hit;
    } rows[] = {
        {"background", 280, 180, HTCAPTION}, {"button", 20, 20, HTCLIENT},     {"image", 110, 20, HTCAPTION},
        {"clickable image", 210, 20, HTCLIENT}, {"label", 20, 110, HTCAPTION}, {"check box", 160, 110, HTCLIENT},
    };
    // WM_NCHITTEST takes screen coordinates, so each row's client point is offset by the window's
    // top-left corner.
    RECT frame;
    ::GetWindowRect(window.m_hWnd, &frame);
    for (const Row& row : rows) {
        LRESULT hit = ::SendMessageW(window.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(frame.left + row.x, frame.top + row.y));
        EXPECT_EQ(row.hit, hit) << row.name;
    }
    // With dragging by the background turned off, the background too answers HTCLIENT.
    window.SetDragByBackground(0);
    EXPECT_EQ(HTCLIENT, ::SendMessageW(window.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(frame.left + 280, frame.top + 180)));
    Close(window);
}

// A leave reaches the controls only once per hover: a second leave with no move in between is
// ignored.
TEST(LayerWindowTest, TheControlsHearOfTheMouseLeavingOncePerHover) {
    LayeredWindow window;
    Open(window);
    HWND hwnd = window.m_hWnd;
    // Parallel to expected below: after each message, the total of leaves passed on so far.
    const UINT sequence[] = {WM_MOUSEMOVE, WM_MOUSELEAVE, WM_MOUSELEAVE, WM_MOUSEMOVE, WM_MOUSEMOVE, WM_MOUSELEAVE};
    const int expected[] = {0, 1, 1, 1, 1, 2};
    for (size_t i = 0; i < sizeof(sequence) / sizeof(sequence[0]); ++i) {
        ::SendMessageW(hwnd, sequence[i], 0, MAKELPARAM(5, 5));
        EXPECT_EQ(expected[i], window.leaves) << "after message " << i;
    }
    Close(window);
}

// A window destroyed after the program asked to quit (the wizard ends so)
// frees its queued redraw requests, and the quit still reaches the loop.
TEST(LayerWindowTest, DestroyingTheWindowKeepsAPendingQuitForTheLoop) {
    LayeredWindow window;
    Open(window);
    // A request is still queued when the window is destroyed.
    window.Redraw(new RECT{0, 0, 5, 5}, 0);
    ::PostQuitMessage(7);
    // No Close here: the window is destroyed while the quit is pending, and the loop below drains
    // the queue itself.
    window.DestroyWindow();
    MSG message;
    bool quit = false;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_QUIT) continue;
        quit = true;
        // The exit code given to PostQuitMessage survives.
        EXPECT_EQ(7u, message.wParam);
    }
    EXPECT_TRUE(quit) << "the quit message was lost";
}

// For a work area of 0,0,1920,1040, the first row expects 860,445. The second is 300 pixels wider
// than the work area, so its left is pinned to work.left while its top is still centred.
TEST(LayerWindowTest, CentringKeepsTheWindowInsideTheWorkArea) {
    RECT work;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    struct Row {
        int width, height;
        int left, top;
    } rows[] = {
        {200, 150, (work.left + work.right) / 2 - 100, (work.top + work.bottom) / 2 - 75},
        {work.right - work.left + 300, 100, work.left, (work.top + work.bottom) / 2 - 50},
    };
    LayeredWindow window;
    Open(window);
    for (const Row& row : rows) {
        ::SetWindowPos(window.m_hWnd, nullptr, 3, 3, row.width, row.height, SWP_NOZORDER | SWP_NOACTIVATE);
        layer_window::CenterWindow(window.m_hWnd);
        RECT rect;
        ::GetWindowRect(window.m_hWnd, &rect);
        EXPECT_EQ(row.left, rect.left) << row.width << " wide";
        EXPECT_EQ(row.top, rect.top) << row.width << " wide";
    }
    Close(window);
}

// The counter is per class: LayeredWindow and PlainWindow are different instantiations, so each
// starts at 2000, and the test expects nothing earlier in the run to have drawn one.
TEST(LayerWindowTest, ControlsWithoutAnIdCountFrom2000PerWindowClass) {
    EXPECT_EQ(2000, LayeredWindow::NextAutoId());
    EXPECT_EQ(2001, LayeredWindow::NextAutoId());
    EXPECT_EQ(2000, PlainWindow::NextAutoId());
}

}  // namespace
