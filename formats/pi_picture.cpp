// Pi pictures decoded and encoded whole in host memory.
//
// The decoder reads as load_pi does: two colours make the two lines of
// history above the picture, then copy codes and colour pairs follow until
// the picture is whole; the code that completes it is read to its end, and
// a stream that ends within a code refuses the file. Colours come from a
// move-to-front list for each colour before: codes 1x, 00x, 010xx, 011xxx
// for 16 colours; for 256, 1x, or 0, up to six 1 bits, a 0 bit when there
// are fewer than six, and one more bit than there were 1 bits (00x, 010xx,
// 0110xxx, ..., 0111111xxxxxxx).
// The encoder is greedy: at each pair the copy that repeats longest (of the
// positions but the one just copied from), else colour pairs until a copy
// of a pair or more can start.
#include "formats/pi_picture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>

#include "formats/pi_extension.h"
#include "formats/user_name.h"

namespace {

constexpr uint8_t end_of_comment = 0x1A;
constexpr int canvas_width = 640;
constexpr int canvas_height = 800;
constexpr uint32_t word_max = 0xFFFF;
constexpr int no_position = -1;
// The writer's comment and machine, as save_pi writes them.
constexpr char writer_comment[] = "ZPX.EXE ver 1.7";
constexpr size_t name_field = 19;
constexpr uint8_t machine_code[4] = {'P', 'C', '9', '8'};
// A length code of more 1 bits than this counts as this many (as load_pi
// reads it); no picture has that many pairs.
constexpr int widest_length = 28;

// Bits from the most significant of each byte first; past the end of the
// data every bit is 0 and `ended` is set.
struct BitInput {
    const uint8_t* data;
    size_t size;
    size_t next = 0;
    int bit = 0;  // of data[next], 0 the highest
    bool ended = false;

    int read_bit() {
        if (next >= size) {
            ended = true;
            return 0;
        }
        const int value = (data[next] >> (7 - bit)) & 1;
        if (++bit == 8) bit = 0, ++next;
        return value;
    }
    uint32_t read_bits(int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) value = value << 1 | uint32_t(read_bit());
        return value;
    }
    uint8_t read_byte() { return uint8_t(read_bits(8)); }
    uint16_t read_word() { return uint16_t(read_bits(16)); }
};

// What the header says.
struct PiHeaderFields {
    int planes = 4;
    uint16_t width = 0, height = 0;
    std::string comment;
    PiExtensionScan extension;
    std::vector<PictureColour> palette;
};

Refusal read_header(BitInput& in, PiHeaderFields& h, bool whole) {
    if (in.read_byte() != 'P' || in.read_byte() != 'i') return Refusal::not_format;
    for (uint8_t byte; (byte = in.read_byte()) != end_of_comment && !in.ended;) h.comment += char(byte);
    while (in.read_byte() != 0 && !in.ended) {
    }
    if (in.ended) return Refusal::damaged;
    if (in.read_byte() != 0) return Refusal::unsupported_variant;
    in.read_bits(16);  // aspect ratio
    h.planes = in.read_byte();
    if (h.planes != 4 && h.planes != 8) return Refusal::not_format;
    in.read_bits(32);  // machine
    const uint16_t extension = in.read_word();
    for (uint32_t i = 0; i < extension && !in.ended; ++i) h.extension.take(in.read_byte());
    h.width = in.read_word();
    h.height = in.read_word();
    if (whole) {
        h.palette.resize(size_t(1) << h.planes);
        for (PictureColour& colour : h.palette) {
            colour.red = in.read_byte();
            colour.green = in.read_byte();
            colour.blue = in.read_byte();
        }
    }
    return in.ended ? Refusal::damaged : Refusal::none;
}

// Move-to-front lists of colours, one for each colour before: at the start
// list c holds c, c - 1, c - 2, ... (modulo the number of colours).
class RecentColours {
public:
    explicit RecentColours(int colours) : colours_(colours), lists_(size_t(colours) * size_t(colours)) {
        for (int c = 0; c < colours; ++c)
            for (int k = 0; k < colours; ++k) lists_[size_t(c * colours + k)] = uint8_t((c - k) & (colours - 1));
    }
    // The colour at place k of the list of `before`, moved to its front.
    uint8_t take(uint8_t before, int k) {
        uint8_t* list = &lists_[size_t(before) * size_t(colours_)];
        const uint8_t colour = list[k];
        std::memmove(list + 1, list, size_t(k));
        list[0] = colour;
        return colour;
    }
    // The place of `colour` in the list of `before`, and the colour moved to its front.
    int place(uint8_t before, uint8_t colour) {
        uint8_t* list = &lists_[size_t(before) * size_t(colours_)];
        const int k = int(std::find(list, list + colours_, colour) - list);
        take(before, k);
        return k;
    }

private:
    int colours_;
    std::vector<uint8_t> lists_;
};

