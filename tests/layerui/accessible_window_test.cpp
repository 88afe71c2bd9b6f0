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
#include "layerui/control_group.h"
#include "layerui/image_ctrl.h"
#include "layerui/label_ctrl.h"
#include "layerui/layer_window_base.h"
#include "layerui/progress_ctrl.h"

namespace {

// The check box's control id, which the tests expect as the WM_COMMAND id after it is pressed.
const int kCheckboxId = 3;

// A test window that gives the accessible object its name and focus, and records each WM_COMMAND
// id. WM_COMMAND reaches OnCommand before the chain to the base map.
class AccessibleTestWindow : public CLayerWindowBase<AccessibleTestWindow> {
public:
    typedef CLayerWindowBase<AccessibleTestWindow> Base;

    BEGIN_MSG_MAP(AccessibleTestWindow)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        CHAIN_MSG_MAP(Base)
    END_MSG_MAP()

    std::wstring AccessibleWindowName() { return L"Ready to remove"; }
    // Returns whatever the test stored in focused; null names no control.
    ILayerControl* AccessibleFocus() { return focused; }

    // Creates the control on this window with the given id and client rectangle, then attaches it
    // to the root view. The tests expect accessible child ids to follow this adding order.
    template <class C>
    C* Add(C* control, int id, RECT rect) {
        control->Create(m_hWnd, this, id, rect, 0);
        GetRootView()->AddChild(control);
        return control;
    }

    // Records the low word of wParam, the control id, and returns 0.
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
        commands.push_back(LOWORD(wParam));
        return 0;
    }

    ILayerControl* focused = nullptr;
    std::vector<int> commands;
};

