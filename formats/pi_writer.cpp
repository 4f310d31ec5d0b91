// Pi pictures, writer.
//
// Writes a canvas rectangle: the user's name in the comment, mode 0, aspect
// 0:0, 4 planes, machine "PC98", no extension data, the palette as stored,
// then the codes, ended by 0 bits to the byte and four bytes of 0 (for
// readers that take the stream 32 bits ahead). The history colours are
// the first two dots, so that the first code, which must be a copy, always
// has one: position 0 repeats them.
// The codes are chosen pair by pair, in the order they are written, so
// that colours are priced by the reader's own move-to-front lists. A pair
// that no position repeats is a colour pair; otherwise the position that
// repeats longest is copied, and a copy ends early where the copy after it
// then takes shorter length codes. The search marks the repeats of a window
// of 4,096 pairs at every copy distance, 16 pairs at a time, and counts
// runs on those marks. docs/pi_writer.md tells the whole design and how it
// was tuned.
// Memory: the rectangle two dots a byte with the history and a 16 KB
// output buffer, both taken before the file is created; the window's bits
// and bytes (11 KB) and the colour lists with their tables (1.5 KB) are on
// the stack.
#include "formats/pi.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/dos_file.h"
#include "console/memory.h"
#include "display/screen.h"
#include "formats/pi_format.h"
#include "formats/user_name.h"
#include "palette/palette.h"
#include "machine/pc98.h"

namespace {

using namespace pi_format;

constexpr char writer_comment[] = "ZPX.EXE ver 1.7";
constexpr size_t name_field = 19;  // the user name and blanks before the comment
constexpr uint8_t machine_code[4] = {'P', 'C', '9', '8'};
constexpr uint32_t output_buffer_size = 16384;
constexpr uint32_t window_words = 64;  // pairs whose repeats are marked at once, 64 a word
constexpr uint8_t colour_code_bits[16] = {2, 2, 3, 3, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6};
constexpr uint8_t position_code_bits[5] = {2, 2, 2, 3, 3};

// The saved rectangle, cut to the canvas.
struct PiRectangle {
    uint32_t left, top, width, height;
};

PiRectangle saved_rectangle(int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    auto cut = [](int16_t value, int16_t last) { return uint32_t(value < 0 ? 0 : value > last ? last : value); };
    uint32_t x1 = cut(tx, canvas_width - 1), x2 = cut(bx, canvas_width - 1);
    uint32_t y1 = cut(ty, canvas_lines - 1), y2 = cut(by, canvas_lines - 1);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    return PiRectangle{x1, y1, x2 - x1 + 1, y2 - y1 + 1};
}

// The dots to save, two a byte (the first in the high four bits), and the
// two colours of the history before them: dot j < 0 is `first` for even j,
// `second` for odd j, as the reader fills its history lines. The history
// stands in the bytes before the picture, as far back as any copy reaches
// (two lines and the byte before), so that pair i is byte i and its sources
// are bytes for every i a search looks at.
constexpr uint32_t history_bytes = canvas_width + 2;
constexpr uint32_t tail_bytes = 64;  // after the picture, so that pairs are compared 64 at a time

struct PiPicture {
    uint8_t* packed = nullptr;  // history_bytes into its buffer
    uint32_t width = 0;
    uint32_t total = 0;  // dots
    uint32_t pairs = 0;  // codes count pairs; an odd last dot has a partner past the end
    uint8_t first = 0, second = 0;

