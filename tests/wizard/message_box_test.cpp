// The program's message box, driven as a user drives it: the buttons each
// style gives, what ends the box and with which result, its shape, dragging
// by the background, and the silent flag.
#include "wizard/message_box.h"

#include <windows.h>
#include <oleacc.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/app_module.h"
#include "base/com_ptr.h"
#include "test_support.h"
#include "layerui/display_scale.h"
#include "wizard/wizard_test_support.h"

using namespace wizard_test;

namespace {

const wchar_t kText[] = L"\u5378\u8f7d\u7a0b\u5e8f\u5df2\u88ab\u7834\u574f";

// The box's centre points of its two button places, client coordinates.
const POINT kRightButton = {225 + 59, 126 + 16};
const POINT kLeftButton = {38 + 59, 126 + 16};
const POINT kBackground = {20, 20};
const POINT kText1 = {100, 50};

BOOL CALLBACK TakeVisibleDialog(HWND window, LPARAM param) {
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    if (std::wstring(name) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
}

HWND FindBoxOf(DWORD threadId) {
    HWND found = nullptr;
    ::EnumThreadWindows(threadId, &TakeVisibleDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

LRESULT HitTest(HWND box, POINT client) {
    ::ClientToScreen(box, &client);
    return ::SendMessageW(box, WM_NCHITTEST, 0, MAKELPARAM(client.x, client.y));
}

struct Action {
    UINT message;
    WPARAM wParam;
    POINT at;  // mouse messages: client coordinates
};

// Shows a box on this thread while another thread finds it, looks at it and
// posts the actions one by one (as long as the box is there); the box's
// result.
int RunBox(unsigned int style, const std::vector<Action>& actions,
           const std::function<void(HWND)>& inspect = nullptr, int* actionsTaken = nullptr) {
    const DWORD threadId = ::GetCurrentThreadId();
    std::atomic<int> taken{0};
    std::atomic<bool> userDone{false};
    std::thread user([&] {
        HWND box = nullptr;
        testing_support::WaitUntil([&] { return (box = FindBoxOf(threadId)) != nullptr; }, 10000);
        if (!box) return;
        // The real mouse rests on the box's right button, so that the box's
        // leave tracking never ends a press the posted messages make.
        POINT rest = kRightButton;
        ::ClientToScreen(box, &rest);
        ::SetCursorPos(rest.x, rest.y);
        if (inspect) inspect(box);
        for (const Action& action : actions) {
            if (!::IsWindow(box)) break;
            const LPARAM where = MAKELPARAM(action.at.x, action.at.y);
            ::PostMessageW(box, action.message, action.wParam, action.message == WM_COMMAND ? 0 : where);
            ++taken;
            ::Sleep(150);
        }
        // Whatever is left open goes.
        if (::IsWindow(box)) ::PostMessageW(box, WM_CLOSE, 0, 0);
        userDone = true;
    });
    const int result = CMessageBox::ShowMessage(kText, style);
    // The user's thread may still call into this one (a client's last
    // release of an accessible object): messages are delivered meanwhile.
    while (!userDone) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    user.join();
    if (actionsTaken) *actionsTaken = taken;
    return result;
}

Action Command(WPARAM id) { return {WM_COMMAND, id, {0, 0}}; }
Action Close() { return {WM_CLOSE, 0, {0, 0}}; }
Action Down(POINT at) { return {WM_LBUTTONDOWN, MK_LBUTTON, at}; }
Action Up(POINT at) { return {WM_LBUTTONUP, 0, at}; }

TEST(MessageBoxTest, EachStyleEndsWithItsResults) {
    const struct {
        const char* name;
        unsigned int style;
        std::vector<Action> actions;
        int result;
        int actionsTaken;  // the box ends at the last action
    } cases[] = {
        // Enter is IDOK and Esc IDCANCEL from the dialog manager.
        {"yes/no: yes", MB_YESNO, {Command(IDYES)}, IDYES, 1},
        {"yes/no: no", MB_YESNO, {Command(IDNO)}, IDNO, 1},
        {"yes/no: Enter and Esc do nothing", MB_YESNO, {Command(IDOK), Command(IDCANCEL), Close()}, IDCLOSE, 3},
        {"ok: Enter", MB_OK, {Command(IDOK)}, IDOK, 1},
        {"ok: Esc does nothing", MB_OK, {Command(IDCANCEL), Close()}, IDCLOSE, 2},
        {"ok/cancel: Enter", MB_OKCANCEL, {Command(IDOK)}, IDOK, 1},
        {"ok/cancel: Esc", MB_OKCANCEL, {Command(IDCANCEL)}, IDCANCEL, 1},
        {"no buttons: nothing but closing", MB_ABORTRETRYIGNORE,
         {Command(IDOK), Command(IDCANCEL), Command(IDABORT), Close()}, IDCLOSE, 4},
        {"no buttons either", MB_YESNOCANCEL, {Command(IDYES), Close()}, IDCLOSE, 2},
        {"high bits do not matter", MB_OK | MB_ICONINFORMATION, {Command(IDOK)}, IDOK, 1},
        // The mouse: a press and release on a button is the button's click;
        // a press on it released elsewhere is none.
        {"click yes", MB_YESNO, {Down(kRightButton), Up(kRightButton)}, IDYES, 2},
        {"click no", MB_YESNO, {Down(kLeftButton), Up(kLeftButton)}, IDNO, 2},
        {"press on no, release outside", MB_YESNO, {Down(kLeftButton), Up({370, 10}), Close()}, IDCLOSE, 3},
        {"press on yes, release on no", MB_YESNO, {Down(kRightButton), Up(kLeftButton), Close()}, IDCLOSE, 3},
        {"press on yes, off and back, release", MB_YESNO,
         {Down(kRightButton), {WM_MOUSEMOVE, MK_LBUTTON, kBackground}, {WM_MOUSEMOVE, MK_LBUTTON, kRightButton},
          Up(kRightButton)},
         IDYES, 4},
        {"a press on the text is no click", MB_OK, {Down(kText1), Up(kText1), Close()}, IDCLOSE, 3},
    };
    for (const auto& c : cases) {
        int taken = 0;
        EXPECT_EQ(c.result, RunBox(c.style, c.actions, nullptr, &taken)) << c.name;
        EXPECT_EQ(c.actionsTaken, taken) << c.name;
    }
}

// Keys as the box receives them: a fresh key-down, an auto-repeat's (bit 30:
// the key was down before, when the box appeared or when it acted), a
// key-up. Only a key that went down in the box acts, once.
Action KeyDown(UINT key) { return {WM_KEYDOWN, key, {1, 0}}; }
Action KeyRepeat(UINT key) { return {WM_KEYDOWN, key, {1, 0x4000}}; }
Action KeyUp(UINT key) { return {WM_KEYUP, key, {1, 0xC000}}; }

TEST(MessageBoxTest, OnlyAKeyThatWentDownInTheBoxActsAndOnlyOnce) {
    const UINT E = VK_RETURN, X = VK_ESCAPE, S = VK_SPACE;
    const struct {
        const char* name;
        unsigned int style;
        std::vector<Action> actions;
        int result;
        int actionsTaken;
    } cases[] = {
        {"Enter", MB_OKCANCEL, {KeyDown(E)}, IDOK, 1},
        {"Esc", MB_OKCANCEL, {KeyDown(X)}, IDCANCEL, 1},
        {"Enter held from before the box", MB_OKCANCEL, {KeyRepeat(E), KeyRepeat(E), KeyUp(E), Close()}, IDCLOSE, 4},
        {"Esc held from before the box", MB_OKCANCEL, {KeyRepeat(X), KeyRepeat(X), KeyUp(X), Close()}, IDCLOSE, 4},
        {"Enter held from before, released, pressed again", MB_OK, {KeyRepeat(E), KeyUp(E), KeyDown(E)}, IDOK, 3},
        {"Enter on no IDOK button: nothing", MB_YESNO, {KeyDown(E), KeyDown(X), Close()}, IDCLOSE, 3},
        {"Space held from before on a focused button", MB_YESNO,
         {{WM_KEYDOWN, VK_TAB, {1, 0}}, KeyRepeat(S), KeyRepeat(S), KeyUp(S), Close()}, IDCLOSE, 5},
        {"Space: its key-up presses the focused button", MB_YESNO,
         {{WM_KEYDOWN, VK_TAB, {1, 0}}, KeyDown(S), KeyRepeat(S), KeyUp(S)}, IDYES, 4},
    };
    for (const auto& c : cases) {
        int taken = 0;
        EXPECT_EQ(c.result, RunBox(c.style, c.actions, nullptr, &taken)) << c.name;
        EXPECT_EQ(c.actionsTaken, taken) << c.name;
    }
}

TEST(MessageBoxTest, IsARoundedToolWindowDraggedByAllButItsButtons) {
    const struct {
        unsigned int style;
        bool right;
        bool left;
    } cases[] = {
        {MB_OK, true, false}, {MB_OKCANCEL, true, true}, {MB_YESNO, true, true},
        {MB_ABORTRETRYIGNORE, false, false}, {MB_YESNOCANCEL, false, false}, {0x40, true, false},
    };
    for (const auto& c : cases) {
        RunBox(c.style, {}, [&](HWND box) {
            RECT rect;
            ::GetWindowRect(box, &rect);
            EXPECT_EQ(kMessageBoxWidth, rect.right - rect.left);
            EXPECT_EQ(kMessageBoxHeight, rect.bottom - rect.top);
            EXPECT_TRUE(::GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) << "no taskbar button";
            EXPECT_FALSE(::GetWindowLongW(box, GWL_STYLE) & WS_CAPTION);
            wchar_t text[64] = {};
            ::GetWindowTextW(box, text, 64);
            EXPECT_STREQ(kText, text);
            // Rounded corners.
            HRGN region = ::CreateRectRgn(0, 0, 0, 0);
            EXPECT_NE(ERROR, ::GetWindowRgn(box, region));
            EXPECT_FALSE(::PtInRegion(region, 0, 0));
            EXPECT_FALSE(::PtInRegion(region, kMessageBoxWidth - 1, kMessageBoxHeight - 1));
            EXPECT_TRUE(::PtInRegion(region, 6, 6));
            EXPECT_TRUE(::PtInRegion(region, kMessageBoxWidth / 2, kMessageBoxHeight - 1));
            ::DeleteObject(region);
            // Dragged by the background and the text; the buttons are
            // clicked.
            EXPECT_EQ(HTCAPTION, HitTest(box, kBackground));
            EXPECT_EQ(HTCAPTION, HitTest(box, kText1));
            EXPECT_EQ(c.right ? HTCLIENT : HTCAPTION, HitTest(box, kRightButton)) << c.style;
            EXPECT_EQ(c.left ? HTCLIENT : HTCAPTION, HitTest(box, kLeftButton)) << c.style;
        });
    }
}

// At 150 % the box, its corners and its buttons are the design's times 1.5:
// the mouse finds the buttons where they are drawn, and a click there gives
// their result.
TEST(MessageBoxTest, AtAScaleTheBoxAndItsButtonsAreWhereTheyAreDrawn) {
    const int dpi = 144;
    auto scaled = [dpi](POINT design) { return POINT{ScaleLength(design.x, dpi), ScaleLength(design.y, dpi)}; };
    SetWindowDpiForTesting(dpi);
    const int result = RunBox(MB_YESNO, {Down(scaled(kLeftButton)), Up(scaled(kLeftButton))}, [&](HWND box) {
        RECT rect;
        ::GetWindowRect(box, &rect);
        EXPECT_EQ(ScaleLength(kMessageBoxWidth, dpi), rect.right - rect.left);
        EXPECT_EQ(ScaleLength(kMessageBoxHeight, dpi), rect.bottom - rect.top);
        HRGN region = ::CreateRectRgn(0, 0, 0, 0);
        EXPECT_NE(ERROR, ::GetWindowRgn(box, region));
        EXPECT_FALSE(::PtInRegion(region, 1, 1)) << "the corners are rounded at the scale";
        EXPECT_TRUE(::PtInRegion(region, 9, 9));
        ::DeleteObject(region);
        EXPECT_EQ(HTCLIENT, HitTest(box, scaled(kRightButton)));
        EXPECT_EQ(HTCLIENT, HitTest(box, scaled(kLeftButton)));
        EXPECT_EQ(HTCAPTION, HitTest(box, kLeftButton)) << "the design place is above the button at 150 %";
    });
    SetWindowDpiForTesting(0);
    EXPECT_EQ(IDNO, result);
}

// An accessibility client reads the box (its name is its message, its
// buttons are named by their texts) and presses a button by its default
// action: the box ends with that button's result.
TEST(MessageBoxTest, AnAccessibilityClientReadsTheBoxAndPressesItsButtons) {
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    struct Row {
        unsigned int style;
        const wchar_t* press;  // the button's name
        int result;
    } rows[] = {
        {MB_YESNO, L"\u5426", IDNO},
        {MB_YESNO, L"\u662f", IDYES},
        {MB_OKCANCEL, L"\u53d6\u6d88", IDCANCEL},
    };
    for (const Row& row : rows) {
        std::wstring name;
        std::vector<std::wstring> buttons;
        HRESULT pressed = E_FAIL;
        const int result = RunBox(row.style, {}, [&](HWND box) {
            ::CoInitialize(nullptr);
            {
                CComPtr<IAccessible> object;
                if (SUCCEEDED(::AccessibleObjectFromWindow(box, OBJID_CLIENT, __uuidof(IAccessible),
                                                           reinterpret_cast<void**>(object.Receive())))) {
                    VARIANT self;
                    self.vt = VT_I4;
                    self.lVal = CHILDID_SELF;
                    BSTR text = nullptr;
                    object->get_accName(self, &text);
                    name = text ? text : L"";
                    ::SysFreeString(text);
                    long count = 0, press = 0;
                    object->get_accChildCount(&count);
                    for (long id = 1; id <= count; ++id) {
                        VARIANT child, role;
                        child.vt = VT_I4;
                        child.lVal = id;
                        ::VariantInit(&role);
                        object->get_accRole(child, &role);
                        if (role.lVal != ROLE_SYSTEM_PUSHBUTTON) continue;
                        text = nullptr;
                        object->get_accName(child, &text);
                        buttons.push_back(text ? text : L"");
                        ::SysFreeString(text);
                        if (buttons.back() == row.press) press = id;
                    }
                    VARIANT child;
                    child.vt = VT_I4;
                    child.lVal = press;
                    if (press) pressed = object->accDoDefaultAction(child);
                }
            }
            ::CoUninitialize();
        });
        EXPECT_EQ(kText, name) << row.result;
        EXPECT_EQ(2u, buttons.size()) << row.result;
        EXPECT_EQ(S_OK, pressed) << row.result;
        EXPECT_EQ(row.result, result);
    }
    ::CoUninitialize();
}

TEST(MessageBoxTest, SilentlyNoBoxShowsAndTheResultIsMinusOne) {
    ScopedSilent silent(true);
    std::atomic<bool> seen{false};
    const DWORD threadId = ::GetCurrentThreadId();
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            if (FindBoxOf(threadId)) seen = true;
            ::Sleep(5);
        }
    });
    for (unsigned int style : {MB_OK, MB_YESNO, MB_OKCANCEL}) EXPECT_EQ(-1, CMessageBox::ShowMessage(kText, style));
    done = true;
    watcher.join();
    EXPECT_FALSE(seen);
}

TEST(MessageBoxTest, WithoutItsTemplateTheResultIsMinusOne) {
    // A module that has no dialog 249.
    g_AppModule.Init(::GetModuleHandleW(L"kernel32.dll"));
    EXPECT_EQ(-1, CMessageBox::ShowMessage(kText, MB_YESNO));
    g_AppModule.Init(::GetModuleHandleW(nullptr));
}

}  // namespace
