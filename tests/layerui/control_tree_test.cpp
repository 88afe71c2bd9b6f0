// The control tree: ids, paging, hit-testing, rectangles and the root view's
// mouse routing, against a window stand-in that records what is asked of it.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layerui/button_ctrl.h"
#include "layerui/control_group.h"
#include "layerui/image_ctrl.h"
#include "layerui/label_ctrl.h"
#include "layerui/root_view.h"
#include "layerui_test_support.h"

namespace {

using layerui_test::RecordingWindow;

// A control that counts what reaches it.
class ProbeControl : public CLayerControlBase {
public:
    ProbeControl() : CLayerControlBase(kLayerLabel) {}
    void Draw(HDC) override { ++draws; }
    void OnTimer(UINT) override { ++ticks; }
    void OnSize(int, int, int, int) override { ++sizes; }
    void OnMouseLeave() override { ++leaves; }
    void OnLButtonUp(UINT, int x, int y, int*) override {
        ++ups;
        lastUp = {x, y};
    }
    int draws = 0, ticks = 0, sizes = 0, leaves = 0, ups = 0;
    POINT lastUp = {};
};

template <class T>
T* Make(RecordingWindow& window, int id, int x, int y, int width, int height) {
    T* control = new T;
    control->Create(nullptr, &window, id, x, y, width, height, 0);
    return control;
}

class ControlTreeTest : public ::testing::Test {
protected:
    void SetUp() override { root.Create(nullptr, &window, -1, 0, 0, 400, 300, 0); }
    void TearDown() override { root.OnDestroy(); }

