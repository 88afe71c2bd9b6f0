// The main window: its pages, the start of the uninstall, the engine's
// progress and end, closing, and the silent run.
#include "wizard/main_wnd.h"

#include <windows.h>
#include <oleacc.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/com_ptr.h"
#include "base/gdiplus_headers.h"
#include "layerui/animate_ctrl.h"
#include "layerui/button_ctrl.h"
#include "layerui/control_group.h"
#include "layerui/display_scale.h"
#include "layerui/label_ctrl.h"
#include "layerui/progress_ctrl.h"
#include "layerui/image.h"
#include "layerui/res_initializer.h"
#include "layerui/resource_manager.h"
#include "test_support.h"
#include "wizard/wizard_test_support.h"

using namespace wizard_test;

namespace {

std::wstring TextOf(CLayerLabelCtrl* label) {
    std::wstring text;
    label->GetText(text);
    return text;
}

// 'c' confirmation, 'p' progress, 'f' completion: the visible page.
char VisiblePage(const MainWindowControls& controls) {
    const int shown = controls.confirmationPage->IsVisible() + controls.progressPage->IsVisible() +
                      controls.completionPage->IsVisible();
    if (shown != 1) return '?';
    if (controls.confirmationPage->IsVisible()) return 'c';
    return controls.progressPage->IsVisible() ? 'p' : 'f';
}

class MainWndTest : public ::testing::Test {
protected:
    // Created as start-up creates it.
    void Create(bool silent) {
        mode.reset(new ScopedSilent(silent));
        window.reset(new CMainWnd(&task));
        ASSERT_TRUE(window->CreateMainWindow());
    }
    void TearDown() override {
        window.reset();
        PumpPending();
        mode.reset();
    }
    // A click as a drawn button reports it.
    void Command(int id) { window->PostMessage(WM_COMMAND, id, 0); }

    FakeTask task;
    std::unique_ptr<ScopedSilent> mode;
    std::unique_ptr<CMainWnd> window;
};

TEST_F(MainWndTest, OpensOnTheConfirmationPage) {
    Create(false);
    PumpPending();
    const HWND hwnd = window->m_hWnd;
    wchar_t className[64] = {};
    ::GetClassNameW(hwnd, className, 64);
    EXPECT_STREQ(L"VelaWallPaperSetupMainWnd", className);
    EXPECT_EQ(static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS), ::GetClassLongPtrW(hwnd, GCL_STYLE));
    EXPECT_EQ(static_cast<ULONG_PTR>(COLOR_WINDOW + 1), ::GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND));
    RECT rect;
    ::GetWindowRect(hwnd, &rect);
    EXPECT_EQ(450, rect.right - rect.left);
    EXPECT_EQ(491, rect.bottom - rect.top);
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    EXPECT_EQ(WS_POPUP, ::GetWindowLongW(hwnd, GWL_STYLE) & (WS_POPUP | WS_CAPTION));
    EXPECT_TRUE(::GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);

    const MainWindowControls& controls = window->Controls();
    EXPECT_EQ('c', VisiblePage(controls));
    EXPECT_EQ(1, controls.keepData->GetCheck());
    EXPECT_FALSE(controls.spinner->IsPlaying());
    EXPECT_EQ(L"0%", TextOf(controls.percentLabel));
    EXPECT_EQ(L"\u6b63\u5728\u5378\u8f7d.. ", TextOf(controls.progressText));
    EXPECT_EQ(1, window->GetState());
    EXPECT_EQ(0, task.starts);
}

// Building the window decodes none of the hidden pages' pictures; once the
// first frame is out, the window decodes them, before the run needs them.
TEST_F(MainWndTest, TheLaterPagesPicturesAreDecodedOnlyAfterTheFirstFrame) {
    // Fresh images: other tests' windows have decoded them.
    CResourceManager::Instance()->Clear();
    ResInitializer::Get().Init();
    Create(false);
    CImage* spinner = CResourceManager::Instance()->GetImage(263);
    CImage* completion = CResourceManager::Instance()->GetImage(264);
    ASSERT_TRUE(spinner && completion);
    EXPECT_TRUE(CResourceManager::Instance()->GetImage(305)->IsDecoded()) << "the first frame's background";
    EXPECT_FALSE(spinner->IsDecoded());
    EXPECT_FALSE(completion->IsDecoded());
    PumpPending();
    EXPECT_TRUE(spinner->IsDecoded());
    EXPECT_TRUE(completion->IsDecoded());
}

