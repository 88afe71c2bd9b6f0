// The standard controls' behaviour: which clicks they post, check boxes,
// animations and image sizing.
#include <windows.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "layerui/animate_ctrl.h"
#include "layerui/button_ctrl.h"
#include "layerui/control_group.h"
#include "layerui/hosted_ctrl.h"
#include "layerui/image_ctrl.h"
#include "layerui/label_ctrl.h"
#include "layerui/progress_ctrl.h"
#include "layerui/root_view.h"
#include "layerui_test_support.h"
#include "test_support.h"

namespace {

using namespace layerui_test;

// Each test gets a fresh root view of 400 x 300 whose controls post to a recording window.
// Controls are made with new and handed to the root, and the tests never delete them themselves.
class ControlsTest : public ::testing::Test {
protected:
    // The root takes id -1 and spans 400 x 300, so every child placed at (0, 0, 50, 50) lies
    // inside it.
    void SetUp() override { root.Create(nullptr, &window, -1, 0, 0, 400, 300, 0); }
    // This runs before the fixture's members are destroyed, so the root is torn down while the
    // recording window and the temp folder still exist.
    void TearDown() override { root.OnDestroy(); }

    // A press and a release on the control at (10, 10).
    void Click() {
        int handled = 1;
        // A move, a press and a release all at (10, 10), as a real pointer sends them. The point
        // lies inside every 50 x 50 control placed at the origin.
        root.OnMouseMove(0, 10, 10);
        root.OnLButtonDown(MK_LBUTTON, 10, 10, &handled);
        root.OnLButtonUp(0, 10, 10, &handled);
    }

    // Makes a 50 x 50 control at the origin with param 0 and gives it to the root. The id is the
    // key that window.Clicks and window.timers are read by.
    template <class T>
    T* Add(int id) {
        T* control = new T;
        control->Create(nullptr, &window, id, 0, 0, 50, 50, 0);
        root.AddChild(control);
        return control;
    }

    // The folder holds the PNG files that SolidStrip and WritePng write for the image tests.
    testing_support::ScopedTempDir dir{L"ctl"};
    // Records what the controls post and which timers they set. Tests read window.posts,
    // window.Clicks(id) and window.timers[id], whose value is the interval.
    RecordingWindow window;
    // Declared after window, so it is built after it and destroyed before it.
    CLayerControlRootView root;
};

// For example, the last row is enabled at the press and disabled before the release: the check
// stays 0 and nothing is posted.
TEST_F(ControlsTest, ACheckBoxTogglesAndPostsOnlyAsItIsSetUp) {
    struct Row {
        const char* name;
        int enabledAtPress;
        int enabledAtRelease;
        int autoToggle;
        int check;   // after the click
        int clicks;
    } rows[] = {
        {"enabled", 1, 1, 1, 1, 1},
        {"auto toggle off: the click without the toggle", 1, 1, 0, 0, 1},
        {"disabled: no press reaches it", 0, 0, 1, 0, 0},
        {"disabled while pressed: no toggle, no click", 1, 0, 1, 0, 0},
    };
    // Each row adds a new box with id 5 at the same place. Clearing posts keeps Clicks to this
    // row, and RemoveAllChildren leaves the next row's box alone under the point.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.posts.clear();
        CLayerCheckboxCtrl* box = Add<CLayerCheckboxCtrl>(5);
        box->SetAutoToggle(row.autoToggle);
        box->SetEnabled(row.enabledAtPress, 0);
        int handled = 1;
        root.OnMouseMove(0, 10, 10);
        root.OnLButtonDown(MK_LBUTTON, 10, 10, &handled);
        // The enabled state changes between the press and the release, which is what tells the
        // last two rows apart.
        box->SetEnabled(row.enabledAtRelease, 0);
        root.OnLButtonUp(0, 10, 10, &handled);
        EXPECT_EQ(row.check, box->GetCheck());
        EXPECT_EQ(row.clicks, window.Clicks(5));
        // The pressed state is cleared after the release in every row, the disabled ones included.
        EXPECT_FALSE(box->IsPressed());
        root.RemoveAllChildren(0);
    }
}

TEST_F(ControlsTest, WhichControlsPostAClick) {
    struct Row {
        const char* name;
        ILayerControl* (*make)();
        int clickable;
        int clicks;
    } rows[] = {
        {"label", [] { return static_cast<ILayerControl*>(new CLayerLabelCtrl); }, 0, 0},
        {"clickable label", [] { return static_cast<ILayerControl*>(new CLayerLabelCtrl); }, 1, 1},
        {"image", [] { return static_cast<ILayerControl*>(new CLayerImageCtrl); }, 0, 0},
        {"clickable image", [] { return static_cast<ILayerControl*>(new CLayerImageCtrl); }, 1, 1},
        {"animation", [] { return static_cast<ILayerControl*>(new CLayerAnimateCtrl); }, 0, 1},
        {"progress bar", [] { return static_cast<ILayerControl*>(new CLayerProgress); }, 1, 0},
        {"button", [] { return static_cast<ILayerControl*>(new CLayerButtonCtrl); }, 0, 1},
    };
    // Animations and buttons post without SetClickable; a progress bar does not post even with it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.posts.clear();
        ILayerControl* control = row.make();
        // row.make returns the interface, so the control is cast to reach Create; all rows use id
        // 9.
        static_cast<CLayerControlBase*>(control)->Create(nullptr, &window, 9, 0, 0, 50, 50, 0);
        if (row.clickable) control->SetClickable(1);
        root.AddChild(control);
        Click();
        EXPECT_EQ(row.clicks, window.Clicks(9));
        if (row.clicks) {
            // The posted click carries the control pointer in lParam and 0 in the high word of
            // wParam.
            EXPECT_EQ(reinterpret_cast<LPARAM>(control), window.posts.back().lParam);
            EXPECT_EQ(0, HIWORD(window.posts.back().wParam));
        }
        root.RemoveAllChildren(0);
    }
}