int read_place(BitInput& in, int planes) {
    if (in.read_bit()) return in.read_bit();
    if (planes == 4) {
        if (!in.read_bit()) return 2 + in.read_bit();
        if (!in.read_bit()) return 4 + int(in.read_bits(2));
        return 8 + int(in.read_bits(3));
    }
    int ones = 0;
    while (ones < 6 && in.read_bit()) ++ones;
    return (2 << ones) + int(in.read_bits(ones + 1));
}

int read_position(BitInput& in) {
    const int code = int(in.read_bits(2));
    return code < 3 ? code : 3 + in.read_bit();
}

uint32_t read_length(BitInput& in) {
    int n = 0;
    while (in.read_bit() && !in.ended) ++n;
    if (n == 0) return 1;
    uint32_t extra = 0;
    for (int i = 0; i < n; ++i) extra = (i < widest_length ? extra << 1 : 0) | uint32_t(in.read_bit());
    if (n >= widest_length) return uint32_t(1) << widest_length;
    return (uint32_t(1) << n) + extra;
}

// How far back position p copies from; `dots` ends at the code's start.
size_t copy_distance(int position, uint32_t width, const uint8_t* dots_end) {
    switch (position) {
    case 0: return dots_end[-1] == dots_end[-2] ? 2 : 4;
    case 1: return width;
    case 2: return 2 * size_t(width);
    case 3: return width > 1 ? width - 1 : 1;
    default: return size_t(width) + 1;
    }
}

// The two lines of history above the picture, pairs of the first two
// colours. The history repeats them without end, as load_pi fills its ring
// with them: a picture one dot wide holds two pairs, so that position 0 (4
// back) finds its source among them too.
size_t history_dots(uint32_t width) { return std::max<size_t>(2 * size_t(width), 4); }

// The dots after the history, `total` of them; the dots of the last code
// past the picture are dropped.
struct DotSink {
    std::vector<uint8_t> dots;
    size_t end = 0;  // dots held, history included
    size_t full = 0;
    uint8_t last = 0;  // the colour decoded last, kept or dropped

    void put(uint8_t colour) {
        last = colour;
        if (end < full) dots[end++] = colour;
    }
    bool complete() const { return end >= full; }
};

// The dots the stream gives. A stream that ends within a code ends the
// picture before that code, as load_pi draws it: the dots from there on
// stay 0, and the result is the dots decoded before it (else sink.full).
size_t decode_stream(BitInput& in, const PiHeaderFields& h, DotSink& sink) {
    RecentColours recent(1 << h.planes);
    const uint8_t first = recent.take(0, read_place(in, h.planes));
    const uint8_t second = recent.take(first, read_place(in, h.planes));
    const size_t history = history_dots(h.width);
    for (size_t i = 0; i < history; i += 2) sink.dots[i] = first, sink.dots[i + 1] = second;
    sink.end = history;
    sink.last = second;
    int last_position = no_position;
    while (!sink.complete()) {
        const size_t code_start = sink.end;
        const int position = read_position(in);
        if (position == last_position) {
            last_position = no_position;
            do {
                sink.put(recent.take(sink.last, read_place(in, h.planes)));
                sink.put(recent.take(sink.last, read_place(in, h.planes)));
            } while (in.read_bit() && !in.ended);
        } else {
            last_position = position;
            const uint32_t pairs = read_length(in);
            const size_t distance = copy_distance(position, h.width, sink.dots.data() + sink.end);
            const size_t n = std::min<size_t>(2 * size_t(pairs), sink.full - sink.end);
            for (size_t i = 0; i < n; ++i) sink.put(sink.dots[sink.end - distance]);
        }
        if (in.ended) {
            std::fill(sink.dots.begin() + long(code_start), sink.dots.end(), 0);
            return code_start;
        }
    }
    return sink.full;
}

}  // namespace

bool pi_fits_machine(const uint8_t* data, size_t size) {
    BitInput in{data, size};
    PiHeaderFields h;
    if (read_header(in, h, false) != Refusal::none) return true;
    return h.planes == 4 && h.width <= canvas_width && h.height <= canvas_height;
}