    uint8_t dot(int64_t j) const {
        uint8_t byte = packed[j >> 1];
        return (j & 1) ? byte & 15 : byte >> 4;
    }
};

// A plane byte's eight dots as bits of four bytes, two dots a byte, the
// first of each two in the high four bits: dots 2m and 2m + 1 in byte m
// (the lowest first) at bits 4 and 0.
using NibbleSpread = std::array<uint32_t, 256>;

constexpr NibbleSpread make_nibble_spread() {
    NibbleSpread table{};
    for (uint32_t byte = 0; byte < 256; ++byte)
        for (uint32_t k = 0; k < 8; ++k)
            if (byte >> (7 - k) & 1) table[byte] |= uint32_t(1) << (8 * (k / 2) + (k % 2 ? 0 : 4));
    return table;
}
constexpr NibbleSpread nibble_spread = make_nibble_spread();

// The 640 dots of a canvas line packed two a byte, from the four planes.
void read_packed_line(int16_t y, uint8_t* packed) {
    int16_t line = select_canvas_line(y);
    uint8_t planes[4][line_bytes];
    pc98::disable_interrupts();
    for (int p = 0; p < 4; ++p)
        pc98::plane_read_block(pc98::plane_segments[p], uint16_t(line * line_bytes), planes[p], line_bytes);
    pc98::enable_interrupts();
    for (int c = 0; c < line_bytes; ++c) {
        uint32_t word = nibble_spread[planes[0][c]] | nibble_spread[planes[1][c]] << 1 |
                        nibble_spread[planes[2][c]] << 2 | nibble_spread[planes[3][c]] << 3;
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
        std::memcpy(packed + 4 * c, &word, sizeof word);
    }
}

// The dots of each line packed two a byte: whole bytes where the line
// starts on a byte of both the canvas and the picture, else dot by dot.
void read_rectangle(const PiRectangle& r, PiPicture& pic) {
    uint32_t j = 0;
    for (uint32_t y = r.top; y < r.top + r.height; ++y, j += r.width) {
        uint8_t line[canvas_width / 2];
        read_packed_line(int16_t(y), line);
        if (r.left % 2 == 0 && j % 2 == 0) {
            std::memcpy(pic.packed + j / 2, line + r.left / 2, (r.width + 1) / 2);
            if (r.width % 2) pic.packed[(j + r.width) / 2] &= 0xF0;
            continue;
        }
        for (uint32_t x = 0; x < r.width; ++x) {
            const uint32_t dot = r.left + x, at = j + x;
            const uint8_t colour = uint8_t(line[dot / 2] >> (dot % 2 ? 0 : 4) & 15);
            uint8_t& byte = pic.packed[at / 2];
            byte = at % 2 ? uint8_t(byte | colour) : uint8_t(colour << 4);
        }
    }
    pc98::select_draw_page(draw_page);
    pic.first = pic.dot(0);
    pic.second = pic.total > 1 ? pic.dot(1) : pic.first;
    std::memset(pic.packed - history_bytes, pic.first << 4 | pic.second, history_bytes);
    // One dot wide, the two lines of history are one pair: a copy from
    // before it (position 0, 4 back, from the first pair) would take dots
    // that a reader does not have, so the byte before it repeats no pair.
    if (pic.width == 1) pic.packed[-2] = uint8_t(~pic.packed[0]);
    std::memset(pic.packed + pic.pairs, 0, tail_bytes);
}

// The bit stream, most significant bit first, written a buffer at a time.
struct PiBits {
    DosFile file;
    uint8_t* buffer = nullptr;
    uint32_t used = 0;
    uint64_t pending = 0;
    int pending_bits = 0;
};

void write_buffer(PiBits& out) {
    out.file.put(out.buffer, out.used);
    out.used = 0;
}

// Up to 32 bits at a time; whole bytes leave the pending bits four at a time.
inline void put_bits(PiBits& out, uint32_t value, int n) {
    out.pending = out.pending << n | value;
    out.pending_bits += n;
    if (out.pending_bits < 32) return;
    out.pending_bits -= 32;
    uint32_t word = uint32_t(out.pending >> out.pending_bits);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    std::memcpy(out.buffer + out.used, &word, sizeof word);
    out.used += 4;
    if (out.used == output_buffer_size) write_buffer(out);
}

void put_bytes(PiBits& out, const void* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) put_bits(out, static_cast<const uint8_t*>(bytes)[i], 8);
}

void put_word(PiBits& out, uint32_t value) { put_bits(out, value & 0xFFFF, 16); }

// Readers that keep 32 bits of the stream ahead of the code they decode
// refuse a stream that ends inside that window: the last byte is filled
// with 0 bits and four bytes of 0 follow it.
constexpr int stream_tail_bytes = 4;

void finish_bits(PiBits& out) {
    const int bytes = (out.pending_bits + 7) / 8;
    const uint64_t bits = out.pending << (8 * bytes - out.pending_bits);
    auto put_byte = [&](uint8_t byte) {
        out.buffer[out.used++] = byte;
        if (out.used == output_buffer_size) write_buffer(out);
    };
    for (int i = bytes; i-- > 0;) put_byte(uint8_t(bits >> (8 * i)));
    for (int i = 0; i < stream_tail_bytes; ++i) put_byte(0);
    write_buffer(out);
}

// The user's name and the writer in the comment, no dummy text, mode 0,
// aspect 0:0 (square dots, what readers expect of 640 x 400 pictures), 4
// planes, the machine, no extension data, the size and the palette as
// stored, each 4-bit component in the high four bits.
void write_header(PiBits& out, const PiPicture& pic, uint32_t height) {
    std::string comment = saved_user_name();
    comment.resize(name_field, ' ');
    comment = "Pi" + comment + writer_comment;
    put_bytes(out, comment.data(), comment.size());
    const uint8_t marks[] = {end_of_comment, 0, 0, 0, 0, 4};  // end of comment, of dummy text; mode; aspect; planes
    put_bytes(out, marks, sizeof marks);
    put_bytes(out, machine_code, sizeof machine_code);
    put_word(out, 0);
    put_word(out, pic.width);
    put_word(out, height);
    for (const PaletteEntry& entry : palette->entries)
        for (uint8_t component : {entry.red, entry.green, entry.blue})
            put_bits(out, uint32_t(shown_component(component)) << 4, 8);
}

// n bits 1, a bit 0 and the n bits below the highest of the length.
constexpr int length_code_bits(uint32_t pairs) { return 2 * (std::bit_width(pairs | 1) - 1) + 1; }

constexpr uint8_t position_codes[5] = {0b00, 0b01, 0b10, 0b110, 0b111};

void put_position(PiBits& out, int position) { put_bits(out, position_codes[position], position_code_bits[position]); }

