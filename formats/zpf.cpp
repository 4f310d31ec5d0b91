// ZPF pictures, reader and writer.
//
// A file is "ZPF00", a comment up to a 1Ah byte (echoed on reading), a
// 56-byte header (tx, ty, bx, by as signed little-endian words, then 16
// palette entries of green, red and blue, 0..15) and one record for each of
// the B, R, G and E planes. A plane's bytes are laid out byte column by byte
// column (col0 = tx / 8 up to bx / 8 exclusive, lines ty up to by exclusive)
// behind a history column of R = by - ty + 1 zero bytes, in an encoded space
// of R x K bytes whose last K carry no picture bytes. A record is its flag
// and code byte counts, the flag bytes (one bit an item, from bit 7) and the
// code bytes: a literal byte, or a copy from R back or 1..7 back.
// Refuses files without the signature or without the 1Ah byte, and headers
// whose rectangle does not lie inside the canvas of 640 x 800 dots. Counts,
// copies and lengths beyond the encoded space are cut to it; bytes the file
// does not have, and copy sources before the history column, read as 0.
// Writes the save area cut to the canvas; it reads both pages of the canvas.
#include "formats/zpf.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/dos_file.h"
#include "console/files.h"
#include "console/memory.h"
#include "console/output.h"
#include "display/screen.h"
#include "formats/file_text.h"
#include "formats/user_name.h"
#include "palette/palette.h"
#include "machine/pc98.h"

