// The two colour models of the palette: 4-bit red, green and blue, and hue
// (degrees), saturation and value (percent), with the integer conversions
// between them. They do not invert each other exactly (a grey of 7 has the
// value 46, which converts back to 6).
#pragma once

#include <cstdint>

struct RgbColour {
    int16_t red;    // 0..15
    int16_t green;
    int16_t blue;
};

struct HsvColour {
    int16_t hue;         // 0..359
    int16_t saturation;  // 0..100
    int16_t value;       // 0..100, up to 200 under the HSV tone
};

// Hue is taken modulo 360, saturation clamped to 0..100 and value to 0..200,
// so every result is a colour of 0..15 in each component.
RgbColour hsv_to_rgb(int16_t hue, int16_t saturation, int16_t value);
HsvColour rgb_to_hsv(int16_t red, int16_t green, int16_t blue);