TEST_F(MainWndTest, UninstallNowStartsTheEngineOnceAndKeepsTheDataAsTheCheckBoxSays) {
    for (int check : {1, 0}) {
        SCOPED_TRACE(check);
        task.Reset();
        Create(false);
        window->Controls().keepData->SetCheck(check, 0);
        // A double click posts two clicks.
        Command(kCmdUninstallNow);
        Command(kCmdUninstallNow);
        PumpPending();
        EXPECT_EQ(1, task.starts);
        EXPECT_EQ(static_cast<IUninstallCallback*>(&window->ProgressWindow()), task.callback);
        ASSERT_EQ(1u, task.removeAppData.size());
        EXPECT_EQ(check == 0, task.removeAppData[0]);
        EXPECT_EQ('p', VisiblePage(window->Controls()));
        EXPECT_TRUE(window->Controls().spinner->IsPlaying());
        // The receiver's window stays hidden, anchored at nothing.
        EXPECT_TRUE(window->ProgressWindow().IsWindow());
        EXPECT_FALSE(::IsWindowVisible(window->ProgressWindow().m_hWnd));
        window.reset();
        PumpPending();
    }
}

// The keyboard alone, as keys reach the window: the window has the focus as
// it appears; Tab four times is the check box (close, minimise, "立即卸载",
// the box), Space clears it, Enter starts the uninstall; Esc closes.
TEST_F(MainWndTest, TheKeyboardAloneStartsTheUninstallOrCloses) {
    auto key = [&](UINT vk) {
        window->SendMessage(WM_KEYDOWN, vk, 0);
        window->SendMessage(WM_KEYUP, vk, 0xC0000001);
        PumpPending();
    };
    Create(false);
    PumpPending();
    EXPECT_EQ(window->m_hWnd, ::GetFocus()) << "the window takes the keyboard as it appears";
    const MainWindowControls& controls = window->Controls();
    const ILayerControl* order[] = {controls.close, controls.minimise, controls.uninstallNow, controls.keepData};
    for (const ILayerControl* expected : order) {
        key(VK_TAB);
        EXPECT_EQ(expected, window->GetRootView()->GetFocusChild());
    }
    key(VK_SPACE);
    EXPECT_EQ(0, controls.keepData->GetCheck());
    EXPECT_EQ(0, task.starts) << "Space on the box only clears it";
    key(VK_RETURN);
    EXPECT_EQ(1, task.starts);
    ASSERT_EQ(1u, task.removeAppData.size());
    EXPECT_TRUE(task.removeAppData[0]);
    EXPECT_EQ(nullptr, window->GetRootView()->GetFocusChild()) << "a new page starts without a focus";

    window.reset();
    PumpPending();
    task.Reset();
    Create(false);
    PumpPending();
    key(VK_ESCAPE);
    EXPECT_FALSE(window->IsWindow()) << "Esc is the close button";
    EXPECT_EQ(0, task.starts);
}

// Runs the function on a thread of its own in a single-threaded apartment, as
// an accessibility client, while this thread (the window's) pumps its
// messages: every call the client makes is delivered through them.
void AsAClient(const std::function<void()>& client) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
        ::CoInitialize(nullptr);
        client();
        ::CoUninitialize();
        done = true;
    });
    while (!done) {
        PumpPending();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    thread.join();
}

VARIANT Child(long id) {
    VARIANT child;
    child.vt = VT_I4;
    child.lVal = id;
    return child;
}

// What a client reads of the window: its name, then per child its role,
// name, state and value.
struct ReadChild {
    long role;
    std::wstring name;
    long state;
    std::wstring value;
};
std::wstring Text(BSTR text) {
    std::wstring out = text ? text : L"";
    ::SysFreeString(text);
    return out;
}
void ReadTree(IAccessible* object, std::wstring* name, std::vector<ReadChild>* children) {
    VARIANT self = Child(CHILDID_SELF);
    BSTR text = nullptr;
    object->get_accName(self, &text);
    *name = Text(text);
    long count = 0;
    object->get_accChildCount(&count);
    for (long id = 1; id <= count; ++id) {
        ReadChild child = {};
        VARIANT which = Child(id), role, state;
        ::VariantInit(&role);
        ::VariantInit(&state);
        object->get_accRole(which, &role);
        object->get_accState(which, &state);
        child.role = role.lVal;
        child.state = state.lVal;
        text = nullptr;
        object->get_accName(which, &text);
        child.name = Text(text);
        text = nullptr;
        object->get_accValue(which, &text);
        child.value = Text(text);
        children->push_back(child);
    }
}