namespace {

constexpr char zpf_signature[5] = {'Z', 'P', 'F', '0', '0'};
constexpr uint8_t end_of_comment = 0x1A;
constexpr char version_text[] = "         ZPX.EXE ver 1.7";
constexpr int header_size = 56;
constexpr int palette_offset = 8;
constexpr int line_bytes = 80;
constexpr int page_lines = 400;
constexpr int16_t canvas_dots = 640;
constexpr int plane_page_bytes = page_lines * line_bytes;       // 32,000
constexpr uint32_t plane_image_size = 2 * plane_page_bytes;     // 800 lines
constexpr int far_copy_limit = 7;  // distance codes 1..7

// The header as it lies in the file.
struct ZpfHeader {
    int16_t tx, ty, bx, by;
    uint8_t palette[48];  // green, red, blue of each entry
};

// The rectangle's shape in the encoded space, the same for reader and writer.
struct ZpfGeometry {
    int16_t tx, ty, bx, by;
    uint32_t rows;          // R: the history column's length and the distance of code 0
    int first_column;       // col0
    int columns;            // K
    uint32_t space_size;    // R x K: the encoded space
    uint32_t buffer_size;   // history column and encoded space
    uint32_t flag_size;     // one bit for each item at most
};

// The three buffers of one load or save.
struct ZpfWork {
    uint8_t* space = nullptr;  // history column and encoded space; code bytes in place
    uint8_t* flags = nullptr;
    uint8_t* image = nullptr;  // one plane of the 800-line canvas
};

struct ZpfRecord {
    uint16_t flag_count;  // F
    uint16_t code_count;  // N
};

ZpfGeometry geometry_of(int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    ZpfGeometry g{};
    g.tx = tx, g.ty = ty, g.bx = bx, g.by = by;
    g.rows = uint32_t(by - ty + 1);
    g.first_column = tx / 8;
    g.columns = bx / 8 - tx / 8;
    g.space_size = g.rows * uint32_t(g.columns);
    g.buffer_size = g.space_size + g.rows;
    g.flag_size = (g.space_size + 7) / 8;
    return g;
}

// Every byte of the rectangle lies on the canvas: byte columns below 80,
// lines below 800. The buffers then stay under 64 KB each.
bool inside_canvas(int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    return tx >= 0 && ty >= 0 && tx <= bx && ty <= by && bx / 8 <= line_bytes && by <= canvas_lines;
}

// A rectangle upside down or off the canvas is damaged; it is refused as not
// ZPF, as a file without the signature is.
Refusal check_zpf_header(const ZpfHeader& header) {
    return inside_canvas(header.tx, header.ty, header.bx, header.by) ? Refusal::none : Refusal::damaged;
}

// Encoded-space position of the rectangle's byte at column c (0..K-1) and
// line ty + y: each column holds by - ty lines, one behind the other.
uint32_t position_of(const ZpfGeometry& g, int c, int y) {
    return g.rows + uint32_t(c) * (g.rows - 1) + uint32_t(y);
}

void release_work(ZpfWork& work) {
    release_buffer(work.image);
    release_buffer(work.flags);
    release_buffer(work.space);
    work = ZpfWork{};
}

// An empty flag buffer still gets a block, so that every pointer is valid.
bool take_work(ZpfWork& work, const ZpfGeometry& g) {
    work.space = static_cast<uint8_t*>(alloc_buffer(g.buffer_size));
    if (work.space) work.flags = static_cast<uint8_t*>(alloc_buffer(g.flag_size ? g.flag_size : 1));
    if (work.flags) work.image = static_cast<uint8_t*>(alloc_buffer(plane_image_size));
    if (work.image) return true;
    release_work(work);
    return false;
}

// Canvas line y on the page it lies on, that page selected.
int select_line(int y) {
    pc98::select_draw_page(y < page_lines ? draw_page : uint8_t(1 - draw_page));
    return y < page_lines ? y : y - page_lines;
}

// ---------------------------------------------------------------- reader

int16_t word_at(const uint8_t* bytes) {
    return int16_t(uint16_t(bytes[0] | bytes[1] << 8));
}

// `whole` is false when the file ends inside the header.
ZpfHeader read_header(int16_t handle, bool& whole) {
    uint8_t bytes[header_size];
    uint16_t delivered = 0;
    read_block_zero_filled(handle, bytes, header_size, delivered);
    whole = delivered == header_size;
    ZpfHeader header{};
    header.tx = word_at(bytes);
    header.ty = word_at(bytes + 2);
    header.bx = word_at(bytes + 4);
    header.by = word_at(bytes + 6);
    std::memcpy(header.palette, bytes + palette_offset, sizeof header.palette);
    return header;
}

void set_file_palette(const ZpfHeader& header) {
    for (int i = 0; i < 16; ++i) {
        const uint8_t* entry = header.palette + 3 * i;
        set_palette_entry(int16_t(i), entry[1], entry[0], entry[2]);
    }
}

// What of a plane record the file really had: its counts, flag bytes and
// code bytes. The first item that takes a flag bit or code byte beyond them
// marks where the plane's data ends.
constexpr uint32_t data_lasts = UINT32_MAX;
struct ZpfHeld {
    bool counts = true;
    uint32_t flag_bytes = 0;
    uint32_t code_bytes = 0;
    uint32_t first_missing = data_lasts;  // encoded-space position of that item
};

uint16_t read_count(int16_t handle, ZpfHeld& held) {
    uint8_t bytes[2];
    uint16_t delivered = 0;
    read_block_zero_filled(handle, bytes, 2, delivered);
    if (delivered < 2) held.counts = false;
    return uint16_t(bytes[0] | bytes[1] << 8);
}

// Reads `stored` bytes of which the buffer takes the first `kept`; the rest
// is passed over, so that the next part is read from where the file has it.
// What the file does not have reads as 0. The bytes the file had of the kept
// ones come back.
uint32_t read_part(int16_t handle, uint8_t* buffer, uint32_t kept, uint32_t stored) {
    uint16_t delivered = 0;
    read_block_zero_filled(handle, buffer, uint16_t(kept), delivered);
    if (stored > kept) pc98::dos_seek(handle, long(stored - kept), SEEK_CUR);
    return delivered;
}

// One item at `out`: a literal, or a copy of the length and from the
// distance its code bytes give. Copies stop at the encoded space's end.
template <typename NextCode>
[[gnu::always_inline]] inline void expand_item(const ZpfGeometry& g, uint8_t* space, uint32_t& out, bool is_copy,
                                               NextCode next_code) {
    const uint32_t end = g.buffer_size;
    uint8_t c = next_code();
    if (!is_copy) {
        space[out++] = c;
        return;
    }
    uint32_t length, distance_code;
    if (c >= 8) {
        length = (c >> 3) + 1u;
        distance_code = c & 7u;
    } else {
        uint8_t low = next_code();
        uint8_t high = next_code();
        length = uint32_t(low | high << 8) + 1;
        distance_code = c;
    }
    uint32_t distance = distance_code == 0 ? g.rows : distance_code;
    length = std::min(length, end - out);
    // Byte by byte, so that a copy repeats what it has just produced.
    for (uint32_t i = 0; i < length; ++i, ++out)
        space[out] = out >= distance ? space[out - distance] : 0;
}

// The items that fill the encoded space, decoded in place: the code bytes lie
// at the buffer's end and the output grows from the history column's end. A
// damaged record may overtake its own code bytes; that only spoils its own
// picture, every access stays inside the buffer.
void expand_items(const ZpfGeometry& g, uint8_t* space, const uint8_t* flags, uint32_t code_start, ZpfHeld& held) {
    const uint32_t end = g.buffer_size;
    uint32_t out = g.rows, code = code_start, item = 0;
    // While an item's flag bit and its code bytes (three at most) are all
    // the file's, no bound needs checking.
    const uint32_t flag_items = 8 * held.flag_bytes, code_end = code_start + held.code_bytes;
    if (held.counts)
        while (out < end && item < flag_items && code + 3 <= code_end) {
            const bool is_copy = (flags[item / 8] << (item % 8)) & 0x80;
            ++item;
            expand_item(g, space, out, is_copy, [&]() -> uint8_t { return space[code++]; });
        }
    // The rest, near or past the end of what the file had: the first item
    // that takes a flag bit or a code byte the file lacks notes where.
    uint32_t codes_taken = code - code_start;  // also those past the buffer's end, which read as 0
    if (!held.counts) held.first_missing = out;
    while (out < end) {
        const uint32_t item_start = out;
        const uint32_t flag_index = item / 8;
        const bool is_copy = flag_index < g.flag_size && ((flags[flag_index] << (item % 8)) & 0x80);
        const bool flag_missing = item >= flag_items;
        ++item;
        expand_item(g, space, out, is_copy, [&]() -> uint8_t {
            ++codes_taken;
            return code < end ? space[code++] : 0;
        });
        if (held.first_missing == data_lasts && (flag_missing || codes_taken > held.code_bytes))
            held.first_missing = item_start;
    }
}

// Decodes the next record; where its data ended comes back in `held`.
void decode_record(int16_t handle, const ZpfGeometry& g, ZpfWork& work, ZpfHeld& held) {
    uint16_t flag_count = read_count(handle, held);
    uint16_t code_count = read_count(handle, held);
    std::memset(work.flags, 0, g.flag_size);  // flag bits the record lacks are literals
    held.flag_bytes = read_part(handle, work.flags, std::min<uint32_t>(flag_count, g.flag_size), flag_count);
    // The code bytes never reach into the history column.
    uint32_t code_kept = std::min<uint32_t>(code_count, g.space_size);
    uint32_t code_start = g.buffer_size - code_kept;
    held.code_bytes = read_part(handle, work.space + code_start, code_kept, code_count);
    std::memset(work.space, 0, g.rows);
    expand_items(g, work.space, work.flags, code_start, held);
}

// The lines of the rectangle whose bytes of this plane all came from the
// file, when its data ended at encoded-space position `missing`: column by
// column, the lines above it in its column if that is the last one, else
// none. The last K positions hold no bytes of the rectangle.
int whole_lines(const ZpfGeometry& g, uint32_t missing) {
    const uint32_t lines = g.rows - 1;
    if (missing == data_lasts || lines == 0 || missing >= g.rows + lines * uint32_t(g.columns))
        return int(lines);
    const uint32_t column = (missing - g.rows) / lines;
    return column + 1 == uint32_t(g.columns) ? int((missing - g.rows) % lines) : 0;
}

void place_rectangle(const ZpfGeometry& g, const uint8_t* space, uint8_t* image) {
    std::memset(image, 0, plane_image_size);
    for (int c = 0; c < g.columns; ++c)
        for (int y = 0; y < g.by - g.ty; ++y)
            image[(g.ty + y) * line_bytes + g.first_column + c] = space[position_of(g, c, y)];
}

void write_rectangle(uint16_t segment, const ZpfGeometry& g, const uint8_t* image) {
    for (int y = g.ty; y < g.by; ++y) {
        int line = select_line(y);
        pc98::plane_write_block(segment, uint16_t(line * line_bytes + g.first_column),
                                image + y * line_bytes + g.first_column, uint32_t(g.columns));
    }
    pc98::select_draw_page(draw_page);
}

// ---------------------------------------------------------------- writer

struct Match {
    uint32_t length;
    uint8_t distance_code;
};

int16_t clamp(int16_t value, int16_t low, int16_t high) {
    return value < low ? low : value > high ? high : value;
}

// The rectangle cut to the canvas and put in order, so that load_zpf takes
// the file back.
ZpfGeometry saved_geometry(int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    tx = clamp(tx, 0, canvas_dots);
    bx = clamp(bx, 0, canvas_dots);
    ty = clamp(ty, 0, canvas_lines);
    by = clamp(by, 0, canvas_lines);
    if (tx > bx) std::swap(tx, bx);
    if (ty > by) std::swap(ty, by);
    return geometry_of(tx, ty, bx, by);
}

void put_word(uint8_t* at, int16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(uint16_t(value) >> 8);
}

// A component above 15, which another program may have put into a resident
// block, is written as 15: the colour the screen shows.
void fill_header(const ZpfGeometry& g, uint8_t* bytes) {
    put_word(bytes, g.tx);
    put_word(bytes + 2, g.ty);
    put_word(bytes + 4, g.bx);
    put_word(bytes + 6, g.by);
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& entry = palette->entries[i];
        uint8_t* out = bytes + palette_offset + 3 * i;
        out[0] = shown_component(entry.green);
        out[1] = shown_component(entry.red);
        out[2] = shown_component(entry.blue);
    }
}