// The bit 0 that ends colour pairs when `after_pairs`, the position and the
// length, in one piece where they fit in 32 bits.
void put_copy_codes(PiBits& out, bool after_pairs, int position, uint32_t pairs) {
    const int n = std::bit_width(pairs) - 1;
    const int position_bits = position_code_bits[position] + int(after_pairs);
    const uint32_t length_code = ((uint32_t(1) << n) - 1) << (n + 1) | (pairs ^ uint32_t(1) << n);
    if (n <= 13) return put_bits(out, uint32_t(position_codes[position]) << (2 * n + 1) | length_code, position_bits + 2 * n + 1);
    put_bits(out, position_codes[position], position_bits);
    put_bits(out, (uint32_t(1) << n) - 1, n);
    put_bits(out, length_code & ((uint32_t(2) << n) - 1), n + 1);
}

// The code of each list place: 1x, 00x, 010xx, 011xxx.
constexpr uint8_t colour_code_values[16] = {0b10, 0b11, 0b000, 0b001, 0b01000, 0b01001, 0b01010, 0b01011,
                                            0b011000, 0b011001, 0b011010, 0b011011, 0b011100, 0b011101, 0b011110, 0b011111};

// What the colour pairs' loop looks up, in one object so that one register
// reaches it all: sixteen bytes of k, and sixteen bytes 0FFh but byte k,
// for each k below 16; the codes of a colour pair amid others for its two
// list places as 16 * first + second: the bit 1 that continues colour
// pairs, then the code of each place.
struct ColourTables {
    alignas(16) uint8_t every[256];  // row k from byte 16 * k
    alignas(16) uint8_t all_but[256];
    uint16_t pair_values[256];
    uint8_t pair_bits[256];
};

constexpr ColourTables make_colour_tables() {
    ColourTables tables{};
    for (int k = 0; k < 16; ++k)
        for (int b = 0; b < 16; ++b) tables.every[16 * k + b] = uint8_t(k), tables.all_but[16 * k + b] = b == k ? 0 : 0xFF;
    for (int k1 = 0; k1 < 16; ++k1)
        for (int k2 = 0; k2 < 16; ++k2) {
            const int bits = colour_code_bits[k1] + colour_code_bits[k2];
            tables.pair_values[16 * k1 + k2] =
                uint16_t(1 << bits | colour_code_values[k1] << colour_code_bits[k2] | colour_code_values[k2]);
            tables.pair_bits[16 * k1 + k2] = uint8_t(1 + bits);
        }
    return tables;
}
constexpr ColourTables colour_tables = make_colour_tables();

// The move-to-front lists as the place of each colour in the list of each
// colour before it, so that a colour's place is one load and moving it to
// the front one step over the list's sixteen places.
struct ColourPlaces {
    alignas(16) uint8_t place[256];  // [16 * colour before + colour]
    const ColourTables tables = colour_tables;  // beside the lists, so that one register reaches both

    ColourPlaces() {
        // The reader's lists start with the colour before, then each colour below it.
        for (int before = 0; before < 16; ++before)
            for (int colour = 0; colour < 16; ++colour) place[16 * before + colour] = uint8_t((before - colour) & 15);
    }

    // The place at `at` (16 times the colour before, plus the colour), which
    // moves the colour to the front of that list as the reader does: the
    // places before it move one on. `row` is 16 times the colour, its row
    // of the masks.
    uint32_t move_to_front(uint32_t at, uint32_t row) {
        uint8_t* const list = place + (at & 0xF0);
        const uint32_t k = place[at];
#if defined(__SSE2__)
        const __m128i places = _mm_load_si128(reinterpret_cast<const __m128i*>(list));
        const __m128i every_k = _mm_load_si128(reinterpret_cast<const __m128i*>(tables.every + 16 * k));
        const __m128i moved = _mm_sub_epi8(places, _mm_cmpgt_epi8(every_k, places));  // +1 where the place is below k
        const __m128i others = _mm_load_si128(reinterpret_cast<const __m128i*>(tables.all_but + row));
        _mm_store_si128(reinterpret_cast<__m128i*>(list), _mm_and_si128(others, moved));
#else
        for (int c = 0; c < 16; ++c) list[c] = list[c] < k ? uint8_t(list[c] + 1) : list[c] == k ? 0 : list[c];
        (void)row;
#endif
        return k;
    }

    int take(uint8_t before, uint8_t colour) { return int(move_to_front(16u * before + colour, 16u * colour)); }

    // Both colours of a pair byte (the first in the high four bits):
    // `across` is the colour before the pair and its first, as the pair
    // byte is two. 16 times the first's place plus the second's.
    uint32_t take_pair(uint32_t across, uint32_t pair) {
        const uint32_t first = move_to_front(across, pair & 0xF0);
        return 16 * first + move_to_front(pair, pair << 4 & 0xF0);
    }
};

void put_colour(PiBits& out, ColourPlaces& recent, uint8_t before, uint8_t colour) {
    int k = recent.take(before, colour);
    put_bits(out, colour_code_values[k], colour_code_bits[k]);
}

