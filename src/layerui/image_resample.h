// Resampling of premultiplied 32-bit pixels (0xAARRGGBB, colour never above
// alpha), for drawing artwork at a display scale it was not rendered for.
//
// The filter is Catmull-Rom's cubic, widened by the reduction when a picture
// is made smaller, so that every source pixel counts (no aliasing) and edges
// keep their contrast (the cubic's small negative lobes); the result is
// clamped back into the premultiplied range. It is the same arithmetic on
// every system, so a test can compare the program's pixels with a
// reference.
#pragma once

#include <cstdint>

// A view of pixels: rows of stride pixels (not bytes), top row first.
struct PixelView {
    uint32_t* pixels;
    int width;
    int height;
    int stride;
};
struct ConstPixelView {
    const uint32_t* pixels;
    int width;
    int height;
    int stride;
};

// Each of frames equal frames side by side in source, resized to a frame of
// target.width / frames by target.height into target. No frame takes pixels
// from its neighbour: beyond a frame's edge its edge pixels repeat.
void ResampleFrames(ConstPixelView source, int frames, PixelView target);

// The source, square, turned clockwise by degrees about its centre and
// resized to target (also square), four samples a pixel; what falls outside
// the source is transparent.
void TurnAndResample(ConstPixelView source, double degrees, PixelView target);