// The events a listener in this process hears of the window.
std::vector<std::pair<DWORD, LONG>> g_events;  // event, child id
HWND g_listenedWindow = nullptr;
void CALLBACK HearEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (window == g_listenedWindow && object == OBJID_CLIENT) g_events.push_back({event, child});
}

// An accessibility client (oleacc, another thread) against the real main
// window: the tree of each page, a press by its default action, the events
// of the keyboard and the progress, and an object that outlives the window.
TEST_F(MainWndTest, AnAccessibilityClientReadsEachPageAndPressesItsButtons) {
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    Create(false);
    PumpPending();
    const HWND hwnd = window->m_hWnd;
    g_listenedWindow = hwnd;
    g_events.clear();
    HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_VALUECHANGE, nullptr, &HearEvent,
                                           ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(nullptr, hook);

    // A client's session: the window's object, then what it does with it.
    auto asAClientOf = [&](const std::function<void(IAccessible*)>& use) {
        AsAClient([&] {
            CComPtr<IAccessible> object;
            ASSERT_EQ(S_OK, ::AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                                         reinterpret_cast<void**>(object.Receive())));
            use(object.Get());
        });
    };
    auto read = [&](std::wstring* name, std::vector<ReadChild>* children) {
        asAClientOf([&](IAccessible* object) { ReadTree(object, name, children); });
    };
    auto press = [&](long child) {
        asAClientOf([&](IAccessible* object) { EXPECT_EQ(S_OK, object->accDoDefaultAction(Child(child))); });
    };
    const long kButton = ROLE_SYSTEM_PUSHBUTTON, kGraphic = ROLE_SYSTEM_GRAPHIC;
    const long kFocusable = STATE_SYSTEM_FOCUSABLE;
    struct Expected {
        long role;
        const wchar_t* name;
        long state;
        const wchar_t* value;
    };
    auto check = [](const std::vector<ReadChild>& read, const std::vector<Expected>& expected) {
        ASSERT_EQ(expected.size(), read.size());
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(expected[i].role, read[i].role) << "child " << i + 1;
            EXPECT_EQ(expected[i].name, read[i].name) << "child " << i + 1;
            EXPECT_EQ(expected[i].state, read[i].state) << "child " << i + 1;
            EXPECT_EQ(expected[i].value, read[i].value) << "child " << i + 1;
        }
    };

    // Every control of every page keeps its id; those of the pages not shown
    // read as invisible. The confirmation page:
    const long kHidden = STATE_SYSTEM_INVISIBLE, kReadOnly = STATE_SYSTEM_READONLY;
    const wchar_t* const kUninstallNow = L"\u7acb\u5373\u5378\u8f7d";
    const wchar_t* const kKeepData = L"\u4fdd\u7559\u58c1\u7eb8\u6570\u636e";
    const wchar_t* const kRemoving = L"\u6b63\u5728\u5378\u8f7d.. ";
    const wchar_t* const kFarewell = L"\u671f\u5f85\u4e0b\u6b21\u518d\u4f1a~";
    const wchar_t* const kFinish = L"\u5378\u8f7d\u5b8c\u6210";
    const wchar_t* const kMinimise = L"\u6700\u5c0f\u5316";
    const wchar_t* const kClose = L"\u5173\u95ed";
    std::wstring name;
    std::vector<ReadChild> children;
    read(&name, &children);
    EXPECT_EQ(kUninstallNow, name);
    check(children, {{kGraphic, L"", 0, L""},
                     {kGraphic, L"", 0, L""},
                     {kButton, kUninstallNow, kFocusable, L""},
                     {ROLE_SYSTEM_CHECKBUTTON, kKeepData, kFocusable | STATE_SYSTEM_CHECKED, L""},
                     {ROLE_SYSTEM_PROGRESSBAR, L"", kReadOnly | kHidden, L"0%"},
                     {ROLE_SYSTEM_STATICTEXT, L"0%", kReadOnly | kHidden, L""},
                     {kGraphic, L"", kHidden, L""},
                     {ROLE_SYSTEM_STATICTEXT, kRemoving, kReadOnly | kHidden, L""},
                     {kGraphic, L"", kHidden, L""},
                     {ROLE_SYSTEM_STATICTEXT, kFarewell, kReadOnly | kHidden, L""},
                     {kButton, kFinish, kFocusable | kHidden, L""},
                     {kButton, kMinimise, kFocusable, L""},
                     {kButton, kClose, kFocusable, L""}});

    // Tab: the focus event names the close button, which reads as focused.
    window->SendMessage(WM_KEYDOWN, VK_TAB, 0);
    PumpPending();
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(EVENT_OBJECT_FOCUS, g_events.back().first);
    EXPECT_EQ(13, g_events.back().second);
    children.clear();
    read(&name, &children);
    ASSERT_EQ(13u, children.size());
    EXPECT_EQ(kFocusable | STATE_SYSTEM_FOCUSED, children[12].state);

    // The check box pressed by its default action: cleared, and said so.
    g_events.clear();
    press(4);
    PumpPending();
    EXPECT_EQ(0, window->Controls().keepData->GetCheck());
    EXPECT_NE(g_events.end(), std::find(g_events.begin(), g_events.end(),
                                        std::make_pair(static_cast<DWORD>(EVENT_OBJECT_STATECHANGE), 4L)));

    // "立即卸载" pressed by its default action: the run starts, the progress
    // page reads, the focus goes to no control (said as a focus on the window
    // itself), and each new percentage is one value event of the bar's id.
    ASSERT_EQ(window->Controls().close, window->GetRootView()->GetFocusChild());
    g_events.clear();
    press(3);
    PumpPending();
    EXPECT_EQ(1, task.starts);
    EXPECT_NE(g_events.end(), std::find(g_events.begin(), g_events.end(),
                                        std::make_pair(static_cast<DWORD>(EVENT_OBJECT_FOCUS),
                                                       static_cast<LONG>(CHILDID_SELF))))
        << "the new page's focus on no control was said";
    g_events.clear();
    for (WPARAM percent : {37, 37, 38}) window->SendMessage(WM_UNINSTALL_PROGRESS, percent, 0);
    PumpPending();
    EXPECT_EQ(2, std::count(g_events.begin(), g_events.end(),
                            std::make_pair(static_cast<DWORD>(EVENT_OBJECT_VALUECHANGE), 5L)));
    children.clear();
    read(&name, &children);
    EXPECT_EQ(kRemoving, name);
    check(children, {{kGraphic, L"", 0, L""},
                     {kGraphic, L"", kHidden, L""},
                     {kButton, kUninstallNow, kFocusable | kHidden, L""},
                     {ROLE_SYSTEM_CHECKBUTTON, kKeepData, kFocusable | kHidden, L""},
                     {ROLE_SYSTEM_PROGRESSBAR, L"", kReadOnly, L"38%"},
                     {ROLE_SYSTEM_STATICTEXT, L"38%", kReadOnly, L""},
                     {kGraphic, L"", 0, L""},
                     {ROLE_SYSTEM_STATICTEXT, kRemoving, kReadOnly, L""},
                     {kGraphic, L"", kHidden, L""},
                     {ROLE_SYSTEM_STATICTEXT, kFarewell, kReadOnly | kHidden, L""},
                     {kButton, kFinish, kFocusable | kHidden, L""},
                     {kButton, kMinimise, kFocusable, L""},
                     {kButton, kClose, kFocusable, L""}});

    // An object handed out while the window was there answers, once it is
    // gone, that it is no longer connected.
    std::atomic<int> step{0};
    HRESULT afterwards = S_OK;
    std::thread client([&] {
        ::CoInitialize(nullptr);
        {
            CComPtr<IAccessible> object;
            ::AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(object.Receive()));
            step = 1;
            while (step != 2) ::Sleep(10);
            long count = 0;
            afterwards = object ? object->get_accChildCount(&count) : E_POINTER;
        }
        ::CoUninitialize();
        step = 3;
    });
    while (step != 1) {
        PumpPending();
        ::Sleep(5);
    }
    ::UnhookWinEvent(hook);
    window->SendMessage(WM_UNINSTALL_FINISHED, 0, 0);
    window->DestroyWindow();
    PumpPending();
    step = 2;
    while (step != 3) {
        PumpPending();
        ::Sleep(5);
    }
    client.join();
    EXPECT_EQ(CO_E_OBJNOTCONNECTED, afterwards);
    window.reset();
    PumpPending();
    ::CoUninitialize();
}

