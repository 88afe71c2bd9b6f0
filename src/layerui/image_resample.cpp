#include "layerui/image_resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// Catmull-Rom: the cubic with a = -0.5, support 2.
float Cubic(float x) {
    x = std::fabs(x);
    if (x < 1.0f) return (1.5f * x - 2.5f) * x * x + 1.0f;
    if (x < 2.0f) return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
    return 0.0f;
}

// Weights in fixed point: 1 << kWeightBits is one.
const int kWeightBits = 14;

// The source pixels and weights of each target pixel along one axis.
struct Taps {
    std::vector<int> first;   // per target pixel: its first tap's index in index/weight
    std::vector<int> count;
    std::vector<int> index;   // source pixel, within 0..sourceLength-1
    std::vector<int> weight;  // summing to exactly 1 << kWeightBits per target pixel
};

Taps MakeTaps(int sourceLength, int targetLength) {
    Taps taps;
    const float scale = float(sourceLength) / float(targetLength);
    const float widen = std::max(1.0f, scale);
    const float support = 2.0f * widen;
    taps.first.resize(targetLength);
    taps.count.resize(targetLength);
    std::vector<float> weights;
    for (int t = 0; t < targetLength; ++t) {
        const float centre = (float(t) + 0.5f) * scale;
        const int from = int(std::floor(centre - support));
        const int to = int(std::ceil(centre + support));
        taps.first[t] = int(taps.index.size());
        weights.clear();
        float sum = 0.0f;
        for (int s = from; s <= to; ++s) {
            const float w = Cubic((float(s) + 0.5f - centre) / widen);
            if (w == 0.0f) continue;
            taps.index.push_back(std::min(std::max(s, 0), sourceLength - 1));
            weights.push_back(w);
            sum += w;
        }
        // Rounded to fixed point, the largest weight taking what rounding
        // left over, so that a flat colour stays exactly itself.
        int total = 0;
        size_t largest = 0;
        for (size_t i = 0; i < weights.size(); ++i) {
            const int w = int(std::lround(weights[i] / sum * float(1 << kWeightBits)));
            taps.weight.push_back(w);
            total += w;
            if (weights[i] > weights[largest]) largest = i;
        }
        if (!weights.empty()) taps.weight[taps.first[t] + largest] += (1 << kWeightBits) - total;
        taps.count[t] = int(weights.size());
    }
    return taps;
}

inline int Clamp255(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

// Sums in fixed point, rounded back: one channel of a tap sum.
inline int Channel(int sum) { return Clamp255((sum + (1 << (kWeightBits - 1))) >> kWeightBits); }

}  // namespace

void ResampleFrames(ConstPixelView source, int frames, PixelView target) {
    if (frames < 1 || source.width < frames || target.width < frames || source.height < 1 || target.height < 1)
        return;
    const int sourceFrame = source.width / frames, targetFrame = target.width / frames;
    const Taps across = MakeTaps(sourceFrame, targetFrame);
    const Taps down = MakeTaps(source.height, target.height);
    // Across first, into rows of the target's width and the source's height
    // (each channel kept within 0..255 between the passes).
    std::vector<uint32_t> between(size_t(targetFrame) * source.height);
    std::vector<int> sums(size_t(targetFrame) * 4);
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < source.height; ++y) {
            const uint32_t* row = source.pixels + ptrdiff_t(y) * source.stride + size_t(f) * sourceFrame;
            uint32_t* out = &between[size_t(y) * targetFrame];
            for (int x = 0; x < targetFrame; ++x) {
                int a = 0, r = 0, g = 0, b = 0;
                const int* index = &across.index[across.first[x]];
                const int* weight = &across.weight[across.first[x]];
                for (int n = 0; n < across.count[x]; ++n) {
                    const uint32_t p = row[index[n]];
                    const int w = weight[n];
                    a += int(p >> 24) * w;
                    r += int((p >> 16) & 0xFF) * w;
                    g += int((p >> 8) & 0xFF) * w;
                    b += int(p & 0xFF) * w;
                }
                out[x] = uint32_t(Channel(a)) << 24 | uint32_t(Channel(r)) << 16 | uint32_t(Channel(g)) << 8 |
                         uint32_t(Channel(b));
            }
        }
        // Down, a target row at a time from whole rows of the first pass.
        for (int y = 0; y < target.height; ++y) {
            std::fill(sums.begin(), sums.end(), 0);
            for (int i = down.first[y], n = 0; n < down.count[y]; ++i, ++n) {
                const uint32_t* row = &between[size_t(down.index[i]) * targetFrame];
                const int w = down.weight[i];
                int* sum = sums.data();
                for (int x = 0; x < targetFrame; ++x, sum += 4) {
                    const uint32_t p = row[x];
                    sum[0] += int(p >> 24) * w;
                    sum[1] += int((p >> 16) & 0xFF) * w;
                    sum[2] += int((p >> 8) & 0xFF) * w;
                    sum[3] += int(p & 0xFF) * w;
                }
            }
            uint32_t* out = target.pixels + ptrdiff_t(y) * target.stride + size_t(f) * targetFrame;
            const int* sum = sums.data();
            for (int x = 0; x < targetFrame; ++x, sum += 4) {
                // Back into the premultiplied range: no colour above alpha.
                const int a = Channel(sum[0]);
                out[x] = uint32_t(a) << 24 | uint32_t(std::min(Channel(sum[1]), a)) << 16 |
                         uint32_t(std::min(Channel(sum[2]), a)) << 8 | uint32_t(std::min(Channel(sum[3]), a));
            }
        }
    }
}

