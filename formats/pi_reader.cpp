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

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/dos_file.h"
#include "console/files.h"
#include "console/memory.h"
#include "console/output.h"
#include "display/plane_dots.h"
#include "display/screen.h"
#include "formats/pi_extension.h"
#include "formats/pi_format.h"
#include "formats/refusal.h"
#include "palette/palette.h"
#include "machine/pc98.h"

namespace {

using namespace pi_format;

constexpr uint16_t input_buffer_size = 65520;
constexpr uint32_t min_ring_size = 65536;
constexpr int max_group = 8;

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
    PiExtensionScan extension;  // the position the file gives; the picture is drawn from (0, 0)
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

// Move-to-front lists of colours, one per preceding colour, one 64-bit word
// a list: position k in bits 4k..4k + 3.
using PackedColours = uint64_t[16];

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
inline void top_up(PiInput& in) {
    if (in.bits_left <= 56 && in.count - in.next >= 8) {
        // Whole bytes of eight read at once, most significant first.
        uint64_t word;
        std::memcpy(&word, in.buffer + in.next, sizeof word);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        const int bytes = (64 - in.bits_left) / 8;
        in.window = bytes == 8 ? word : in.window << (8 * bytes) | word >> (64 - 8 * bytes);
        in.next = uint16_t(in.next + bytes);
        in.bits_left += 8 * bytes;
        return;
    }
    while (in.bits_left <= 56 && in.next < in.count) {
        in.window = in.window << 8 | in.buffer[in.next++];
        in.bits_left += 8;
    }
}

// The buffer is refilled only when a bit is wanted and it has none left.
[[gnu::noinline]] int read_bit_refilling(PiInput& in) {
    if (in.failed) return 0;
    top_up(in);
    if (in.bits_left == 0) refill(in);
    if (in.failed) return 0;
    top_up(in);
    --in.bits_left;
    return int(in.window >> in.bits_left) & 1;
}

inline int read_bit(PiInput& in) {
    if (in.bits_left == 0) return read_bit_refilling(in);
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

void start_packed_colours(PackedColours& lists) {
    for (int c = 0; c < 16; ++c) {
        lists[c] = 0;
        for (int k = 0; k < 16; ++k) lists[c] |= uint64_t((c - k) & 15) << (4 * k);
    }
}

// ------------------------------------------------------------------ header

bool read_signature(PiInput& in) {
    if (read_byte(in) != 'P') return false;
    return read_byte(in) == 'i';
}

// Both texts stop at the end of the file too.
void echo_comment(PiInput& in, PictureInfo* info) {
    std::string comment;
    for (;;) {
        uint8_t byte = read_byte(in);
        if (in.failed || byte == end_of_comment) break;
        comment += static_cast<char>(byte);
        note_comment_byte(info, byte);
    }
    print_file_text(echo_fd, comment);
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
    for (uint32_t i = 0; i < extension && !in.failed; ++i) header.extension.take(read_byte(in));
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

// Both list places of a colour pair and the pair's code length, for every
// 12-bit window (two codes take 12 bits at most): first place in bits
// 0..3, second in 4..7, length in 8..11.
constexpr std::array<uint16_t, 4096> make_pair_codes() {
    std::array<uint16_t, 4096> table{};
    for (uint32_t bits = 0; bits < 4096; ++bits) {
        const ColourCode first = colour_codes[bits >> 6];
        const ColourCode second = colour_codes[(bits >> (6 - first.length)) & 63];
        table[bits] = uint16_t(first.place | second.place << 4 | (first.length + second.length) << 8);
    }
    return table;
}
constexpr std::array<uint16_t, 4096> pair_codes = make_pair_codes();

// The colour at bits shift..shift + 3 of the list of `before` (place
// shift / 4) to the front, the entries before it one on. The colour comes
// out in a shift and a mask: each dot's list is chosen by the colour
// before it, so on a picture of colour pairs these steps are its time.
inline uint32_t take_listed(PackedColours& lists, uint32_t before, uint32_t shift) {
    const uint64_t list = lists[before];
    const uint32_t colour = uint32_t(list >> shift) & 15;
    const uint64_t below = (uint64_t(1) << shift) - 1, through = below << 4 | 15;
    lists[before] = (list & ~through) | (list & below) << 4 | colour;
    return colour;
}

uint8_t read_colour(PiInput& in, PackedColours& recent, uint8_t before) {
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
    return uint8_t(take_listed(recent, before, uint32_t(4 * k)));
}

int read_position(PiInput& in) {
    uint32_t bits;
    if (peek_bits(in, 3, bits)) {
        const int code = int(bits >> 1);
        skip_bits(in, code < 3 ? 2 : 3);
        return code < 3 ? code : 3 + int(bits & 1);
    }
    int code = int(read_bits(in, 2));
    if (code < 3) return code;
    return 3 + read_bit(in);
}

// Pairs of dots; a length longer than any picture is cut to one that is.
uint32_t read_length(PiInput& in) {
    // Codes of up to 15 bits straight from the window.
    uint32_t bits;
    if (peek_bits(in, 16, bits)) {
        const int n = std::countl_one(uint16_t(bits));
        if (n <= 7) {
            const uint32_t extra = bits >> (15 - 2 * n) & ((1u << n) - 1);
            skip_bits(in, 2 * n + 1);
            return (uint32_t(1) << n) + extra;
        }
    }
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
    uint8_t dots[canvas_width + 8] = {};  // 8 more for a short code's word (see hold_dots)
    uint32_t line = 0;
    uint32_t first = canvas_width;  // the dots waiting: first..end-1
    uint32_t end = 0;
    bool any_group = false;
    uint32_t last_x = 0, last_line = 0;
    int last_count = 0;  // its dots stay in `dots`: no later group of the line is noted
};

#if defined(__SSE2__)
// Plane p of sixteen dots whose eights are in reverse order: bit p of each
// dot to the top of its byte, gathered one bit a dot, the first dot highest.
template <int p>
void put_plane_bytes(__m128i reversed, uint8_t* tiles) {
    const int bits = _mm_movemask_epi8(_mm_slli_epi16(reversed, 7 - p));
    tiles[p] = uint8_t(bits);
    tiles[4 + p] = uint8_t(bits >> 8);
}
#endif

// The four plane bytes of each eight dots: tiles[4i + p] for dots 8i..8i+7.
void dots_to_tiles(const uint8_t* dots, uint32_t bytes, uint8_t* tiles) {
    uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= bytes; i += 2) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dots + 8 * i));
        // Each eight turned round: its words, then the bytes of each word.
        __m128i reversed = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sixteen, 0x1B), 0x1B);
        reversed = _mm_or_si128(_mm_slli_epi16(reversed, 8), _mm_srli_epi16(reversed, 8));
        put_plane_bytes<0>(reversed, tiles + 4 * i);
        put_plane_bytes<1>(reversed, tiles + 4 * i);
        put_plane_bytes<2>(reversed, tiles + 4 * i);
        put_plane_bytes<3>(reversed, tiles + 4 * i);
    }
