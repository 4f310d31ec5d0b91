// MAKI pictures, reader.
//
// Reads files that begin "MAKI01" and the variant letter A or B: free text
// from byte 8 up to a 1Ah byte (echoed to the console; it stops at the end
// of the file too), a header at byte 32 with big-endian numbers (the size of
// flag B, the 200-line flag), 16 palette entries of 8-bit green, red and
// blue, then flag A (1,000 bytes), flag B and the pixel data. The picture is
// built in four plane images and copied to the draw page at the end, after
// the palette. Sections shorter than the picture needs read as zeros.
// Refuses files without the signature or with another variant letter.
//
// MAKI pictures, writer: the whole page on view as variant A ("MAKI01A "),
// each row stored as its difference from the row two up, with the user's
// name in the text, the sizes of flag B and of the pixel data of each half
// of the page, the picture's corners (0, 0) and (640, 400), and the palette
// as stored. All of it is gathered in memory before the file is created.
#include "formats/maki.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/dos_file.h"
#include "console/files.h"
#include "console/memory.h"
#include "console/output.h"
#include "display/screen.h"
#include "formats/file_text.h"
#include "formats/refusal.h"
#include "formats/user_name.h"
#include "palette/palette.h"
#include "machine/pc98.h"

namespace {

constexpr char maki_signature[6] = {'M', 'A', 'K', 'I', '0', '1'};
constexpr uint8_t end_of_text = 0x1A;
constexpr long header_position = 32;
constexpr uint16_t header_size = 64;  // 16 header bytes, then 48 palette bytes
constexpr int palette_offset = 16;
constexpr uint16_t flag_a_size = 1000;
constexpr uint32_t plane_image_size = 32000;
constexpr uint16_t pixel_chunk = 65520;
constexpr uint32_t pixel_buffer_size = 65534;
constexpr int blocks = 80;       // blocks of 8 dots by 4 rows across a row of blocks
constexpr int row_bytes = 320;   // two dots a byte
constexpr int line_bytes = 80;
constexpr int page_lines = 400;

enum class MakiVariant : uint8_t { a, b };

// What the header says.
struct MakiHeader {
    MakiVariant variant = MakiVariant::a;
    uint16_t flag_b_size = 0;
    bool two_hundred_lines = false;
    uint8_t palette[48] = {};  // green, red, blue of each entry
};

// The buffers of one load. Flag and pixel reads beyond what a section
// holds give 0; what the file really had of each is kept apart, to tell
// where its data ran out.
struct MakiSource {
    int16_t handle = -1;
    uint8_t* planes[4] = {};  // images of planes B, R, G, E
    uint8_t* flag_a = nullptr;
    uint8_t* flag_b = nullptr;
    uint8_t* pixels = nullptr;
    uint16_t flag_b_size = 0;
    uint32_t flag_a_bit = 0;
    uint32_t flag_b_next = 0;
    uint32_t pixel_next = 0;
    uint16_t flag_a_held = 0;  // bytes of the sections and of the pixel chunk the file had
    uint16_t flag_b_held = 0;
    uint16_t pixels_held = 0;
    bool pixels_ran_out = false;  // a chunk was used up past what the file had
    int whole_rows = -1;          // rows decoded from the file's data alone; -1 while it lasts
};

// Rows of the current row of blocks, and the 4-bit flag of each block row.
struct MakiRows {
    uint8_t rows[4][row_bytes] = {};
    uint8_t flags[4][blocks] = {};
};

// The signature and the variant letter A or B; another letter is a variant
// the reader does not know.
Refusal check_maki_opening(int16_t handle, MakiHeader& header) {
    if (!read_signature(handle, maki_signature, sizeof maki_signature)) return Refusal::not_format;
    uint8_t letter = 0;
    if (!read_file_byte(handle, letter)) return Refusal::not_format;
    if (letter != 'A' && letter != 'B') return Refusal::unsupported_variant;
    header.variant = letter == 'A' ? MakiVariant::a : MakiVariant::b;
    return Refusal::none;
}

// The byte after the variant letter is skipped; the text ends at 1Ah or
// at the end of the file.
void echo_maki_text(int16_t handle, PictureInfo* info) {
    uint8_t byte = 0;
    read_file_byte(handle, byte);
    echo_free_text(handle, info);
}

// False when the file ends inside the header or the palette.
bool read_header(int16_t handle, MakiHeader& header) {
    uint8_t bytes[header_size];
    pc98::dos_seek(handle, header_position, SEEK_SET);
    uint16_t held = 0;
    read_block_zero_filled(handle, bytes, header_size, held);
    header.flag_b_size = uint16_t(bytes[0] << 8 | bytes[1]);
    header.two_hundred_lines = (bytes[7] & 1) != 0;
    std::memcpy(header.palette, bytes + palette_offset, sizeof header.palette);
    return held == header_size;
}

void release_sources(MakiSource& src) {
    release_buffer(src.pixels);
    release_buffer(src.flag_b);
    release_buffer(src.flag_a);
    for (int p = 0; p < 4; ++p) release_buffer(src.planes[p]);
    src = MakiSource{src.handle};
}

uint8_t* take_zeroed(uint32_t size) {
    auto* block = static_cast<uint8_t*>(alloc_buffer(size));
    if (block) std::memset(block, 0, size);
    return block;
}

// The plane images in the order E, G, R, B, then the sections, each read as
// it is taken.
bool take_and_read_sources(MakiSource& src, const MakiHeader& header) {
    for (int p = 3; p >= 0; --p)
        if (!(src.planes[p] = take_zeroed(plane_image_size))) return release_sources(src), false;
    if (!(src.flag_a = take_zeroed(flag_a_size))) return release_sources(src), false;
    read_block_zero_filled(src.handle, src.flag_a, flag_a_size, src.flag_a_held);
    src.flag_b_size = header.flag_b_size;
    // An empty flag B still gets a block, so that every pointer is valid.
    if (!(src.flag_b = take_zeroed(header.flag_b_size ? header.flag_b_size : 1))) return release_sources(src), false;
    read_block_zero_filled(src.handle, src.flag_b, header.flag_b_size, src.flag_b_held);
    if (!(src.pixels = take_zeroed(pixel_buffer_size))) return release_sources(src), false;
    read_block_zero_filled(src.handle, src.pixels, pixel_chunk, src.pixels_held);
    return true;
}

bool next_flag_a_bit(MakiSource& src) {
    uint32_t index = src.flag_a_bit / 8;
    int shift = 7 - int(src.flag_a_bit % 8);
    ++src.flag_a_bit;
    return index < flag_a_size && ((src.flag_a[index] >> shift) & 1);
}

uint8_t next_flag_b_byte(MakiSource& src) {
    uint32_t index = src.flag_b_next++;
    return index < src.flag_b_size ? src.flag_b[index] : 0;
}

// The next chunk of pixel data, once the buffer's is used up.
[[gnu::noinline]] void refill_pixels(MakiSource& src) {
    if (src.pixels_held < pixel_chunk) src.pixels_ran_out = true;
    read_block_zero_filled(src.handle, src.pixels, pixel_chunk, src.pixels_held);
    src.pixel_next = 0;
}

uint8_t next_pixel_byte(MakiSource& src) {
    if (src.pixel_next == pixel_chunk) [[unlikely]] refill_pixels(src);
    return src.pixels[src.pixel_next++];
}

void read_block_flags(MakiSource& src, MakiRows& rows) {
    std::memset(rows.flags, 0, sizeof rows.flags);
    for (int b = 0; b < blocks; ++b) {
        if (!next_flag_a_bit(src)) continue;
        uint8_t first = next_flag_b_byte(src);
        uint8_t second = next_flag_b_byte(src);
        rows.flags[0][b] = first >> 4;
        rows.flags[1][b] = first & 0xF;
        rows.flags[2][b] = second >> 4;
        rows.flags[3][b] = second & 0xF;
    }
}

// Row i starts as row `from` of the row buffer; each set flag bit brings
// one pixel byte to exclusive-or into its byte.
void decode_row(MakiSource& src, MakiRows& rows, int i, int from) {
    for (int b = 0; b < blocks; ++b) {
        uint8_t flag = rows.flags[i][b];
        for (int j = 0; j < 4; ++j) {
            int x = 4 * b + j;
            uint8_t byte = rows.rows[from][x];
            if ((flag >> (3 - j)) & 1) byte ^= next_pixel_byte(src);
            rows.rows[i][x] = byte;
        }
    }
}

// Whether what was taken so far lies within what the file had.
bool within_data(const MakiSource& src) {
    return src.flag_a_bit <= uint32_t(src.flag_a_held) * 8 && src.flag_b_next <= src.flag_b_held &&
           !src.pixels_ran_out && src.pixel_next <= src.pixels_held;
}

// Row `row` of the picture has been decoded: the first that took more than
// the file had ends the whole rows.
void note_row_end(MakiSource& src, int row) {
    if (src.whole_rows < 0 && !within_data(src)) src.whole_rows = row;
}

// Variant A copies the row two up (rows 2 and 3 of the block row above,
// then the new rows 0 and 1), variant B the row four up. `top` is the
// picture row of row 0.
void decode_block_row(MakiSource& src, MakiRows& rows, MakiVariant variant, int top) {
    read_block_flags(src, rows);
    static constexpr int from_a[4] = {2, 3, 0, 1};
    for (int i = 0; i < 4; ++i) {
        decode_row(src, rows, i, variant == MakiVariant::a ? from_a[i] : i);
        note_row_end(src, top + i);
    }
}

// A row byte (two dots) as one bit pair a plane: bits 8p + 1 and 8p hold
// plane p of the left and the right dot, so that four of them shifted into
// place give a byte column's four plane bytes at once.
constexpr std::array<uint32_t, 256> make_dot_pair_planes() {
    std::array<uint32_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        uint32_t spread = 0;
        for (int p = 0; p < 4; ++p) {
            spread |= uint32_t(((byte >> (4 + p)) & 1) << (8 * p + 1));
            spread |= uint32_t(((byte >> p) & 1) << (8 * p));
        }
        table[byte] = spread;
    }
    return table;
}
constexpr std::array<uint32_t, 256> dot_pair_planes = make_dot_pair_planes();

