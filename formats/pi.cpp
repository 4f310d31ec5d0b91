// Pi pictures, reader.
//
// Reads files that begin "Pi": a comment up to a 1Ah byte (echoed to the
// console), a dummy text up to a 00h byte, then a big-endian header (mode,
// aspect, planes, machine, extension, width, height), 16 palette entries of
// 8-bit red, green and blue, and a bit stream of colour, position and length
// codes. Dots go to the canvas from (0, 0): columns past dot 639 and lines
// past 799 are dropped, and decoding stops once the last canvas line of the
// picture is drawn.
// Refuses files without the signature or with other than 4 planes ("not a Pi
// file"), files whose mode is not 0 ("mode not supported"), and files that
// end or cannot be read in their header or before their picture is whole
// ("cannot read the file"); dots drawn before a damaged part stay.
#include "formats/pi.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/files.h"
#include "console/output.h"
#include "display/plane_dots.h"
#include "display/screen.h"
#include "palette/palette.h"
#include "platform/dos_files.h"
#include "platform/pc98.h"

namespace {

constexpr uint16_t input_buffer_size = 65520;
constexpr uint32_t min_ring_size = 65536;
constexpr uint8_t end_of_comment = 0x1A;
constexpr int canvas_width = 640;
constexpr int line_bytes = 80;
constexpr int max_group = 8;
constexpr int no_position = -1;

// The file read into the input buffer piece by piece, bits taken from the
// most significant first. Once a refill finds nothing, every bit reads 0.
struct PiInput {
    int16_t handle = -1;
    uint8_t* buffer = nullptr;
    uint16_t count = 0;  // bytes the last refill really delivered
    uint16_t next = 0;
    uint64_t window = 0;  // bytes taken from the buffer: the low bits_left bits are still to read
    int bits_left = 0;
    bool failed = false;
};

// What the header says.
struct PiHeader {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t palette[48] = {};  // red, green, blue of each entry
};

// The dots decoded so far in a ring: every copy source lies at most
// `reach` dots back, and the ring holds that history plus the dots of the
// code being decoded that are not yet on the canvas. Counters are absolute
// dot numbers; a slot is counter & mask.
struct PiDots {
    uint8_t* ring = nullptr;
    uint32_t size = 0;
    uint32_t mask = 0;
    uint32_t reach = 0;
    uint32_t written = 0;  // dots decoded
    uint32_t drawn = 0;    // dots put on the canvas (or dropped past it)
    uint32_t total = 0;    // dots of the picture's canvas lines
};

// Where the next dot goes.
struct PiCursor {
    uint32_t x = 0;
    uint32_t line = 0;
};

// Move-to-front lists of colours, one per preceding colour.
using RecentColours = uint8_t[16][16];

void report_not_pi() { fd_printf(echo_fd, SJIS("Piファイルではありません\n")); }

// The number of bytes the refill really got is taken from the file position,
// so that bytes past the end of the file are never taken for data.
void refill(PiInput& in) {
    long before = pc98::dos_seek(in.handle, 0, SEEK_CUR);
    uint16_t reported = read_block(in.handle, in.buffer, input_buffer_size);
    long after = pc98::dos_seek(in.handle, 0, SEEK_CUR);
    long got = reported == 0 || before < 0 || after < before ? 0 : after - before;
    in.count = uint16_t(got > input_buffer_size ? input_buffer_size : got);
    in.next = 0;
    if (in.count == 0) {
        in.failed = true;
        fd_printf(echo_fd, SJIS("ファイルが読み込めません\n"));
    }
}

// Bytes of the buffer into the window while it has room; never a refill.
void top_up(PiInput& in) {
    while (in.bits_left <= 56 && in.next < in.count) {
        in.window = in.window << 8 | in.buffer[in.next++];
        in.bits_left += 8;
    }
}

// The buffer is refilled only when a bit is wanted and it has none left.
int read_bit(PiInput& in) {
    if (in.bits_left == 0) {
        if (in.failed) return 0;
        top_up(in);
        if (in.bits_left == 0) refill(in);
        if (in.failed) return 0;
        top_up(in);
    }
    --in.bits_left;
    return int(in.window >> in.bits_left) & 1;
}

uint32_t read_bits(PiInput& in, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = value << 1 | uint32_t(read_bit(in));
    return value;
}

// The next n bits (n <= 16) when the buffer already holds them, without
// taking them; false when taking them would need a refill.
bool peek_bits(PiInput& in, int n, uint32_t& bits) {
    if (in.bits_left < n) top_up(in);
    if (in.bits_left < n) return false;
    bits = uint32_t(in.window >> (in.bits_left - n)) & ((1u << n) - 1);
    return true;
}

// Takes n bits that peek_bits has seen.
void skip_bits(PiInput& in, int n) { in.bits_left -= n; }

uint8_t read_byte(PiInput& in) { return uint8_t(read_bits(in, 8)); }
uint16_t read_word(PiInput& in) { return uint16_t(read_bits(in, 16)); }

void start_recent_colours(RecentColours& recent) {
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 16; ++k) recent[c][k] = uint8_t((c - k) & 15);
}