TEST_F(MainWndTest, TheBarFollowsTheEngineButNeverShowsAHundred) {
    Create(false);
    PumpPending();
    const struct {
        WPARAM reported;
        unsigned long long shown;
        const wchar_t* label;
        int requests;  // redraw requests the step posts: one for bar and label together
    } cases[] = {
        {0, 0, L"0%", 0},      {1, 1, L"1%", 1},    {37, 37, L"37%", 1},
        {99, 99, L"99%", 1},   {100, 99, L"99%", 0}, {250, 99, L"99%", 0},
        {static_cast<WPARAM>(-1), 99, L"99%", 0},  // compared unsigned
    };
    RECT bar, label;
    window->Controls().progressBar->GetWindowRect(&bar);
    window->Controls().percentLabel->GetWindowRect(&label);
    for (const auto& c : cases) {
        window->SendMessage(WM_UNINSTALL_PROGRESS, c.reported, 0);
        EXPECT_EQ(c.shown, window->Controls().progressBar->GetPos()) << c.reported;
        EXPECT_EQ(c.label, TextOf(window->Controls().percentLabel)) << c.reported;
        int requests = 0;
        MSG queued;
        while (::PeekMessageW(&queued, window->m_hWnd, WM_LAYER_REDRAW, WM_LAYER_REDRAW, PM_REMOVE)) {
            std::unique_ptr<RECT> rect(reinterpret_cast<RECT*>(queued.lParam));
            ++requests;
            ASSERT_TRUE(rect) << c.reported;
            RECT both;
            ::UnionRect(&both, rect.get(), &bar);
            EXPECT_TRUE(::EqualRect(&both, rect.get())) << c.reported << ": the bar is recomposed";
            ::UnionRect(&both, rect.get(), &label);
            EXPECT_TRUE(::EqualRect(&both, rect.get())) << c.reported << ": the label is recomposed";
        }
        EXPECT_EQ(c.requests, requests) << c.reported;
    }
}