// Drains the queue without waiting and returns as soon as it is empty.
void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Pumps this thread's messages until the handle is signalled.
bool PumpUntil(HANDLE handle) {
    // Waits at most 10 seconds per round for the handle or for input. WAIT_OBJECT_0 + 1 means
    // messages arrived, so it pumps and waits again; a timeout or failure returns false. This
    // thread owns the window, so marshalled calls from the client thread are answered only while
    // it pumps.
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
    // Places the window at 300,200 with size 400x300, then adds controls with ids 1 to 8 in order.
    // The tests expect child ids 1 to 8 in the same order.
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
        // Position 85 of range 200 is 42.5 percent, which kChildren expects to read as "42%".
        progress->SetRange(200, 0);
        progress->SetPos(85, 0);
        window.Add(new CLayerLabelCtrl, 7, {20, 20, 300, 40})->SetText(L"Removing files", 0);
        window.Add(new CLayerImageCtrl, 8, {20, 60, 84, 124});
        // Makes the Uninstall button, child 1, the control the window reports as focused.
        window.focused = start;
        // Shown without activation, so each test sets the keyboard focus itself.
        window.ShowWindow(SW_SHOWNOACTIVATE);
        Pump();
    }
    // A test may already have destroyed the window. Pumping lets the destruction messages run
    // before COM is uninitialized.
    void TearDown() override {
        if (window.IsWindow()) window.DestroyWindow();
        Pump();
        ::CoUninitialize();
    }

    // Runs the client on a thread of its own (a single-threaded apartment)
    // while this thread pumps; between its two halves this thread runs between().
    void RunClient(std::function<void()> first, std::function<void()> between, std::function<void()> second) {
        // Manual-reset events that start unsignalled. The client signals halfway, and this thread
        // signals resume after between().
        CHandle halfway(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        CHandle resume(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        Client client = {first, second, halfway.Get(), resume.Get()};
        CHandle thread(::CreateThread(nullptr, 0, ClientThread, &client, 0, nullptr));
        ASSERT_TRUE(thread.Get());
        // Pumps rather than blocks, because the client's calls are marshalled to this thread and
        // would otherwise never be answered.
        ASSERT_TRUE(PumpUntil(halfway.Get()));
        between();
        ::SetEvent(resume.Get());
        // Waiting on the thread handle with pumping keeps second()'s calls answered until the
        // client exits.
        ASSERT_TRUE(PumpUntil(thread.Get()));
    }

    AccessibleTestWindow window;

private:
    // Passed by address to the client thread. It lives on RunClient's stack while RunClient waits
    // for the thread.
    struct Client {
        std::function<void()> first, second;
        HANDLE halfway, resume;
    };
    // Uninitializes COM only if initialization succeeded, and waits at most 10 seconds for resume.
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

// Wraps a child id as a VT_I4 VARIANT, the form every IAccessible child argument takes.
VARIANT ChildId(long id) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

// Calls a BSTR getter through a member pointer. A null BSTR gives "", so a control without a name
// compares equal to L"".
std::wstring Text(HRESULT (STDMETHODCALLTYPE IAccessible::*read)(VARIANT, BSTR*), IAccessible* object, long id) {
    CBstr text;
    (object->*read)(ChildId(id), text.Receive());
    return text.Get() ? text.Get() : L"";
}

// Gives -1 when the call fails or the result is not VT_I4, which no expected role or state equals.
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
// Only these state bits are compared; others are masked off before the check.
const long kStateBits = STATE_SYSTEM_FOCUSED | STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_CHECKED |
                        STATE_SYSTEM_UNAVAILABLE | STATE_SYSTEM_INVISIBLE;
const long F = STATE_SYSTEM_FOCUSABLE;

// Every control in adding order: the hidden button is there but invisible,
// the image-only button is named by its tooltip, the progress value is its
// percentage. The window has the keyboard, so its focus reads as focused.
const ExpectedChild kChildren[] = {
    {L"Uninstall", ROLE_SYSTEM_PUSHBUTTON, F | STATE_SYSTEM_FOCUSED, L"", L"Press", {20, 240, 120, 270}},
    {L"Close", ROLE_SYSTEM_PUSHBUTTON, F, L"", L"Press", {370, 5, 390, 25}},
    {L"Keep my settings", ROLE_SYSTEM_CHECKBUTTON, F | STATE_SYSTEM_CHECKED, L"", L"Uncheck", {20, 200, 200, 220}},
    {L"Hidden", ROLE_SYSTEM_PUSHBUTTON, F | STATE_SYSTEM_INVISIBLE, L"", L"Press", {0, 0, 10, 10}},
    {L"Later", ROLE_SYSTEM_PUSHBUTTON, F | STATE_SYSTEM_UNAVAILABLE, L"", L"", {140, 240, 240, 270}},
    {L"", ROLE_SYSTEM_PROGRESSBAR, 0, L"42%", L"", {20, 160, 380, 170}},
    {L"Removing files", ROLE_SYSTEM_STATICTEXT, 0, L"", L"", {20, 20, 300, 40}},
    {L"", ROLE_SYSTEM_GRAPHIC, 0, L"", L"", {20, 60, 84, 124}},
};

// SetFocus gives the window the keyboard, so child 1 reads as focused. origin converts the
// expected client rectangles to screen coordinates.
TEST_F(AccessibleWindowTest, AClientOnAnotherThreadReadsTheControlsAndPressesOne) {
    ::SetFocus(window.m_hWnd);
    POINT origin = {0, 0};
    ::ClientToScreen(window.m_hWnd, &origin);
    CComPtr<IAccessible> object;
    RunClient(
        [&] {
            ASSERT_EQ(S_OK, ::AccessibleObjectFromWindow(window.m_hWnd, OBJID_CLIENT, __uuidof(IAccessible),
                                                         reinterpret_cast<void**>(object.Receive())));
            EXPECT_EQ(L"Ready to remove", Text(&IAccessible::get_accName, object.Get(), CHILDID_SELF));
            EXPECT_EQ(ROLE_SYSTEM_CLIENT, Number(&IAccessible::get_accRole, object.Get(), CHILDID_SELF));
            // One extra slot is requested, so a surplus child would show up as a count mismatch.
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
                // Ids start at 1 and follow the adding order.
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
            // Pressing the checked box (id 3) unchecks it, so its default action now reads
            // "Check".
            EXPECT_EQ(S_OK, object->accDoDefaultAction(ChildId(3)));
            EXPECT_EQ(L"Check", Text(&IAccessible::get_accDefaultAction, object.Get(), 3)) << "the box was unchecked";
            // Neither the disabled button (5) nor the hidden one (4) can be pressed.
            EXPECT_EQ(DISP_E_MEMBERNOTFOUND, object->accDoDefaultAction(ChildId(5))) << "a disabled button";
            EXPECT_EQ(DISP_E_MEMBERNOTFOUND, object->accDoDefaultAction(ChildId(4))) << "a hidden button";
        },
        [] {}, [&] { object.Release(); });
    // The WM_COMMAND from the check box may still be queued; pumping delivers it before the check.
    Pump();
    EXPECT_EQ(std::vector<int>{kCheckboxId}, window.commands) << "the check box's click reached the window";
    EXPECT_EQ(0, static_cast<CLayerCheckboxCtrl*>(window.GetRootView()->GetChildByID(kCheckboxId))->GetCheck());
}

// An object handed out before the window went answers every call with
// CO_E_OBJNOTCONNECTED: through the proxy of another thread, and directly on
// the window's own thread.
TEST_F(AccessibleWindowTest, AnObjectHandedOutBeforeTheWindowWentIsNotConnected) {
    // Each IDispatch and IAccessible call on the disconnected object must fail with
    // CO_E_OBJNOTCONNECTED, whatever its arguments.
    const std::function<void(IAccessible*)> callsAfterTheWindowWent = [](IAccessible* object) {
        const VARIANT self = ChildId(CHILDID_SELF), one = ChildId(1);
        long number = -1, x, y, width, height;
        CBstr text;
        CVariant value;
        CComPtr<IDispatch> dispatch;
        CComPtr<ITypeInfo> info;
        UINT infos = 0;
        DISPID dispid = 0;
        wchar_t accName[] = L"accName";
        LPOLESTR names[] = {accName};
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        struct Call {
            const char* name;
            std::function<HRESULT()> call;
        } calls[] = {
            {"GetTypeInfoCount", [&] { return object->GetTypeInfoCount(&infos); }},
            {"GetTypeInfo", [&] { return object->GetTypeInfo(0, 0, info.Receive()); }},
            {"GetIDsOfNames", [&] { return object->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid); }},
            {"Invoke", [&] { return object->Invoke(DISPID_ACC_NAME, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                                   value.Receive(), nullptr, nullptr); }},
            {"get_accParent", [&] { return object->get_accParent(dispatch.Receive()); }},
            {"get_accChildCount", [&] { return object->get_accChildCount(&number); }},
            {"get_accChild", [&] { return object->get_accChild(one, dispatch.Receive()); }},
            {"get_accName", [&] { return object->get_accName(one, text.Receive()); }},
            {"get_accValue", [&] { return object->get_accValue(one, text.Receive()); }},
            {"get_accDescription", [&] { return object->get_accDescription(one, text.Receive()); }},
            {"get_accRole", [&] { return object->get_accRole(one, value.Receive()); }},
            {"get_accState", [&] { return object->get_accState(self, value.Receive()); }},
            {"get_accHelp", [&] { return object->get_accHelp(one, text.Receive()); }},
            {"get_accHelpTopic", [&] { return object->get_accHelpTopic(text.Receive(), one, &number); }},
            {"get_accKeyboardShortcut", [&] { return object->get_accKeyboardShortcut(one, text.Receive()); }},
            {"get_accFocus", [&] { return object->get_accFocus(value.Receive()); }},
            {"get_accSelection", [&] { return object->get_accSelection(value.Receive()); }},
            {"get_accDefaultAction", [&] { return object->get_accDefaultAction(one, text.Receive()); }},
            {"accSelect", [&] { return object->accSelect(SELFLAG_TAKEFOCUS, one); }},
            {"accLocation", [&] { return object->accLocation(&x, &y, &width, &height, self); }},
            {"accNavigate", [&] { return object->accNavigate(NAVDIR_NEXT, one, value.Receive()); }},
            {"accHitTest", [&] { return object->accHitTest(310, 210, value.Receive()); }},
            {"accDoDefaultAction", [&] { return object->accDoDefaultAction(one); }},
            {"put_accName", [&] { return object->put_accName(one, nullptr); }},
            {"put_accValue", [&] { return object->put_accValue(one, nullptr); }},
        };
        for (const Call& call : calls) EXPECT_EQ(CO_E_OBJNOTCONNECTED, call.call()) << call.name;
        VARIANT children[2];
        LONG got = -1;
        // The oleacc helper passes the object's failure through too.
        EXPECT_EQ(CO_E_OBJNOTCONNECTED, ::AccessibleChildren(object, 0, 2, children, &got));
    };
    // Taken on the window's thread before the window goes, so it is the direct object rather than
    // a proxy.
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
            // Runs on the window's thread while the client waits. Pumping lets the destruction
            // finish before the client calls the stale proxy.
            window.DestroyWindow();
            Pump();
        },
        [&] {
            // The first half may have failed its assertion and left no object.
            if (otherThread) callsAfterTheWindowWent(otherThread.Get());
            otherThread.Release();
        });
    // The same calls, directly on this thread, after the window is gone.
    callsAfterTheWindowWent(sameThread.Get());
}