// ------------------------------------------------------------------ header

bool read_signature(PiInput& in) {
    if (read_byte(in) != 'P') return false;
    return read_byte(in) == 'i';
}

// Both texts stop at the end of the file too.
void echo_comment(PiInput& in) {
    for (;;) {
        uint8_t byte = read_byte(in);
        if (in.failed || byte == end_of_comment) break;
        fd_printf(echo_fd, "%c", byte);
    }
    fd_printf(echo_fd, "\n");
}

void skip_dummy_text(PiInput& in) {
    while (read_byte(in) != 0 && !in.failed) {
    }
}

// After the mode and the planes: machine, extension, size and palette.
void read_picture_fields(PiInput& in, PiHeader& header) {
    read_bits(in, 32);  // machine code
    uint16_t extension = read_word(in);
    for (uint32_t i = 0; i < extension && !in.failed; ++i) read_byte(in);
    header.width = read_word(in);
    header.height = read_word(in);
    for (uint8_t& component : header.palette) component = read_byte(in);
}

void set_picture_palette(const PiHeader& header) {
    for (int i = 0; i < 16; ++i) {
        const uint8_t* entry = header.palette + 3 * i;
        set_palette_entry(int16_t(i), entry[0] >> 4, entry[1] >> 4, entry[2] >> 4);
    }
}

// ------------------------------------------------------------------ codes

// Entry k of a 16-colour list to the front, the entries before it one on.
void move_to_front(uint8_t* list, int k) {
    if constexpr (std::endian::native == std::endian::little) {
        // The list as two words, entry i in byte i: the list shifted one
        // byte on is taken for entries 0..k, the rest is kept.
        uint64_t low, high;
        std::memcpy(&low, list, 8);
        std::memcpy(&high, list + 8, 8);
        const uint64_t shifted_low = low << 8 | list[k], shifted_high = high << 8 | low >> 56;
        const uint64_t low_mask = k >= 7 ? ~0ull : (1ull << (8 * (k + 1))) - 1;
        const uint64_t high_mask = k < 8 ? 0 : k == 15 ? ~0ull : (1ull << (8 * (k - 7))) - 1;
        low = (shifted_low & low_mask) | (low & ~low_mask);
        high = (shifted_high & high_mask) | (high & ~high_mask);
        std::memcpy(list, &low, 8);
        std::memcpy(list + 8, &high, 8);
    } else {
        const uint8_t colour = list[k];
        for (int i = k; i > 0; --i) list[i] = list[i - 1];
        list[0] = colour;
    }
}

// The list place and code length of every 6-bit window: 1x, 00x, 010xx, 011xxx.
struct ColourCode {
    uint8_t place;
    uint8_t length;
};
constexpr std::array<ColourCode, 64> make_colour_codes() {
    std::array<ColourCode, 64> table{};
    for (int bits = 0; bits < 64; ++bits) {
        if (bits & 0x20) table[bits] = {uint8_t((bits >> 4) & 1), 2};
        else if (!(bits & 0x10)) table[bits] = {uint8_t(2 + ((bits >> 3) & 1)), 3};
        else if (!(bits & 0x08)) table[bits] = {uint8_t(4 + ((bits >> 1) & 3)), 5};
        else table[bits] = {uint8_t(8 + (bits & 7)), 6};
    }
    return table;
}
constexpr std::array<ColourCode, 64> colour_codes = make_colour_codes();

uint8_t read_colour(PiInput& in, RecentColours& recent, uint8_t before) {
    int k;
    uint32_t window;
    if (peek_bits(in, 6, window)) {
        k = colour_codes[window].place;
        skip_bits(in, colour_codes[window].length);
    } else if (read_bit(in)) {
        k = read_bit(in);
    } else if (!read_bit(in)) {
        k = 2 + read_bit(in);
    } else if (!read_bit(in)) {
        k = 4 + int(read_bits(in, 2));
    } else {
        k = 8 + int(read_bits(in, 3));
    }
    uint8_t* list = recent[before];
    uint8_t colour = list[k];
    move_to_front(list, k);
    return colour;
}

