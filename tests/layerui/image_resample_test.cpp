// Resampling premultiplied pixels for drawing at a display scale: what the
// filter must keep (a flat colour, each frame's own pixels, the
// premultiplied range, a sharp edge's contrast) and the spinner's turn.
#include "layerui/image_resample.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Pixels {
    Pixels(int w, int h, uint32_t fill = 0) : width(w), height(h), data(size_t(w) * h, fill) {}
    uint32_t& at(int x, int y) { return data[size_t(y) * width + x]; }
    ConstPixelView Const() const { return {data.data(), width, height, width}; }
    PixelView View() { return {data.data(), width, height, width}; }
    int width, height;
    std::vector<uint32_t> data;
};

int Channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

TEST(ImageResampleTest, FramesKeepTheirOwnPixelsAndAFlatColourStaysFlat) {
    struct Row {
        const char* name;
        int sourceFrame, sourceHeight, targetFrame, targetHeight;
    } rows[] = {
        {"2x to 125 %", 40, 30, 25, 19}, {"2x to 150 %", 40, 30, 30, 23}, {"2x to 175 %", 40, 30, 35, 26},
        {"same size", 40, 30, 40, 30},   {"1x up to 150 %", 20, 15, 30, 23},
    };
    // Three frames: opaque red, half-transparent blue, opaque green.
    const uint32_t colours[3] = {0xFFFF0000, 0x80000080, 0xFF00FF00};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pixels source(row.sourceFrame * 3, row.sourceHeight);
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x) source.at(x, y) = colours[x / row.sourceFrame];
        Pixels target(row.targetFrame * 3, row.targetHeight);
        ResampleFrames(source.Const(), 3, target.View());
        int wrong = 0;
        for (int y = 0; y < target.height; ++y)
            for (int x = 0; x < target.width; ++x)
                if (target.at(x, y) != colours[x / row.targetFrame]) ++wrong;
        EXPECT_EQ(0, wrong) << "pixels bled between frames or changed a flat colour";
    }
}

// A hard edge of opaque white against transparency, reduced: the cubic's
// overshoot never leaves a colour above its alpha, and the edge stays within
// two pixels of full contrast.
TEST(ImageResampleTest, AnEdgeStaysSharpAndThePixelsStayPremultiplied) {
    for (int targetSize : {30, 32, 48}) {
        SCOPED_TRACE(targetSize);
        Pixels source(64, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 32; x < 64; ++x) source.at(x, y) = 0xFFFFFFFF;
        Pixels target(targetSize, 4);
        ResampleFrames(source.Const(), 1, target.View());
        int partial = 0;
        for (int x = 0; x < target.width; ++x) {
            const uint32_t pixel = target.at(x, 1);
            const int alpha = Channel(pixel, 24);
            for (int shift : {0, 8, 16}) EXPECT_LE(Channel(pixel, shift), alpha) << "x " << x;
            if (alpha > 8 && alpha < 247) ++partial;
        }
        EXPECT_LE(partial, 2) << "the edge spread over more than two pixels";
        EXPECT_EQ(0u, target.at(0, 1));
        EXPECT_EQ(0xFFFFFFFFu, target.at(targetSize - 1, 1));
    }
}

// The spinner's one drawing turned: a dot above the centre goes to the
// right at a quarter turn (clockwise, as the frames run), below at a half,
// and a 2x drawing comes out at the target's size.
TEST(ImageResampleTest, ATurnIsClockwiseAboutTheCentre) {
    Pixels source(40, 40);
    for (int y = 4; y < 10; ++y)
        for (int x = 17; x < 23; ++x) source.at(x, y) = 0xFFFFFFFF;
    struct Row {
        double degrees;
        int x, y;  // where the dot's centre lands in a 20 x 20 target
    } rows[] = {{0, 10, 3}, {90, 16, 10}, {180, 10, 16}, {270, 3, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.degrees);
        Pixels target(20, 20);
        TurnAndResample(source.Const(), row.degrees, target.View());
        EXPECT_GE(Channel(target.at(row.x, row.y), 24), 200) << "no dot where it should be";
        EXPECT_EQ(0, Channel(target.at(20 - 1 - row.x, 20 - 1 - row.y), 24)) << "a dot opposite";
    }
}

}  // namespace
