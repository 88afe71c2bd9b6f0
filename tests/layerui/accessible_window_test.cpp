// The layered window's accessible object as an accessibility client sees it:
// oleacc on another thread of the process (COM marshals every call to the
// window's thread, which pumps its messages), and on the window's own thread.
#include <windows.h>
#include <oleacc.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/com_ptr.h"
#include "base/handle.h"
#include "layerui/button_ctrl.h"
#include "layerui/image_ctrl.h"
#include "layerui/label_ctrl.h"
#include "layerui/layer_window_base.h"
#include "layerui/progress_ctrl.h"

namespace {

const int kCheckboxId = 3;

class AccessibleTestWindow : public CLayerWindowBase<AccessibleTestWindow> {
public:
    typedef CLayerWindowBase<AccessibleTestWindow> Base;

    BEGIN_MSG_MAP(AccessibleTestWindow)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        CHAIN_MSG_MAP(Base)
    END_MSG_MAP()

    std::wstring AccessibleWindowName() { return L"Ready to remove"; }
    ILayerControl* AccessibleFocus() { return focused; }

    template <class C>
    C* Add(C* control, int id, RECT rect) {
        control->Create(m_hWnd, this, id, rect, 0);
        GetRootView()->AddChild(control);
        return control;
    }

    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
        commands.push_back(LOWORD(wParam));
        return 0;
    }

    ILayerControl* focused = nullptr;
    std::vector<int> commands;
};

void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Pumps this thread's messages until the handle is signalled.
bool PumpUntil(HANDLE handle) {
    for (;;) {
        const DWORD woken = ::MsgWaitForMultipleObjects(1, &handle, FALSE, 10000, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) return true;
        if (woken != WAIT_OBJECT_0 + 1) return false;
        Pump();
    }
}