// Intervals are clamped to 20..30000 ms: 5 becomes 20, 40 stays 40 and 100000 becomes 30000. The
// timer is keyed by the control id 30, and Stop removes it.
TEST_F(ControlsTest, AnAnimationClampsItsIntervalAndRunsOnItsOwnTimer) {
    auto strip = SolidStrip(dir.Path(), 4, 4, {kRed, kGreen, kBlue});
    struct Row {
        int interval;
        UINT expected;
    } rows[] = {{5, 20}, {40, 40}, {100000, 30000}};
    for (const Row& row : rows) {
        CLayerAnimateCtrl* spinner = Add<CLayerAnimateCtrl>(30);
        spinner->SetAnimation(strip.get(), row.interval, 1);
        spinner->Play();
        ASSERT_EQ(1u, window.timers.count(30));
        EXPECT_EQ(row.expected, window.timers[30]) << "interval " << row.interval;
        spinner->Stop();
        EXPECT_EQ(0u, window.timers.count(30));
        root.RemoveAllChildren(0);
    }
}

// The strip is red, green, blue. Play starts on frame 0, the first two ticks show green then blue,
// and the third runs past the end, so playback stops on frame 0, the timer goes and the white idle
// image shows.
TEST_F(ControlsTest, ANonLoopingAnimationStopsOnFrameZeroAndShowsItsIdleImage) {
    auto strip = SolidStrip(dir.Path(), 4, 4, {kRed, kGreen, kBlue});
    auto idle = SolidStrip(dir.Path(), 4, 4, {kWhite});
    CLayerAnimateCtrl* once = Add<CLayerAnimateCtrl>(31);
    // Bounds of 4 x 4 make one frame fill the canvas, so pixel (1, 1) is inside it.
    once->SetBounds(0, 0, 4, 4, 0);
    once->SetAnimation(strip.get(), 40, 0);
    once->SetIdleImage(idle.get());
    once->Play();
    Canvas canvas(4, 4);
    const UINT32 expected[] = {kGreen, kBlue};
    for (UINT32 colour : expected) {
        // The root passes the timer id on to the control with id 31.
        root.OnTimer(31);
        once->Draw(canvas.DC());
        EXPECT_EQ(colour, canvas.At(1, 1));
    }
    root.OnTimer(31);  // past the last frame
    EXPECT_FALSE(once->IsPlaying());
    EXPECT_EQ(0, once->GetCurrentFrame());
    EXPECT_EQ(0u, window.timers.count(31));
    once->Draw(canvas.DC());
    EXPECT_EQ(kWhite, canvas.At(1, 1));
}

// With no tick after Play, the drawn frame is blue, the strip's last one. A reversed animation
// therefore starts from the last frame.
TEST_F(ControlsTest, AReversedAnimationCountsDown) {
    auto strip = SolidStrip(dir.Path(), 4, 4, {kRed, kGreen, kBlue});
    CLayerAnimateCtrl* spinner = Add<CLayerAnimateCtrl>(32);
    spinner->SetBounds(0, 0, 4, 4, 0);
    spinner->SetAnimation(strip.get(), 40, 1);
    spinner->SetReverse(1);
    spinner->Play();
    Canvas canvas(4, 4);
    spinner->Draw(canvas.DC());
    EXPECT_EQ(kBlue, canvas.At(1, 1));
}

// The strip is three 10 x 6 frames, 30 x 6 in all. With kImageSizeToImage the control becomes 30 x
// 6, the whole image rather than one frame, and keeps its corner at (5, 7). With 0 it stays 50 x
// 50.
TEST_F(ControlsTest, AnImageControlWithTheSizeBitTakesTheWholeImagesSize) {
    auto strip = SolidStrip(dir.Path(), 10, 6, {kRed, kGreen, kBlue});
    for (int param : {0, kImageSizeToImage}) {
        CLayerImageCtrl image;
        image.Create(nullptr, &window, 1, 5, 7, 50, 50, param);
        image.SetImage(strip.get(), 0);
        RECT rect;
        image.GetRect(&rect);
        EXPECT_EQ(5, rect.left);
        EXPECT_EQ(7, rect.top);
        EXPECT_EQ(param ? 30 : 50, rect.right - rect.left) << "param " << param;
        EXPECT_EQ(param ? 6 : 50, rect.bottom - rect.top);
    }
}