bool pi_has_256_colours(const uint8_t* data, size_t size) {
    BitInput in{data, size};
    PiHeaderFields h;
    return read_header(in, h, false) == Refusal::none && h.planes == 8;
}

Refusal decode_pi_picture(const uint8_t* data, size_t size, DecodedPicture& picture) {
    BitInput in{data, size};
    PiHeaderFields h;
    if (Refusal kind = read_header(in, h, true); kind != Refusal::none) return kind;
    if (h.width == 0 || h.height == 0) return Refusal::damaged;
    const uint64_t total = uint64_t(h.width) * h.height;
    if (total > decoded_picture_max_dots) return Refusal::too_large;
    try {
        DotSink sink;
        sink.full = history_dots(h.width) + size_t(total);
        sink.dots.assign(sink.full, 0);
        const size_t decoded = decode_stream(in, h, sink) - history_dots(h.width);
        DecodedPicture out;
        out.data_end = data_end_at(int(decoded / h.width), h.height);
        out.width = h.width;
        out.height = h.height;
        out.dots.assign(sink.dots.begin() + long(history_dots(h.width)), sink.dots.end());
        out.palette = std::move(h.palette);
        out.comment = std::move(h.comment);
        out.x = h.extension.has_position() ? h.extension.x() : 0;
        out.y = h.extension.has_position() ? h.extension.y() : 0;
        picture = std::move(out);
    } catch (const std::bad_alloc&) {
        return Refusal::no_memory;
    }
    return Refusal::none;
}

// ------------------------------------------------------------------ encoder

namespace {

struct BitOutput {
    std::vector<uint8_t> bytes;
    int used = 8;  // bits of the last byte

    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (used == 8) bytes.push_back(0), used = 0;
            if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
            ++used;
        }
    }
    void put_bytes(const void* data, size_t count) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < count; ++i) put(p[i], 8);
    }
};

void put_place(BitOutput& out, int planes, int k) {
    if (k < 2) return out.put(uint32_t(0b10 | k), 2);
    if (planes == 4) {
        if (k < 4) return out.put(uint32_t(k - 2), 3);
        if (k < 8) return out.put(uint32_t(0b01000 | (k - 4)), 5);
        return out.put(uint32_t(0b011000 | (k - 8)), 6);
    }
    int ones = 0;
    while (ones < 6 && k >= (4 << ones)) ++ones;
    out.put(0, 1);
    out.put((1u << ones) - 1, ones);
    if (ones < 6) out.put(0, 1);
    out.put(uint32_t(k - (2 << ones)), ones + 1);
}

void put_position(BitOutput& out, int position) {
    static constexpr uint8_t codes[5] = {0b00, 0b01, 0b10, 0b110, 0b111};
    out.put(codes[position], position < 3 ? 2 : 3);
}

void put_length(BitOutput& out, uint32_t pairs) {
    int n = 0;
    while ((pairs >> (n + 1)) != 0) ++n;
    out.put((1u << n) - 1, n);
    out.put(0, 1);
    if (n > 0) out.put(pairs - (1u << n), n);
}

// The dots with the history in front and, for an odd count, a last dot the
// reader drops; `picture_end` is where the picture's dots end.
struct EncoderDots {
    std::vector<uint8_t> dots;
    size_t picture_end = 0;
    uint32_t width = 0;

    // Pairs from `at` that a copy from `distance` back repeats; the dropped
    // dot matches anything. No copy reaches before the two history lines
    // (a picture one dot wide would take its source from past them, which
    // readers fill in ways of their own), and none comes from one dot back
    // (position 3 on a picture one or two dots wide, position 1 on one of
    // one), which readers that copy two dots at a time get wrong.
    size_t repeated_pairs(size_t at, size_t distance) const {
        if (distance > at || distance < 2) return 0;
        size_t i = at;
        while (i < dots.size() && (i >= picture_end || dots[i] == dots[i - distance])) ++i;
        return (i - at) / 2;
    }
};

// The position that repeats longest from `at`, other than `excluded`, and
// its pairs; no_position when none repeats a pair.
int best_copy(const EncoderDots& d, size_t at, int excluded, size_t& pairs) {
    int best = no_position;
    pairs = 0;
    for (int position = 0; position < 5; ++position) {
        if (position == excluded) continue;
        const size_t n = d.repeated_pairs(at, copy_distance(position, d.width, d.dots.data() + at));
        if (n > pairs) best = position, pairs = n;
    }
    return best;
}