namespace {

struct Channels {
    float a, r, g, b;
};

Channels Unpack(uint32_t pixel) {
    return {float(pixel >> 24), float((pixel >> 16) & 0xFF), float((pixel >> 8) & 0xFF), float(pixel & 0xFF)};
}

// Back into the premultiplied range, rounded.
uint32_t Pack(const Channels& c) {
    const float a = std::min(std::max(c.a, 0.0f), 255.0f);
    auto colour = [a](float v) { return uint32_t(std::min(std::max(v, 0.0f), a) + 0.5f); };
    return (uint32_t(a + 0.5f) << 24) | (colour(c.r) << 16) | (colour(c.g) << 8) | colour(c.b);
}

// Bilinear sample at a point of the source's pixel grid (pixel centres at
// .5); transparent outside.
Channels Bilinear(const ConstPixelView& source, float x, float y) {
    x -= 0.5f;
    y -= 0.5f;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    Channels sum = {0, 0, 0, 0};
    for (int j = 0; j < 2; ++j) {
        const int sy = y0 + j;
        if (sy < 0 || sy >= source.height) continue;
        const float wy = j ? fy : 1.0f - fy;
        for (int i = 0; i < 2; ++i) {
            const int sx = x0 + i;
            if (sx < 0 || sx >= source.width) continue;
            const float w = wy * (i ? fx : 1.0f - fx);
            const Channels c = Unpack(source.pixels[ptrdiff_t(sy) * source.stride + sx]);
            sum.a += c.a * w, sum.r += c.r * w, sum.g += c.g * w, sum.b += c.b * w;
        }
    }
    return sum;
}

}  // namespace

void TurnAndResample(ConstPixelView source, double degrees, PixelView target) {
    if (source.width < 1 || source.height < 1 || target.width < 1 || target.height < 1) return;
    const double radians = degrees * 3.14159265358979323846 / 180.0;
    // Target to source: back by the turn, then up by the scale.
    const float cosine = float(std::cos(radians)), sine = float(std::sin(radians));
    const float scale = float(source.width) / float(target.width);
    const float sourceCentreX = source.width * 0.5f, sourceCentreY = source.height * 0.5f;
    const float targetCentreX = target.width * 0.5f, targetCentreY = target.height * 0.5f;
    static const float kOffsets[2] = {0.25f, 0.75f};
    for (int y = 0; y < target.height; ++y) {
        uint32_t* row = target.pixels + ptrdiff_t(y) * target.stride;
        for (int x = 0; x < target.width; ++x) {
            Channels sum = {0, 0, 0, 0};
            for (float oy : kOffsets) {
                for (float ox : kOffsets) {
                    const float dx = (float(x) + ox - targetCentreX) * scale;
                    const float dy = (float(y) + oy - targetCentreY) * scale;
                    // Clockwise on the screen (y down) is a positive angle.
                    const float sx = sourceCentreX + dx * cosine + dy * sine;
                    const float sy = sourceCentreY - dx * sine + dy * cosine;
                    const Channels c = Bilinear(source, sx, sy);
                    sum.a += c.a, sum.r += c.r, sum.g += c.g, sum.b += c.b;
                }
            }
            sum.a *= 0.25f, sum.r *= 0.25f, sum.g *= 0.25f, sum.b *= 0.25f;
            row[x] = Pack(sum);
        }
    }
}