#endif
    for (; i < bytes; ++i) dots_to_plane_bytes(dots + 8 * i, tiles + 4 * i);
}

void flush_line(PiLine& pending) {
    if (pending.first >= pending.end) return;
    const uint32_t first_byte = pending.first / 8, bytes = (pending.end - 1) / 8 - first_byte + 1;
    uint8_t tiles[4 * line_bytes], masks[line_bytes];
    dots_to_tiles(pending.dots + 8 * first_byte, bytes, tiles);
    std::memset(masks, 0xFF, bytes);
    masks[0] = uint8_t(masks[0] & 0xFF >> (pending.first % 8));
    masks[bytes - 1] = uint8_t(masks[bytes - 1] & 0xFF << (7 - (pending.end - 1) % 8));
    // The dots around the waiting ones count as 0 in the tiles, as in a group's.
    for (int p = 0; p < 4; ++p) {
        tiles[p] &= masks[0];
        tiles[4 * (bytes - 1) + p] &= masks[bytes - 1];
    }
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

// The cursor's line takes the dots that follow; a line left goes to plane
// memory first.
void start_holding(PiLine& pending, uint32_t line) {
    if (line != pending.line) flush_line(pending);
    pending.line = line;
}

// Dots x..x+shown-1 of the line are held. Of the groups of eight from the
// cursor that drawing went in, the last one starting on the canvas is noted
// for the replay.
void note_held(PiLine& pending, const PiCursor& cursor, uint32_t shown) {
    if (cursor.x < pending.first) pending.first = cursor.x;
    if (cursor.x + shown > pending.end) pending.end = cursor.x + shown;
    const uint32_t start = (shown - 1) / max_group * max_group;
    pending.any_group = true;
    pending.last_x = cursor.x + start;
    pending.last_line = cursor.line;
    pending.last_count = int(shown - start);
}

// Dots x..x+shown-1 of the cursor's line from the ring.
void hold_dots(PiLine& pending, const PiDots& dots, const PiCursor& cursor, uint32_t shown) {
    start_holding(pending, cursor.line);
    const uint32_t from = dots.drawn & dots.mask, before_wrap = dots.size - from;
    if (shown <= 8 && before_wrap >= 8) {
        // The few dots of a short code as one word; the dots past them are
        // written again before they count, or masked off in flush_line.
        std::memcpy(pending.dots + cursor.x, dots.ring + from, 8);
    } else {
        const uint32_t first_part = shown < before_wrap ? shown : before_wrap;
        std::memcpy(pending.dots + cursor.x, dots.ring + from, first_part);
        std::memcpy(pending.dots + cursor.x + first_part, dots.ring, shown - first_part);
    }
    note_held(pending, cursor, shown);
}

void finish_drawing(PiLine& pending) {
    flush_line(pending);
    if (pending.any_group) put_group(pending.last_x, pending.last_line, pending.dots + pending.last_x, pending.last_count);
}

// The dots from the first not drawn up to `upto`, line by line from the
// cursor: show(n) puts the next n dots of the cursor's line on the canvas,
// and the dots of a line past the canvas are dropped.
template <typename Show>
[[gnu::always_inline]] inline void walk_lines(PiDots& dots, PiCursor& cursor, uint32_t width, uint32_t upto, Show show) {
    while (dots.drawn < upto && dots.drawn < dots.total) {
        uint32_t count = upto - dots.drawn;
        if (count > width - cursor.x) count = width - cursor.x;
        if (cursor.x < canvas_width) show(count < canvas_width - cursor.x ? count : canvas_width - cursor.x);
        dots.drawn += count;
        cursor.x += count;
        if (cursor.x == width) {
            cursor.x = 0;
            ++cursor.line;
        }
    }
}

// The decoded dots not yet drawn.
void draw_dots(PiDots& dots, PiCursor& cursor, PiLine& pending, uint32_t width) {
    walk_lines(dots, cursor, width, dots.written,
               [&](uint32_t shown) { hold_dots(pending, dots, cursor, shown); });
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

// Bytes to a place `apart` bytes after them (no overlap). When that is a
// little more than a multiple of 4 KB, a long forward copy runs many times
// slower (its loads meet its own stores' page offsets), so the copy goes
// in blocks short enough to be copied as vectors, the last block first.
void move_block(uint8_t* to, const uint8_t* from, uint32_t count, uint32_t apart) {
    constexpr uint32_t block = 1024;
    if (count < 2 * block || apart % 4096 >= 128) {
        std::memcpy(to, from, count);
        return;
    }
    uint32_t end = count;
    for (; end >= block; end -= block) std::memcpy(to + end - block, from + end - block, block);
    std::memcpy(to, from, end);
}

// The next n dots each a copy of the dot `distance` before it, as copying
// them one by one makes them: the dots from `distance` back repeat with that
// period. Once some are made, a whole number of periods from further back
// is copied at once, so a long copy is a few block moves. The ring holds
// the source and the n dots apart (n + distance <= size).
void repeat_in_ring(PiDots& dots, uint32_t distance, uint32_t n) {
    uint8_t* ring = dots.ring;
    const uint32_t mask = dots.mask, to = dots.written;
    if (n <= 16) {
        for (uint32_t i = 0; i < n; ++i) ring[(to + i) & mask] = ring[(to - distance + i) & mask];
        return;
    }
    // Dots to - distance .. to + done - 1 repeat with the period, so a
    // source `back` (a whole number of periods, no more than those dots)
    // before the next dot holds its copy.
    uint32_t back = distance;
    for (uint32_t done = 0; done < n;) {
        while (2 * back <= distance + done) back *= 2;
        const uint32_t from = (to + done - back) & mask, at = (to + done) & mask;
        const uint32_t chunk = std::min({n - done, back, dots.size - from, dots.size - at});
        move_block(ring + at, ring + from, chunk, back);
        done += chunk;
    }
}

// Bytes of the ring from slot `from` to slot `to`, as memmove would move
// them on a straight buffer: when the place ahead overlaps the bytes, the
// last ones go first.
void move_in_ring(PiDots& dots, uint32_t from, uint32_t to, uint32_t count) {
    const uint32_t ahead = (to - from) & dots.mask;
    if (ahead == 0) return;
    if (ahead < count) {
        for (uint32_t left = count; left > 0;) {
            const uint32_t from_end = ((from + left - 1) & dots.mask) + 1, to_end = ((to + left - 1) & dots.mask) + 1;
            const uint32_t piece = std::min({left, from_end, to_end});
            std::memmove(dots.ring + to_end - piece, dots.ring + from_end - piece, piece);
            left -= piece;
        }
        return;
    }
    for (uint32_t done = 0; done < count;) {
        const uint32_t at = (from + done) & dots.mask, into = (to + done) & dots.mask;
        const uint32_t piece = std::min({count - done, dots.size - at, dots.size - into});
        std::memmove(dots.ring + into, dots.ring + at, piece);
        done += piece;
    }
}

// n dots of a pattern that repeats every `period` dots, from its dot
// `phase` on, into `to` (outside the pattern). The pattern lies in the ring
// from slot `first`, perhaps round its end. One period comes from the ring,
// the rest from the dots already made, whole periods at a time.
void fill_periodic(uint8_t* to, uint32_t n, const PiDots& dots, uint32_t first, uint32_t period, uint32_t phase) {
    uint32_t done = 0;
    while (done < n && done < period) {
        const uint32_t k = (phase + done) % period, slot = (first + k) & dots.mask;
        const uint32_t piece = std::min({n - done, period - k, dots.size - slot});
        std::memcpy(to + done, dots.ring + slot, piece);
        done += piece;
    }
    for (uint32_t back = period; done < n;) {
        while (2 * back <= done) back *= 2;
        const uint32_t piece = std::min(n - done, back);
        std::memcpy(to + done, to + done - back, piece);
        done += piece;
    }
}

struct PiDecoder {
    PiInput& in;
    PiDots& dots;
    PiCursor cursor;
    PiLine& pending;
    PackedColours recent;
    uint32_t width;
    int last_position = no_position;
    uint32_t whole_dots = 0;  // dots of the codes read whole before the data ran out

    uint8_t dot_back(uint32_t distance) const { return dots.ring[(dots.written - distance) & dots.mask]; }

    void append(uint8_t colour) { append_dot(dots, cursor, pending, width, colour); }

    void colour_pairs() {
        while (!quick_pairs()) {
            append(read_colour(in, recent, dot_back(1)));
            if (picture_complete(dots)) return;
            append(read_colour(in, recent, dot_back(1)));
            if (picture_complete(dots) || !read_bit(in)) return;
        }
    }

    // The pairs whose codes and following bit the window holds, while they
    // neither end the picture nor fill the ring: true when their run ends
    // here, false when the next pair takes the checks of every dot.
    bool quick_pairs() {
        constexpr int pair_bits = 12 + 1;
        // Kept in locals: the ring's bytes could alias anything.
        uint64_t window = in.window;
        int left = in.bits_left;
        uint32_t written = dots.written;
        uint8_t* const ring = dots.ring;
        const uint32_t mask = dots.mask;
        const uint32_t limit = std::min(dots.total, dots.drawn + dots.size - dots.reach);
        uint32_t before = dot_back(1);
        bool more = true;
        for (;;) {
            if (left < pair_bits) {
                in.bits_left = left;
                top_up(in);
                window = in.window;
                left = in.bits_left;
                if (left < pair_bits) break;
            }
            if (written + 2 >= limit) break;
            const uint32_t pair = pair_codes[uint32_t(window >> (left - 12)) & 4095];
            left -= int(pair >> 8);
            before = take_listed(recent, before, 4 * (pair & 15));
            ring[written & mask] = uint8_t(before);
            before = take_listed(recent, before, 4 * (pair >> 4 & 15));
            ring[(written + 1) & mask] = uint8_t(before);
            written += 2;
            --left;
            if (!((window >> left) & 1)) {
                more = false;
                break;
            }
        }
        in.window = window;
        in.bits_left = left;
        dots.written = written;
        return !more;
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

    // A copy longer than the ring. With the period `distance`, its dot
    // start + i is dot i % distance of the `distance` dots before it, so only
    // the dots that reach the canvas and those the ring keeps after it (the
    // history of the next codes, the dots not yet drawn) are made, each
    // straight from those dots. The canvas takes them in the same stretches
    // as copying through the ring gives, each drawn when it fills the ring.
    [[gnu::noinline]] void copy_long(uint32_t distance, uint32_t copies) {
        const uint32_t start = dots.written, end = start + copies, stretch = dots.size - dots.reach;
        const uint32_t kept = std::max(dots.reach, copies % stretch);
        // The repeated dots go past the end, into slots the kept dots leave free.
        const uint32_t pattern = end & dots.mask;
        move_in_ring(dots, (start - distance) & dots.mask, pattern, distance);
        for (uint32_t upto = start + stretch; upto <= end; upto += stretch)
            walk_lines(dots, cursor, width, upto, [&](uint32_t shown) {
                start_holding(pending, cursor.line);
                fill_periodic(pending.dots + cursor.x, shown, dots, pattern, distance, (dots.drawn - start) % distance);
                note_held(pending, cursor, shown);
            });
        for (uint32_t dot = end - kept; dot < end;) {
            const uint32_t slot = dot & dots.mask, piece = std::min(end - dot, dots.size - slot);
            fill_periodic(dots.ring + slot, piece, dots, pattern, distance, (dot - start) % distance);
            dot += piece;
        }
        dots.written = end;
    }

    void copy_pairs(int position) {
        uint32_t distance = copy_distance(position);
        uint32_t count = read_length(in);
        uint32_t left = dots.total - dots.written;
        uint64_t wanted = uint64_t(count) * 2;
        uint32_t copies = wanted < left ? uint32_t(wanted) : left;
        // copy_long takes every dot before the copy as drawn, as it is when a code starts.
        if (copies >= dots.size && dots.drawn == dots.written) [[unlikely]] {
            copy_long(distance, copies);
            return;
        }
        // Dot by dot (a source may be a dot of the same copy), in stretches
        // that end where appending would have drawn.
        while (copies > 0) {
            const uint32_t room = dots.size - dots.reach - (dots.written - dots.drawn);
            const uint32_t n = copies < room ? copies : room;
            repeat_in_ring(dots, distance, n);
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
        dots.ring[0] = first;
        dots.ring[1] = second;
        for (uint32_t filled = 2; filled < dots.size; filled *= 2) std::memcpy(dots.ring + filled, dots.ring, filled);
    }

    int run() {
        start_history();
        while (!picture_complete(dots)) {
            const uint32_t before_code = dots.written;
            decode_code();
            if (in.failed) {
                whole_dots = before_code;
                return -1;
            }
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

// Reads the header; the palette is set only when it is accepted. Another
// mode byte is a mode the reader does not know; pictures of other than four
// planes are refused as not Pi.
Refusal check_pi_header(PiInput& in, PiHeader& header, PictureInfo* info) {
    if (!read_signature(in)) return Refusal::not_format;
    echo_comment(in, info);
    skip_dummy_text(in);
    if (read_byte(in) != 0) return Refusal::unsupported_variant;
    read_bits(in, 16);  // aspect ratio
    if (read_byte(in) != 4) return Refusal::not_format;
    read_picture_fields(in, header);
    // A header cut short sets no colour.
    if (in.failed) return Refusal::damaged;
    set_picture_palette(header);
    return Refusal::none;
}

}  // namespace

Refusal load_pi(FormatContext&, const char* path, PictureInfo* info) {
    PiBuffers buffers;
    if (!take_buffers(buffers)) return Refusal::no_memory;
    DosFile file;
    if (!file.open(path)) {
        release_buffers(buffers);
        return Refusal::unreadable;
    }
    PiInput in;
    in.buffer = buffers.input;
    in.handle = file.handle();
    PiHeader header;
    Refusal result = check_pi_header(in, header, info);
    const int lines = header.height < canvas_lines ? header.height : canvas_lines;
    DataEnd end = data_end_at(lines, lines);
    if (result == Refusal::none && header.width > 0 && header.height > 0) {
        if (fit_ring_to_width(buffers.dots, header.width)) {
            buffers.dots.total = header.width * uint32_t(lines);
            PiLine pending;
            PiDecoder decoder{in, buffers.dots, {}, pending, {}, header.width};
            start_packed_colours(decoder.recent);
            if (decoder.run() != 0) {
                result = Refusal::damaged;
                end = data_end_at(int(decoder.whole_dots / header.width), lines);
            }
            finish_drawing(pending);
        } else {
            result = Refusal::no_memory;
        }
    }
    file.close();
    release_buffers(buffers);
    // A picture whose data ran out is drawn as far as it goes, and told as such.
    if (result == Refusal::none || end.cut) {
        int width = header.width < canvas_width ? header.width : canvas_width;
        note_picture(info, "Pi", 0, 0, width - 1, lines - 1);
        if (info) info->data_end = end;
        if (info && header.extension.has_position()) {
            info->has_origin = true;
            info->origin_x = header.extension.x();
            info->origin_y = header.extension.y();
        }
    }
    return result;
}