// The signature, the comment (the user's name and the version) closed by
// 1Ah, and the header, in one write.
void write_opening(DosFile& out, const uint8_t* header) {
    std::string opening = std::string(zpf_signature, sizeof zpf_signature) + saved_user_name() + version_text;
    opening += char(end_of_comment);
    opening.append(reinterpret_cast<const char*>(header), header_size);
    out.put(opening.data(), uint32_t(opening.size()));
}

// One plane of both pages, lines 0..399 from the draw page.
void read_canvas_plane(uint16_t segment, uint8_t* image) {
    std::memset(image, 0, plane_image_size);
    for (int half = 0; half < 2; ++half) {
        pc98::select_draw_page(half == 0 ? draw_page : uint8_t(1 - draw_page));
        pc98::plane_read_block(segment, 0, image + half * plane_page_bytes, plane_page_bytes);
    }
    pc98::select_draw_page(draw_page);
}

// The rectangle's bytes in column order behind a zero history column; the
// last K positions, which carry none, are 0 as well.
void gather_rectangle(const ZpfGeometry& g, const uint8_t* image, uint8_t* space) {
    std::memset(space, 0, g.buffer_size);
    for (int c = 0; c < g.columns; ++c)
        for (int y = 0; y < g.by - g.ty; ++y)
            space[position_of(g, c, y)] = image[(g.ty + y) * line_bytes + g.first_column + c];
}

