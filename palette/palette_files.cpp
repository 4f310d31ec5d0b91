// Palette files, readers and writers.
//
// .RGB: 16 entries of three bytes, red, green, blue; bytes past the end of a
// short file read as 0, values above 15 count as 15.
// .ALG: 96 bytes, 48 little-endian words: hue, saturation and value of the
// entries alg_entry_order[0..7], eight words each, then the same three
// blocks for alg_entry_order[8..15]; words past the end read as 0.
// .PAL: DOS text, up to 16 lines of four decimal numbers, entry, red, green,
// blue; the entry number chooses the entry. A line without four numbers or
// with an entry outside 0..15 changes nothing and is shown as an error; a
// component outside 0..15 is taken as the nearest of 0 and 15.
// Writers write the colours the screen shows (components above 15 as 15).
#include "palette/palette_files.h"

#include <cstdlib>
#include <cstring>

#include "console/dos_file.h"
#include "console/files.h"
#include "console/output.h"
#include "palette/colour_models.h"
#include "palette/palette.h"

const uint8_t alg_entry_order[16] = {0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2, 3, 4, 5, 6, 7};

namespace {

constexpr int entry_count = 16;
constexpr int rgb_file_size = 3 * entry_count;
constexpr int alg_word_count = 3 * entry_count;
constexpr int alg_half = 8;
constexpr int pal_line_max = 20;

RgbColour shown_entry(int i) {
    const PaletteEntry& e = palette->entries[i];
    return RgbColour{shown_component(e.red), shown_component(e.green), shown_component(e.blue)};
}

// The whole of a small binary file, zero where the file ends early.
bool read_whole(const char* path, uint8_t* bytes, uint16_t size) {
    DosFile file;
    if (!file.open(path)) return false;
    read_block_zero_filled(file.handle(), bytes, size);
    return true;
}

int write_whole(const char* path, const uint8_t* bytes, uint16_t size) {
    DosFile file;
    if (!file.create(path)) return -1;
    file.put(bytes, size);
    return file.finish();
}

// Word k of the file belongs to this entry and this component (0 hue,
// 1 saturation, 2 value).
struct AlgSlot {
    int entry;
    int component;
};

AlgSlot alg_slot(int k) {
    int half = k / (3 * alg_half);
    int within = k % (3 * alg_half);
    return AlgSlot{alg_entry_order[half * alg_half + within % alg_half], within / alg_half};
}

// Words are unsigned; hsv_to_rgb takes signed numbers, so they arrive
// already in its ranges.
int16_t alg_component(uint16_t word, int component) {
    if (component == 0) return int16_t(word % 360);
    uint16_t limit = component == 1 ? 100 : 200;
    return int16_t(word > limit ? limit : word);
}

// One number of a .PAL line: blanks, an optional sign, digits. False when
// there are no digits.
bool scan_number(const char*& p, long& value) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') {
        p = start;
        return false;
    }
    bool negative = *start == '-';
    long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (magnitude < 100000) magnitude = magnitude * 10 + (*p - '0');
    value = negative ? -magnitude : magnitude;
    return true;
}

int16_t pal_component(long value) {
    return int16_t(value < 0 ? 0 : value > 15 ? 15 : value);
}

// The line without its line feed, for the error message.
void report_pal_line(char* line) {
    size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
    error_line(line);
}

void apply_pal_line(char* line) {
    long numbers[4];
    const char* p = line;
    for (long& number : numbers)
        if (!scan_number(p, number)) {
            report_pal_line(line);
            return;
        }
    if (numbers[0] < 0 || numbers[0] >= entry_count) {
        report_pal_line(line);
        return;
    }
    set_palette_entry(int16_t(numbers[0]), pal_component(numbers[1]), pal_component(numbers[2]),
                      pal_component(numbers[3]));
}

}  // namespace

int load_rgb_file(const char* path) {
    uint8_t bytes[rgb_file_size];
    if (!read_whole(path, bytes, sizeof bytes)) return -1;
    for (int i = 0; i < entry_count; ++i)
        set_palette_entry(int16_t(i), bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]);
    return 0;
}

int save_rgb_file(const char* path) {
    uint8_t bytes[rgb_file_size];
    for (int i = 0; i < entry_count; ++i) {
        RgbColour c = shown_entry(i);
        bytes[3 * i] = uint8_t(c.red);
        bytes[3 * i + 1] = uint8_t(c.green);
        bytes[3 * i + 2] = uint8_t(c.blue);
    }
    return write_whole(path, bytes, sizeof bytes);
}

int load_alg_file(const char* path) {
    uint8_t bytes[2 * alg_word_count];
    if (!read_whole(path, bytes, sizeof bytes)) return -1;
    int16_t hsv[entry_count][3] = {};
    for (int k = 0; k < alg_word_count; ++k) {
        AlgSlot slot = alg_slot(k);
        uint16_t word = uint16_t(bytes[2 * k] | bytes[2 * k + 1] << 8);
        hsv[slot.entry][slot.component] = alg_component(word, slot.component);
    }
    for (int i = 0; i < entry_count; ++i) {
        RgbColour c = hsv_to_rgb(hsv[i][0], hsv[i][1], hsv[i][2]);
        set_palette_entry(int16_t(i), c.red, c.green, c.blue);
    }
    return 0;
}

int save_alg_file(const char* path) {
    int16_t hsv[entry_count][3];
    for (int i = 0; i < entry_count; ++i) {
        RgbColour c = shown_entry(i);
        HsvColour h = rgb_to_hsv(c.red, c.green, c.blue);
        hsv[i][0] = h.hue;
        hsv[i][1] = h.saturation;
        hsv[i][2] = h.value;
    }
    uint8_t bytes[2 * alg_word_count];
    for (int k = 0; k < alg_word_count; ++k) {
        AlgSlot slot = alg_slot(k);
        uint16_t word = uint16_t(hsv[slot.entry][slot.component]);
        bytes[2 * k] = uint8_t(word);
        bytes[2 * k + 1] = uint8_t(word >> 8);
    }
    return write_whole(path, bytes, sizeof bytes);
}

int load_pal_file(const char* path) {
    DosFile file;
    if (!file.open(path, pc98::DosMode::text)) return -1;
    char line[pal_line_max + 1];
    for (int n = 0; n < entry_count; ++n) {
        if (!read_line(line, pal_line_max, file.handle())) {
            // A last line without a line feed still counts.
            if (line[0] != '\0') apply_pal_line(line);
            break;
        }
        apply_pal_line(line);
    }
    return 0;
}

int save_pal_file(const char* path) {
    DosFile file;
    if (!file.create(path, pc98::DosMode::text)) return -1;
    for (int i = 0; i < entry_count; ++i) {
        RgbColour c = shown_entry(i);
        fd_printf(file.handle(), "%3d %3d %3d %3d\n", i, c.red, c.green, c.blue);
    }
    return file.finish();
}