void spread_row(const MakiSource& src, const uint8_t* row, int line) {
    for (int c = 0; c < line_bytes; ++c) {
        const uint8_t* pairs = row + 4 * c;
        const uint32_t planes = dot_pair_planes[pairs[0]] << 6 | dot_pair_planes[pairs[1]] << 4 |
                                dot_pair_planes[pairs[2]] << 2 | dot_pair_planes[pairs[3]];
        for (int p = 0; p < 4; ++p) src.planes[p][line * line_bytes + c] = uint8_t(planes >> (8 * p));
    }
}

void decode_picture(MakiSource& src, const MakiHeader& header) {
    MakiRows rows;
    int block_lines = header.two_hundred_lines ? 8 : 4;
    for (int line = 0; line < page_lines; ++line) {
        if (line % block_lines == 0) decode_block_row(src, rows, header.variant, line / block_lines * 4);
        int row = header.two_hundred_lines ? line / 2 % 4 : line % 4;
        spread_row(src, rows.rows[row], line);
    }
}

void set_picture_palette(const MakiHeader& header) {
    for (int i = 0; i < 16; ++i) {
        const uint8_t* entry = header.palette + 3 * i;
        set_palette_entry(int16_t(i), entry[1] / 16, entry[0] / 16, entry[2] / 16);
    }
}

