#include "palette/colour_models.h"

#include <algorithm>

namespace {

int16_t to_four_bits(int component) { return static_cast<int16_t>(std::min(component * 15 / 100, 15)); }

}  // namespace

RgbColour hsv_to_rgb(int16_t hue, int16_t saturation, int16_t value) {
    const int h = (hue % 360 + 360) % 360;
    const int s = std::clamp<int>(saturation, 0, 100);
    const int v = std::clamp<int>(value, 0, 200);
    int r = v, g = v, b = v;
    if (s != 0) {
        const int f = (h % 60) * 100 / 60;
        const int c = v * s / 100;
        const int m = v - c;
        const int x = c * f / 100;
        switch (h / 60) {
        case 0: r = v, g = m + x, b = m; break;
        case 1: r = v - x, g = v, b = m; break;
        case 2: r = m, g = v, b = m + x; break;
        case 3: r = m, g = v - x, b = v; break;
        case 4: r = m + x, g = m, b = v; break;
        default: r = v, g = m, b = v - x; break;
        }
    }
    return RgbColour{to_four_bits(r), to_four_bits(g), to_four_bits(b)};
}

HsvColour rgb_to_hsv(int16_t red, int16_t green, int16_t blue) {
    const int r = red, g = green, b = blue;
    const int max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
    const int value = max * 100 / 15;
    const int saturation = max == 0 ? 0 : d * 100 / max;
    int hue = 0;
    if (d != 0) {
        // A tie takes the first formula whose component is the largest.
        if (r == max)
            hue = (g - b) * 60 / d;
        else if (g == max)
            hue = (b - r) * 60 / d + 120;
        else
            hue = (r - g) * 60 / d + 240;
        while (hue < 0) hue += 360;
    }
    return HsvColour{static_cast<int16_t>(hue), static_cast<int16_t>(saturation), static_cast<int16_t>(value)};
}