TEST_F(MainWndTest, TheEngineEndShowsTheCompletionPage) {
    Create(false);
    Command(kCmdUninstallNow);
    PumpPending();
    window->SendMessage(WM_UNINSTALL_FINISHED, 0, 0);
    EXPECT_EQ('f', VisiblePage(window->Controls()));
    EXPECT_FALSE(window->Controls().spinner->IsPlaying());
}

TEST_F(MainWndTest, ClosingBeforeTheEndEndsTheProgramAtOnce) {
    const struct {
        const char* name;
        UINT message;
        WPARAM wParam;
        bool started;
    } cases[] = {
        {"close button", WM_COMMAND, kCmdClose, false},
        {"WM_CLOSE", WM_CLOSE, 0, false},
        {"a step done other than the start", WM_WIZARD_STEP_DONE, 4, false},
        {"close button during the progress page", WM_COMMAND, kCmdClose, true},
        {"Alt+F4 during the progress page", WM_CLOSE, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        task.Reset();
        Create(false);
        if (c.started) Command(kCmdUninstallNow);
        PumpPending();
        window->PostMessage(c.message, c.wParam, 0);
        EXPECT_TRUE(PumpPending()) << "the message loop ends";
        EXPECT_FALSE(window->IsWindow());
        EXPECT_EQ(c.started ? 1 : 0, task.starts);
        EXPECT_TRUE(task.Logged(L"CMainWnd::OnClose"));
        EXPECT_TRUE(task.Logged(L"CMainWnd::OnClose finish"));
        if (c.started) {
            // The run goes on reporting to the receiver, which records its
            // end with the window gone, until the window object goes.
            ASSERT_EQ(static_cast<IUninstallCallback*>(&window->ProgressWindow()), task.callback);
            EXPECT_EQ(0, task.detaches);
            RecordingSink sink;
            task.callback->OnUninstallProgress(60);
            task.callback->OnUninstallEnd();
            task.callback->OnRealInstallEnd();
            EXPECT_FALSE(PumpPending()) << "nothing was posted";
            EXPECT_EQ(1, sink.Count(L"uninstall_2"));
            EXPECT_TRUE(task.Logged(L"uninstall end callback"));
            ::RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallDateKey);
        }
        window.reset();
        EXPECT_EQ(1, task.detaches);
        EXPECT_EQ(nullptr, task.callback);
    }
}

