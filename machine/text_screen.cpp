#include "machine/text_screen.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "machine/font_rom.h"
#include "host/host_text.h"

namespace pc98 {

namespace {

constexpr uint8_t esc = 0x1B;
constexpr size_t longest_sequence = 32;  // an unfinished one longer than this is none

// What the last write left unfinished: an escape sequence or a lead byte.
// Of the thread's machine, as `machine` is; plain bytes, so that a write at
// exit, after the thread's objects are gone, still finds it.
struct Pending {
    char bytes[longest_sequence];
    size_t length = 0;
    void clear() { length = 0; }
    void keep(const std::string& from, size_t at) {
        length = std::min(from.size() - at, sizeof bytes);
        std::memcpy(bytes, from.data() + at, length);
    }
};
constinit thread_local Pending pending{};
// ESC [s keeps the cursor for ESC [u.
constinit thread_local uint8_t saved_column = 0, saved_row = 0;

void blank_cells(TextScreen& t, int row, int first, int last) {
    for (int c = first; c <= last && c < text_columns; ++c) {
        t.codes[row][c] = 0x20;
        t.attributes[row][c] = t.attribute;
    }
}

void scroll_up(TextScreen& t) {
    std::memmove(t.codes[0], t.codes[1], sizeof t.codes[0] * (text_rows - 1));
    std::memmove(t.attributes[0], t.attributes[1], sizeof t.attributes[0] * (text_rows - 1));
    blank_cells(t, text_rows - 1, 0, text_columns - 1);
}

void line_feed(TextScreen& t) {
    if (t.cursor_row + 1 < text_rows) ++t.cursor_row;
    else scroll_up(t);
}

// The cursor past the last column moves to the next line before a character.
void make_room(TextScreen& t, int cells) {
    if (t.cursor_column + cells > text_columns) {
        t.cursor_column = 0;
        line_feed(t);
    }
}

void put_cells(TextScreen& t, const uint16_t* codes, int cells) {
    make_room(t, cells);
    for (int i = 0; i < cells; ++i) {
        t.codes[t.cursor_row][t.cursor_column] = codes[i];
        t.attributes[t.cursor_row][t.cursor_column] = t.attribute;
        ++t.cursor_column;
    }
}

void put_double(TextScreen& t, uint8_t lead, uint8_t trail) {
    // Shift_JIS to JIS.
    unsigned hi = lead <= 0x9F ? lead - 0x70 : lead - 0xB0;
    hi = hi * 2;
    unsigned lo = trail;
    if (lo >= 0x9F) {
        lo -= 0x7E;
    } else {
        --hi;
        lo -= lo >= 0x80 ? 0x20 : 0x1F;
    }
    const uint16_t left = static_cast<uint16_t>(((hi - 0x20) & 0x7F) | (lo & 0xFF) << 8);
    const uint16_t cells[2] = {left, static_cast<uint16_t>(left | text_right_half)};
    put_cells(t, cells, 2);
}

// Colour n of the ANSI order (bit 0 red, 1 green, 2 blue) as attribute bits.
uint8_t colour_bits(int n) {
    return static_cast<uint8_t>((n & 1 ? 0x40 : 0) | (n & 2 ? 0x80 : 0) | (n & 4 ? 0x20 : 0));
}

void select_graphic_rendition(TextScreen& t, int p) {
    uint8_t& a = t.attribute;
    if (p == 0) a = text_white;
    else if (p == 4) a |= text_underline;
    else if (p == 5) a |= text_blink;
    else if (p == 7) a |= text_reverse;
    else if (p == 8) a &= static_cast<uint8_t>(~text_shown);
    else if (p >= 30 && p <= 37)
        a = static_cast<uint8_t>((a & 0x1F) | colour_bits(p - 30));
    else if (p >= 16 && p <= 23)  // unverified: red, blue, green in bits 0, 1, 2 of p - 16
        a = static_cast<uint8_t>((a & 0x1F) | ((p - 16) & 1 ? 0x40 : 0) | ((p - 16) & 2 ? 0x20 : 0) |
                                 ((p - 16) & 4 ? 0x80 : 0));
    else if (p >= 40 && p <= 47)
        a = static_cast<uint8_t>((a & 0x1F) | colour_bits(p - 40) | text_reverse);
    // unverified: other renditions (1 highlight, 2 vertical line) change nothing here.
}

int param(const int* params, int count, int i, int fallback) {
    return i < count && params[i] > 0 ? params[i] : fallback;
}

// ESC [ parameters final.
void control_sequence(TextScreen& t, const std::string& body, char final) {
    if (!body.empty() && body[0] == '>') {
        if (body == ">5") {
            if (final == 'h') t.cursor_shown = 0;
            if (final == 'l') t.cursor_shown = 1;
        }
        return;  // the function-key line and the line mode are not modelled
    }
    int params[8] = {};
    int count = 0;
    bool given = false;
    for (char c : body) {
        if (c >= '0' && c <= '9') {
            if (count < 8 && params[count] < 1000) params[count] = params[count] * 10 + (c - '0');
            given = true;
        } else if (c == ';') {
            if (count < 8) ++count;
            given = true;
        } else {
            return;  // not a sequence of this console
        }
    }
    if (given && count < 8) ++count;
    const int row = t.cursor_row, column = t.cursor_column < text_columns ? t.cursor_column : text_columns - 1;
    auto clamp_to = [](int v, int high) { return v < 0 ? 0 : v > high ? high : v; };
    switch (final) {
    case 'm':
        if (count == 0) select_graphic_rendition(t, 0);
        for (int i = 0; i < count; ++i) select_graphic_rendition(t, params[i]);
        break;
    case 'H':
    case 'f':
        t.cursor_row = static_cast<uint8_t>(clamp_to(param(params, count, 0, 1) - 1, text_rows - 1));
        t.cursor_column = static_cast<uint8_t>(clamp_to(param(params, count, 1, 1) - 1, text_columns - 1));
        break;
    case 'A': t.cursor_row = static_cast<uint8_t>(clamp_to(row - param(params, count, 0, 1), text_rows - 1)); break;
    case 'B': t.cursor_row = static_cast<uint8_t>(clamp_to(row + param(params, count, 0, 1), text_rows - 1)); break;
    case 'C': t.cursor_column = static_cast<uint8_t>(clamp_to(column + param(params, count, 0, 1), text_columns - 1)); break;
    case 'D': t.cursor_column = static_cast<uint8_t>(clamp_to(column - param(params, count, 0, 1), text_columns - 1)); break;
    case 'J': {
        const int how = count ? params[0] : 0;
        if (how == 2) {
            for (int r = 0; r < text_rows; ++r) blank_cells(t, r, 0, text_columns - 1);
            t.cursor_row = 0;
            t.cursor_column = 0;
        } else if (how == 0) {
            blank_cells(t, row, column, text_columns - 1);
            for (int r = row + 1; r < text_rows; ++r) blank_cells(t, r, 0, text_columns - 1);
        } else if (how == 1) {
            for (int r = 0; r < row; ++r) blank_cells(t, r, 0, text_columns - 1);
            blank_cells(t, row, 0, column);
        }
        break;
    }
    case 'K': {
        const int how = count ? params[0] : 0;
        if (how == 0) blank_cells(t, row, column, text_columns - 1);
        if (how == 1) blank_cells(t, row, 0, column);
        if (how == 2) blank_cells(t, row, 0, text_columns - 1);
        break;
    }
    case 's':
        saved_column = t.cursor_column;
        saved_row = t.cursor_row;
        break;
    case 'u':
        t.cursor_column = saved_column;
        t.cursor_row = saved_row;
        break;
    }
}

// The length of the escape sequence at the start of `in`, 0 when it is not
// yet complete.
size_t sequence_length(const std::string& in, size_t at) {
    const size_t n = in.size() - at;
    if (n < 2) return 0;
    const unsigned char kind = static_cast<unsigned char>(in[at + 1]);
    if (kind == '[') {
        for (size_t j = at + 2; j < in.size(); ++j) {
            const unsigned char c = static_cast<unsigned char>(in[j]);
            if (c >= 0x40 && c <= 0x7E) return j + 1 - at;
            if (c < 0x20 || c > 0x3F) return j - at;  // broken off: dropped up to here
        }
        return 0;
    }
    if (kind == '=') return n >= 4 ? 4 : 0;  // ESC = row+20h column+20h
    return 2;
}

void escape(TextScreen& t, const std::string& sequence) {
    const char kind = sequence[1];
    if (kind == '*') {
        control_sequence(t, "2", 'J');
    } else if (kind == '=' && sequence.size() == 4) {
        const int row = static_cast<unsigned char>(sequence[2]) - 0x20;
        const int column = static_cast<unsigned char>(sequence[3]) - 0x20;
        if (row >= 0 && row < text_rows && column >= 0 && column < text_columns) {
            t.cursor_row = static_cast<uint8_t>(row);
            t.cursor_column = static_cast<uint8_t>(column);
        }
    } else if (kind == '[' && sequence.size() >= 3) {
        const char final = sequence.back();
        if (final >= 0x40 && final <= 0x7E) control_sequence(t, sequence.substr(2, sequence.size() - 3), final);
    }
}

void control(TextScreen& t, uint8_t c) {
    switch (c) {
    case '\r': t.cursor_column = 0; break;
    case '\n': line_feed(t); break;
    case 0x08:
        if (t.cursor_column > 0) --t.cursor_column;
        break;
    case '\t': {
        const uint16_t blank = 0x20;
        make_room(t, 1);
        do put_cells(t, &blank, 1);
        while (t.cursor_column % 8 != 0 && t.cursor_column < text_columns);
        break;
    }
    default:
        break;  // the bell and the other control codes put nothing on the screen
    }
}

bool trail_byte(uint8_t c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

}  // namespace

void clear_text_vram(TextScreen& t) {
    for (int r = 0; r < text_rows; ++r) blank_cells(t, r, 0, text_columns - 1);
    t.cursor_column = 0;
    t.cursor_row = 0;
}

void reset_text_stream() {
    pending.clear();
    saved_column = saved_row = 0;
}

void text_screen_write(const uint8_t* bytes, size_t count) {
    if (!machine) return;
    TextScreen& t = machine->text_screen;
    // The machine file is anybody's to change: a cursor off the screen is put back on it.
    if (t.cursor_row >= text_rows) t.cursor_row = text_rows - 1;
    if (t.cursor_column > text_columns) t.cursor_column = text_columns;
    std::string in(pending.bytes, pending.length);
    in.append(reinterpret_cast<const char*>(bytes), count);
    pending.clear();
    size_t i = 0;
    while (i < in.size()) {
        const uint8_t c = static_cast<uint8_t>(in[i]);
        if (c == esc) {
            const size_t length = sequence_length(in, i);
            if (length == 0) {
                if (in.size() - i < longest_sequence) {
                    pending.keep(in, i);
                    break;
                }
                ++i;  // too long to be a sequence: the ESC is dropped, the rest is text
                continue;
            }
            escape(t, in.substr(i, length));
            i += length;
        } else if (c < 0x20) {
            control(t, c);
            ++i;
        } else if (sjis_lead_byte(c)) {
            if (i + 1 >= in.size()) {
                pending.keep(in, i);
                break;
            }
            const uint8_t trail = static_cast<uint8_t>(in[i + 1]);
            if (trail_byte(trail)) {
                put_double(t, c, trail);
                i += 2;
            } else {
                const uint16_t code = c;
                put_cells(t, &code, 1);
                ++i;
            }
        } else {
            const uint16_t code = c;
            put_cells(t, &code, 1);
            ++i;
        }
    }
}

void text_colour(uint8_t attribute, uint8_t (&rgb)[3]) {
    rgb[0] = attribute & 0x40 ? 255 : 0;
    rgb[1] = attribute & 0x80 ? 255 : 0;
    rgb[2] = attribute & 0x20 ? 255 : 0;
}

namespace {

// The 16 rows of 8 dots of one cell.
void cell_rows(uint16_t code, uint8_t (&rows)[16]) {
    uint8_t pattern[font_pattern_bytes];
    const uint8_t low = static_cast<uint8_t>(code & 0xFF);
    const bool double_byte = (code >> 8) != 0;
    if (!double_byte) {
        read_font_pattern(static_cast<uint16_t>(0x8000 + low), pattern);
        for (int r = 0; r < 16; ++r) rows[r] = pattern[2 + r];
        return;
    }
    const uint16_t jis = static_cast<uint16_t>(((low & 0x7F) + 0x20) << 8 | (code >> 8));
    read_font_pattern(jis, pattern);
    const int half = low & text_right_half ? 1 : 0;
    for (int r = 0; r < 16; ++r) rows[r] = pattern[2 + r * 2 + half];
}

}  // namespace

void overlay_text(const Machine& m, ScreenImage& image, bool blink_on) {
    if (!m.text.display_on) return;
    const TextScreen& t = m.text_screen;
    for (int row = 0; row < text_rows; ++row)
        for (int column = 0; column < text_columns; ++column) {
            const uint8_t a = t.attributes[row][column];
            const bool cursor = t.cursor_shown && blink_on && row == t.cursor_row &&
                                column == (t.cursor_column < text_columns ? t.cursor_column : text_columns - 1);
            if (!(a & text_shown) && !cursor) continue;
            uint8_t rows[16] = {};
            if ((a & text_shown) && (blink_on || !(a & text_blink))) {
                cell_rows(t.codes[row][column], rows);
                if (a & text_underline) rows[15] = 0xFF;
                if (a & text_reverse)
                    for (uint8_t& r : rows) r = static_cast<uint8_t>(~r);
            }
            uint8_t rgb[3];
            text_colour(a, rgb);
            if (cursor) {
                // The cursor is a block of the cell's colour with the character cut out of it.
                for (uint8_t& r : rows) r = static_cast<uint8_t>(~r);
                if (!(a & text_shown)) text_colour(text_white, rgb);
            }
            for (int y = 0; y < 16; ++y) {
                const int line = row * 16 + y;
                for (int x = 0; x < 8; ++x)
                    if (rows[y] & (0x80 >> x)) std::memcpy(image.rgb[line][column * 8 + x], rgb, 3);
            }
        }
}

}  // namespace pc98