// A page of each kind of control, at 300,200 on the screen.
class AccessibleWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        ASSERT_NE(nullptr, window.CreateLayerWindow());
        ::SetWindowPos(window.m_hWnd, nullptr, 300, 200, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
        CLayerButtonCtrl* start = window.Add(new CLayerButtonCtrl, 1, {20, 240, 120, 270});
        start->SetText(L"Uninstall", 0);
        CLayerButtonCtrl* close = window.Add(new CLayerButtonCtrl, 2, {370, 5, 390, 25});
        close->SetToolTipText(L"Close");
        CLayerCheckboxCtrl* keep = window.Add(new CLayerCheckboxCtrl, kCheckboxId, {20, 200, 200, 220});
        keep->SetText(L"Keep my settings", 0);
        keep->SetCheck(1, 0);
        CLayerButtonCtrl* hidden = window.Add(new CLayerButtonCtrl, 4, {0, 0, 10, 10});
        hidden->SetText(L"Hidden", 0);
        hidden->SetVisible(0, 0);
        CLayerButtonCtrl* later = window.Add(new CLayerButtonCtrl, 5, {140, 240, 240, 270});
        later->SetText(L"Later", 0);
        later->SetEnabled(0, 0);
        CLayerProgress* progress = window.Add(new CLayerProgress, 6, {20, 160, 380, 170});
        progress->SetRange(200, 0);
        progress->SetPos(85, 0);
        window.Add(new CLayerLabelCtrl, 7, {20, 20, 300, 40})->SetText(L"Removing files", 0);
        window.Add(new CLayerImageCtrl, 8, {20, 60, 84, 124});
        window.focused = start;
        window.ShowWindow(SW_SHOWNOACTIVATE);
        Pump();
    }
    void TearDown() override {
        if (window.IsWindow()) window.DestroyWindow();
        Pump();
        ::CoUninitialize();
    }

    // Runs the client on a thread of its own (a single-threaded apartment)
    // while this thread pumps; between its two halves this thread runs between().
    void RunClient(std::function<void()> first, std::function<void()> between, std::function<void()> second) {
        CHandle halfway(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        CHandle resume(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        Client client = {first, second, halfway.Get(), resume.Get()};
        CHandle thread(::CreateThread(nullptr, 0, ClientThread, &client, 0, nullptr));
        ASSERT_TRUE(thread.Get());
        ASSERT_TRUE(PumpUntil(halfway.Get()));
        between();
        ::SetEvent(resume.Get());
        ASSERT_TRUE(PumpUntil(thread.Get()));
    }

    AccessibleTestWindow window;

private:
    struct Client {
        std::function<void()> first, second;
        HANDLE halfway, resume;
    };
    static DWORD WINAPI ClientThread(void* param) {
        Client* client = static_cast<Client*>(param);
        const bool com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        client->first();
        ::SetEvent(client->halfway);
        ::WaitForSingleObject(client->resume, 10000);
        client->second();
        if (com) ::CoUninitialize();
        return 0;
    }
};

VARIANT ChildId(long id) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

std::wstring Text(HRESULT (STDMETHODCALLTYPE IAccessible::*read)(VARIANT, BSTR*), IAccessible* object, long id) {
    CBstr text;
    (object->*read)(ChildId(id), text.Receive());
    return text.Get() ? text.Get() : L"";
}

long Number(HRESULT (STDMETHODCALLTYPE IAccessible::*read)(VARIANT, VARIANT*), IAccessible* object, long id) {
    CVariant value;
    if (FAILED((object->*read)(ChildId(id), value.Receive())) || value.Get().vt != VT_I4) return -1;
    return value.Get().lVal;
}

struct ExpectedChild {
    const wchar_t* name;
    long role;
    long state;  // the bits of kStateBits
    const wchar_t* value;
    const wchar_t* action;
    RECT rect;  // client coordinates
};
const long kStateBits = STATE_SYSTEM_FOCUSED | STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_CHECKED |
                        STATE_SYSTEM_UNAVAILABLE | STATE_SYSTEM_INVISIBLE;
const long F = STATE_SYSTEM_FOCUSABLE;

// The visible controls in adding order: the hidden button is left out, the
// image-only button is named by its tooltip, the progress value is its percentage.
const ExpectedChild kChildren[] = {
    {L"Uninstall", ROLE_SYSTEM_PUSHBUTTON, F | STATE_SYSTEM_FOCUSED, L"", L"Press", {20, 240, 120, 270}},
    {L"Close", ROLE_SYSTEM_PUSHBUTTON, F, L"", L"Press", {370, 5, 390, 25}},
    {L"Keep my settings", ROLE_SYSTEM_CHECKBUTTON, F | STATE_SYSTEM_CHECKED, L"", L"Uncheck", {20, 200, 200, 220}},
    {L"Later", ROLE_SYSTEM_PUSHBUTTON, F | STATE_SYSTEM_UNAVAILABLE, L"", L"", {140, 240, 240, 270}},
    {L"", ROLE_SYSTEM_PROGRESSBAR, 0, L"42%", L"", {20, 160, 380, 170}},
    {L"Removing files", ROLE_SYSTEM_STATICTEXT, 0, L"", L"", {20, 20, 300, 40}},
    {L"", ROLE_SYSTEM_GRAPHIC, 0, L"", L"", {20, 60, 84, 124}},
};

TEST_F(AccessibleWindowTest, AClientOnAnotherThreadReadsTheVisibleControlsAndPressesOne) {
    POINT origin = {0, 0};
    ::ClientToScreen(window.m_hWnd, &origin);
    CComPtr<IAccessible> object;
    RunClient(
        [&] {
            ASSERT_EQ(S_OK, ::AccessibleObjectFromWindow(window.m_hWnd, OBJID_CLIENT, __uuidof(IAccessible),
                                                         reinterpret_cast<void**>(object.Receive())));
            EXPECT_EQ(L"Ready to remove", Text(&IAccessible::get_accName, object.Get(), CHILDID_SELF));
            EXPECT_EQ(ROLE_SYSTEM_CLIENT, Number(&IAccessible::get_accRole, object.Get(), CHILDID_SELF));
            const LONG count = sizeof(kChildren) / sizeof(kChildren[0]);
            VARIANT ids[count + 1];
            LONG got = 0;
            ASSERT_TRUE(SUCCEEDED(::AccessibleChildren(object.Get(), 0, count + 1, ids, &got)));
            ASSERT_EQ(count, got);
            for (LONG i = 0; i < got; ++i) {
                const ExpectedChild& row = kChildren[i];
                SCOPED_TRACE(testing::Message() << "child " << i + 1);
                ASSERT_EQ(VT_I4, ids[i].vt) << "a control is a simple element of the client object";
                const long id = ids[i].lVal;
                EXPECT_EQ(i + 1, id);
                EXPECT_EQ(row.name, Text(&IAccessible::get_accName, object.Get(), id));
                EXPECT_EQ(row.role, Number(&IAccessible::get_accRole, object.Get(), id));
                EXPECT_EQ(row.state, Number(&IAccessible::get_accState, object.Get(), id) & kStateBits);
                EXPECT_EQ(row.value, Text(&IAccessible::get_accValue, object.Get(), id));
                EXPECT_EQ(row.action, Text(&IAccessible::get_accDefaultAction, object.Get(), id));
                long x = 0, y = 0, width = 0, height = 0;
                ASSERT_EQ(S_OK, object->accLocation(&x, &y, &width, &height, ChildId(id)));
                EXPECT_EQ(origin.x + row.rect.left, x) << "screen coordinates";
                EXPECT_EQ(origin.y + row.rect.top, y);
                EXPECT_EQ(row.rect.right - row.rect.left, width);
                EXPECT_EQ(row.rect.bottom - row.rect.top, height);
            }
            EXPECT_EQ(S_OK, object->accDoDefaultAction(ChildId(3)));
            EXPECT_EQ(L"Check", Text(&IAccessible::get_accDefaultAction, object.Get(), 3)) << "the box was unchecked";
            EXPECT_EQ(DISP_E_MEMBERNOTFOUND, object->accDoDefaultAction(ChildId(4))) << "a disabled button";
        },
        [] {}, [&] { object.Release(); });
    Pump();
    EXPECT_EQ(std::vector<int>{kCheckboxId}, window.commands) << "the check box's click reached the window";
    EXPECT_EQ(0, static_cast<CLayerCheckboxCtrl*>(window.GetRootView()->GetChildByID(kCheckboxId))->GetCheck());
}

// An object handed out before the window went answers every call with
// CO_E_OBJNOTCONNECTED: through the proxy of another thread, and directly on
// the window's own thread.
TEST_F(AccessibleWindowTest, AnObjectHandedOutBeforeTheWindowWentIsNotConnected) {
    const std::function<void(IAccessible*)> callsAfterTheWindowWent = [](IAccessible* object) {
        long count = -1;
        EXPECT_EQ(CO_E_OBJNOTCONNECTED, object->get_accChildCount(&count));
        EXPECT_EQ(CO_E_OBJNOTCONNECTED, object->accDoDefaultAction(ChildId(1)));
        CBstr name;
        EXPECT_EQ(CO_E_OBJNOTCONNECTED, object->get_accName(ChildId(1), name.Receive()));
        long x, y, width, height;
        EXPECT_EQ(CO_E_OBJNOTCONNECTED, object->accLocation(&x, &y, &width, &height, ChildId(CHILDID_SELF)));
        VARIANT children[2];
        LONG got = -1;
        EXPECT_EQ(CO_E_OBJNOTCONNECTED, ::AccessibleChildren(object, 0, 2, children, &got));
    };
    CComPtr<IAccessible> sameThread;
    ASSERT_EQ(S_OK, ::AccessibleObjectFromWindow(window.m_hWnd, OBJID_CLIENT, __uuidof(IAccessible),
                                                 reinterpret_cast<void**>(sameThread.Receive())));
    CComPtr<IAccessible> otherThread;
    RunClient(
        [&] {
            ASSERT_EQ(S_OK, ::AccessibleObjectFromWindow(window.m_hWnd, OBJID_CLIENT, __uuidof(IAccessible),
                                                         reinterpret_cast<void**>(otherThread.Receive())));
        },
        [&] {
            window.DestroyWindow();
            Pump();
        },
        [&] {
            if (otherThread) callsAfterTheWindowWent(otherThread.Get());
            otherThread.Release();
        });
    callsAfterTheWindowWent(sameThread.Get());
}

}  // namespace