void copy_to_draw_page(const MakiSource& src) {
    pc98::select_draw_page(draw_page);
    for (int p = 0; p < 4; ++p) pc98::plane_write_block(pc98::plane_segments[p], 0, src.planes[p], plane_image_size);
}

}  // namespace

Refusal load_maki(FormatContext&, const char* path, PictureInfo* info) {
    DosFile file;
    if (!file.open(path)) return Refusal::unreadable;
    MakiSource src;
    src.handle = file.handle();
    MakiHeader header;
    if (Refusal kind = check_maki_opening(src.handle, header); kind != Refusal::none) return kind;
    echo_maki_text(src.handle, info);
    const bool header_whole = read_header(src.handle, header);
    if (!take_and_read_sources(src, header)) return Refusal::no_memory;
    pc98::select_view_page(view_page);
    pc98::select_draw_page(draw_page);
    decode_picture(src, header);
    set_picture_palette(header);
    copy_to_draw_page(src);
    file.close();
    const int rows = header.two_hundred_lines ? page_lines / 2 : page_lines;
    DataEnd end = header_whole ? data_end_at(src.whole_rows < 0 ? rows : src.whole_rows, rows) : header_cut(rows);
    release_sources(src);
    note_picture(info, "MAKI", 0, 0, 639, page_lines - 1);
    if (info) {
        info->variant = header.variant == MakiVariant::a ? "MAKI01A" : "MAKI01B";
        info->doubled = header.two_hundred_lines;
        info->data_end = end;
    }
    return Refusal::none;
}