int read_position(PiInput& in) {
    int code = int(read_bits(in, 2));
    if (code < 3) return code;
    return 3 + read_bit(in);
}

// Pairs of dots; a length longer than any picture is cut to one that is.
uint32_t read_length(PiInput& in) {
    int n = 0;
    while (read_bit(in)) ++n;
    if (n == 0) return 1;
    constexpr int widest = 28;
    uint32_t extra = 0;
    for (int i = 0; i < n; ++i) extra = (i < widest ? extra << 1 : 0) | uint32_t(read_bit(in));
    if (n >= widest) return uint32_t(1) << widest;
    return (uint32_t(1) << n) + extra;
}

// ------------------------------------------------------------------ canvas

// Up to eight dots of one line, through the charger in read-modify-write
// mode: one masked write at the first dot's byte and one at the next byte
// for the dots that cross into it. No other dot changes.
void put_group(uint32_t x, uint32_t line, const uint8_t* group, int count) {
    int shift = int(x % 8);
    uint16_t mask = 0;
    uint16_t planes[4] = {};
    for (int j = 0; j < count; ++j) {
        uint16_t bit = uint16_t(0x8000 >> (shift + j));
        mask |= bit;
        for (int p = 0; p < 4; ++p)
            if ((group[j] >> p) & 1) planes[p] |= bit;
    }
    int16_t page_line = select_canvas_line(int16_t(line));
    uint16_t offset = uint16_t(page_line * line_bytes + int(x / 8));
    pc98::disable_interrupts();
    pc98::set_charger_mode(pc98::charger_rmw);
    for (int half = 0; half < 2; ++half) {
        int byte_shift = half == 0 ? 8 : 0;
        uint8_t byte_mask = uint8_t(mask >> byte_shift);
        if (byte_mask == 0) continue;
        for (int p = 0; p < 4; ++p) {
            uint8_t tile = uint8_t(planes[p] >> byte_shift);
            pc98::write_tile_register(tile);
            pc98::set_bios_byte(uint16_t(pc98::bios_tile_b + p), tile);
        }
        pc98::plane_write(pc98::plane_segment_b, uint16_t(offset + half), byte_mask);
    }
    pc98::set_charger_mode(pc98::charger_off);
    pc98::enable_interrupts();
}

// The groups of one canvas line wait here until the line is left, then go
// to plane memory as one run of the same masked charger writes. Once all is
// drawn the last group is put once more as it was (the dots keep their
// colours), so that the page selected, the charger's tiles and their BIOS
// bytes end as drawing group by group leaves them.
struct PiLine {
    uint8_t dots[canvas_width];
    uint32_t line = 0;
    uint32_t first = canvas_width;  // the dots waiting: first..end-1
    uint32_t end = 0;
    bool any_group = false;
    uint32_t last_x = 0, last_line = 0;
    int last_count = 0;
    uint8_t last_group[max_group];
};

void flush_line(PiLine& pending) {
    if (pending.first >= pending.end) return;
    const uint32_t first_byte = pending.first / 8, bytes = (pending.end - 1) / 8 - first_byte + 1;
    uint8_t tiles[4 * line_bytes], masks[line_bytes];
    // The dots around the waiting ones count as 0 in the tiles, as in a group's.
    uint8_t eight[line_bytes * 8 + 8];
    std::memset(eight, 0, 8 * bytes);
    std::memcpy(eight + (pending.first - 8 * first_byte), pending.dots + pending.first, pending.end - pending.first);
    for (uint32_t i = 0; i < bytes; ++i) {
        dots_to_plane_bytes(eight + 8 * i, tiles + 4 * i);
        masks[i] = 0xFF;
    }
    masks[0] = uint8_t(masks[0] & 0xFF >> (pending.first % 8));
    masks[bytes - 1] = uint8_t(masks[bytes - 1] & 0xFF << (7 - (pending.end - 1) % 8));
    int16_t page_line = select_canvas_line(int16_t(pending.line));
    pc98::disable_interrupts();
    pc98::set_charger_mode(pc98::charger_rmw);
    pc98::plane_write_tiled_run(pc98::plane_segment_b, uint16_t(page_line * line_bytes + int(first_byte)), tiles, masks,
                                bytes, true);
    pc98::set_charger_mode(pc98::charger_off);
    pc98::enable_interrupts();
    pending.first = canvas_width;
    pending.end = 0;
}

