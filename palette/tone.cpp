#include "palette/tone.h"

#include <cstring>

#include "console/arguments.h"
#include "console/output.h"
#include "display/screen.h"
#include "display/vsync.h"
#include "console/number_scan.h"
#include "palette/colour_models.h"
#include "palette/palette.h"
#include "machine/keyboard_bios.h"
#include "machine/pc98.h"
#include "machine/terminal_keys.h"

namespace {

constexpr int16_t tone_max = 200;
constexpr int first_tone_colour = 31;  // red; the display cycles to 37, white
constexpr int last_tone_colour = 37;

// Whether the key's bit is set in the state of its group.
bool held(uint8_t group_state, uint8_t code) { return group_state & (1 << (code % 8)); }

bool valid_index(int16_t index, const char* argument) {
    if (index >= 0 && index <= 15) return true;
    error_line(argument);
    return false;
}

}  // namespace

int tone_command(const char* argument) {
    int16_t t = arg_int(argument, -1, 0, tone_max);
    if (t == -1) t = adjust_tone();
    palette->tone = static_cast<uint8_t>(t);
    apply_palette();
    return 0;
}

int16_t adjust_tone() {
    int t = palette->tone;
    if (!keyboard_answers()) return static_cast<int16_t>(t);
    int colour = first_tone_colour;
    set_cursor_visible(false);
    clear_text_screen();
    pc98::terminal_keys_begin();  // keys typed at a terminal count as held too
    pc98::init_keyboard();
    for (;;) {
        wait_frames(3);
        if (held(pc98::read_key_group(0), pc98::key::esc)) break;
        const uint8_t arrows = pc98::read_key_group(7);
        if (held(arrows, pc98::key::down)) --t;
        if (held(arrows, pc98::key::up)) ++t;
        if (held(pc98::read_key_group(9), pc98::key::keypad_2)) --t;
        if (held(pc98::read_key_group(8), pc98::key::keypad_8)) ++t;
        if (t > tone_max) t = tone_max;
        if (t < 0) t = 0;
        palette->tone = static_cast<uint8_t>(t);
        apply_palette();
        move_cursor(1, 1);
        set_text_colour(colour);
        fd_printf(1, "tone = %03d\n", t);
        colour = colour == last_tone_colour ? first_tone_colour : colour + 1;
        flush_keys();
    }
    flush_keys();
    pc98::terminal_keys_end();
    set_cursor_visible(true);
    set_text_colour(last_tone_colour);
    return static_cast<int16_t>(t);
}

void fade_out(int16_t step) {
    if (step < 1) step = 1;  // a step of 0 would never reach the end
    const uint8_t saved = palette->tone;
    // Tones saved, saved - step, ... down to the last that is not negative.
    for (int t = saved; t >= 0; t -= step) {
        palette->tone = static_cast<uint8_t>(t);
        apply_palette();
        wait_frames(1);
    }
    clear_graphics();
    palette->tone = saved;
    apply_palette();
}

void set_tone_mode(const char* argument) {
    tone_mode = std::strcmp(argument, "HSV") == 0 ? ToneMode::hsv : ToneMode::rgb;
}

int rgb_command(const char* argument) {
    int16_t v[4];
    if (scan_numbers(argument, 4, v) < 4) return -1;
    if (!valid_index(v[0], argument)) return -1;
    set_palette_entry(v[0], v[1], v[2], v[3]);
    return 0;
}

int hsv_command(const char* argument) {
    int16_t v[4];
    if (scan_numbers(argument, 4, v) < 4) return -1;
    if (!valid_index(v[0], argument)) return -1;
    const RgbColour c = hsv_to_rgb(v[1], v[2], v[3]);
    set_palette_entry(v[0], c.red, c.green, c.blue);
    return 0;
}

void make_mono() {
    for (int16_t i = 0; i < 16; ++i) {
        const PaletteEntry e = palette->entries[i];
        const auto y = static_cast<int16_t>((e.red * 299 + e.green * 587 + e.blue * 114) / 1000);
        set_palette_entry(i, y, y, y);
    }
}

void make_negative() {
    for (int16_t i = 0; i < 16; ++i) {
        const PaletteEntry e = palette->entries[i];
        set_palette_entry(i, static_cast<int16_t>(15 - e.red), static_cast<int16_t>(15 - e.green),
                          static_cast<int16_t>(15 - e.blue));
    }
}
