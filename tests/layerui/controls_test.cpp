// The standard controls' behaviour: which clicks they post, check boxes,
// animations and image sizing.
#include <windows.h>

#include <gtest/gtest.h>

#include "layerui/animate_ctrl.h"
#include "layerui/button_ctrl.h"
#include "layerui/image_ctrl.h"
#include "layerui/label_ctrl.h"
#include "layerui/progress_ctrl.h"
#include "layerui/root_view.h"
#include "layerui_test_support.h"
#include "test_support.h"

namespace {

using namespace layerui_test;

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override { root.Create(nullptr, &window, -1, 0, 0, 400, 300, 0); }
    void TearDown() override { root.OnDestroy(); }

    // A press and a release on the control at (10, 10).
    void Click() {
        int handled = 1;
        root.OnMouseMove(0, 10, 10);
        root.OnLButtonDown(MK_LBUTTON, 10, 10, &handled);
        root.OnLButtonUp(0, 10, 10, &handled);
    }

    template <class T>
    T* Add(int id) {
        T* control = new T;
        control->Create(nullptr, &window, id, 0, 0, 50, 50, 0);
        root.AddChild(control);
        return control;
    }

    testing_support::ScopedTempDir dir{L"ctl"};
    RecordingWindow window;
    CLayerControlRootView root;
};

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
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.posts.clear();
        CLayerCheckboxCtrl* box = Add<CLayerCheckboxCtrl>(5);
        box->SetAutoToggle(row.autoToggle);
        box->SetEnabled(row.enabledAtPress, 0);
        int handled = 1;
        root.OnMouseMove(0, 10, 10);
        root.OnLButtonDown(MK_LBUTTON, 10, 10, &handled);
        box->SetEnabled(row.enabledAtRelease, 0);
        root.OnLButtonUp(0, 10, 10, &handled);
        EXPECT_EQ(row.check, box->GetCheck());
        EXPECT_EQ(row.clicks, window.Clicks(5));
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
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.posts.clear();
        ILayerControl* control = row.make();
        static_cast<CLayerControlBase*>(control)->Create(nullptr, &window, 9, 0, 0, 50, 50, 0);
        if (row.clickable) control->SetClickable(1);
        root.AddChild(control);
        Click();
        EXPECT_EQ(row.clicks, window.Clicks(9));
        if (row.clicks) {
            EXPECT_EQ(reinterpret_cast<LPARAM>(control), window.posts.back().lParam);
            EXPECT_EQ(0, HIWORD(window.posts.back().wParam));
        }
        root.RemoveAllChildren(0);
    }
}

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

TEST_F(ControlsTest, ANonLoopingAnimationStopsOnFrameZeroAndShowsItsIdleImage) {
    auto strip = SolidStrip(dir.Path(), 4, 4, {kRed, kGreen, kBlue});
    auto idle = SolidStrip(dir.Path(), 4, 4, {kWhite});
    CLayerAnimateCtrl* once = Add<CLayerAnimateCtrl>(31);
    once->SetBounds(0, 0, 4, 4, 0);
    once->SetAnimation(strip.get(), 40, 0);
    once->SetIdleImage(idle.get());
    once->Play();
    Canvas canvas(4, 4);
    const UINT32 expected[] = {kGreen, kBlue};
    for (UINT32 colour : expected) {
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

}  // namespace
