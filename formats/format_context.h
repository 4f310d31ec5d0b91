// What the readers and writers keep from one picture to the next, and the
// large work buffers they would otherwise take for every picture. Every
// reader and writer is handed one; nothing of theirs lives in a variable of
// its file, so pictures read with contexts of their own (on other threads,
// in any order) come out as each alone would.
// The interpreter holds one context for its run, the converter one a
// picture; a test or a fuzz target takes a fresh one for each case.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// MAG: units of the last 16 decoded rows, 256 slots a row; unit u of row j
// lives in slot (j mod 16) * 256 + u. Zero in a fresh context and kept from
// picture to picture, so a copy from above a picture's first row repeats the
// picture before.
constexpr int mag_history_slots = 4096;

// The MAG writer's pixel bytes of the units with flag 0, in file order, and
// where each row's end lies among them: host memory, as the screen is read
// only once.
struct MagPixels {
    static constexpr int rows = 800;           // the canvas's lines
    static constexpr int row_units = 2 * 80;   // two units a byte column
    uint8_t bytes[2 * rows * row_units];       // two bytes a unit
    uint32_t row_end[rows];
};

struct MagContext {
    uint16_t history[mag_history_slots] = {};
    std::unique_ptr<MagPixels> pixels;  // the writer's; not cleared, as the writer fills what it reads
};

struct BmpColour {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
};

// BMP: the colour table of the last BMP read or written. A file with fewer
// colours leaves the entries it does not supply as they were; all 0 in a
// fresh context.
constexpr int bmp_colour_entries = 16;

struct BmpContext {
    BmpColour colour_table[bmp_colour_entries] = {};
};

// ZPF: the writer gathers each plane's record (its two counts, the flag
// bytes and the code bytes, which fit in the encoded space) for one write.
constexpr uint32_t zpf_record_buffer_size = 4 + (2 * 400 + 1) * 80 / 8 + 1 + (2 * 400 + 1) * 80;

struct ZpfContext {
    std::unique_ptr<uint8_t[]> record;  // zpf_record_buffer_size bytes, not cleared
};

// PNG: whether pictures of more than 16 colours are dithered when reduced,
// and the writer's encoded file, kept from save to save (a new buffer each
// time costs its pages' faults and, freed, the heap's trimming: about as much
// as encoding).
enum class PngDithering : uint8_t { from_environment, on, off };

struct PngContext {
    PngDithering dithering = PngDithering::from_environment;  // as ZPX_DITHER says: on unless it is "off"
    std::vector<uint8_t> encoded;
};

struct FormatContext {
    // Takes the work buffers, once, and leaves them as the allocator gives
    // them: a reader's run never touches the writers' pages, so their
    // faults are spared.
    FormatContext();
    FormatContext(const FormatContext&) = delete;
    FormatContext& operator=(const FormatContext&) = delete;

    MagContext mag;
    BmpContext bmp;
    ZpfContext zpf;
    PngContext png;
};