// The end of the last run found at each distance, so that a run that
// reaches past many windows is followed once.
struct PiRunEnd {
    uint32_t from = 0, end = 0;  // every pair of [from, end) repeats
};

// Eight bytes, the first in the lowest.
uint64_t load_eight(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// A copy distance in the packed dots: pair i's source is the byte `back`
// before it, or, for an odd distance, the four bits on each side of that
// byte's start.
struct PiSource {
    uint32_t back;
    int shift;  // 4 for an odd distance

    uint8_t pair(const uint8_t* packed, int64_t i) const {
        const uint8_t* at = packed + i - back;
        return uint8_t((at[-1] << 8 | at[0]) >> shift);
    }

    // The sources of pairs i to i + 7, pair i in the lowest byte.
    uint64_t eight_pairs(const uint8_t* packed, int64_t i) const {
        const uint64_t at = load_eight(packed + i - back);
        if (shift == 0) return at;
        return (load_eight(packed + i - back - 1) << 4 & 0xF0F0F0F0F0F0F0F0u) | (at >> 4 & 0x0F0F0F0F0F0F0F0Fu);
    }
};

// Bit k: whether pair i + k repeats its source, for the 64 pairs from i.
uint64_t sixty_four_repeats(const uint8_t* packed, int64_t i, const PiSource& source) {
    uint64_t bits = 0;
#if defined(__SSE2__)
    for (int part = 0; part < 4; ++part, i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i));
        __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i - source.back));
        if (source.shift) {
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i - source.back - 1));
            from = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(before, 4), _mm_set1_epi8(char(0xF0))),
                                _mm_and_si128(_mm_srli_epi16(from, 4), _mm_set1_epi8(0x0F)));
        }
        bits |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(here, from)))) << (16 * part);
    }
#else
    // Bit k of zero_bytes: whether byte k of `differ` is 0.
    auto zero_bytes = [](uint64_t differ) {
        constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
        const uint64_t zero = ~(((differ & low7) + low7) | differ | low7);  // bit 7 of each zero byte
        return uint8_t(((zero >> 7) * 0x0102040810204080u) >> 56);
    };
    for (int part = 0; part < 8; ++part, i += 8)
        bits |= uint64_t(zero_bytes(load_eight(packed + i) ^ source.eight_pairs(packed, i))) << (8 * part);
#endif
    return bits;
}

struct PiEncoder {
    const PiPicture& pic;
    PiBits& out;
    ColourPlaces recent;
    PiSource sources[6];  // 2 and 4 back (position 0), above, two above, above right, above left
    PiRunEnd run_ends[6];
    uint64_t repeats[6][window_words + 1];  // bit k % 64 of word k / 64: pair base + k repeats at that distance
    uint8_t copyable_at[window_words * 64];  // pair base + k: its repeat mask less the distance position 0 cannot take
    uint8_t repeat_at[window_words * 64 + 8];  // pair base + k: bit d, whether it repeats at distance d; 0 past the window
    uint32_t base = 0, marked = 0;          // the window of pairs marked
    uint32_t next = 0;                      // the first pair not yet coded
    int last_position = no_position;
    bool pairs_open = false;  // colour pairs whose next bit is not written yet
    std::pair<int, uint32_t> found;  // longest_copy(found_at, last_position), found before it was wanted
    uint32_t found_at = UINT32_MAX;
    bool found_pays = false;  // it is the copy that ended colour pairs
    uint8_t excluded[6];      // after each position (no_position first): its distances and those never copied

    PiEncoder(const PiPicture& p, PiBits& o) : pic(p), out(o) {
        uint32_t w = pic.width;
        uint32_t d[6] = {2, 4, w, 2 * w, w > 1 ? w - 1 : 1, w + 1};
        for (int i = 0; i < 6; ++i) sources[i] = PiSource{d[i] / 2, int(d[i] & 1) * 4};
        // Readers that copy a pair of dots at a time take a source one dot
        // back (or none: above right of a picture one dot wide) before the
        // copy has written it; such copies are never made.
        const uint32_t dots_back[4] = {w, 2 * w, w - 1, w + 1};  // of positions 1 to 4
        unsigned too_near = 0;
        for (int i = 2; i < 6; ++i)
            if (dots_back[i - 2] < 2) too_near |= 1u << i;
        for (int i = 0; i < 6; ++i) excluded[i] = uint8_t(distances_of[i] | too_near);
    }

    // Pair i repeats the dots of distance d; a dot past the picture repeats
    // anything, as the reader drops it.
    bool pair_repeats(uint32_t i, int d) const {
        uint8_t differ = pic.packed[i] ^ sources[d].pair(pic.packed, i);
        if (2 * i + 1 == pic.total) differ &= 0xF0;
        return differ == 0;
    }

    uint32_t run_from(int d, uint32_t pair) {
        PiRunEnd& known = run_ends[d];
        if (pair >= known.from && pair < known.end) return known.end - pair;
        uint32_t end = pair;
        // 64 pairs at a time up to the last whole 64 before the picture's
        // last pair, which may be half a pair.
        while (end + 64 < pic.pairs && sixty_four_repeats(pic.packed, end, sources[d]) == ~uint64_t(0)) end += 64;
        while (end < pic.pairs && pair_repeats(end, d)) ++end;
        if (end > pair) known = PiRunEnd{pair, end};
        return end - pair;
    }