uint64_t load_word(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The high bit of each byte of `word` that is 0; no other bit.
uint64_t zero_bytes(uint64_t word) {
    constexpr uint64_t low_bits = 0x7F7F7F7F7F7F7F7Full;
    return ~(((word & low_bits) + low_bits) | word | low_bits);
}

// The place in memory order of the first byte of a loaded word that has a bit set.
int first_byte_set(uint64_t word) {
    return (std::endian::native == std::endian::little ? std::countr_zero(word) : std::countl_zero(word)) / 8;
}

// How many bytes from `here` repeat those from `source`, at most `limit`.
uint32_t run_length(const uint8_t* source, const uint8_t* here, uint32_t limit) {
    uint32_t n = 0;
    for (; n + 8 <= limit; n += 8)
        if (const uint64_t differ = load_word(here + n) ^ load_word(source + n))
            return n + uint32_t(first_byte_set(differ));
    while (n < limit && source[n] == here[n]) ++n;
    return n;
}

// The longest run from `at` that repeats the bytes R back (code 0) or 1..7
// back; on equal lengths the earlier candidate stays. A run may reach into
// the bytes from `at` onwards; a source before the history column is none.
Match longest_match(const ZpfGeometry& g, const uint8_t* bytes, uint32_t at) {
    Match best{0, 0};
    const uint32_t limit = g.buffer_size - at;
    // Only a run of two or more counts: when no candidate repeats the next
    // two bytes, the byte is a literal whichever candidate is longest.
    if (limit < 2) return best;
    const unsigned pair = unsigned(bytes[at] | bytes[at + 1] << 8);
    unsigned any_pair = 0;
#pragma GCC unroll 8
    for (uint8_t code = 0; code <= far_copy_limit; ++code) {
        const uint32_t distance = code == 0 ? g.rows : code;
        const uint32_t from = distance <= at ? at - distance : at;  // no candidate: compares with itself, ignored
        any_pair |= unsigned(distance <= at) & unsigned(unsigned(bytes[from] | bytes[from + 1] << 8) == pair);
    }
    if (!any_pair) return best;
    for (uint8_t code = 0; code <= far_copy_limit && best.length < limit; ++code) {
        uint32_t distance = code == 0 ? g.rows : code;
        if (distance > at) continue;
        uint32_t n = run_length(bytes + at - distance, bytes + at, limit);
        if (n > best.length) best = Match{n, code};
    }
    return best;
}

// How many of the eight positions from `at` on are literals before the
// first where some candidate repeats the next two bytes (8: none is).
// Every candidate lies at or after the buffer's start and the two bytes
// inside it: at >= 7 and at + 9 <= the buffer's size.
int literals_ahead(const ZpfGeometry& g, const uint8_t* bytes, uint32_t at) {
    const uint64_t here = load_word(bytes + at), next = load_word(bytes + at + 1);
    uint64_t repeats = 0;
#pragma GCC unroll 8
    for (uint32_t code = 0; code <= far_copy_limit; ++code) {
        const uint8_t* from = bytes + at - (code == 0 ? g.rows : code);
        repeats |= zero_bytes((load_word(from) ^ here) | (load_word(from + 1) ^ next));
    }
    return repeats ? first_byte_set(repeats) : 8;
}

// Encodes in place: the code bytes go to the buffer's start, over the
// history column and the bytes already encoded. With R of 7 or more they
// stay R behind every byte a comparison still reads; with fewer lines the
// comparisons read a copy of the bytes as they were.
ZpfRecord encode_plane(const ZpfGeometry& g, uint8_t* space, uint8_t* flags) {
    uint8_t before[far_copy_limit * line_bytes + far_copy_limit];
    const uint8_t* bytes = space;
    if (g.rows < far_copy_limit) {
        std::memcpy(before, space, g.buffer_size);
        bytes = before;
    }
    std::memset(flags, 0, g.flag_size);  // a literal's bit is 0
    uint32_t at = g.rows, out = 0, items = 0;
    while (at < g.buffer_size) {
        if (at >= far_copy_limit && at + 9 <= g.buffer_size) {
            const int literals = literals_ahead(g, bytes, at);
            // In place the literals may overlap the code bytes they become.
            std::memmove(space + out, bytes + at, size_t(literals));
            out += uint32_t(literals), at += uint32_t(literals), items += uint32_t(literals);
            if (literals == 8) continue;
        }
        Match best = longest_match(g, bytes, at);
        if (best.length < 2) {
            space[out++] = bytes[at++];
            ++items;
            continue;
        }
        flags[items / 8] |= uint8_t(0x80 >> (items % 8));
        ++items;
        uint32_t n = best.length - 1;
        if (n < 32) {
            space[out++] = uint8_t(n << 3 | best.distance_code);
        } else {
            space[out++] = best.distance_code;
            space[out++] = uint8_t(n);
            space[out++] = uint8_t(n >> 8);
        }
        at += best.length;
    }
    return ZpfRecord{uint16_t((items + 7) / 8), uint16_t(out)};
}

static_assert(zpf_record_buffer_size ==
              4 + (2 * page_lines + 1) * line_bytes / 8 + 1 + (2 * page_lines + 1) * line_bytes);

// A record as the file has it, gathered for one write in the context's
// buffer: the two counts, the flag bytes and the code bytes.
void write_record(DosFile& out, const ZpfRecord& record, const ZpfWork& work, uint8_t* record_bytes) {
    uint8_t* at = record_bytes;
    for (uint16_t count : {record.flag_count, record.code_count}) {
        *at++ = uint8_t(count);
        *at++ = uint8_t(count >> 8);
    }
    std::memcpy(at, work.flags, record.flag_count);
    std::memcpy(at + record.flag_count, work.space, record.code_count);
    out.put(record_bytes, 4 + uint32_t(record.flag_count) + record.code_count);
}

}  // namespace

