// Pixels of the drawing functions and of the controls that draw images,
// read back from a 32-bit canvas. Fixture images are solid-colour frames, so
// every pixel tells which part of the source was drawn where.
#include <windows.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "base/gdiplus_headers.h"
#include "layerui/button_ctrl.h"
#include "layerui/control_group.h"
#include "layerui/draw.h"
#include "layerui/progress_ctrl.h"
#include "layerui_test_support.h"
#include "test_support.h"

namespace {

using namespace layerui_test;

const UINT32 kEmpty = 0x00000000;

class DrawingTest : public ::testing::Test {
protected:
    testing_support::ScopedTempDir dir{L"draw"};
    RecordingWindow window;
};

TEST_F(DrawingTest, DrawFrameTakesAsManyColumnsAsTheDestinationIsWide) {
    auto strip = SolidStrip(dir.Path(), 10, 8, {kRed, kGreen, kBlue});
    struct Row {
        const char* name;
        int frame;
        int width;
        UINT32 left, right;  // pixels at x 0 and x width - 1
    } rows[] = {
        {"frame 1", 1, 10, kGreen, kGreen},
        {"past the last frame: frame 0", 3, 10, kRed, kRed},
        {"below 0: frame 0", -2, 10, kRed, kRed},
        {"wider than a frame: the next one shows", 1, 15, kGreen, kBlue},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas(40, 20);
        strip->DrawFrame(canvas.DC(), 2, 3, row.width, 8, row.frame);
        EXPECT_EQ(row.left, canvas.At(2, 3));
        EXPECT_EQ(row.right, canvas.At(2 + row.width - 1, 10));
        EXPECT_EQ(kEmpty, canvas.At(2 + row.width, 5));
        EXPECT_EQ(kEmpty, canvas.At(1, 5));
    }
}

TEST_F(DrawingTest, DrawFrameScalesOnlyTheHeight) {
    auto strip = SolidStrip(dir.Path(), 10, 8, {kRed, kGreen});
    Canvas canvas(40, 40);
    strip->DrawFrame(canvas.DC(), 0, 0, 10, 32, 1);
    // (The last row blends with what lies below the source when scaled.)
    EXPECT_EQ(kGreen, canvas.At(5, 28));
    EXPECT_EQ(kEmpty, canvas.At(5, 33));
}

// A source of 4 columns: 3 px left part (red), 2 px tile (green), 3 px right
// part (blue), 6 px high.
std::unique_ptr<CImage> ThreePartSource(const std::wstring& folder) {
    std::wstring path = folder + L"\\three.png";
    WritePng(path, 8, 6, [](int x, int) { return x < 3 ? kRed : (x < 5 ? kGreen : kBlue); });
    return ImageFrom(path);
}

TEST_F(DrawingTest, HorizontalThreePartTilesTheMiddleAndKeepsTheEnds) {
    auto source = ThreePartSource(dir.Path());
    struct Row {
        const char* name;
        int width;
        std::vector<UINT32> expected;  // one per destination column, then one past
    } rows[] = {
        {"wide: ends 1:1, middle tiled and cut", 11,
         {kRed, kRed, kRed, kGreen, kGreen, kGreen, kGreen, kGreen, kBlue, kBlue, kBlue, kEmpty}},
        // Narrower than both ends: the right part starts right after the left one.
        {"narrow", 4, {kRed, kRed, kRed, kBlue, kBlue, kBlue, kEmpty}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas(30, 10);
        RECT rect = {1, 2, 1 + row.width, 8};
        DrawHorzThreePart(canvas.DC(), source.get(), rect, 3, 5);
        for (size_t i = 0; i < row.expected.size(); ++i)
            EXPECT_EQ(row.expected[i], canvas.At(1 + static_cast<int>(i), 4)) << "column " << i;
        EXPECT_EQ(kEmpty, canvas.At(2, 8)) << "the height is never scaled";
    }
}

TEST_F(DrawingTest, NineGridKeepsCornersOneToOne) {
    // 9 x 9: 3 px corners; each of the nine cells its own colour.
    const UINT32 cells[3][3] = {{0xFF100000, 0xFF200000, 0xFF300000},
                                {0xFF001000, 0xFF002000, 0xFF003000},
                                {0xFF000010, 0xFF000020, 0xFF000030}};
    std::wstring path = dir.Join(L"nine.png");
    WritePng(path, 9, 9, [&](int x, int y) { return cells[y / 3][x / 3]; });
    auto image = ImageFrom(path);
    Canvas canvas(60, 60);
    RECT rect = {5, 5, 45, 35};  // 40 x 30
    RECT centre = {3, 3, 6, 6};
    DrawNineGrid(canvas.DC(), image.get(), rect, centre);
    // Corners exactly; stretched parts away from their borders, where
    // scaling blends neighbouring source pixels.
    struct Probe {
        int x, y;
        UINT32 colour;
    } probes[] = {
        {5, 5, cells[0][0]},   {7, 7, cells[0][0]},   {42, 5, cells[0][2]},  {44, 7, cells[0][2]},
        {5, 32, cells[2][0]},  {7, 34, cells[2][0]},  {42, 32, cells[2][2]}, {44, 34, cells[2][2]},
        {25, 6, cells[0][1]},  {6, 20, cells[1][0]},  {25, 20, cells[1][1]}, {43, 20, cells[1][2]},
        {25, 33, cells[2][1]}, {45, 34, kEmpty},      {44, 35, kEmpty},
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(probe.colour, canvas.At(probe.x, probe.y)) << "at " << probe.x << "," << probe.y;
}

// Unscaled images are drawn only where the clip shows them; every pixel of
// this image names its own position, so a shifted source shows.
TEST_F(DrawingTest, AnUnscaledImageCutByTheClipKeepsItsPixelsInPlace) {
    std::wstring path = dir.Join(L"positions.png");
    WritePng(path, 40, 30, [](int x, int y) { return 0xFF000080u | (UINT32(x) << 16) | (UINT32(y) << 8); });
    auto image = ImageFrom(path);
    struct Row {
        const char* name;
        int originX, originY;  // viewport origin, as a group sets it
    } rows[] = {{"plain", 0, 0}, {"inside a group", 7, 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas(80, 60);
        HRGN clip = ::CreateRectRgn(20, 10, 35, 25);  // device coordinates
        ::SelectClipRgn(canvas.DC(), clip);
        ::DeleteObject(clip);
        ::SetViewportOrgEx(canvas.DC(), row.originX, row.originY, nullptr);
        image->DrawRect(canvas.DC(), 10, 8, 40, 30, 0, 0, 40, 30);
        ::SetViewportOrgEx(canvas.DC(), 0, 0, nullptr);
        const int left = 10 + row.originX, top = 8 + row.originY;
        for (int y = 5; y < 40; y += 3)
            for (int x = 15; x < 45; x += 3) {
                const bool shown = x >= 20 && x < 35 && y >= 10 && y < 25 && x >= left && y >= top;
                const UINT32 expected =
                    shown ? 0xFF000080u | (UINT32(x - left) << 16) | (UINT32(y - top) << 8) : kEmpty;
                ASSERT_EQ(expected, canvas.At(x, y)) << "at " << x << "," << y;
            }
    }
}

TEST_F(DrawingTest, SolidFillsUseAlpha254) {
    Canvas canvas(10, 10);
    RECT rect = {0, 0, 10, 10};
    FillRectAlpha(canvas.DC(), rect, RGB(255, 255, 255), kLayerAlpha);
    // Premultiplied: white at 254 is 254 in every channel.
    EXPECT_EQ(0xFEFEFEFEu, canvas.At(5, 5));
    EXPECT_EQ(0xFEFF0000u, ToArgb(RGB(255, 0, 0), 254));
}

// The bar of the progress page: 308 x 6, range 100.
class ProgressTest : public DrawingTest {
protected:
    void SetUp() override { bar.Create(nullptr, &window, 1, 0, 0, 300, 6, 0); }

    // How many columns of row 3 are of the hue.
    int Columns(const Canvas& canvas, char hue) {
        int count = 0;
        for (int x = 0; x < canvas.Width(); ++x)
            if (Hue(canvas.At(x, 3)) == hue) ++count;
        return count;
    }

    CLayerProgress bar;
};

TEST_F(ProgressTest, TheFillFollowsPositionOverRange) {
    bar.SetBackColor(RGB(0, 0, 255));
    bar.SetFillColor(RGB(255, 0, 0));
    struct Row {
        const char* name;
        unsigned long long range, position;
        int filled;
    } rows[] = {
        {"half", 100, 50, 150},
        {"1 in 1000 still fills 1 %", 1000, 1, 3},
        {"above the range fills all", 100, 250, 300},
        {"0 draws the background only", 100, 0, 0},
        {"a range of 0 draws the background only", 0, 5, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bar.SetRange(row.range, 0);
        bar.SetPos(row.position, 0);
        Canvas canvas(300, 6);
        bar.Draw(canvas.DC());
        EXPECT_EQ(row.filled, Columns(canvas, 'r'));
        EXPECT_EQ(300 - row.filled, Columns(canvas, 'b'));
    }
}

TEST_F(ProgressTest, TheTextShowsOneDecimalAndAPercentSign) {
    Gdiplus::FontFamily family(L"Tahoma");
    Gdiplus::Font font(&family, 14, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    CLayerProgress textBar;
    textBar.Create(nullptr, &window, 2, 0, 0, 120, 30, 0);
    textBar.SetFont(&font);
    textBar.SetShowText(1);
    textBar.SetTextColor(RGB(255, 255, 255), 0);
    textBar.SetRange(1000, 0);
    textBar.SetPos(375, 0);
    Canvas drawn(120, 30), expected(120, 30);
    textBar.Draw(drawn.DC());
    RECT rect = {0, 0, 120, 30};
    DrawTextAlpha(expected.DC(), L"37.5%", rect, &font, RGB(255, 255, 255), kDefaultTextFormat, kLayerAlpha);
    int differing = 0, inked = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) {
            if (drawn.At(x, y) != expected.At(x, y)) ++differing;
            if (expected.At(x, y) != 0) ++inked;
        }
    EXPECT_GT(inked, 20) << "the expected text drew nothing";
    EXPECT_EQ(0, differing);
}

TEST_F(ProgressTest, TheInstallBarsGradientStaysInsideTheBar) {
    InstallProgressBar install;
    install.Create(nullptr, &window, 3, 10, 0, 100, 6, 0);
    struct Row {
        unsigned long long position;
        int lastFilled;  // last column with colour, -1 for none
    } rows[] = {{0, -1}, {50, 10 + 49}, {100, 10 + 99}, {400, 10 + 99}};
    for (const Row& row : rows) {
        SCOPED_TRACE("position " + std::to_string(row.position));
        install.SetPos(row.position, 0);
        Canvas canvas(200, 6);
        install.Draw(canvas.DC());
        int last = -1;
        for (int x = 0; x < 200; ++x)
            if (canvas.At(x, 3) != 0) last = x;
        EXPECT_EQ(row.lastFilled, last);
        if (row.position) {
            EXPECT_EQ(0xFFu, canvas.At(12, 3) >> 24) << "the gradient is opaque";
        }
    }
}

TEST_F(DrawingTest, AButtonWithAnImageNeverFillsItsStateColour) {
    auto strip = SolidStrip(dir.Path(), 20, 10, {kRed, kGreen, kBlue});
    for (bool withImage : {true, false}) {
        SCOPED_TRACE(withImage ? "with an image" : "without");
        CLayerButtonCtrl button;
        button.Create(nullptr, &window, 1, 0, 0, 20, 10, 0);
        button.SetStateBackColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255));
        if (withImage) button.SetImage(strip.get());
        Canvas canvas(20, 10);
        button.Draw(canvas.DC());
        EXPECT_EQ(withImage ? kRed : 0xFEFEFEFE, canvas.At(10, 5));
    }
}

// Frames of 20 x 10: 4 columns of a cap colour at each end, 12 between.
// Frame 1 is red | green | blue; its neighbours are white and black, so a
// piece that reads past its frame shows.
TEST_F(DrawingTest, AFrameInThreePartsKeepsBothCapsScaledAndStretchesTheMiddle) {
    std::wstring path = dir.Path() + L"\\caps.png";
    WritePng(path, 60, 10, [](int x, int) {
        const int frame = x / 20, column = x % 20;
        if (frame != 1) return frame == 0 ? kWhite : kBlack;
        return column < 4 ? kRed : (column < 16 ? kGreen : kBlue);
    });
    auto strip = ImageFrom(path, 3);
    struct Row {
        const char* name;
        int width, height;
        int caps;  // destination columns of each cap
    } rows[] = {
        {"narrower and half as high", 14, 5, 2},
        {"wider, same height", 40, 10, 4},
        {"narrower than its two caps", 3, 10, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas(row.width + 4, row.height + 2);
        DrawFrameHorzThreePart(canvas.DC(), strip.get(), 1, {2, 1, 2 + row.width, 1 + row.height}, 4);
        const int mid = 1 + row.height / 2;
        EXPECT_EQ(kRed, canvas.At(2, mid)) << "the left end";
        EXPECT_EQ(kBlue, canvas.At(2 + row.width - 1, mid)) << "the right end";
        EXPECT_EQ(kEmpty, canvas.At(1, mid));
        EXPECT_EQ(kEmpty, canvas.At(2 + row.width, mid));
        // Where two pieces meet, scaling may blend the neighbouring source
        // columns: the pieces are told apart away from their seams.
        EXPECT_EQ(kGreen, canvas.At(2 + row.width / 2, mid)) << "the middle";
        EXPECT_EQ('r', Hue(canvas.At(2 + row.caps - 1, mid)));
        EXPECT_EQ('b', Hue(canvas.At(2 + row.width - row.caps, mid)));
        for (int x = 2; x < 2 + row.width; ++x) {
            EXPECT_EQ(0xFFu, canvas.At(x, 1) >> 24) << "top row at " << x;
            EXPECT_EQ(0xFFu, canvas.At(x, row.height) >> 24) << "bottom row at " << x;
        }
    }
}

// The message box's button: 118 x 33 with the 158 x 45 pill of image 237.
// Drawn with its caps, the pill ends as it begins: rounded, with the same
// amount of pill in its last columns as in its first (a pill cut short ends
// in a straight, opaque edge), and transparent in the corners.
TEST_F(DrawingTest, APillNarrowerThanItsFrameKeepsBothRoundedEnds) {
    CImage pill;
    ASSERT_TRUE(pill.LoadFromResource(237, L"PNG", nullptr));
    pill.SetFrameCount(3);
    CLayerButtonCtrl button;
    button.Create(nullptr, &window, 1, 0, 0, 118, 33, 0);
    button.SetImage(&pill);
    button.SetImageCaps(22);
    for (int state : {0, 1}) {
        SCOPED_TRACE(state ? "hover" : "normal");
        if (state) button.OnMouseHover(0, 5, 5);
        Canvas canvas(118, 33);
        button.Draw(canvas.DC());
        auto alpha = [&](int x, int y) { return static_cast<int>(canvas.At(x, y) >> 24); };
        int left = 0, right = 0;
        for (int y = 0; y < 33; ++y) {
            for (int x = 0; x < 10; ++x) {
                left += alpha(x, y);
                right += alpha(117 - x, y);
            }
        }
        EXPECT_NEAR(left, right, left / 20) << "alpha in the first and in the last 10 columns";
        for (int y : {2, 30}) {
            EXPECT_LT(alpha(0, y), 64) << "the left corner, row " << y;
            EXPECT_LT(alpha(117, y), 64) << "the right corner, row " << y;
        }
        EXPECT_GT(alpha(59, 16), 0xF0) << "the middle is the pill's";
    }
}

TEST_F(DrawingTest, AGroupDrawsItsChildrenAtItsOffsetAndOnlyThoseInTheClip) {
    CLayerControlGroup group;
    group.Create(nullptr, &window, 1, 20, 10, 60, 40, 0);
    auto strip = SolidStrip(dir.Path(), 10, 10, {kGreen});
    for (int i = 0; i < 2; ++i) {
        CLayerButtonCtrl* button = new CLayerButtonCtrl;
        button->Create(nullptr, &window, 2 + i, 5 + 30 * i, 5, 10, 10, 0);
        button->SetImage(strip.get());
        group.AddChild(button);
    }
    Canvas canvas(100, 60);
    HRGN clip = ::CreateRectRgn(0, 0, 40, 60);  // the first button only
    ::SelectClipRgn(canvas.DC(), clip);
    group.Draw(canvas.DC());
    ::SelectClipRgn(canvas.DC(), nullptr);
    ::DeleteObject(clip);
    EXPECT_EQ(kGreen, canvas.At(25, 15));
    EXPECT_EQ(kGreen, canvas.At(34, 24));
    EXPECT_EQ(kEmpty, canvas.At(55, 15)) << "outside the clip";
    POINT origin = {};
    ::GetViewportOrgEx(canvas.DC(), &origin);
    EXPECT_EQ(0, origin.x) << "the viewport origin is restored";
    group.OnDestroy();
}

}  // namespace
