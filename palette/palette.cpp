#include "palette/palette.h"

#include "palette/colour_models.h"
#include "machine/pc98.h"

constinit thread_local PaletteBlock* palette = nullptr;
constinit thread_local PaletteOwner palette_owner = PaletteOwner::resident;
constinit thread_local ToneMode tone_mode = ToneMode::rgb;

namespace {

// Red, green, blue of each index.
const uint8_t default_palette[16][3] = {
    {0, 0, 0},    {0, 0, 12},  {12, 0, 0},  {12, 0, 12}, {0, 12, 0},  {0, 12, 12},  {12, 12, 0},  {7, 7, 7},
    {12, 12, 12}, {0, 0, 15},  {15, 0, 0},  {15, 0, 15}, {0, 15, 0},  {0, 15, 15},  {15, 15, 0},  {15, 15, 15},
};

uint8_t component(int16_t value) {
    uint8_t v = static_cast<uint8_t>(value);
    return v > 15 ? 15 : v;
}

// A component under the RGB tone. Another program may have stored more than
// 15 in a resident block; the register shows 15 for it, not the low byte.
uint8_t toned(uint8_t component, int tone) {
    const int value = component * tone / 100;
    return static_cast<uint8_t>(value > 15 ? 15 : value);
}

}  // namespace

void set_default_palette() {
    for (int i = 0; i < 16; ++i)
        palette->entries[i] = PaletteEntry{default_palette[i][1], default_palette[i][0], default_palette[i][2]};
    palette->tone = 100;
}

void set_palette_entry(int16_t index, int16_t red, int16_t green, int16_t blue) {
    uint8_t i = static_cast<uint8_t>(index);
    if (i > 15) return;
    palette->entries[i] = PaletteEntry{component(green), component(red), component(blue)};
    apply_palette();
}

// The RGB tone scales each component; the HSV tone scales the value only,
// so colours keep their hue and saturation as they darken or brighten.
void apply_palette() {
    const int t = palette->tone;
    for (uint8_t i = 0; i < 16; ++i) {
        const PaletteEntry& e = palette->entries[i];
        if (tone_mode == ToneMode::hsv) {
            const HsvColour c = rgb_to_hsv(e.red, e.green, e.blue);
            const RgbColour shown = hsv_to_rgb(c.hue, c.saturation, static_cast<int16_t>(t * c.value / 100));
            pc98::write_palette_register(i, static_cast<uint8_t>(shown.red), static_cast<uint8_t>(shown.green),
                                         static_cast<uint8_t>(shown.blue));
            continue;
        }
        pc98::write_palette_register(i, toned(e.red, t), toned(e.green, t), toned(e.blue, t));
    }
}