    // Which pairs of the window from `from` repeat at each distance (the
    // picture's buffer reaches far enough past its end to read whole words).
    void mark_repeats(uint32_t from) {
        base = from;
        const uint32_t n = marked = std::min(window_words * 64, pic.pairs - from);
        const uint32_t words = (n + 63) / 64;
        mark_sixteens(words);
        std::memset(repeat_at + n, 0, 8);
        const uint32_t half = pic.pairs - 1 - base;
        for (int d = 0; d < 6; ++d) {
            // Bits past the window, and a half pair, whose second dot may be anything.
            if (n % 64) repeats[d][n / 64] &= (uint64_t(1) << n % 64) - 1;
            repeats[d][words] = 0;
            if (pic.total % 2 && half < n && pair_repeats(pic.pairs - 1, d)) repeats[d][half / 64] |= uint64_t(1) << half % 64;
        }
        if (pic.total % 2 && half < n) {
            repeat_at[half] = uint8_t(window_mask(half));
            copyable_at[half] = uint8_t(repeat_at[half] & ~position_0_excluded(base + half));
        }
    }

    // The repeat bits of each distance and the copyable masks of the
    // window's first `words` 64 pairs, 16 pairs at a time.
    void mark_sixteens(uint32_t words) {
#if defined(__SSE2__)
        const uint8_t* const packed = pic.packed;
        for (uint32_t w = 0; w < words; ++w) {
            uint64_t bits[6] = {};
#pragma GCC unroll 4
            for (uint32_t part = 0; part < 4; ++part) {
                const uint32_t k = 64 * w + 16 * part;
                const int64_t i = int64_t(base) + k;
                const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i));
                __m128i mask = _mm_setzero_si128();
                for (int d = 0; d < 6; ++d) {
                    const PiSource& source = sources[d];
                    __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i - source.back));
                    if (source.shift) {
                        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i - source.back - 1));
                        from = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(before, 4), _mm_set1_epi8(char(0xF0))),
                                            _mm_and_si128(_mm_srli_epi16(from, 4), _mm_set1_epi8(0x0F)));
                    }
                    const __m128i same = _mm_cmpeq_epi8(here, from);
                    bits[d] |= uint64_t(uint32_t(_mm_movemask_epi8(same))) << (16 * part);
                    mask = _mm_or_si128(mask, _mm_and_si128(same, _mm_set1_epi8(char(1 << d))));
                }
                // Position 0 copies 2 back after two equal dots, else 4 back: the other is dropped.
                const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i - 1));
                const __m128i halves = _mm_and_si128(_mm_xor_si128(before, _mm_srli_epi16(before, 4)), _mm_set1_epi8(0x0F));
                const __m128i equal = _mm_cmpeq_epi8(halves, _mm_setzero_si128());
                const __m128i dropped = _mm_or_si128(_mm_and_si128(equal, _mm_set1_epi8(2)), _mm_andnot_si128(equal, _mm_set1_epi8(1)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(repeat_at + k), mask);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(copyable_at + k), _mm_andnot_si128(dropped, mask));
            }
            for (int d = 0; d < 6; ++d) repeats[d][w] = bits[d];
        }
#else
        for (int d = 0; d < 6; ++d)
            for (uint32_t w = 0; w < words; ++w) repeats[d][w] = sixty_four_repeats(pic.packed, base + 64 * w, sources[d]);
        for (uint32_t k = 0; k < marked; ++k) {
            repeat_at[k] = uint8_t(window_mask(k));
            copyable_at[k] = uint8_t(repeat_at[k] & ~position_0_excluded(base + k));
        }