// IDispatch through the accessibility type library: a script reads a name
// and presses a button by name as the vtable would.
TEST_F(AccessibleWindowTest, IDispatchWorksThroughTheTypeLibrary) {
    CComPtr<IAccessible> object;
    // Gets the object straight from the window, without oleacc or marshalling.
    ASSERT_EQ(S_OK, window.Accessible().GetAccessible(object.Receive()));
    UINT infos = 0;
    EXPECT_EQ(S_OK, object->GetTypeInfoCount(&infos));
    EXPECT_EQ(1u, infos);
    CComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, object->GetTypeInfo(0, 0, info.Receive()));
    struct Row {
        const wchar_t* name;
        DISPID id;
    } rows[] = {{L"accName", DISPID_ACC_NAME}, {L"accDoDefaultAction", DISPID_ACC_DODEFAULTACTION}};
    for (const Row& row : rows) {
        std::wstring name = row.name;
        // GetIDsOfNames takes non-const strings, so each name is copied into a writable wstring
        // first.
        LPOLESTR names[] = {&name[0]};
        DISPID id = 0;
        EXPECT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) << row.name;
        EXPECT_EQ(row.id, id) << row.name;
    }
    VARIANT argument = ChildId(1);
    // One positional argument (child 1) and no named arguments.
    DISPPARAMS params = {&argument, nullptr, 1, 0};
    CVariant result;
    ASSERT_EQ(S_OK, object->Invoke(DISPID_ACC_NAME, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, result.Receive(),
                                   nullptr, nullptr));
    ASSERT_EQ(VT_BSTR, result.Get().vt);
    EXPECT_STREQ(L"Uninstall", result.Get().bstrVal);
    VARIANT box = ChildId(3);
    DISPPARAMS pressBox = {&box, nullptr, 1, 0};
    // A method call pressing the check box (child 3). No result is requested.
    EXPECT_EQ(S_OK, object->Invoke(DISPID_ACC_DODEFAULTACTION, IID_NULL, 0, DISPATCH_METHOD, &pressBox, nullptr,
                                   nullptr, nullptr));
    Pump();
    // The press reaches the window as a WM_COMMAND with the check box's id.
    EXPECT_EQ(std::vector<int>{kCheckboxId}, window.commands);
}