// Dots x..x+shown-1 of the cursor's line from the ring. Of the groups of
// eight from the cursor that drawing went in, the last one starting on the
// canvas is noted for the replay.
void hold_dots(PiLine& pending, const PiDots& dots, const PiCursor& cursor, uint32_t shown) {
    if (cursor.line != pending.line) flush_line(pending);
    pending.line = cursor.line;
    const uint32_t from = dots.drawn & dots.mask, before_wrap = dots.size - from;
    const uint32_t first_part = shown < before_wrap ? shown : before_wrap;
    std::memcpy(pending.dots + cursor.x, dots.ring + from, first_part);
    std::memcpy(pending.dots + cursor.x + first_part, dots.ring, shown - first_part);
    if (cursor.x < pending.first) pending.first = cursor.x;
    if (cursor.x + shown > pending.end) pending.end = cursor.x + shown;
    const uint32_t start = (shown - 1) / max_group * max_group;
    pending.any_group = true;
    pending.last_x = cursor.x + start;
    pending.last_line = cursor.line;
    pending.last_count = int(shown - start);
    std::memcpy(pending.last_group, pending.dots + pending.last_x, size_t(pending.last_count));
}

void finish_drawing(PiLine& pending) {
    flush_line(pending);
    if (pending.any_group) put_group(pending.last_x, pending.last_line, pending.last_group, pending.last_count);
}

// The decoded dots not yet drawn, line by line from the cursor.
void draw_dots(PiDots& dots, PiCursor& cursor, PiLine& pending, uint32_t width) {
    while (dots.drawn < dots.written && dots.drawn < dots.total) {
        uint32_t count = dots.written - dots.drawn;
        if (count > width - cursor.x) count = width - cursor.x;
        if (cursor.x < canvas_width)
            hold_dots(pending, dots, cursor, count < canvas_width - cursor.x ? count : canvas_width - cursor.x);
        dots.drawn += count;
        cursor.x += count;
        if (cursor.x == width) {
            cursor.x = 0;
            ++cursor.line;
        }
    }
}

bool picture_complete(const PiDots& dots) { return dots.written >= dots.total; }

// A dot decoded. When the dots waiting for the canvas would crowd the
// history out of the ring, they are drawn at once.
void append_dot(PiDots& dots, PiCursor& cursor, PiLine& pending, uint32_t width, uint8_t colour) {
    dots.ring[dots.written & dots.mask] = colour;
    ++dots.written;
    if (dots.written - dots.drawn >= dots.size - dots.reach) draw_dots(dots, cursor, pending, width);
}

// ------------------------------------------------------------------ decoding

struct PiDecoder {
    PiInput& in;
    PiDots& dots;
    PiCursor cursor;
    PiLine& pending;
    RecentColours recent;
    uint32_t width;
    int last_position = no_position;

    uint8_t dot_back(uint32_t distance) const { return dots.ring[(dots.written - distance) & dots.mask]; }

    void append(uint8_t colour) { append_dot(dots, cursor, pending, width, colour); }

    void colour_pairs() {
        do {
            append(read_colour(in, recent, dot_back(1)));
            if (picture_complete(dots)) return;
            append(read_colour(in, recent, dot_back(1)));
        } while (!picture_complete(dots) && read_bit(in));
    }

    // A source of 0 dots back (one to the right of the dot above on a
    // picture one dot wide) repeats the dot before instead.
    uint32_t copy_distance(int position) const {
        switch (position) {
        case 0: return dot_back(1) == dot_back(2) ? 2 : 4;
        case 1: return width;
        case 2: return 2 * width;
        case 3: return width > 1 ? width - 1 : 1;
        default: return width + 1;
        }
    }

    void copy_pairs(int position) {
        uint32_t distance = copy_distance(position);
        uint32_t count = read_length(in);
        uint32_t left = dots.total - dots.written;
        uint64_t wanted = uint64_t(count) * 2;
        uint32_t copies = wanted < left ? uint32_t(wanted) : left;
        // Dot by dot (a source may be a dot of the same copy), in stretches
        // that end where appending would have drawn.
        while (copies > 0) {
            const uint32_t room = dots.size - dots.reach - (dots.written - dots.drawn);
            const uint32_t n = copies < room ? copies : room;
            uint8_t* ring = dots.ring;
            const uint32_t mask = dots.mask, from = dots.written - distance, to = dots.written;
            for (uint32_t i = 0; i < n; ++i) ring[(to + i) & mask] = ring[(from + i) & mask];
            dots.written += n;
            copies -= n;
            if (dots.written - dots.drawn >= dots.size - dots.reach) draw_dots(dots, cursor, pending, width);
        }
    }