    RecordingWindow window;
    CLayerControlRootView root;
};

// The id map after each step of a scenario over three controls a, b, c:
// GetChildByID answers the first child (in adding order) that has the id,
// never a control that left the group.
TEST_F(ControlTreeTest, TheIdMapFollowsTheChildrenAtEveryStep) {
    enum Op { kAdd, kRemove, kRemoveKeep, kSetId };
    struct Step {
        Op op;
        int control;  // 0 a, 1 b, 2 c
        int id;       // kSetId: the new id
        int found7, found8;  // GetChildByID(7) and (8) after the step: control index, -1 for none
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    } rows[] = {
        {"two with one id: the first is found, the other takes over when it goes",
         {{kAdd, 0, 0, 0, -1}, {kAdd, 1, 0, 0, -1}, {kRemove, 0, 0, 1, -1}}},
        {"removing the second of two keeps the first",
         {{kAdd, 0, 0, 0, -1}, {kAdd, 1, 0, 0, -1}, {kRemove, 1, 0, 0, -1}}},
        {"a new id after adding moves the entry",
         {{kAdd, 0, 0, 0, -1}, {kSetId, 0, 8, -1, 0}, {kRemove, 0, 0, -1, -1}}},
        {"a new id hands the old one to the next child that has it",
         {{kAdd, 0, 0, 0, -1}, {kAdd, 1, 0, 0, -1}, {kSetId, 0, 8, 1, 0}, {kSetId, 1, 8, -1, 0}}},
        {"an earlier child taking an id comes first",
         {{kAdd, 2, 0, -1, -1}, {kAdd, 0, 0, 0, -1}, {kSetId, 2, 7, 2, -1}}},
        {"removed without destroying: forgotten, and its id changes reach no group",
         {{kAdd, 0, 0, 0, -1}, {kRemoveKeep, 0, 0, -1, -1}, {kSetId, 0, 8, -1, -1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // a and b start with id 7, c with id 9.
        ProbeControl* controls[3] = {Make<ProbeControl>(window, 7, 0, 0, 10, 10),
                                     Make<ProbeControl>(window, 7, 20, 0, 10, 10),
                                     Make<ProbeControl>(window, 9, 40, 0, 10, 10)};
        bool owned[3] = {false, false, false};  // by the tree
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            ProbeControl* control = controls[step.control];
            switch (step.op) {
            case kAdd: root.AddChild(control); owned[step.control] = true; break;
            case kRemove: root.RemoveChild(control, 1, 0); controls[step.control] = nullptr; break;
            case kRemoveKeep:
                root.RemoveChild(control, 0, 0);
                owned[step.control] = false;
                EXPECT_EQ(nullptr, control->GetParent());
                break;
            case kSetId: control->SetID(step.id); break;
            }
            auto expected = [&](int index) -> ILayerControl* { return index < 0 ? nullptr : controls[index]; };
            EXPECT_EQ(expected(step.found7), root.GetChildByID(7));
            EXPECT_EQ(expected(step.found8), root.GetChildByID(8));
        }
        root.RemoveAllChildren(0);
        for (int i = 0; i < 3; ++i)
            if (controls[i] && !owned[i]) controls[i]->Release();
    }
}

TEST_F(ControlTreeTest, OnlyTheGroupsPageAndPageMinusOneAreDrawnHitAndTicked) {
    CLayerControlGroup* page = Make<CLayerControlGroup>(window, 100, 0, 0, 400, 300);
    root.AddChild(page);
    struct Row {
        int controlPage;
        bool shown;
    } rows[] = {{-1, true}, {1, true}, {2, false}};
    std::vector<ProbeControl*> probes;
    for (const Row& row : rows) {
        ProbeControl* probe = Make<ProbeControl>(window, 10 + static_cast<int>(probes.size()), 0, 0, 50, 50);
        probe->SetPage(row.controlPage, 0);
        probe->StartTimer(77, 40);
        page->AddChild(probe);
        probes.push_back(probe);
    }
    page->SetPage(1, 0);

    layerui_test::Canvas canvas(400, 300);
    root.Draw(canvas.DC());
    root.OnTimer(77);
    for (size_t i = 0; i < probes.size(); ++i) {
        SCOPED_TRACE("control on page " + std::to_string(rows[i].controlPage));
        EXPECT_EQ(rows[i].shown ? 1 : 0, probes[i]->draws);
        EXPECT_EQ(rows[i].shown ? 1 : 0, probes[i]->ticks);
    }
    // The topmost shown control is hit: the page 1 one, not the page 2 one
    // added after it.
    EXPECT_EQ(probes[1], root.ChildFromPoint(10, 10));

    // A hidden control is neither drawn nor ticked.
    probes[0]->SetVisible(0, 0);
    root.Draw(canvas.DC());
    root.OnTimer(77);
    EXPECT_EQ(1, probes[0]->draws);
    EXPECT_EQ(1, probes[0]->ticks);
}

TEST_F(ControlTreeTest, AHitGroupAnswersForItselfAndAnEmptySpotInItFindsNoControl) {
    CLayerControlGroup* group = Make<CLayerControlGroup>(window, 100, 100, 100, 200, 100);
    ProbeControl* inside = Make<ProbeControl>(window, 1, 10, 10, 20, 20);  // client 110,110 - 130,130
    group->AddChild(inside);
    ProbeControl* below = Make<ProbeControl>(window, 2, 0, 0, 400, 300);
    root.AddChild(below);
    root.AddChild(group);

    EXPECT_EQ(inside, root.ChildFromPoint(115, 115));
    // Inside the group but on no child of it: the search stops at the group.
    EXPECT_EQ(nullptr, root.ChildFromPoint(250, 150));
    EXPECT_EQ(below, root.ChildFromPoint(50, 50));
    RECT rect;
    inside->GetWindowRect(&rect);
    EXPECT_EQ(110, rect.left);
    EXPECT_EQ(130, rect.bottom);
}

TEST_F(ControlTreeTest, SetRectOnlyActsOnAChange) {
    ProbeControl* probe = Make<ProbeControl>(window, 1, 10, 10, 20, 20);
    root.AddChild(probe);
    RECT same = {10, 10, 30, 30};
    probe->SetRect(same, 1);
    EXPECT_EQ(0, probe->sizes);
    EXPECT_TRUE(window.redraws.empty());

    RECT moved = {50, 10, 70, 40};
    probe->SetRect(moved, 1);
    EXPECT_EQ(1, probe->sizes);
    ASSERT_EQ(1u, window.redraws.size());
    RECT both = {10, 10, 70, 40};  // old and new together
    EXPECT_TRUE(::EqualRect(&both, &window.redraws[0]));
}

// Mouse input as the window passes it on: one scenario per row.
enum Step { kMove, kDown, kUp, kDoubleClick, kLeave };
struct MouseEvent {
    Step step;
    int x, y;
};
struct RoutingRow {
    const char* name;
    std::vector<MouseEvent> events;
    int buttonClicks;        // WM_COMMAND of the enabled button (id 1)
    int disabledClicks;      // of the disabled one (id 2)
    bool pressedAfter;       // the root still holds a pressed control
    int hoveredId;           // id of the hovered control after, 0 for none
};

class MouseRoutingTest : public ControlTreeTest, public ::testing::WithParamInterface<RoutingRow> {};

TEST_P(MouseRoutingTest, RoutesPressesAndReleases) {
    const RoutingRow& row = GetParam();
    CLayerButtonCtrl* button = Make<CLayerButtonCtrl>(window, 1, 10, 10, 100, 30);  // 10,10 - 110,40
    CLayerButtonCtrl* disabled = Make<CLayerButtonCtrl>(window, 2, 10, 100, 100, 30);  // 10,100 - 110,130
    disabled->SetEnabled(0, 0);
    disabled->SetToolTipText(L"not now");
    disabled->EnableToolTip(1);
    root.AddChild(button);
    root.AddChild(disabled);

    for (const MouseEvent& event : row.events) {
        int handled = 1;
        switch (event.step) {
        case kMove: root.OnMouseMove(0, event.x, event.y); break;
        case kDown: root.OnLButtonDown(MK_LBUTTON, event.x, event.y, &handled); break;
        case kUp: root.OnLButtonUp(0, event.x, event.y, &handled); break;
        case kDoubleClick: root.OnLButtonDblClk(MK_LBUTTON, event.x, event.y, &handled); break;
        case kLeave: root.OnMouseLeave(); break;
        }
    }
    EXPECT_EQ(row.buttonClicks, window.Clicks(1));
    EXPECT_EQ(row.disabledClicks, window.Clicks(2));
    EXPECT_EQ(row.pressedAfter, root.GetPressedChild() != nullptr);
    ILayerControl* hovered = root.GetHoverChild();
    EXPECT_EQ(row.hoveredId, hovered ? hovered->GetID() : 0);
    EXPECT_FALSE(button->IsPressed()) << "the button is left pressed";
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, MouseRoutingTest,
    ::testing::Values(
        RoutingRow{"click", {{kMove, 20, 20}, {kDown, 20, 20}, {kUp, 20, 20}}, 1, 0, false, 1},
        // A release off the pressed button cancels the press.
        RoutingRow{"press, move off, release",
                   {{kMove, 20, 20}, {kDown, 20, 20}, {kMove, 300, 200}, {kUp, 300, 200}}, 0, 0, false, 0},
        RoutingRow{"press, move off and back, release",
                   {{kMove, 20, 20}, {kDown, 20, 20}, {kMove, 300, 200}, {kMove, 30, 30}, {kUp, 30, 30}}, 1, 0,
                   false, 1},
        RoutingRow{"press, release elsewhere with no move between",
                   {{kMove, 20, 20}, {kDown, 20, 20}, {kUp, 300, 200}}, 0, 0, false, 0},
        RoutingRow{"press, drag onto another control, release there",
                   {{kMove, 20, 20}, {kDown, 20, 20}, {kMove, 20, 110}, {kUp, 20, 110}}, 0, 0, false, 2},
        RoutingRow{"press with no move before it", {{kDown, 20, 20}, {kUp, 20, 20}}, 1, 0, false, 1},
        // Leaving the window forgets the press: the later release reaches nothing.
        RoutingRow{"leave while pressed",
                   {{kMove, 20, 20}, {kDown, 20, 20}, {kLeave, 0, 0}, {kUp, 20, 20}}, 0, 0, false, 0},
        RoutingRow{"a disabled control is hovered but not pressed",
                   {{kMove, 20, 110}, {kDown, 20, 110}, {kUp, 20, 110}}, 0, 0, false, 2},
        // Down, up, double click (a second down), up: two clicks.
        RoutingRow{"double click",
                   {{kMove, 20, 20}, {kDown, 20, 20}, {kUp, 20, 20}, {kDoubleClick, 20, 20}, {kUp, 20, 20}}, 2, 0,
                   false, 1},
        RoutingRow{"press on the background", {{kMove, 300, 200}, {kDown, 300, 200}, {kUp, 300, 200}}, 0, 0, false,
                   0}),
    [](const ::testing::TestParamInfo<RoutingRow>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c) name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// The look of a pressed button as the mouse goes off and back: 0 normal, 1
// hover, 2 pressed.
TEST_F(ControlTreeTest, APressedButtonLooksPressedOnlyWhileTheMouseIsOverIt) {
    CLayerButtonCtrl* button = Make<CLayerButtonCtrl>(window, 1, 10, 10, 100, 30);
    root.AddChild(button);
    struct Row {
        Step step;
        int x, y;
        int state;
    } rows[] = {
        {kMove, 20, 20, 1}, {kDown, 20, 20, 2}, {kMove, 300, 200, 0}, {kMove, 30, 30, 2},
        {kMove, 300, 200, 0}, {kUp, 300, 200, 0}, {kMove, 30, 30, 1},  // cancelled: hover only
        {kDown, 30, 30, 2}, {kLeave, 0, 0, 0}, {kMove, 30, 30, 1},     // the window lost the mouse
    };
    for (const Row& row : rows) {
        int handled = 1;
        switch (row.step) {
        case kMove: root.OnMouseMove(0, row.x, row.y); break;
        case kDown: root.OnLButtonDown(MK_LBUTTON, row.x, row.y, &handled); break;
        case kUp: root.OnLButtonUp(0, row.x, row.y, &handled); break;
        default: root.OnMouseLeave(); break;
        }
        EXPECT_EQ(row.state, button->StateIndex()) << "after step " << row.step << " at " << row.x << "," << row.y;
    }
    EXPECT_EQ(0, window.Clicks(1));
}

// The keyboard over a tree of: a label (not focusable), buttons 1 and 2, a
// disabled button 3, a check box 4 inside a group, a button 5 on a page the
// group does not show, a hidden button 6.
class KeyboardTest : public ControlTreeTest {
protected:
    void SetUp() override {
        ControlTreeTest::SetUp();
        root.AddChild(Make<CLayerLabelCtrl>(window, 9, 0, 0, 50, 20));
        root.AddChild(Make<CLayerButtonCtrl>(window, 1, 0, 30, 50, 20));
        root.AddChild(Make<CLayerButtonCtrl>(window, 2, 60, 30, 50, 20));
        CLayerButtonCtrl* disabled = Make<CLayerButtonCtrl>(window, 3, 120, 30, 50, 20);
        disabled->SetEnabled(0, 0);
        root.AddChild(disabled);
        group = Make<CLayerControlGroup>(window, 50, 0, 100, 400, 100);
        box = Make<CLayerCheckboxCtrl>(window, 4, 0, 0, 50, 20);
        group->AddChild(box);
        CLayerButtonCtrl* otherPage = Make<CLayerButtonCtrl>(window, 5, 60, 0, 50, 20);
        otherPage->SetPage(2, 0);
        group->AddChild(otherPage);
        group->SetPage(1, 0);
        root.AddChild(group);
        CLayerButtonCtrl* hidden = Make<CLayerButtonCtrl>(window, 6, 180, 30, 50, 20);
        hidden->SetVisible(0, 0);
        root.AddChild(hidden);
    }
    int FocusId() { return root.GetFocusChild() ? root.GetFocusChild()->GetID() : 0; }
    // A key-down as the window passes it on (button 2 is the default, button
    // 1 the cancel control).
    bool Down(UINT key, bool repeat = false, bool shift = false) {
        return root.OnKeyDown(key, repeat, shift, root.GetChildByID(2), root.GetChildByID(1));
    }
    // A quick press: the key-down, then its key-up; what the key-down said.
    bool Key(UINT key, bool shift = false) {
        const bool used = Down(key, false, shift);
        root.OnKeyUp(key);
        return used;
    }

    CLayerControlGroup* group = nullptr;
    CLayerCheckboxCtrl* box = nullptr;
};

TEST_F(KeyboardTest, TabVisitsTheFocusableControlsInOrderAndWraps) {
    struct Row {
        bool shift;
        int focus;
    } rows[] = {{false, 1}, {false, 2}, {false, 4}, {false, 1}, {true, 4}, {true, 2}};
    for (const Row& row : rows) {
        EXPECT_TRUE(Key(VK_TAB, row.shift));
        EXPECT_EQ(row.focus, FocusId()) << (row.shift ? "shift+tab" : "tab");
        EXPECT_TRUE(root.IsFocusCueShown());
    }
    // From no focus Shift+Tab starts at the last.
    root.SetFocusChild(nullptr);
    Key(VK_TAB, true);
    EXPECT_EQ(4, FocusId());
    // A tab order of the window's: its controls first, in its order.
    root.SetTabOrder({root.GetChildByID(2), box, root.GetChildByID(3), root.GetChildByID(1)});
    root.SetFocusChild(nullptr);
    for (int expected : {2, 4, 1, 2}) {
        Key(VK_TAB);
        EXPECT_EQ(expected, FocusId()) << "in the window's order";
    }
}

TEST_F(KeyboardTest, KeysActivateAsAClickDoes) {
    struct Row {
        const char* name;
        int focus;  // 0: none
        UINT key;
        int clicks[5];  // WM_COMMAND per id 0..4 after the key
        int check;
        bool used;
    } rows[] = {
        {"space on a button: its click", 1, VK_SPACE, {0, 1, 0, 0, 0}, 1, true},
        {"enter on a button: its click", 1, VK_RETURN, {0, 1, 0, 0, 0}, 1, true},
        {"space on the check box: toggled and its click", 4, VK_SPACE, {0, 0, 0, 0, 1}, 0, true},
        {"enter on the check box: the default button", 4, VK_RETURN, {0, 0, 1, 0, 0}, 1, true},
        {"enter on no control: the default button", 0, VK_RETURN, {0, 0, 1, 0, 0}, 1, true},
        {"space on no control: nothing", 0, VK_SPACE, {0, 0, 0, 0, 0}, 1, false},
        {"esc: the cancel button", 4, VK_ESCAPE, {0, 1, 0, 0, 0}, 1, true},
        {"another key: left alone", 1, 'A', {0, 0, 0, 0, 0}, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.posts.clear();
        box->SetCheck(1, 0);
        // (The check box lies in the group, so the root's ids do not find it.)
        root.SetFocusChild(row.focus == 4 ? box : (row.focus ? root.GetChildByID(row.focus) : nullptr));
        EXPECT_EQ(row.used, Key(row.key));
        for (int id = 0; id < 5; ++id) EXPECT_EQ(row.clicks[id], window.Clicks(id)) << "id " << id;
        EXPECT_EQ(row.check, box->GetCheck());
        CLayerButtonCtrl* button = static_cast<CLayerButtonCtrl*>(root.GetChildByID(1));
        EXPECT_EQ(0, button->StateIndex()) << "the button is left as the mouse left it";
    }
}

TEST_F(KeyboardTest, ThePressOfTheMouseHidesTheCueAndTakesTheFocus) {
    Key(VK_TAB);
    ASSERT_TRUE(root.IsFocusCueShown());
    int handled = 1;
    root.OnLButtonDown(MK_LBUTTON, 70, 35, &handled);  // button 2
    root.OnLButtonUp(0, 70, 35, &handled);
    EXPECT_FALSE(root.IsFocusCueShown());
    EXPECT_EQ(2, FocusId());
    root.OnLButtonDown(MK_LBUTTON, 10, 5, &handled);  // the label: not focusable
    root.OnLButtonUp(0, 10, 5, &handled);
    EXPECT_EQ(2, FocusId());
    // A focused control that goes is forgotten; one that is hidden is passed.
    root.SetFocusChild(box);
    group->RemoveChild(box, 1, 0);
    EXPECT_EQ(0, FocusId());
    root.SetFocusChild(root.GetChildByID(2));
    root.GetChildByID(2)->SetVisible(0, 0);
    Key(VK_TAB);
    EXPECT_EQ(1, FocusId()) << "from a focus no longer focusable, Tab starts over";
}

// Key sequences as the window receives them: fresh key-downs ('D'), the
// auto-repeat's key-downs ('R', bit 30 set), key-ups ('U'); the window losing
// the keyboard ('L'), a new page ('P'), the mouse pressed ('M') and released
// ('m') on button 1. A key acts only on a key-down it saw go down, once.
TEST_F(KeyboardTest, OnlyAKeyThatWentDownHereActsAndOnlyOnce) {
    struct Step {
        char what;
        UINT key;
    };
    const UINT E = VK_RETURN, S = VK_SPACE, X = VK_ESCAPE, T = VK_TAB;
    struct Row {
        const char* name;
        int focus;  // 0: none, 4: the check box
        std::vector<Step> steps;
        int clicks[5];  // WM_COMMAND per id 0..4 at the end
    } rows[] = {
        {"enter: acts on its key-down", 0, {{'D', E}}, {0, 0, 1, 0, 0}},
        {"enter held: its repeats do nothing", 0, {{'D', E}, {'R', E}, {'R', E}, {'U', E}}, {0, 0, 1, 0, 0}},
        {"enter held from before: nothing", 0, {{'R', E}, {'R', E}, {'U', E}}, {0, 0, 0, 0, 0}},
        {"enter released and pressed again: twice", 0, {{'D', E}, {'U', E}, {'D', E}}, {0, 0, 2, 0, 0}},
        {"a second key-down without its key-up: held", 0, {{'D', E}, {'D', E}}, {0, 0, 1, 0, 0}},
        {"enter held across a page change", 0, {{'D', E}, {'P', 0}, {'R', E}, {'R', E}}, {0, 0, 1, 0, 0}},
        {"enter held, the keyboard lost and back", 0, {{'D', E}, {'L', 0}, {'R', E}}, {0, 0, 1, 0, 0}},
        {"enter pressed anew after the keyboard came back", 0, {{'D', E}, {'L', 0}, {'D', E}}, {0, 0, 2, 0, 0}},
        {"esc held: once", 0, {{'D', X}, {'R', X}, {'R', X}}, {0, 1, 0, 0, 0}},
        {"esc held from before: nothing", 0, {{'R', X}, {'U', X}}, {0, 0, 0, 0, 0}},
        {"space: pressed on its key-down, activated on its key-up", 4, {{'D', S}}, {0, 0, 0, 0, 0}},
        {"space: its key-up activates once", 4, {{'D', S}, {'U', S}, {'U', S}}, {0, 0, 0, 0, 1}},
        {"space held: one toggle", 4, {{'D', S}, {'R', S}, {'R', S}, {'R', S}, {'U', S}}, {0, 0, 0, 0, 1}},
        {"space held from before: nothing", 4, {{'R', S}, {'R', S}, {'U', S}}, {0, 0, 0, 0, 0}},
        {"space's key-down went elsewhere: its key-up does nothing", 4, {{'U', S}}, {0, 0, 0, 0, 0}},
        {"space, the keyboard lost before the key-up", 4, {{'D', S}, {'L', 0}, {'U', S}}, {0, 0, 0, 0, 0}},
        {"space, a new page before the key-up", 4, {{'D', S}, {'P', 0}, {'U', S}}, {0, 0, 0, 0, 0}},
        {"space, Tab moved the focus before the key-up", 4, {{'D', S}, {'D', T}, {'U', S}}, {0, 0, 0, 0, 0}},
        {"space, then enter: enter acts and ends space's press", 1, {{'D', S}, {'D', E}, {'U', S}}, {0, 1, 0, 0, 0}},
        {"space, the mouse pressed before the key-up: the mouse's click only", 1,
         {{'D', S}, {'M', 0}, {'U', S}, {'m', 0}}, {0, 1, 0, 0, 0}},
        {"enter during a press of the mouse on it: one activation", 1, {{'M', 0}, {'D', E}, {'m', 0}},
         {0, 1, 0, 0, 0}},
        {"space during a press of the mouse on it: one activation", 1, {{'M', 0}, {'D', S}, {'U', S}, {'m', 0}},
         {0, 1, 0, 0, 0}},
        {"the mouse alone still clicks", 1, {{'M', 0}, {'m', 0}}, {0, 1, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.posts.clear();
        root.OnKeyboardLost();  // no key left down by the row before
        box->SetCheck(1, 0);
        root.SetFocusChild(row.focus == 4 ? box : (row.focus ? root.GetChildByID(row.focus) : nullptr));
        int handled = 1;
        for (const Step& step : row.steps) {
            switch (step.what) {
            case 'D': Down(step.key); break;
            case 'R': Down(step.key, true); break;
            case 'U': root.OnKeyUp(step.key); break;
            case 'L': root.OnKeyboardLost(); break;
            case 'P': root.OnPageShown(); break;
            case 'M': root.OnLButtonDown(MK_LBUTTON, 10, 35, &handled); break;
            case 'm': root.OnLButtonUp(0, 10, 35, &handled); break;
            }
        }
        for (int id = 0; id < 5; ++id) EXPECT_EQ(row.clicks[id], window.Clicks(id)) << "id " << id;
        EXPECT_EQ(row.clicks[4] ? 0 : 1, box->GetCheck()) << "the box toggled as often as it was clicked";
        root.OnKeyUp(VK_SPACE);
        EXPECT_EQ(nullptr, root.KeyPressedControl());
        EXPECT_EQ(nullptr, root.GetPressedChild());
    }
}

// Space shows its control pressed until the key-up; a press that ends
// without an activation leaves it as the mouse left it.
TEST_F(KeyboardTest, SpaceShowsThePressUntilItsKeyUp) {
    CLayerButtonCtrl* button = static_cast<CLayerButtonCtrl*>(root.GetChildByID(1));
    root.SetFocusChild(button);
    Down(VK_SPACE);
    EXPECT_EQ(button, root.KeyPressedControl());
    EXPECT_EQ(2, button->StateIndex()) << "pressed";
    root.OnKeyUp(VK_SPACE);
    EXPECT_EQ(0, button->StateIndex());
    EXPECT_EQ(1, window.Clicks(1));
    Down(VK_SPACE);
    root.OnKeyboardLost();
    EXPECT_EQ(0, button->StateIndex()) << "ended without a click";
    EXPECT_EQ(1, window.Clicks(1));
}

// A press whose mouse capture was taken away ends as a release off the
// control does: the release that follows clicks nothing.
TEST_F(ControlTreeTest, APressCancelledByTheWindowIsNotClickedByALaterRelease) {
    CLayerButtonCtrl* button = Make<CLayerButtonCtrl>(window, 1, 0, 0, 50, 50);
    root.AddChild(button);
    int handled = 1;
    root.OnMouseMove(0, 10, 10);
    root.OnLButtonDown(MK_LBUTTON, 10, 10, &handled);
    root.CancelPress();
    EXPECT_EQ(nullptr, root.GetPressedChild());
    EXPECT_EQ(0, button->StateIndex()) << "no longer pressed";
    root.OnLButtonUp(0, 10, 10, &handled);
    EXPECT_EQ(0, window.Clicks(1));
}

// The tab order the window gave forgets a control that leaves the tree,
// whether it is destroyed or handed back to the caller.
TEST_F(KeyboardTest, TheTabOrderForgetsARemovedControl) {
    CLayerButtonCtrl* kept = static_cast<CLayerButtonCtrl*>(root.GetChildByID(2));
    root.SetTabOrder({root.GetChildByID(1), box, kept});
    group->RemoveChild(box, 1, 0);  // destroyed
    box = nullptr;
    root.RemoveChild(kept, 0, 0);  // the caller's again
    root.AddChild(kept);
    root.SetFocusChild(nullptr);
    for (int expected : {1, 1}) {
        Key(VK_TAB);
        EXPECT_EQ(expected, FocusId()) << "only the control still in the window's order";
    }
    root.OnKeyUp(VK_SPACE);
}

// The cue around the focused control is erased when the control (or a group
// above it) stops being focusable on its own, even without a repaint asked.
TEST_F(KeyboardTest, TheCueIsErasedWhenItsControlStopsBeingFocusable) {
    struct Row {
        const char* name;
        std::function<void()> change;
        std::function<void()> undo;
    } rows[] = {
        {"the box hidden", [&] { box->SetVisible(0, 0); }, [&] { box->SetVisible(1, 0); }},
        {"the box disabled", [&] { box->SetEnabled(0, 0); }, [&] { box->SetEnabled(1, 0); }},
        {"its group hidden", [&] { group->SetVisible(0, 0); }, [&] { group->SetVisible(1, 0); }},
        {"the box on a page its group does not show", [&] { box->SetPage(2, 0); }, [&] { box->SetPage(-1, 0); }},
    };
    RECT cue;
    box->GetWindowRect(&cue);
    ::InflateRect(&cue, 3, 3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        root.SetFocusChild(box);
        while (root.GetFocusChild() != box || !root.IsFocusCueShown()) Key(VK_TAB);
        window.redraws.clear();
        row.change();
        EXPECT_FALSE(root.FocusedControl());
        bool erased = false;
        for (const RECT& asked : window.redraws) {
            RECT both;
            erased = erased || (::IntersectRect(&both, &asked, &cue) && ::EqualRect(&both, &cue));
        }
        EXPECT_TRUE(erased) << "a redraw of the cue's place was asked";
        row.undo();
    }
}

TEST_F(ControlTreeTest, PressHandledStaysOnlyForControlsThatAreNotDragThrough) {
    CLayerButtonCtrl* button = Make<CLayerButtonCtrl>(window, 1, 0, 0, 50, 50);
    CLayerLabelCtrl* label = Make<CLayerLabelCtrl>(window, 2, 100, 0, 50, 50);
    root.AddChild(button);
    root.AddChild(label);
    struct Row {
        int x;
        int handled;
    } rows[] = {{10, 1}, {110, 0}, {300, 0}};
    for (const Row& row : rows) {
        int handled = 1;
        root.OnLButtonDown(MK_LBUTTON, row.x, 10, &handled);
        EXPECT_EQ(row.handled, handled) << "press at x " << row.x;
        root.OnLButtonUp(0, row.x, 10, &handled);
    }
}

TEST_F(ControlTreeTest, TheToolTipFollowsTheHoveredControl) {
    CLayerLabelCtrl* tipped = Make<CLayerLabelCtrl>(window, 1, 0, 0, 50, 50);
    tipped->SetToolTipText(L"\u4fdd\u7559");
    tipped->EnableToolTip(1);
    CLayerLabelCtrl* emptyTip = Make<CLayerLabelCtrl>(window, 2, 100, 0, 50, 50);
    emptyTip->EnableToolTip(1);
    CLayerLabelCtrl* untipped = Make<CLayerLabelCtrl>(window, 3, 200, 0, 50, 50);
    untipped->SetToolTipText(L"hidden");
    root.AddChild(tipped);
    root.AddChild(emptyTip);
    root.AddChild(untipped);

    root.OnMouseMove(0, 10, 10);
    ASSERT_EQ(1u, window.toolTips.size());
    EXPECT_EQ(1, window.toolTips[0].show);
    EXPECT_EQ(L"\u4fdd\u7559", window.toolTips[0].text);

    window.toolTips.clear();
    root.OnMouseMove(0, 110, 10);  // leave one, enter one whose text is empty
    ASSERT_EQ(2u, window.toolTips.size());
    EXPECT_EQ(0, window.toolTips[0].show);
    EXPECT_EQ(0, window.toolTips[1].show);

    window.toolTips.clear();
    root.OnMouseMove(0, 210, 10);  // a text but the tooltip is off
    ASSERT_EQ(2u, window.toolTips.size());
    EXPECT_EQ(0, window.toolTips[1].show);
    EXPECT_EQ(L"", window.toolTips[1].text);
}

TEST_F(ControlTreeTest, RemovingAControlOrItsGroupForgetsItAsHoveredAndPressed) {
    for (bool removeGroup : {false, true}) {
        SCOPED_TRACE(removeGroup ? "its group removed" : "the control removed");
        CLayerControlGroup* group = Make<CLayerControlGroup>(window, 50, 0, 0, 200, 200);
        CLayerButtonCtrl* button = Make<CLayerButtonCtrl>(window, 1, 10, 10, 50, 50);
        group->AddChild(button);
        root.AddChild(group);
        int handled = 1;
        root.OnMouseMove(0, 20, 20);
        root.OnLButtonDown(MK_LBUTTON, 20, 20, &handled);
        ASSERT_EQ(button, root.GetHoverChild());
        ASSERT_EQ(button, root.GetPressedChild());
        if (removeGroup)
            root.RemoveChild(group, 1, 0);
        else
            group->RemoveChild(button, 1, 0);
        EXPECT_EQ(nullptr, root.GetHoverChild());
        EXPECT_EQ(nullptr, root.GetPressedChild());
        // A later release reaches nothing (and touches no freed control).
        root.OnLButtonUp(0, 20, 20, &handled);
        EXPECT_EQ(0, window.Clicks(1));
        root.RemoveAllChildren(0);
    }
}

TEST_F(ControlTreeTest, AReleaseArrivesInTheControlsOwnCoordinates) {
    CLayerControlGroup* group = Make<CLayerControlGroup>(window, 50, 100, 50, 200, 200);
    ProbeControl* probe = Make<ProbeControl>(window, 1, 10, 10, 50, 50);
    group->AddChild(probe);
    root.AddChild(group);
    int handled = 1;
    root.OnLButtonDown(MK_LBUTTON, 120, 70, &handled);
    root.OnLButtonUp(0, 155, 105, &handled);
    EXPECT_EQ(1, probe->ups);
    EXPECT_EQ(155 - 100, probe->lastUp.x);
    EXPECT_EQ(105 - 50, probe->lastUp.y);
    // Released outside it, the control hears of a leave, not of a release.
    const int leaves = probe->leaves;
    root.OnLButtonDown(MK_LBUTTON, 120, 70, &handled);
    root.OnLButtonUp(0, 5, 6, &handled);
    EXPECT_EQ(1, probe->ups);
    EXPECT_EQ(leaves + 1, probe->leaves);
}

}  // namespace