// Navigation among the controls shown: first and last child, next and
// previous by id (the hidden button passed over), up, down, left and right
// by the rectangles; from the client object itself, siblings are the
// standard object's answer.
TEST_F(AccessibleWindowTest, NavigationFollowsTheRectanglesAndLeavesTheWindowToTheStandardObject) {
    CComPtr<IAccessible> object;
    ASSERT_EQ(S_OK, window.Accessible().GetAccessible(object.Receive()));
    struct Row {
        long from, direction;
        // 0 means accNavigate must return S_FALSE, that is, no element in that direction.
        long to;  // 0: S_FALSE
    } rows[] = {
        {CHILDID_SELF, NAVDIR_FIRSTCHILD, 1}, {CHILDID_SELF, NAVDIR_LASTCHILD, 8},
        {3, NAVDIR_NEXT, 5},                  {5, NAVDIR_PREVIOUS, 3},
        {8, NAVDIR_NEXT, 0},                  {1, NAVDIR_PREVIOUS, 0},
        {1, NAVDIR_RIGHT, 5},                 {5, NAVDIR_LEFT, 1},
        {1, NAVDIR_UP, 3},                    {3, NAVDIR_DOWN, 1},
        {2, NAVDIR_RIGHT, 0},                 {2, NAVDIR_UP, 0},
        {7, NAVDIR_UP, 2},
    };
    // Expected results: the next after 3 is 5 because hidden 4 is skipped, right of 1 is Later (5)
    // on the same row, and up from 1 is the box (3) above it.
    for (const Row& row : rows) {
        CVariant end;
        const HRESULT hr = object->accNavigate(row.direction, ChildId(row.from), end.Receive());
        SCOPED_TRACE(testing::Message() << "from " << row.from << " direction " << row.direction);
        if (!row.to) {
            EXPECT_EQ(S_FALSE, hr);
            continue;
        }
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(VT_I4, end.Get().vt);
        EXPECT_EQ(row.to, end.Get().lVal);
    }
    CComPtr<IAccessible> standard;
    ASSERT_EQ(S_OK, ::CreateStdAccessibleObject(window.m_hWnd, OBJID_CLIENT, __uuidof(IAccessible),
                                                reinterpret_cast<void**>(standard.Receive())));
    // For the client object itself, each spatial or sequential direction must match the standard
    // object in HRESULT and VARIANT type.
    for (long direction : {NAVDIR_NEXT, NAVDIR_PREVIOUS, NAVDIR_UP, NAVDIR_DOWN, NAVDIR_LEFT, NAVDIR_RIGHT}) {
        CVariant ours, theirs;
        const HRESULT hr = object->accNavigate(direction, ChildId(CHILDID_SELF), ours.Receive());
        EXPECT_EQ(standard->accNavigate(direction, ChildId(CHILDID_SELF), theirs.Receive()), hr) << direction;
        EXPECT_EQ(theirs.Get().vt, ours.Get().vt) << direction;
    }
    CVariant end;
    // Only the client object has children, so a first-child request from a control is an invalid
    // argument.
    EXPECT_EQ(E_INVALIDARG, object->accNavigate(NAVDIR_FIRSTCHILD, ChildId(1), end.Receive()))
        << "a control has no children";
}

