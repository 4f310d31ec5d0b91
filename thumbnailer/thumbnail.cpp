#include "thumbnailer/thumbnail.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace thumbnailer {

namespace {

// sRGB's transfer function, for a component from 0 to 1.
double to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

struct Tables {
    std::array<float, 256> linear;
    // The linear value halfway (in sRGB) between component i and i + 1:
    // a linear value below bound[i] rounds to i or less.
    std::array<float, 255> bound;
    Tables() {
        for (int i = 0; i < 256; ++i) linear[size_t(i)] = float(to_linear(i / 255.0));
        for (int i = 0; i < 255; ++i) bound[size_t(i)] = float(to_linear((i + 0.5) / 255.0));
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// What each thumbnail dot takes of the source dots along one axis: `from`
// source dots onto `to` thumbnail dots (to <= from). Thumbnail dot i covers
// [i * from, (i + 1) * from) in units of 1/to of a source dot, source dot j
// covers [j * to, (j + 1) * to): each weight is the overlap over `from`,
// and a thumbnail dot's weights add up to 1.
struct Span {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Span> spans(int from, int to) {
    std::vector<Span> out(static_cast<size_t>(to));
    for (int i = 0; i < to; ++i) {
        const long lo = long(i) * from, hi = long(i + 1) * from;
        Span& span = out[size_t(i)];
        span.first = int(lo / to);
        for (long j = span.first; j * to < hi; ++j) {
            const long overlap = std::min(hi, (j + 1) * to) - std::max(lo, j * to);
            span.weights.push_back(float(overlap) / float(from));
        }
    }
    return out;
}

uint8_t eight_bit(uint8_t component, int bits) { return bits == 8 ? component : uint8_t(std::min<int>(component, 15) * 17); }

}  // namespace

float linear_of(uint8_t component) { return tables().linear[component]; }

uint8_t component_of(float linear) {
    const auto& bound = tables().bound;
    return uint8_t(std::upper_bound(bound.begin(), bound.end(), linear) - bound.begin());
}

Size thumbnail_size(int width, int shown_height, int size) {
    if (width <= 0 || shown_height <= 0 || size <= 0) return {};
    const auto scaled = [](long side, long longer, long fitted) {
        return int(std::max(1L, (2 * side * fitted + longer) / (2 * longer)));
    };
    if (width >= shown_height) {
        const int w = std::min(width, size);
        return {w, scaled(shown_height, width, w)};
    }
    const int h = std::min(shown_height, size);
    return {scaled(width, shown_height, h), h};
}

Image make_thumbnail(const zpx::Picture& picture, int size) {
    const int width = picture.width, rows = picture.height, step = picture.doubled ? 2 : 1;
    if (width <= 0 || rows <= 0 || picture.indices.size() != size_t(width) * size_t(rows)) return {};
    Image image;
    image.size = thumbnail_size(width, rows * step, size);
    const Size out = image.size;
    if (out.width <= 0) return {};

    // Every palette entry in linear light; an index past the palette is black.
    const zpx::Palette& palette = picture.palette;
    std::array<std::array<float, 3>, 256> colours{};
    for (size_t i = 0; i < std::min<size_t>(palette.colours.size(), 256); ++i) {
        const zpx::Colour c = palette.colours[i];
        colours[i] = {linear_of(eight_bit(c.red, palette.bits)), linear_of(eight_bit(c.green, palette.bits)),
                      linear_of(eight_bit(c.blue, palette.bits))};
    }

    // Each source row narrowed to the thumbnail's width, then the shown
    // rows (a 200-line picture's source row twice) averaged down.
    const std::vector<Span> across = spans(width, out.width), down = spans(rows * step, out.height);
    std::vector<float> narrow(size_t(rows) * size_t(out.width) * 3);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = picture.indices.data() + size_t(y) * size_t(width);
        float* to = narrow.data() + size_t(y) * size_t(out.width) * 3;
        for (const Span& span : across) {
            float sum[3] = {0, 0, 0};
            for (size_t k = 0; k < span.weights.size(); ++k) {
                const std::array<float, 3>& c = colours[row[size_t(span.first) + k]];
                for (int ch = 0; ch < 3; ++ch) sum[ch] += span.weights[k] * c[size_t(ch)];
            }
            for (int ch = 0; ch < 3; ++ch) *to++ = sum[ch];
        }
    }
    image.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
    std::vector<float> sum(size_t(out.width) * 3);
    for (int y = 0; y < out.height; ++y) {
        const Span& span = down[size_t(y)];
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (size_t k = 0; k < span.weights.size(); ++k) {
            const float* from = narrow.data() + size_t((span.first + int(k)) / step) * size_t(out.width) * 3;
            for (size_t i = 0; i < sum.size(); ++i) sum[i] += span.weights[k] * from[i];
        }
        uint8_t* to = image.rgb.data() + size_t(y) * size_t(out.width) * 3;
        for (size_t i = 0; i < sum.size(); ++i) to[i] = component_of(sum[i]);
    }
    return image;
}

}  // namespace thumbnailer