    void decode_code() {
        int position = read_position(in);
        if (position == last_position) {
            last_position = no_position;
            colour_pairs();
        } else {
            last_position = position;
            copy_pairs(position);
        }
    }

    // Two colours make the two lines of history above the picture; the
    // ring is filled with them whole, so that no source lies outside it.
    void start_history() {
        uint8_t first = read_colour(in, recent, 0);
        uint8_t second = read_colour(in, recent, first);
        for (uint32_t i = 0; i < dots.size; ++i) dots.ring[i] = (i % 2 == 0) ? first : second;
    }

    int run() {
        start_history();
        while (!picture_complete(dots)) {
            decode_code();
            if (in.failed) return -1;
            draw_dots(dots, cursor, pending, width);
        }
        draw_dots(dots, cursor, pending, width);
        return 0;
    }
};

// ------------------------------------------------------------------ buffers

struct PiBuffers {
    uint8_t* input = nullptr;
    PiDots dots;
};

void release_buffers(PiBuffers& buffers) {
    release_buffer(buffers.input);
    release_buffer(buffers.dots.ring);
    buffers.input = nullptr;
    buffers.dots.ring = nullptr;
}

bool take_ring(PiDots& dots, uint32_t size) {
    dots.ring = static_cast<uint8_t*>(alloc_buffer(size));
    if (!dots.ring) return false;
    dots.size = size;
    dots.mask = size - 1;
    return true;
}

bool take_buffers(PiBuffers& buffers) {
    if (!take_ring(buffers.dots, min_ring_size)) return false;
    buffers.input = static_cast<uint8_t*>(alloc_buffer(input_buffer_size));
    if (buffers.input) return true;
    release_buffers(buffers);
    return false;
}

// Copies reach two lines back at most (and 4 dots on the narrowest
// pictures); the ring holds twice that, so a long code never waits for
// more than half of it. Only pictures wider than 16383 dots need more.
bool fit_ring_to_width(PiDots& dots, uint32_t width) {
    dots.reach = 2 * width > 4 ? 2 * width : 4;
    uint32_t size = min_ring_size;
    while (size < 2 * dots.reach) size *= 2;
    if (size == dots.size) return true;
    release_buffer(dots.ring);
    dots.ring = nullptr;
    return take_ring(dots, size);
}

// 0 after the palette is set, -1 after the message of a refused file.
int read_header(PiInput& in, PiHeader& header) {
    if (!read_signature(in)) {
        report_not_pi();
        return -1;
    }
    echo_comment(in);
    skip_dummy_text(in);
    if (read_byte(in) != 0) {
        fd_printf(echo_fd, SJIS("対応していないモードです\n"));
        return -1;
    }
    read_bits(in, 16);  // aspect ratio
    if (read_byte(in) != 4) {
        report_not_pi();
        return -1;
    }
    read_picture_fields(in, header);
    // The refill that found nothing has said so; a header cut short sets
    // no colour.
    if (in.failed) return -1;
    set_picture_palette(header);
    return 0;
}

}  // namespace

int load_pi(const char* path) {
    PiBuffers buffers;
    if (!take_buffers(buffers)) return -1;
    PiInput in;
    in.buffer = buffers.input;
    in.handle = pc98::dos_open(path, pc98::DosAccess::read, pc98::DosMode::binary);
    if (in.handle < 0) {
        report_open_error(path);
        release_buffers(buffers);
        return -1;
    }
    PiHeader header;
    int result = read_header(in, header);
    if (result == 0 && header.width > 0 && header.height > 0) {
        uint32_t lines = header.height < canvas_lines ? header.height : uint32_t(canvas_lines);
        if (fit_ring_to_width(buffers.dots, header.width)) {
            buffers.dots.total = header.width * lines;
            PiLine pending;
            PiDecoder decoder{in, buffers.dots, {}, pending, {}, header.width};
            start_recent_colours(decoder.recent);
            result = decoder.run();
            finish_drawing(pending);
        } else {
            result = -1;
        }
    }
    pc98::dos_close(in.handle);
    release_buffers(buffers);
    return result;
}