// The focus reads as the window's keyboard does: without the keyboard no
// control is focused and get_accFocus answers VT_EMPTY.
TEST_F(AccessibleWindowTest, TheFocusIsReportedOnlyWhileTheWindowHasTheKeyboard) {
    CComPtr<IAccessible> object;
    ASSERT_EQ(S_OK, window.Accessible().GetAccessible(object.Receive()));
    // A second window to take the keyboard away from the tested one.
    AccessibleTestWindow other;
    ASSERT_NE(nullptr, other.CreateLayerWindow());
    other.ShowWindow(SW_SHOWNOACTIVATE);
    struct Row {
        const char* name;
        HWND keyboard;
        // -1 means get_accFocus must return VT_EMPTY.
        long focusId;  // get_accFocus: -1 VT_EMPTY
        bool startFocused;
    } rows[] = {
        {"another window has the keyboard", other.m_hWnd, -1, false},
        {"the window has the keyboard", window.m_hWnd, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ::SetFocus(row.keyboard);
        Pump();
        // Guards the premise that SetFocus really moved the keyboard before focus is read.
        ASSERT_EQ(row.keyboard, ::GetFocus());
        EXPECT_EQ(row.startFocused, (Number(&IAccessible::get_accState, object.Get(), 1) & STATE_SYSTEM_FOCUSED) != 0);
        CVariant focus;
        object->get_accFocus(focus.Receive());
        if (row.focusId < 0) {
            EXPECT_EQ(VT_EMPTY, focus.Get().vt);
        } else {
            ASSERT_EQ(VT_I4, focus.Get().vt);
            EXPECT_EQ(row.focusId, focus.Get().lVal);
        }
    }
    other.DestroyWindow();
    Pump();
}

// The events a listener in this process hears of a window.
std::vector<std::pair<DWORD, LONG>> g_events;  // event, child id
// Only events for this window's client object are recorded.
HWND g_listened = nullptr;
// An out-of-context hook is called back on the hooking thread while that thread pumps messages.
void CALLBACK Hear(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (window == g_listened && object == OBJID_CLIENT) g_events.push_back({event, child});
}

// Two pages over one close button, as the wizard builds them. A client that
// keeps the ids it read on the first page finds each id naming the same
// control on the second (invisible there, or shown), a removed control's id
// refused and never given again, and the events carrying the same ids.
TEST(AccessibleIdsTest, EachIdNamesOneControlForTheWindowsLife) {
    // The pages are groups with ids 100 and 101 that fill the client area, and only page 0 starts
    // visible. Buttons get control ids 10 and 11, labels 20 and 21.
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    AccessibleTestWindow window;
    ASSERT_NE(nullptr, window.CreateLayerWindow());
    ::SetWindowPos(window.m_hWnd, nullptr, 300, 200, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    CLayerControlGroup* pages[2];
    const wchar_t* names[2][2] = {{L"Remove", L"Keep"}, {L"Done", L"Bye"}};
    for (int page = 0; page < 2; ++page) {
        pages[page] = window.Add(new CLayerControlGroup, 100 + page, {0, 0, 400, 300});
        pages[page]->SetVisible(page == 0 ? 1 : 0, 0);
        CLayerButtonCtrl* button = new CLayerButtonCtrl;
        button->Create(window.m_hWnd, &window, 10 + page, RECT{20, 240, 120, 270}, 0);
        button->SetText(names[page][0], 0);
        pages[page]->AddChild(button);
        CLayerLabelCtrl* label = new CLayerLabelCtrl;
        label->Create(window.m_hWnd, &window, 20 + page, RECT{20, 20, 300, 40}, 0);
        label->SetText(names[page][1], 0);
        pages[page]->AddChild(label);
    }
    window.Add(new CLayerButtonCtrl, 30, {370, 5, 390, 25})->SetText(L"Close", 0);
    window.ShowWindow(SW_SHOWNOACTIVATE);
    ::SetFocus(window.m_hWnd);
    Pump();
    g_listened = window.m_hWnd;
    g_events.clear();
    // The range from focus to value change covers both expected events. The hook is limited to
    // this process and is out of context.
    HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_VALUECHANGE, nullptr, &Hear,
                                           ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(nullptr, hook);
    CComPtr<IAccessible> object;
    ASSERT_EQ(S_OK, ::AccessibleObjectFromWindow(window.m_hWnd, OBJID_CLIENT, __uuidof(IAccessible),
                                                 reinterpret_cast<void**>(object.Receive())));
    auto invisible = [&](long id) {
        return (Number(&IAccessible::get_accState, object.Get(), id) & STATE_SYSTEM_INVISIBLE) != 0;
    };
    // The five accessible ids expected: each page's button and label in creation order, then
    // Close. The groups themselves take no id.
    const wchar_t* byId[] = {L"Remove", L"Keep", L"Done", L"Bye", L"Close"};
    struct Page {
        int shown;
        bool invisible[5];
        long hitAtButton;  // what a client finds at the page's button
    } states[] = {{0, {false, false, true, true, false}, 1}, {1, {true, true, false, false, false}, 3}};
    for (const Page& state : states) {
        SCOPED_TRACE(testing::Message() << "page " << state.shown);
        for (int page = 0; page < 2; ++page) pages[page]->SetVisible(page == state.shown ? 1 : 0, 1);
        long count = 0;
        ASSERT_EQ(S_OK, object->get_accChildCount(&count));
        ASSERT_EQ(5, count);
        for (long id = 1; id <= 5; ++id) {
            EXPECT_EQ(byId[id - 1], Text(&IAccessible::get_accName, object.Get(), id)) << "id " << id;
            EXPECT_EQ(state.invisible[id - 1], invisible(id)) << "id " << id;
        }
        CVariant hit;
        // Screen point 330,450 is client 30,250, which lies inside both buttons' rectangles; only
        // the shown page's button may be hit.
        ASSERT_EQ(S_OK, object->accHitTest(300 + 30, 200 + 250, hit.Receive()));
        EXPECT_EQ(state.hitAtButton, hit.Get().lVal) << "only a shown control is hit";
    }
    // An event for a control names its id, whatever page shows.
    ILayerControl* bye = pages[1]->GetChildByID(21);
    // Page 1 is shown after the loop. The event must carry Bye's id 4.
    window.NotifyAccessible(EVENT_OBJECT_VALUECHANGE, bye);
    // Tab to the page's button, then a control that goes.
    window.SendMessage(WM_KEYDOWN, VK_TAB, 0);
    window.SendMessage(WM_KEYUP, VK_TAB, 0);
    // After removal, id 4 must be refused and never handed out again.
    pages[1]->RemoveChild(bye, 1, 0);
    // The new label must take id 6, not 4. The count below is expected to read 6 even though five
    // controls remain.
    CLayerLabelCtrl* later = new CLayerLabelCtrl;
    later->Create(window.m_hWnd, &window, 22, RECT{20, 60, 300, 80}, 0);
    later->SetText(L"Later", 0);
    pages[1]->AddChild(later);
    // Delivers the queued out-of-context events before they are checked.
    Pump();
    CBstr gone;
    EXPECT_EQ(E_INVALIDARG, object->get_accName(ChildId(4), gone.Receive())) << "the removed control's id";
    long count = 0;
    ASSERT_EQ(S_OK, object->get_accChildCount(&count));
    EXPECT_EQ(6, count);
    EXPECT_EQ(L"Later", Text(&IAccessible::get_accName, object.Get(), 6)) << "a new control takes a new id";
    ::UnhookWinEvent(hook);
    // The value change for id 4 comes first, then the focus on id 3.
    const std::vector<std::pair<DWORD, LONG>> expected = {{EVENT_OBJECT_VALUECHANGE, 4}, {EVENT_OBJECT_FOCUS, 3}};
    EXPECT_EQ(expected, g_events);
    // The object is released before the window is destroyed, and pumping lets the destruction
    // finish before COM is uninitialized.
    object.Release();
    window.DestroyWindow();
    Pump();
    ::CoUninitialize();
}

}  // namespace
