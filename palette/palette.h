// The palette block: 16 entries of 4-bit green, red and blue and the tone,
// private to the run or resident in DOS memory, and the only writer of the
// palette registers.
#pragma once

#include <cstdint>

struct PaletteEntry {
    uint8_t green;
    uint8_t red;
    uint8_t blue;
};

struct PaletteBlock {
    char signature[9];      // "pal98 grb", written only into a resident block
    uint8_t zero;           // 00h, written with the signature
    uint8_t tone;           // percent, 0..200
    uint8_t reserved[5];
    PaletteEntry entries[16];
};
static_assert(sizeof(PaletteBlock) == 64);

enum class PaletteOwner : uint8_t { resident = 5, private_block = 6 };
enum class ToneMode : uint8_t { hsv = 3, rgb = 4 };

// The thread's, as its machine is.
extern thread_local constinit PaletteBlock* palette;
extern thread_local constinit PaletteOwner palette_owner;
extern thread_local constinit ToneMode tone_mode;

void set_palette_entry(int16_t index, int16_t red, int16_t green, int16_t blue);
// A stored component as files are given it: another program may have put
// more than 15 into a resident block, which is the 15 the screen shows.
inline uint8_t shown_component(uint8_t component) { return component > 15 ? 15 : component; }
void apply_palette();
void set_default_palette();