#endif
    }

    // Bit d: whether pair base + k repeats at distance d, from the window's bits.
    unsigned window_mask(uint32_t k) const {
        unsigned mask = 0;
        for (int d = 5; d >= 0; --d) mask = mask << 1 | unsigned(repeats[d][k / 64] >> k % 64 & 1);
        return mask;
    }

    // The distance of position 0 that pair i cannot copy from, as a bit.
    unsigned position_0_excluded(uint32_t i) const { return distance_of(0, i) == 0 ? 2u : 1u; }

    // Bit d: whether pair i repeats at distance d; i outside the window.
    unsigned repeat_mask(uint32_t i) const {
        unsigned mask = 0;
        for (int d = 5; d >= 0; --d) mask = mask << 1 | unsigned(pair_repeats(i, d));
        return mask;
    }

    // The pairs distance d repeats from pair i.
    uint32_t run(int d, uint32_t i) {
        if (i < base || i >= base + marked) return run_from(d, i);
        uint32_t k = i - base;
        const uint64_t* bits = repeats[d];
        uint32_t count = uint32_t(std::countr_one(bits[k / 64] >> k % 64));
        if (count < 64 - k % 64) return count;
        for (uint32_t w = k / 64 + 1; bits[w] == ~uint64_t(0); ++w) count += 64;
        count += uint32_t(std::countr_one(bits[(k + count) / 64]));
        return k + count < marked ? count : marked - k + run_from(d, base + marked);
    }

    // The first pair from `floor` on from which distance d repeats up to
    // pair i, which does; i itself outside the window.
    uint32_t run_start(int d, uint32_t i, uint32_t floor) const {
        if (i < base || i >= base + marked || floor < base) return i;
        uint32_t k = i - base;
        const uint64_t* bits = repeats[d];
        // The 64 repeat bits up to pair i, the window's first word after none.
        const uint32_t w = k / 64, s = k % 64;
        const uint64_t below = bits[w - (w > 0)] & -uint64_t(w > 0);
        const uint32_t counted = uint32_t(std::countl_one(bits[w] << (63 - s) | below >> 1 >> s));
        if (counted < 64) return std::max(i + 1 - counted, floor);
        for (;;) {
            const uint32_t ones = uint32_t(std::countl_one(bits[k / 64] << (63 - k % 64)));
            if (ones <= k % 64 || k < 64) {
                const uint32_t start = base + (ones > k ? 0 : k - ones + 1);
                return std::max(start, floor);
            }
            k = k / 64 * 64 - 1;
            if (base + k < floor) return floor;
        }
    }

    // The distance position p copies from at pair i. Position 0 copies 2
    // back when the two dots before the code are equal, else 4.
    int distance_of(int p, uint32_t i) const {
        if (p > 0) return p + 1;
        const uint8_t before = pic.packed[int64_t(i) - 1];
        return before >> 4 == (before & 15) ? 0 : 1;
    }

    // The position other than `other` that repeats longest from pair i
    // (of equal runs the first, whose code is no longer), and its run. In
    // the window, runs shorter than 8 pairs are found without a branch on
    // the repeat bytes of the 8 pairs from i, longer ones on the 64 repeat
    // bits from i; runs of 64 or more, or reaching the window's end, are
    // followed one by one.
    [[gnu::always_inline]] std::pair<int, uint32_t> longest_copy(uint32_t i, int other) {
        const uint32_t k = i - base;
        if (k >= marked) return followed_copy(i, other);
        // Byte j: the distances that repeat from pair i through pair i + j.
        uint64_t through = (load_eight(repeat_at + k) & ~uint64_t(0xFF)) | copyable_in_window(k, other);
        through &= through << 8 | 0xFF;
        through &= through << 16 | 0xFFFF;
        through &= through << 32 | 0xFFFFFFFF;
        // The last byte not 0, counted from 1; below it a bit that is never 0,
        // so that the count takes no branch.
        const uint32_t longest = uint32_t(63 - std::countl_zero(through << 8 | 0x80)) / 8;
        if ((through >> 56 != 0) | (k + longest >= marked)) return long_copy(i, other);
        // The position of the first of the distances of byte longest - 1,
        // none (bit 8) when there is no such byte.
        static constexpr int8_t position_at[9] = {0, 0, 1, 2, 3, 4, 0, 0, no_position};
        const int d = std::countr_zero(unsigned(through << 8 >> 8 * longest) | 0x100u);
        return {position_at[d], longest};
    }

    // longest_copy in the window for runs of 8 pairs or more, each counted
    // without a branch on the 64 repeat bits from pair i.
    std::pair<int, uint32_t> long_copy(uint32_t i, int other) {
        const uint32_t k = i - base, w = k / 64, s = k % 64;
        uint32_t best = 0;  // run * 8 + 7 - d, so that the greatest is the longest of the first distance
        for (unsigned m = copyable_in_window(k, other); m; m &= m - 1) {
            const int d = std::countr_zero(m);
            const uint64_t ahead = repeats[d][w] >> s | repeats[d][w + 1] << 1 << (63 - s);
            best = std::max(best, uint32_t(std::countr_one(ahead)) << 3 | uint32_t(7 - d));
        }
        const uint32_t longest = best >> 3;
        if (longest >= 64 || k + longest >= marked) return followed_copy(i, other);
        return {position_of(7 - int(best & 7)), longest};
    }

    // longest_copy for runs that are followed past 64 pairs or the window.
    [[gnu::noinline]] std::pair<int, uint32_t> followed_copy(uint32_t i, int other) {
        int best = no_position;
        uint32_t longest = 0;
        for (unsigned m = copyable(i, other); m; m &= m - 1) {
            const int d = std::countr_zero(m);
            const uint32_t r = run(d, i);
            if (r > longest) best = position_of(d), longest = r;
        }
        return {best, longest};
    }

    // Bit d: a copy from pair i may take distance d: the pair repeats
    // there, at the distance of position 0 its dots give or of another
    // position, and not of position `other`.
    unsigned copyable(uint32_t i, int other) const {
        if (i - base < marked) return copyable_in_window(i - base, other);
        return repeat_mask(i) & ~position_0_excluded(i) & ~unsigned(excluded[other + 1]);
    }

    // copyable for pair base + k of the window.
    unsigned copyable_in_window(uint32_t k, int other) const { return copyable_at[k] & ~unsigned(excluded[other + 1]); }

    // The distances of each position, position 0's both, no_position's none.
    static constexpr uint8_t distances_of[6] = {0, 3, 1 << 2, 1 << 3, 1 << 4, 1 << 5};

    static int position_of(int d) { return d < 2 ? 0 : d - 1; }

    // A copy from `position` that could run `length` pairs ends where the
    // longest copy after it, of another position, could begin instead, when
    // that gives the two shorter length codes. That copy is kept for the
    // next code when the first runs whole.
    uint32_t copy_length(int position, uint32_t length) {
        const uint32_t end = next + length;
        if (length == 1 || end >= pic.pairs) return length;
        const auto [q, r] = found = longest_copy(end, position);
        found_pays = false;
        found_at = end;
        if (q == no_position) return length;
        const int beyond = -int(q > 0);  // no branch on the position
        const int d = ((q + 1) & beyond) | (distance_of(0, end) & ~beyond);
        const uint32_t start = run_start(d, end, next + 1);
        // Position 0 copies at the distance the dots before its start give.
        const bool may_start = (start < end) & ((q != 0) | (distance_of(0, start) == d));
        const int whole = length_code_bits(length) + length_code_bits(r);
        const int moved = length_code_bits(start - next) + length_code_bits(end + r - start);
        const bool moves = may_start & (moved < whole);
        found_at = moves ? UINT32_MAX : end;
        return moves ? start - next : length;
    }

    // The bits pair i takes as colours with the lists as they are, and the
    // bit after it.
    int pair_bits(uint32_t i) const {
        const int64_t j = 2 * int64_t(i);
        const uint8_t before = pic.dot(j - 1), a = pic.dot(j);
        const int first = recent.place[16 * before + a];
        int bits = colour_code_bits[first] + 1;
        if (j + 1 < pic.total) {
            const uint8_t b = pic.dot(j + 1);
            int second = recent.place[16 * a + b];
            // The first colour moved in the list the second is found in.
            if (a == before) second = b == a ? 0 : second < first ? second + 1 : second;
            bits += colour_code_bits[second];
        }
        return bits;
    }

    // A copy of one pair pays for itself when the colours would cost more,
    // counting the position code that opens colour pairs on each side.
    bool single_copy_pays(int position) {
        if (!pairs_open && last_position == no_position) return true;  // the first code is a copy
        const int colours = pair_bits(next) + (pairs_open ? 0 : position_code_bits[last_position]);
        const bool copy_after = next + 1 < pic.pairs && copyable(next + 1, position) != 0;
        const int copy = (position_code_bits[position] << int(!copy_after)) + 1;
        return copy <= colours;
    }

    void put_copy(int position, uint32_t length) {
        put_copy_codes(out, pairs_open, position, length);
        pairs_open = false;
        last_position = position;
        next += length;
    }

    // Whether the copy found from pair `next` is coded, not its colours.
    bool copy_pays(int position, uint32_t length) {
        if (length != 1) return length > 1;
        return single_copy_pays(position);
    }

    // Whether a copy from pair i, amid colour pairs, pays; the copy is kept.
    bool copy_ends_pairs(uint32_t i) {
        next = i;
        found = longest_copy(i, no_position);
        found_at = i;
        return found_pays = copy_pays(found.first, found.second);
    }

    // Colour pairs: the one at `next`, then each pair of the window from
    // which no copy pays. The copy that ends them is kept for run().
    void put_pairs() {
        if (!pairs_open) {
            put_position(out, last_position);
            last_position = no_position;
        }
        uint32_t lead = pairs_open ? 1 : 0;  // the bit that continues the pairs before
        pairs_open = true;
        uint32_t i = next;
        do {
            i = code_pairs(i, lead);
            lead = 1;
        } while (i < base + marked && !copy_ends_pairs(i));
        next = i;
    }

    // The first pair from window place k on that a copy may start from
    // (pairs that no position repeats are colours), or the window's end,
    // eight places at a time.
    uint32_t colour_pairs_end(uint32_t k) const {
        for (; k + 8 <= marked; k += 8)
            if (const uint64_t copyable_eight = load_eight(copyable_at + k)) return k + uint32_t(std::countr_zero(copyable_eight)) / 8;
        while (k < marked && copyable_at[k] == 0) ++k;
        return k;
    }

    // The colours of pair i and of the pairs after it up to the first a
    // copy may start from, or the window's end, which is returned. The
    // bits are kept in locals, as the buffer's bytes could alias anything;
    // out of line, so that the loop keeps its registers. Each pair's codes
    // with the bit 1 before them are one table entry, and two pairs' codes
    // reach the buffer in one step.
    [[gnu::noinline]] uint32_t code_pairs(uint32_t i, uint32_t lead) {
        const uint8_t* const packed = pic.packed;
        const uint32_t end = base + colour_pairs_end(i + 1 - base);
        const uint32_t whole_end = std::min(end, pic.total / 2);  // a pair from total / 2 on is half
        uint8_t* const buffer = out.buffer;
        uint64_t pending = out.pending;
        uint32_t pending_bits = uint32_t(out.pending_bits);
        uint32_t used = out.used;
        // Up to 26 bits at a time (two pairs). The word is stored whether
        // or not it is whole, and kept only when it is: no branch on the
        // lengths of the codes.
        auto put = [&](uint32_t code, uint32_t bits) {
            pending = pending << bits | code;
            pending_bits += bits;
            const uint32_t whole = pending_bits >= 32;
            pending_bits -= 32 * whole;
            uint32_t word = uint32_t(pending >> pending_bits);
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
            std::memcpy(buffer + used, &word, sizeof word);
            used += 4 * whole;
            if (used == output_buffer_size) [[unlikely]] {
                out.used = used;
                write_buffer(out);
                used = 0;
            }
        };
        uint32_t j = i;
        if (j < whole_end) {
            // The row of the colour before each pair, 16 times the colour,
            // and the place of the pair's first colour in its list.
            uint32_t before_row = uint32_t(packed[j - 1] << 4) & 0xF0;
            auto take = [&](uint32_t pair) {
                const uint32_t places = recent.take_pair(before_row | pair >> 4, pair);
                before_row = pair << 4 & 0xF0;
                return places;
            };
            const ColourTables& t = recent.tables;
            // The first pair after a position code has no bit before it.
            const uint32_t drop = lead ^ 1;
            uint32_t code, bits;
            if ((whole_end - j) % 2) {
                const uint32_t places = take(packed[j]);
                code = t.pair_values[places], bits = t.pair_bits[places];
                j += 1;
            } else {
                const uint32_t first = take(packed[j]), second = take(packed[j + 1]);
                code = uint32_t(t.pair_values[first]) << t.pair_bits[second] | t.pair_values[second];
                bits = t.pair_bits[first] + t.pair_bits[second];
                j += 2;
            }
            put(code ^ drop << (bits - 1), bits - drop);
            lead = 1;
            for (; j < whole_end; j += 2) {
                const uint32_t first = take(packed[j]), second = take(packed[j + 1]);
                put(uint32_t(t.pair_values[first]) << t.pair_bits[second] | t.pair_values[second],
                    t.pair_bits[first] + t.pair_bits[second]);
            }
        }
        if (j < end) {
            // The half pair at the end: its first colour only.
            const int k = recent.take(packed[j - 1] & 15, packed[j] >> 4);
            put(lead << colour_code_bits[k] | colour_code_values[k], colour_code_bits[k] + lead);
            ++j;
        }
        out.pending = pending;
        out.pending_bits = int(pending_bits);
        out.used = used;
        return j;
    }

    void run() {
        put_colour(out, recent, 0, pic.first);
        put_colour(out, recent, pic.first, pic.second);
        while (next < pic.pairs) {
            if (next >= base + marked) mark_repeats(next);
            if (found_at != next) found = longest_copy(next, last_position), found_pays = false;
            const auto [position, length] = found;
            if (found_pays || copy_pays(position, length)) put_copy(position, copy_length(position, length));
            else put_pairs();
        }
        finish_pairs();
    }

    // Readers take colour pairs two colours at a time: a half pair that
    // ends the picture gets a second colour, which they drop (place 0 of
    // its list, the shortest code). They stop at the picture's end, so
    // the pairs need no bit after it.
    void finish_pairs() {
        if (pairs_open && pic.total % 2) put_bits(out, 0b10, 2);
    }
};