// ------------------------------------------------------------------ writer

namespace {

constexpr char maki_writer_signature[8] = {'M', 'A', 'K', 'I', '0', '1', 'A', ' '};
constexpr char machine_text[] = "PC98 ";
constexpr int text_end = 31;                // the 1Ah byte closing the text
constexpr uint32_t flag_b_capacity = 16000;  // two bytes a block
constexpr uint32_t pixel_capacity = 128000;  // one byte a dot pair at most
constexpr int block_rows = 100;
constexpr uint16_t page_width = 640;

// What save_maki writes, gathered before the file is created.
struct MakiOutput {
    uint8_t* flag_a = nullptr;
    uint8_t* flag_b = nullptr;
    uint8_t* pixels = nullptr;
    uint32_t flag_b_size = 0;
    uint32_t pixel_size = 0;
    uint32_t upper_pixel_size = 0;  // the pixel data of lines 0..199
};

void release_output(MakiOutput& out) {
    release_buffer(out.pixels);
    release_buffer(out.flag_b);
    release_buffer(out.flag_a);
    out = MakiOutput{};
}

bool take_output(MakiOutput& out) {
    out.flag_a = take_zeroed(flag_a_size);
    if (out.flag_a) out.flag_b = static_cast<uint8_t*>(alloc_buffer(flag_b_capacity));
    if (out.flag_b) out.pixels = static_cast<uint8_t*>(alloc_buffer(pixel_capacity));
    if (out.pixels) return true;
    release_output(out);
    return false;
}

// A plane byte spread over the four row bytes of its byte column: row byte
// j (bits 8j..8j+7) gets dot 2j in bit 4 and dot 2j + 1 in bit 0, so that
// plane p's spread shifted left by p puts that plane's bits into place.
constexpr std::array<uint32_t, 256> make_plane_byte_pairs() {
    std::array<uint32_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        uint32_t spread = 0;
        for (int j = 0; j < 4; ++j) {
            spread |= uint32_t((byte >> (7 - 2 * j)) & 1) << (8 * j + 4);
            spread |= uint32_t((byte >> (6 - 2 * j)) & 1) << (8 * j);
        }
        table[byte] = spread;
    }
    return table;
}
constexpr std::array<uint32_t, 256> plane_byte_pairs = make_plane_byte_pairs();

// Line y of the page on view as 80 blocks of four bytes of two dots, the
// left dot in the high four bits; byte j of a block in bits 8j..8j+7.
void read_row(int y, uint32_t* row) {
    uint8_t planes[4][line_bytes];
    pc98::disable_interrupts();
    for (int p = 0; p < 4; ++p)
        pc98::plane_read_block(pc98::plane_segments[p], uint16_t(y * line_bytes), planes[p], line_bytes);
    pc98::enable_interrupts();
    for (int c = 0; c < line_bytes; ++c)
        row[c] = plane_byte_pairs[planes[0][c]] | plane_byte_pairs[planes[1][c]] << 1 |
                 plane_byte_pairs[planes[2][c]] << 2 | plane_byte_pairs[planes[3][c]] << 3;
}