Refusal load_zpf(FormatContext&, const char* path, SaveArea& area, PictureInfo* info) {
    DosFile file;
    if (!file.open(path)) return Refusal::unreadable;
    int16_t handle = file.handle();
    if (!read_signature(handle, zpf_signature, sizeof zpf_signature) || !echo_free_text(handle, info))
        return Refusal::not_format;
    bool header_whole = true;
    ZpfHeader header = read_header(handle, header_whole);
    if (Refusal kind = check_zpf_header(header); kind != Refusal::none) return kind;
    area = SaveArea{header.tx, header.ty, header.bx, header.by};
    ZpfGeometry g = geometry_of(header.tx, header.ty, header.bx, header.by);
    ZpfWork work;
    if (!take_work(work, g)) return Refusal::no_memory;
    set_file_palette(header);
    int lines = g.by - g.ty, whole = lines;
    for (uint16_t segment : pc98::plane_segments) {
        ZpfHeld held;
        decode_record(handle, g, work, held);
        whole = std::min(whole, whole_lines(g, held.first_missing));
        place_rectangle(g, work.space, work.image);
        write_rectangle(segment, g, work.image);
    }
    release_work(work);
    file.close();
    // The dots the file holds: its byte columns and lines, ends exclusive.
    note_picture(info, "ZPF", g.first_column * 8, g.ty, (g.first_column + g.columns) * 8 - 1, g.by - 1);
    if (info) info->data_end = header_whole ? data_end_at(whole, lines) : header_cut(lines);
    return Refusal::none;
}

int save_zpf(FormatContext& context, const char* path, const SaveArea& area) {
    ZpfGeometry g = saved_geometry(area.tx, area.ty, area.bx, area.by);
    // The buffers are taken before the file is created, so that a shortage
    // leaves any older file of the name as it was.
    ZpfWork work;
    if (!take_work(work, g)) return -1;
    uint8_t header[header_size] = {};
    fill_header(g, header);
    DosFile out;
    if (!out.create(path)) {
        release_work(work);
        return -1;
    }
    write_opening(out, header);
    for (uint16_t segment : pc98::plane_segments) {
        read_canvas_plane(segment, work.image);
        gather_rectangle(g, work.image, work.space);
        ZpfRecord record = encode_plane(g, work.space, work.flags);
        write_record(out, record, work, context.zpf.record.get());
    }
    release_work(work);
    return out.finish();
}