// Whether a copy of a pair at least can start at `at` (any position).
bool copy_starts(const EncoderDots& d, size_t at) {
    for (int position = 0; position < 5; ++position) {
        const size_t distance = copy_distance(position, d.width, d.dots.data() + at);
        if (d.repeated_pairs(at, distance) > 0) return true;
    }
    return false;
}

void encode_stream(BitOutput& out, const EncoderDots& d, int planes) {
    RecentColours recent(1 << planes);
    const size_t history = 2 * size_t(d.width);
    put_place(out, planes, recent.place(0, d.dots[history - 2]));
    put_place(out, planes, recent.place(d.dots[history - 2], d.dots[history - 1]));
    int last_position = no_position;
    size_t at = history;
    while (at < d.dots.size()) {
        size_t pairs = 0;
        const int position = best_copy(d, at, last_position, pairs);
        if (position != no_position) {
            put_position(out, position);
            put_length(out, uint32_t(pairs));
            at += 2 * pairs;
            last_position = position;
            continue;
        }
        // Colour pairs: the position just copied from again (a copy always
        // comes first: position 0, or 2 for a picture one dot wide, repeats
        // the history's two colours).
        put_position(out, last_position);
        last_position = no_position;
        for (;;) {
            put_place(out, planes, recent.place(d.dots[at - 1], d.dots[at]));
            put_place(out, planes, recent.place(d.dots[at], d.dots[at + 1]));
            at += 2;
            const bool more = at < d.dots.size() && !copy_starts(d, at);
            out.put(more, 1);
            if (!more) break;
        }
    }
}

std::string header_comment() {
    std::string comment = saved_user_name();
    comment.resize(name_field, ' ');
    return comment + writer_comment;
}

}  // namespace

std::vector<uint8_t> encode_pi_picture(const DecodedPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0 || uint32_t(picture.width) > word_max ||
        uint32_t(picture.height) > word_max || picture.x < 0 || picture.y < 0 || uint32_t(picture.x) > word_max ||
        uint32_t(picture.y) > word_max || picture.palette.size() > 256 ||
        picture.dots.size() != size_t(picture.width) * size_t(picture.height))
        return {};
    for (uint8_t dot : picture.dots)
        if (dot >= picture.palette.size()) return {};
    const int planes = picture.palette.size() > 16 ? 8 : 4;
    try {
        EncoderDots d;
        d.width = uint32_t(picture.width);
        const size_t history = 2 * size_t(d.width), total = picture.dots.size();
        d.picture_end = history + total;
        d.dots.resize(d.picture_end + total % 2);
        // The history's colours are the first two dots, so that position 0
        // repeats the picture's first pair.
        const uint8_t first = picture.dots[0], second = total > 1 ? picture.dots[1] : first;
        for (size_t i = 0; i < history; i += 2) d.dots[i] = first, d.dots[i + 1] = second;
        std::copy(picture.dots.begin(), picture.dots.end(), d.dots.begin() + long(history));
        if (total % 2) d.dots.back() = d.dots[d.picture_end - 1];

        BitOutput out;
        out.put_bytes("Pi", 2);
        const std::string comment = header_comment();
        out.put_bytes(comment.data(), comment.size());
        const uint8_t marks[] = {end_of_comment, 0, 0, 0, 0, uint8_t(planes)};  // comment end, dummy end, mode, aspect
        out.put_bytes(marks, sizeof marks);
        out.put_bytes(machine_code, sizeof machine_code);
        std::vector<uint8_t> extension;
        if (picture.x != 0 || picture.y != 0) extension = pi_position_extension(uint16_t(picture.x), uint16_t(picture.y));
        out.put(uint32_t(extension.size()), 16);
        out.put_bytes(extension.data(), extension.size());
        out.put(uint32_t(picture.width), 16);
        out.put(uint32_t(picture.height), 16);
        for (size_t i = 0; i < (size_t(1) << planes); ++i) {
            const PictureColour colour = i < picture.palette.size() ? picture.palette[i] : PictureColour{};
            out.put_bytes(&colour.red, 1);
            out.put_bytes(&colour.green, 1);
            out.put_bytes(&colour.blue, 1);
        }
        encode_stream(out, d, planes);
        // Readers fetch bits ahead of the code they decode: 32 bits of 0
        // after the last code.
        out.put(0, 32);
        return out.bytes;
    } catch (const std::bad_alloc&) {
        return {};
    }
}