TEST_F(MainWndTest, ClosingOnTheCompletionPageWaitsForTheEnginesLastReport) {
    for (int finishCommand : {static_cast<int>(kCmdFinish), static_cast<int>(kCmdClose)}) {
        task.Reset();
        Create(false);
        Command(kCmdUninstallNow);
        PumpPending();
        IUninstallCallback* callback = task.callback;
        ASSERT_TRUE(callback);
        callback->OnUninstallEnd();
        ASSERT_EQ('f', VisiblePage(window->Controls()));

        // The last report comes on the engine's worker while the window
        // waits.
        Command(finishCommand);
        std::thread worker([&] {
            ::Sleep(300);
            task.Log(L"the engine's last report");
            callback->OnRealInstallEnd();
        });
        EXPECT_TRUE(PumpPending());
        worker.join();
        std::vector<std::wstring> lines = task.lines;
        auto at = [&](const wchar_t* line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
        EXPECT_LT(at(L"CMainWnd::OnClose"), at(L"the engine's last report")) << finishCommand;
        EXPECT_LT(at(L"the engine's last report"), at(L"CMainWnd::OnClose finish")) << finishCommand;
        EXPECT_LT(at(L"CMainWnd::OnClose finish"), static_cast<long>(lines.size())) << finishCommand;
        EXPECT_EQ(1, task.detaches);
        window.reset();
    }
}

TEST_F(MainWndTest, SilentlyTheRunStartsFromTheLoopAndItsEndCloses) {
    Create(true);
    EXPECT_FALSE(::IsWindowVisible(window->m_hWnd));
    EXPECT_EQ(0, task.starts) << "the start waits for the message loop";
    PumpPending();
    EXPECT_EQ(1, task.starts);
    EXPECT_EQ(4, window->GetState());
    EXPECT_TRUE(task.removeAppData.empty()) << "the engine keeps its default";
    EXPECT_FALSE(window->ProgressWindow().IsWindow()) << "no receiver window in a silent run";
    // A second instance asking for the window shows nothing either.
    window->SendMessage(WM_WIZARD_ACTIVATE, 0, 0);
    EXPECT_FALSE(::IsWindowVisible(window->m_hWnd));

    IUninstallCallback* callback = task.callback;
    callback->OnUninstallProgress(50);
    callback->OnUninstallEnd();
    EXPECT_FALSE(::IsWindowVisible(window->m_hWnd));
    // The engine's last report comes on its worker, before or while the
    // window closes.
    std::thread worker([&] { callback->OnRealInstallEnd(); });
    EXPECT_TRUE(PumpPending()) << "the end closes the program";
    worker.join();
    EXPECT_FALSE(window->IsWindow());
    EXPECT_EQ(1, task.starts);
    EXPECT_EQ(1, task.detaches);
}

// The pixels of a window's frame bitmap, and of a full composition of it.
std::vector<UINT32> PixelsOf(HBITMAP bitmap, int width, int height) {
    std::vector<UINT32> pixels(static_cast<size_t>(width) * height);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = ::GetDC(nullptr);
    ::GetDIBits(screen, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

std::vector<UINT32> FullComposition(CMainWnd& window, int width, int height) {
    HBITMAP bitmap = layer_window::CreateFrameBitmap(width, height);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    window.Compose(memory);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    std::vector<UINT32> pixels = PixelsOf(bitmap, width, height);
    ::DeleteObject(bitmap);
    return pixels;
}

// Restored by a second start (SW_RESTORE, no SC_RESTORE), after a redraw
// request while minimised, the next request for a part shows the whole
// window, not a new empty frame with that part in it.
TEST_F(MainWndTest, ASecondInstanceRestoresAMinimisedWindowAndBringsItToTheFront) {
    Create(false);
    PumpPending();
    Command(kCmdMinimize);
    PumpPending();
    ASSERT_TRUE(::IsIconic(window->m_hWnd));
    window->Redraw(nullptr, 0);  // a spinner tick, say
    PumpPending();
    EXPECT_EQ(0, window->SendMessage(WM_WIZARD_ACTIVATE, 0, 0));
    PumpPending();
    EXPECT_FALSE(::IsIconic(window->m_hWnd));
    EXPECT_TRUE(::IsWindowVisible(window->m_hWnd));
    EXPECT_EQ(window->m_hWnd, ::GetForegroundWindow());

    window->Redraw(new RECT{0, 0, 50, 50}, 0);
    PumpPending();
    const std::vector<UINT32> shown = PixelsOf(window->FrameBitmap(), kMainWindowWidth, kMainWindowHeight);
    const std::vector<UINT32> whole = FullComposition(*window, kMainWindowWidth, kMainWindowHeight);
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] != whole[i]) ++differing;
    EXPECT_EQ(0u, differing) << "pixels of the pushed frame unlike a full composition";
}

// The main window at a display scale: every test above runs at 96 DPI.
class ScaledMainWndTest : public MainWndTest {
protected:
    void CreateAt(int dpi) {
        SetWindowDpiForTesting(dpi);
        Create(false);
        SetWindowDpiForTesting(0);
        PumpPending();
    }
    void TearDown() override {
        SetWindowDpiForTesting(0);
        MainWndTest::TearDown();
    }
    RECT ClientRectOf(ILayerControl* control) {
        RECT rect;
        control->GetWindowRect(&rect);
        return rect;
    }
    // A press and release of the left button at a client point, as the
    // mouse gives them.
    void ClickAt(int x, int y) {
        const LPARAM at = MAKELPARAM(x, y);
        window->SendMessage(WM_MOUSEMOVE, 0, at);
        window->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        window->SendMessage(WM_LBUTTONUP, 0, at);
        PumpPending();
    }
    void ExpectLaidOutAt(int dpi) {
        RECT window_;
        ::GetWindowRect(window->m_hWnd, &window_);
        EXPECT_EQ(ScaleLength(kMainWindowWidth, dpi), window_.right - window_.left);
        EXPECT_EQ(ScaleLength(kMainWindowHeight, dpi), window_.bottom - window_.top);
        const MainWindowControls& controls = window->Controls();
        struct Row {
            ILayerControl* control;
            RECT design;  // x, y, width, height
        } rows[] = {
            {controls.uninstallNow, {141, 333, 157, 45}}, {controls.keepData, {47, 433, 120, 16}},
            {controls.progressBar, {50, 358, 308, 6}},    {controls.spinner, {144, 120, 154, 154}},
            {controls.finish, {151, 354, 157, 45}},       {controls.close, {378, 36, 21, 18}},
        };
        for (const Row& row : rows) {
            const RECT want = ScaleRect(row.design.left, row.design.top, row.design.right, row.design.bottom, dpi);
            const RECT got = ClientRectOf(row.control);
            EXPECT_TRUE(::EqualRect(&want, &got)) << "control at design x " << row.design.left << ": " << got.left
                                                 << "," << got.top << "," << got.right << "," << got.bottom;
        }
        // Fonts at their scaled pixel size; pictures at their frames' size there.
        EXPECT_FLOAT_EQ(22.0f * dpi / 96, controls.uninstallNow->GetFont()->GetSize());
        EXPECT_EQ(ScaleLength(158, dpi), controls.uninstallNow->GetImage()->GetFrameWidth());
        EXPECT_EQ(ScaleLength(45, dpi), controls.uninstallNow->GetImage()->GetHeight());
        EXPECT_EQ(ScaleLength(154, dpi), controls.spinner->GetImage()->GetFrameWidth());
        EXPECT_EQ(50, controls.spinner->GetImage()->GetFrameCount());
    }
};

TEST_F(ScaledMainWndTest, EveryControlIsAtItsDesignPlaceTimesTheScale) {
    for (int dpi : {96, 120, 144, 192}) {
        SCOPED_TRACE(dpi);
        CreateAt(dpi);
        ExpectLaidOutAt(dpi);
        EXPECT_TRUE(layer_window::HasSize(window->FrameBitmap(), ScaleLength(kMainWindowWidth, dpi),
                                          ScaleLength(kMainWindowHeight, dpi)));
        window.reset();
        PumpPending();
    }
}

// The mouse finds the controls where they are drawn: at 144 DPI a click at
// the scaled centre of "立即卸载" starts the run, one at its design centre
// (now the picture above it) does nothing.
TEST_F(ScaledMainWndTest, AClickHitsTheControlWhereItIsDrawn) {
    CreateAt(144);
    ClickAt(219, 355);
    EXPECT_EQ(0, task.starts) << "the design place is not the button at 150 %";
    const RECT button = ClientRectOf(window->Controls().uninstallNow);
    ClickAt((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    EXPECT_EQ(1, task.starts);
}

// accLocation gives the scaled rectangle on the screen, and the keyboard's
// focus cue is drawn around it, its margin scaled.
TEST_F(ScaledMainWndTest, TheFocusCueAndTheAccessibleLocationFollowTheScaledLayout) {
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    CreateAt(144);
    CLayerButtonCtrl* button = window->Controls().uninstallNow;
    RECT client = ClientRectOf(button);
    POINT origin = {0, 0};
    ::ClientToScreen(window->m_hWnd, &origin);
    long id = 0;
    {
        std::vector<ILayerControl*> all;
        window->AccessibleControls(&all);
        id = long(std::find(all.begin(), all.end(), static_cast<ILayerControl*>(button)) - all.begin()) + 1;
    }
    long x = 0, y = 0, w = 0, h = 0;
    AsAClient([&] {
        CComPtr<IAccessible> object;
        ASSERT_EQ(S_OK, ::AccessibleObjectFromWindow(window->m_hWnd, OBJID_CLIENT, __uuidof(IAccessible),
                                                     reinterpret_cast<void**>(object.Receive())));
        EXPECT_EQ(S_OK, object->accLocation(&x, &y, &w, &h, Child(id)));
    });
    EXPECT_EQ(origin.x + client.left, x);
    EXPECT_EQ(origin.y + client.top, y);
    EXPECT_EQ(client.right - client.left, w);
    EXPECT_EQ(client.bottom - client.top, h);

    // Tab: close, minimise, then the button; its cue is 3 pixels out (2 at 100 %).
    for (int i = 0; i < 3; ++i) {
        window->SendMessage(WM_KEYDOWN, VK_TAB, 0);
        window->SendMessage(WM_KEYUP, VK_TAB, 0xC0000000);
    }
    ASSERT_EQ(static_cast<ILayerControl*>(button), window->GetRootView()->GetFocusChild());
    PumpPending();
    const int width = ScaleLength(kMainWindowWidth, 144), height = ScaleLength(kMainWindowHeight, 144);
    const std::vector<UINT32> pixels = PixelsOf(window->FrameBitmap(), width, height);
    // Bottom-up rows; the cue's left line, dotted: some of it white.
    const int cueX = client.left - ScaleLength(2, 144);
    auto whitish = [](UINT32 pixel) {
        return (pixel & 0xFF) >= 0xF0 && ((pixel >> 8) & 0xFF) >= 0xF0 && ((pixel >> 16) & 0xFF) >= 0xF0;
    };
    int white = 0;
    for (int row = client.top; row < client.bottom; ++row)
        if (whitish(pixels[size_t(height - 1 - row) * width + cueX])) ++white;
    EXPECT_GT(white, (client.bottom - client.top) / 4) << "no dotted line at the scaled cue's place";
    window.reset();
    PumpPending();
    ::CoUninitialize();
}

// Moved to a monitor of another scale: laid out again there, then back at
// 100 % every pixel is that of a window that never left it.
TEST_F(ScaledMainWndTest, AChangeOfScaleLaysTheWindowOutAgainAndBackIsPixelIdentical) {
    CreateAt(96);
    const std::vector<UINT32> fresh = PixelsOf(window->FrameBitmap(), kMainWindowWidth, kMainWindowHeight);
    for (int dpi : {192, 120, 96}) {
        SCOPED_TRACE(dpi);
        RECT suggested;
        ::GetWindowRect(window->m_hWnd, &suggested);
        suggested.right = suggested.left + ScaleLength(kMainWindowWidth, dpi);
        suggested.bottom = suggested.top + ScaleLength(kMainWindowHeight, dpi);
        window->SendMessage(kWmDpiChanged, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        PumpPending();
        EXPECT_EQ(dpi, window->GetDpi());
        ExpectLaidOutAt(dpi);
        const int width = ScaleLength(kMainWindowWidth, dpi), height = ScaleLength(kMainWindowHeight, dpi);
        const std::vector<UINT32> shown = PixelsOf(window->FrameBitmap(), width, height);
        const std::vector<UINT32> whole = FullComposition(*window, width, height);
        EXPECT_TRUE(shown == whole) << "the pushed frame is not the whole window at the new scale";
    }
    const std::vector<UINT32> back = PixelsOf(window->FrameBitmap(), kMainWindowWidth, kMainWindowHeight);
    size_t differing = 0;
    for (size_t i = 0; i < back.size(); ++i)
        if (back[i] != fresh[i]) ++differing;
    EXPECT_EQ(0u, differing);
}

}  // namespace