struct PiWriterBuffers {
    uint8_t* packed = nullptr;
    uint8_t* output = nullptr;
};

void release_writer_buffers(PiWriterBuffers& b) {
    release_buffer(b.output);
    release_buffer(b.packed);
    b = PiWriterBuffers{};
}

bool take_writer_buffers(PiWriterBuffers& b, uint32_t dots) {
    b.packed = static_cast<uint8_t*>(alloc_buffer(history_bytes + (dots + 1) / 2 + tail_bytes));
    if (b.packed) b.output = static_cast<uint8_t*>(alloc_buffer(output_buffer_size));
    if (b.output) return true;
    release_writer_buffers(b);
    return false;
}

}  // namespace

int save_pi(FormatContext&, const char* path, const SaveArea& area) {
    PiRectangle r = saved_rectangle(area.tx, area.ty, area.bx, area.by);
    PiPicture pic;
    pic.width = r.width;
    pic.total = r.width * r.height;
    pic.pairs = (pic.total + 1) / 2;
    // The buffers are taken and the dots read before the file is created,
    // so that a shortage leaves any older file of the name as it was.
    PiWriterBuffers buffers;
    if (!take_writer_buffers(buffers, pic.total)) return -1;
    pic.packed = buffers.packed + history_bytes;
    read_rectangle(r, pic);
    PiBits out;
    out.buffer = buffers.output;
    if (!out.file.create(path)) {
        release_writer_buffers(buffers);
        return -1;
    }
    write_header(out, pic, r.height);
    PiEncoder(pic, out).run();
    finish_bits(out);
    release_writer_buffers(buffers);
    return out.file.finish();
}