// Loading an existing file gives an image. A path that does not exist, or an empty path, leaves
// none.
TEST_F(ControlsTest, AnImageFileShowsWhileItsFileExists) {
    std::wstring path = dir.Join(L"file.png");
    WritePng(path, 8, 8, [](int, int) { return kRed; });
    CLayerImageCtrl image;
    image.Create(nullptr, &window, 1, 0, 0, 8, 8, 0);
    image.SetImageFile(path, 0, 0);
    ASSERT_TRUE(image.HasFileImage());
    Canvas canvas(8, 8);
    image.Draw(canvas.DC());
    EXPECT_EQ(kRed, canvas.At(4, 4));

    image.SetImageFile(dir.Join(L"missing.png"), 0, 0);
    EXPECT_FALSE(image.HasFileImage());
    image.SetImageFile(L"", 0, 0);
    EXPECT_FALSE(image.HasFileImage());
}

// A hosted native window shows only while its control is visible and
// enabled, on the page its group shows, inside visible groups.
TEST_F(ControlsTest, AHostedWindowFollowsItsControlsVisibilityPageAndPlace) {
    // The parent is a popup that is never shown; the hosted edit box is its child and starts
    // hidden.
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    HWND hosted = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, hosted);
    CLayerControlGroup* group = new CLayerControlGroup;
    group->Create(parent, &window, 40, 100, 50, 200, 200, 0);
    root.AddChild(group);
    CLayerCtrl* host = new CLayerCtrl;
    host->Create(parent, &window, 41, 10, 20, 80, 24, 0);
    // The control asks for page 2. The first row shows that the group's starting page, -1, shows
    // it too.
    host->SetPage(2, 0);
    group->AddChild(host);
    host->SetHostedWindow(hosted);

    auto shown = [&] { return (::GetWindowLongW(hosted, GWL_STYLE) & WS_VISIBLE) != 0; };
    struct Row {
        const char* name;
        std::function<void()> change;
        bool shown;
    } rows[] = {
        {"its page, -1 in the group", [] {}, true},
        {"the group shows page 1", [&] { group->SetPage(1, 0); }, false},
        {"the group shows page 2", [&] { group->SetPage(2, 0); }, true},
        {"the group hidden", [&] { group->SetVisible(0, 0); }, false},
        {"the group shown", [&] { group->SetVisible(1, 0); }, true},
        {"the control disabled", [&] { host->SetEnabled(0, 0); }, false},
        {"enabled again", [&] { host->SetEnabled(1, 0); }, true},
        {"the control hidden", [&] { host->SetVisible(0, 0); }, false},
        {"shown again", [&] { host->SetVisible(1, 0); }, true},
    };
    // The changes build on each other in order, so reordering the rows changes the expected
    // results.
    for (const Row& row : rows) {
        row.change();
        EXPECT_EQ(row.shown, shown()) << row.name;
    }
    // The group sits at (100, 50), so a control moved to (30, 40) puts the window at (130, 90) in
    // the parent's client coordinates.
    host->MoveTo(30, 40, 0);
    RECT placed;
    ::GetWindowRect(hosted, &placed);
    POINT corner = {placed.left, placed.top};
    ::ScreenToClient(parent, &corner);
    EXPECT_EQ(130, corner.x) << "the window follows the control in window coordinates";
    EXPECT_EQ(90, corner.y);
    // The controls go before the parent window, so none of them is left holding a destroyed
    // window.
    root.RemoveAllChildren(0);
    ::DestroyWindow(parent);
}

TEST_F(ControlsTest, TheSpecialBarCatchesUpWithThePositionStepByStep) {
    CLayerProgressSpecial* bar = Add<CLayerProgressSpecial>(50);
    // With a range of 1000, the fast step is 1000 / 50 = 20 and the timer interval is 200 ms.
    bar->SetRange(1000, 0);
    bar->SetPos(950, 0);
    bar->Start();
    ASSERT_EQ(1u, window.timers.count(50));
    EXPECT_EQ(200u, window.timers[50]);
    // 20 per tick (range / 50) up to 90 %, then 1 per tick, never past the position.
    std::vector<unsigned long long> shown;
    // The 45 ticks at indices 0..44 give 45 x 20 = 900. Index 45 steps a full 20 to 920, because
    // the shown value was still at 90 %. From then on each step is 1, so index 46 is 921.
    for (int tick = 0; tick < 47; ++tick) {
        root.OnTimer(50);
        shown.push_back(bar->GetShownPos());
    }
    EXPECT_EQ(20u, shown[0]);
    EXPECT_EQ(900u, shown[44]);
    EXPECT_EQ(920u, shown[45]) << "the last step from 90 % is still a full one";
    EXPECT_EQ(921u, shown[46]);
    // A hundred more steps of 1 would reach 1021, but the shown value stops at the position, 950.
    for (int tick = 0; tick < 100; ++tick) root.OnTimer(50);
    EXPECT_EQ(950u, bar->GetShownPos());
    bar->Stop();
    EXPECT_EQ(0u, window.timers.count(50));
}

}  // namespace