// Variant A: each row is stored as its difference from the row two up
// (rows above the picture are 0); a block's flags mark its bytes that
// differ, and those differences are the pixel data, in the order the
// reader takes them.
void encode_page(MakiOutput& out) {
    uint32_t rows[4][blocks] = {};
    uint8_t flags[4][blocks];
    static constexpr int from_a[4] = {2, 3, 0, 1};
    pc98::select_draw_page(view_page);
    for (int t = 0; t < block_rows; ++t) {
        if (t == block_rows / 2) out.upper_pixel_size = out.pixel_size;
        std::memset(flags, 0, sizeof flags);
        for (int i = 0; i < 4; ++i) {
            uint32_t row[blocks];
            read_row(4 * t + i, row);
            const uint32_t* source = rows[from_a[i]];
            for (int b = 0; b < blocks; ++b) {
                const uint32_t change = row[b] ^ source[b];
                if (change == 0) continue;
                for (int j = 0; j < 4; ++j) {
                    const uint8_t byte = uint8_t(change >> (8 * j));
                    if (byte == 0) continue;
                    flags[i][b] |= uint8_t(8 >> j);
                    out.pixels[out.pixel_size++] = byte;
                }
            }
            std::memcpy(rows[i], row, sizeof row);
        }
        for (int b = 0; b < blocks; ++b) {
            if ((flags[0][b] | flags[1][b] | flags[2][b] | flags[3][b]) == 0) continue;
            uint32_t bit = uint32_t(t * blocks + b);
            out.flag_a[bit / 8] |= uint8_t(0x80 >> (bit % 8));
            out.flag_b[out.flag_b_size++] = uint8_t(flags[0][b] << 4 | flags[1][b]);
            out.flag_b[out.flag_b_size++] = uint8_t(flags[2][b] << 4 | flags[3][b]);
        }
    }
    pc98::select_draw_page(draw_page);
}

void put_word(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

// "MAKI01A ", "PC98 ", the user's name, blanks, 1Ah at byte 31; the sizes
// of flag B and of the pixel data of the upper and the lower half; no
// extension flags; the picture from (0, 0) to (640, 400), exclusive; the
// palette as stored, green, red and blue, each component times 16.
void fill_header(uint8_t* header, const MakiOutput& out) {
    std::memset(header, ' ', header_position);
    std::memcpy(header, maki_writer_signature, sizeof maki_writer_signature);
    std::string text = machine_text + saved_user_name();
    std::memcpy(header + 8, text.data(), text.size());
    header[text_end] = end_of_text;
    uint8_t* numbers = header + header_position;
    std::memset(numbers, 0, palette_offset);
    put_word(numbers, out.flag_b_size);
    put_word(numbers + 2, out.upper_pixel_size);
    put_word(numbers + 4, out.pixel_size - out.upper_pixel_size);
    put_word(numbers + 12, page_width);
    put_word(numbers + 14, page_lines);
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& entry = palette->entries[i];
        uint8_t* colour = numbers + palette_offset + 3 * i;
        const uint8_t components[3] = {entry.green, entry.red, entry.blue};
        for (int c = 0; c < 3; ++c) colour[c] = uint8_t(shown_component(components[c]) << 4);
    }
}

}  // namespace

int save_maki(FormatContext&, const char* path) {
    // The buffers are taken and filled before the file is created, so that
    // a shortage leaves any older file of the name as it was.
    MakiOutput out;
    if (!take_output(out)) return -1;
    encode_page(out);
    uint8_t header[header_position + header_size];
    fill_header(header, out);
    DosFile file;
    if (!file.create(path)) {
        release_output(out);
        return -1;
    }
    file.put(header, sizeof header);
    file.put(out.flag_a, flag_a_size);
    file.put(out.flag_b, out.flag_b_size);
    file.put(out.pixels, out.pixel_size);
    release_output(out);
    return file.finish();
}
