// MAG pictures, reader and writer.
//
// Reads files that begin "MAKI02  ": free text up to a 1Ah byte (echoed to the
// console), a 32-byte header, 16 palette entries of 8-bit green, red and blue,
// then flag A, flag B and the pixel data, each at the offset the header
// gives it (a section whose offset lies past the end of the file follows the
// one before it, as the sections of an ordinary file do). Pictures of up
// to 128 byte columns; at most 800 lines are decoded, 200-line pictures show
// each row on two lines, columns past dot 639 are dropped. Sections shorter
// than the picture needs read as zeros.
// Refuses files without the signature or without the 1Ah byte, 256-colour
// pictures, and headers whose rectangle is upside down or wider than 128 byte
// columns.
// Writes 16-colour 400-line pictures from dot (0, 0) of the page on view to
// the save area's bottom-right corner, lines 400..799 from the other page.
#include "formats/mag.h"

#include <array>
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
#include "machine/dos_files.h"
#include "machine/pc98.h"

constexpr MagCopyPosition mag_copy_positions[16] = {
    {0, 0}, {1, 0}, {2, 0}, {4, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2},
    {2, 2}, {0, 4}, {1, 4}, {2, 4}, {0, 8}, {1, 8}, {2, 8}, {0, 16},
};

constexpr uint8_t mag_search_order[15] = {1, 4, 5, 6, 7, 9, 10, 2, 8, 11, 12, 13, 14, 3, 15};

namespace {

constexpr char mag_signature[8] = {'M', 'A', 'K', 'I', '0', '2', ' ', ' '};
constexpr uint8_t end_of_text = 0x1A;
constexpr int header_size = 80;  // 32 header bytes, then 48 palette bytes
constexpr int max_columns = 128;
constexpr int line_bytes = 80;
constexpr int page_lines = 400;
constexpr int canvas_last_line = 799;
constexpr int history_row_slots = 256;
constexpr int history_mask = mag_history_slots - 1;
constexpr uint32_t pixel_chunk = 65520;
constexpr uint32_t pixel_buffer_size = 65534;

// Header fields, as offsets from the header's first byte.
namespace field {
constexpr int screen_mode = 3;
constexpr int x1 = 4;
constexpr int y1 = 6;
constexpr int x2 = 8;
constexpr int y2 = 10;
constexpr int flag_a_offset = 12;
constexpr int flag_b_offset = 16;
constexpr int flag_b_size = 20;
constexpr int pixel_offset = 24;
constexpr int pixel_size = 28;
constexpr int palette = 32;
}  // namespace field

constexpr uint8_t mode_256_colours = 0x80;
constexpr uint8_t mode_200_lines = 0x01;

// The header and palette as the file has them.
struct MagHeader {
    uint8_t bytes[header_size];
};

uint16_t header_word(const MagHeader& header, int offset) {
    return uint16_t(header.bytes[offset] | header.bytes[offset + 1] << 8);
}

uint32_t header_dword(const MagHeader& header, int offset) {
    return uint32_t(header_word(header, offset)) | uint32_t(header_word(header, offset + 2)) << 16;
}

void put_header_word(MagHeader& header, int offset, uint16_t value) {
    header.bytes[offset] = uint8_t(value);
    header.bytes[offset + 1] = uint8_t(value >> 8);
}

void put_header_dword(MagHeader& header, int offset, uint32_t value) {
    put_header_word(header, offset, uint16_t(value));
    put_header_word(header, offset + 2, uint16_t(value >> 16));
}

// ---------------------------------------------------------------- reader

// What load_mag takes from the header.
struct MagPicture {
    uint8_t screen_mode;
    uint16_t x1, y1, x2, y2;
    uint32_t flag_a_offset, flag_b_offset, pixel_offset;  // from the header start
    uint16_t flag_a_size;  // from the offsets
    uint16_t flag_b_size;
    int first_column;      // x1 / 8
    int columns;           // byte columns per row
    int line_step;         // 2 for a 200-line picture
    int rows;              // rows to decode
};

// The sections in memory. Each is read no further than it holds: a flag bit
// or byte beyond its section is 0, and pixel data past the file's end is 0.
// What the file really had of each is kept apart, to tell where its data
// ran out.
struct MagSource {
    int16_t handle = -1;
    uint16_t* history = nullptr;  // the context's
    uint8_t* flag_a = nullptr;
    uint8_t* flag_b = nullptr;
    uint8_t* pixels = nullptr;
    uint16_t flag_a_size = 0;
    uint16_t flag_b_size = 0;
    uint32_t flag_a_bit = 0;
    uint32_t flag_b_next = 0;
    uint32_t pixel_next = 0;
    uint16_t flag_a_held = 0;  // bytes of the sections and of the pixel chunk the file had
    uint16_t flag_b_held = 0;
    uint16_t pixels_held = 0;
    bool pixels_ran_out = false;  // a chunk was used up past what the file had
};

// Where a decoded row goes: a page and a line on it.
struct RowTarget {
    uint8_t page;
    int line;
};

// False when the file ends inside the header or the palette.
bool read_header(int16_t handle, MagHeader& header) {
    uint16_t held = 0;
    read_block_zero_filled(handle, header.bytes, sizeof header.bytes, held);
    return held == sizeof header.bytes;
}

uint16_t section_size(uint32_t from, uint32_t to) {
    if (to <= from) return 0;
    return uint16_t(to - from > 0xFFFF ? 0xFFFF : to - from);
}

MagPicture describe_picture(const MagHeader& header) {
    MagPicture pic{};
    pic.screen_mode = header.bytes[field::screen_mode];
    pic.x1 = header_word(header, field::x1);
    pic.y1 = header_word(header, field::y1);
    pic.x2 = header_word(header, field::x2);
    pic.y2 = header_word(header, field::y2);
    pic.flag_a_offset = header_dword(header, field::flag_a_offset);
    pic.flag_b_offset = header_dword(header, field::flag_b_offset);
    pic.pixel_offset = header_dword(header, field::pixel_offset);
    pic.flag_a_size = section_size(pic.flag_a_offset, pic.flag_b_offset);
    pic.flag_b_size = section_size(pic.flag_b_offset, pic.pixel_offset);
    pic.first_column = pic.x1 / 8;
    pic.columns = pic.x2 / 8 - pic.x1 / 8 + 1;
    pic.line_step = (pic.screen_mode & mode_200_lines) ? 2 : 1;
    int32_t last_line = (int32_t(pic.y2) - int32_t(pic.y1)) * pic.line_step;
    if (last_line > canvas_last_line) last_line = canvas_last_line;
    pic.rows = last_line / pic.line_step + 1;
    return pic;
}

// 256-colour pictures are not read; the flag line and the history hold 128
// byte columns a row.
Refusal check_mag_header(const MagPicture& pic) {
    if (pic.screen_mode & mode_256_colours) return Refusal::unsupported_variant;
    if (pic.x2 < pic.x1 || pic.y2 < pic.y1) return Refusal::damaged;
    if (pic.columns > max_columns) return Refusal::too_large;
    return Refusal::none;
}

void release_sections(MagSource& src) {
    release_buffer(src.pixels);
    release_buffer(src.flag_b);
    release_buffer(src.flag_a);
    src.pixels = src.flag_b = src.flag_a = nullptr;
}

bool take_sections(MagSource& src, const MagPicture& pic) {
    src.flag_a_size = pic.flag_a_size;
    src.flag_b_size = pic.flag_b_size;
    // An empty section still gets a block, so that every pointer is valid.
    src.flag_a = static_cast<uint8_t*>(alloc_buffer(pic.flag_a_size ? pic.flag_a_size : 1));
    if (src.flag_a) src.flag_b = static_cast<uint8_t*>(alloc_buffer(pic.flag_b_size ? pic.flag_b_size : 1));
    if (src.flag_b) src.pixels = static_cast<uint8_t*>(alloc_buffer(pixel_buffer_size));
    if (src.pixels) return true;
    release_sections(src);
    return false;
}

// A section is read where the header puts it. In most files that is right
// behind the section before; some writers leave room between them (a
// 16-colour file with room for 256 palette entries has flag A at 800, not
// 80). An offset past the end of the file says nothing: that section is
// read on from where the one before it ended.
void seek_section(const MagSource& src, long header_start, long file_size, uint32_t offset) {
    if (header_start < 0 || file_size < 0 || offset > uint32_t(file_size - header_start)) return;
    pc98::dos_seek(src.handle, header_start + long(offset), SEEK_SET);
}

void read_sections(MagSource& src, const MagPicture& pic, long header_start) {
    long here = pc98::dos_seek(src.handle, 0, SEEK_CUR);
    long file_size = pc98::dos_seek(src.handle, 0, SEEK_END);
    pc98::dos_seek(src.handle, here, SEEK_SET);
    seek_section(src, header_start, file_size, pic.flag_a_offset);
    read_block_zero_filled(src.handle, src.flag_a, src.flag_a_size, src.flag_a_held);
    seek_section(src, header_start, file_size, pic.flag_b_offset);
    read_block_zero_filled(src.handle, src.flag_b, src.flag_b_size, src.flag_b_held);
    seek_section(src, header_start, file_size, pic.pixel_offset);
    read_block_zero_filled(src.handle, src.pixels, pixel_chunk, src.pixels_held);
    src.pixel_next = 0;
}

void set_picture_palette(const MagHeader& header) {
    for (int i = 0; i < 16; ++i) {
        const uint8_t* entry = header.bytes + field::palette + 3 * i;
        set_palette_entry(int16_t(i), entry[1] / 16, entry[0] / 16, entry[2] / 16);
    }
}

// The next chunk of pixel data, once the buffer's is used up.
[[gnu::noinline]] void refill_pixels(MagSource& src) {
    if (src.pixels_held < pixel_chunk) src.pixels_ran_out = true;
    read_block_zero_filled(src.handle, src.pixels, pixel_chunk, src.pixels_held);
    src.pixel_next = 0;
}

uint8_t next_pixel_byte(MagSource& src) {
    if (src.pixel_next == pixel_chunk) [[unlikely]] refill_pixels(src);
    return src.pixels[src.pixel_next++];
}

// A unit is kept plane by plane: bits 4p..4p+3 hold plane p of its 4 dots,
// dot 0 in the highest of them. A pixel byte (two dots) spreads into one bit
// pair per plane.
constexpr std::array<uint16_t, 256> make_dot_pair_spread() {
    std::array<uint16_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        uint16_t spread = 0;
        for (int plane = 0; plane < 4; ++plane) {
            spread |= uint16_t(((byte >> (4 + plane)) & 1) << (4 * plane + 1));
            spread |= uint16_t(((byte >> plane) & 1) << (4 * plane));
        }
        table[byte] = spread;
    }
    return table;
}
constexpr std::array<uint16_t, 256> dot_pair_spread = make_dot_pair_spread();

uint16_t unit_from_pixels(MagSource& src) {
    uint8_t first = next_pixel_byte(src);
    uint8_t second = next_pixel_byte(src);
    return uint16_t(dot_pair_spread[first] << 2 | dot_pair_spread[second]);
}

uint16_t decode_unit(MagSource& src, int flag, int slot) {
    uint16_t unit;
    if (flag == 0) {
        unit = unit_from_pixels(src);
    } else {
        const MagCopyPosition& copy = mag_copy_positions[flag];
        unit = src.history[(slot - (copy.dy * history_row_slots + copy.dx)) & history_mask];
    }
    src.history[slot] = unit;
    return unit;
}

// How far back in the history each flag's copy lies (flag 0, a new unit,
// copies none).
constexpr std::array<int, 16> make_copy_distances() {
    std::array<int, 16> distances{};
    for (int flag = 1; flag < 16; ++flag)
        distances[size_t(flag)] = mag_copy_positions[flag].dy * history_row_slots + mag_copy_positions[flag].dx;
    return distances;
}
constexpr std::array<int, 16> copy_distance = make_copy_distances();

// The four tiles of eight dots: one tile load and one write put them into
// all four planes.
void column_tiles(uint8_t* tiles, uint16_t left, uint16_t right) {
    static_assert(std::endian::native == std::endian::little, "the tiles are stored as a little-endian word");
    // Nibble p of a unit into the low half of byte p of a word.
    const auto spread = [](uint32_t unit) {
        unit = (unit | unit << 8) & 0x00FF00FFu;
        return (unit | unit << 4) & 0x0F0F0F0Fu;
    };
    const uint32_t four = spread(left) << 4 | spread(right);
    std::memcpy(tiles, &four, 4);
}

// A picture that starts below the draw page starts on the other page.
RowTarget first_row_target(const MagPicture& pic) {
    if (pic.y1 < page_lines) return {draw_page, pic.y1};
    return {uint8_t(1 - draw_page), (pic.y1 - page_lines) % page_lines};
}

// Rows that pass the bottom of a page continue at line 0 of the other page.
void advance_row_target(RowTarget& target, const MagPicture& pic) {
    target.line += pic.line_step;
    if (target.line >= page_lines) {
        target.line = 0;
        target.page = uint8_t(1 - draw_page);
    }
}

void decode_row(MagSource& src, const MagPicture& pic, uint8_t* flag_line, int row,
                const RowTarget& target) {
    int row_slot = (row % 16) * history_row_slots;
    uint8_t tiles[4 * line_bytes];
    static const uint8_t zeros[line_bytes] = {};  // tile writing stores the tiles whatever is written
    int shown = pic.first_column < line_bytes ? line_bytes - pic.first_column : 0;
    if (shown > pic.columns) shown = pic.columns;
    // Where the row reads its sections, kept in locals that no store of a
    // unit or a flag can change, and put back into the source before a
    // refill and after the row.
    uint16_t* const history = src.history;
    const uint8_t* const pixels = src.pixels;  // a refill keeps the buffer
    uint32_t pixel_next = src.pixel_next;
    uint32_t flag_a_bit = src.flag_a_bit;
    uint32_t flag_b_next = src.flag_b_next;
    const uint8_t* const flag_a = src.flag_a;
    const uint8_t* const flag_b = src.flag_b;
    const uint32_t flag_a_size = src.flag_a_size, flag_b_size = src.flag_b_size;
    // A unit whose pixel bytes the buffer holds: the new unit and the copy
    // are both taken and the flag keeps one, with no branch on the flag,
    // which the data decides.
    const auto unit_in_chunk = [&](unsigned flag, int slot) {
        const uint16_t copied = history[(slot - copy_distance[flag]) & history_mask];
        const uint16_t fresh =
            uint16_t(dot_pair_spread[pixels[pixel_next]] << 2 | dot_pair_spread[pixels[pixel_next + 1]]);
        const bool is_new = flag == 0;
        const uint16_t unit = is_new ? fresh : copied;
        pixel_next += is_new ? 2 : 0;
        history[slot] = unit;
        return unit;
    };
    for (int c = 0; c < pic.columns; ++c) {
        // A flag B byte is taken for each set bit of flag A (a bit or a
        // byte past its section is 0), and read whether it is taken or not.
        const uint32_t a_index = flag_a_bit / 8;
        const bool changed = a_index < flag_a_size && (flag_a[a_index] >> (7 - flag_a_bit % 8) & 1);
        ++flag_a_bit;
        const uint8_t change = flag_b_next < flag_b_size ? flag_b[flag_b_next] : 0;
        flag_line[c] ^= changed ? change : 0;
        flag_b_next += changed;
        const unsigned flags = flag_line[c];
        uint16_t left, right;
        // The column's two units take four pixel bytes at most; nearer the
        // chunk's end they are taken one by one, refilling it.
        if (pixel_next + 4 <= pixel_chunk) [[likely]] {
            left = unit_in_chunk(flags >> 4, row_slot + 2 * c);
            right = unit_in_chunk(flags & 0xF, row_slot + 2 * c + 1);
        } else {
            src.pixel_next = pixel_next;
            left = decode_unit(src, int(flags >> 4), row_slot + 2 * c);
            right = decode_unit(src, int(flags & 0xF), row_slot + 2 * c + 1);
            pixel_next = src.pixel_next;
        }
        if (c < shown) column_tiles(tiles + 4 * c, left, right);
    }
    src.pixel_next = pixel_next;
    src.flag_a_bit = flag_a_bit;
    src.flag_b_next = flag_b_next;
    pc98::plane_write_tiled_run(pc98::plane_segment_b, uint16_t(target.line * line_bytes + pic.first_column), tiles,
                                zeros, uint32_t(shown), false);
}

// Whether the rows decoded so far took only what the file has: flag A bits,
// flag B bytes and pixel bytes within what was read of them.
bool within_data(const MagSource& src) {
    return src.flag_a_bit <= uint32_t(src.flag_a_held) * 8 && src.flag_b_next <= src.flag_b_held &&
           !src.pixels_ran_out && src.pixel_next <= src.pixels_held;
}

// The rows decoded whole from the file's data come back.
int decode_picture(MagSource& src, const MagPicture& pic) {
    uint8_t flag_line[max_columns] = {};
    int whole_rows = pic.rows;
    RowTarget target = first_row_target(pic);
    pc98::select_view_page(view_page);
    pc98::select_draw_page(target.page);
    pc98::disable_interrupts();
    pc98::set_charger_mode_port_only(pc98::charger_tile_write);
    for (int row = 0; row < pic.rows; ++row) {
        decode_row(src, pic, flag_line, row, target);
        if (whole_rows == pic.rows && !within_data(src)) whole_rows = row;
        uint8_t page = target.page;
        advance_row_target(target, pic);
        if (target.page != page) pc98::select_draw_page(target.page);
    }
    pc98::set_charger_mode_port_only(pc98::charger_off);
    pc98::enable_interrupts();
    return whole_rows;
}

// A 200-line picture: each line written is copied whole into the line below
// it on the same page; a row on a page's last line has none.
void double_lines(const MagPicture& pic) {
    if (pic.line_step != 2) return;
    RowTarget target = first_row_target(pic);
    for (int row = 0; row < pic.rows; ++row, advance_row_target(target, pic)) {
        if (target.line + 1 >= page_lines) continue;
        pc98::select_draw_page(target.page);
        int from = target.line * line_bytes;
        uint8_t line[line_bytes];
        for (uint16_t segment : pc98::plane_segments) {
            pc98::plane_read_block(segment, uint16_t(from), line, line_bytes);
            pc98::plane_write_block(segment, uint16_t(from + line_bytes), line, line_bytes);
        }
    }
}

// The rectangle on the canvas: a 200-line picture covers twice its rows.
void note_mag_picture(PictureInfo* info, const MagPicture& pic) {
    if (!info) return;
    int x2 = pic.x2 < 640 ? pic.x2 : 639;
    int y1 = pic.y1 < canvas_last_line ? pic.y1 : canvas_last_line;
    int y2 = y1 + pic.rows * pic.line_step - 1;
    note_picture(info, "MAG", pic.x1, y1, x2, y2 < canvas_last_line ? y2 : canvas_last_line);
    info->doubled = pic.line_step == 2;
}

// ---------------------------------------------------------------- writer

constexpr int max_save_columns = 80;
constexpr int window_rows = 32;  // copies reach 16 rows up at most
constexpr uint16_t unit_window_bytes_per_column = 256;
constexpr char comment[] = "ZPX.EXE ver 1.7";
constexpr int text_size = 32;     // signature, machine, user name, blanks

// What save_mag writes, worked out before anything is.
struct MagLayout {
    uint16_t x2, y2;
    int columns;          // w: byte columns per row
    int units;            // 2w
    int rows;
    uint32_t flag_count;  // F: flag bytes of the picture
    uint32_t new_units;   // units with flag 0
    uint32_t changed_flags;  // flag bytes left non-zero by the exclusive-or
    uint16_t flag_a_size;
    uint16_t flag_b_size;
};

struct MagWork {
    uint8_t* flags = nullptr;    // F flag bytes, one per byte column of every row
    uint16_t* window = nullptr;  // units of the last 32 rows, row r at r mod 32
    uint8_t* flag_a = nullptr;
    uint8_t* flag_b = nullptr;
};

MagLayout plan_layout(int16_t bx, int16_t by) {
    MagLayout layout{};
    // Only the canvas can be saved.
    layout.x2 = uint16_t(bx < 0 ? 0 : bx > 639 ? 639 : bx);
    layout.y2 = uint16_t(by < 0 ? 0 : by > canvas_last_line ? canvas_last_line : by);
    layout.columns = layout.x2 / 8 + 1;
    layout.units = 2 * layout.columns;
    layout.rows = layout.y2 + 1;
    layout.flag_count = uint32_t(layout.rows) * uint32_t(layout.columns);
    return layout;
}

void release_work(MagWork& work) {
    release_buffer(work.flag_b);
    release_buffer(work.flag_a);
    release_buffer(work.window);
    release_buffer(work.flags);
    work = MagWork{};
}

bool take_work(MagWork& work, const MagLayout& layout) {
    work.flags = static_cast<uint8_t*>(alloc_buffer(layout.flag_count + 32));
    if (work.flags)
        work.window = static_cast<uint16_t*>(
            alloc_buffer(uint32_t(layout.columns) * unit_window_bytes_per_column));
    if (work.window) work.flag_a = static_cast<uint8_t*>(alloc_buffer(layout.flag_count + 128));
    if (work.flag_a) return true;
    release_work(work);
    return false;
}

// A plane byte as its bits in the byte column's two units, the left unit
// in the low half: in a unit dots 0 and 1 lie in the low byte, 2 and 3 in
// the high one, the left dot of each byte in its high four bits. Plane p's
// bits are these shifted left by p.
constexpr std::array<uint32_t, 256> make_plane_byte_units() {
    std::array<uint32_t, 256> table{};
    constexpr int places[4] = {4, 0, 12, 8};
    for (int byte = 0; byte < 256; ++byte) {
        uint32_t units = 0;
        for (int k = 0; k < 8; ++k) units |= uint32_t((byte >> (7 - k)) & 1) << (16 * (k / 4) + places[k % 4]);
        table[byte] = units;
    }
    return table;
}
constexpr std::array<uint32_t, 256> plane_byte_units = make_plane_byte_units();

// Screen line y as units: byte column c gives unit 2c from its left four dots
// and unit 2c + 1 from its right four. A unit is its two pixel bytes, the
// first in the low byte, so equal units are equal dots.
void read_screen_row(int y, const MagLayout& layout, uint16_t* units) {
    uint8_t page = y < page_lines ? view_page : uint8_t(1 - view_page);
    int line = y < page_lines ? y : y - page_lines;
    pc98::select_draw_page(page);
    uint8_t planes[4][max_save_columns];
    pc98::disable_interrupts();
    for (int p = 0; p < 4; ++p)
        pc98::plane_read_block(pc98::plane_segments[p], uint16_t(line * line_bytes), planes[p],
                               uint32_t(layout.columns));
    pc98::enable_interrupts();
    for (int c = 0; c < layout.columns; ++c) {
        const uint32_t pair = plane_byte_units[planes[0][c]] | plane_byte_units[planes[1][c]] << 1 |
                              plane_byte_units[planes[2][c]] << 2 | plane_byte_units[planes[3][c]] << 3;
        units[2 * c] = uint16_t(pair);
        units[2 * c + 1] = uint16_t(pair >> 16);
    }
}

uint16_t* window_row(const MagWork& work, const MagLayout& layout, int row) {
    return work.window + (row % window_rows) * layout.units;
}

// The flag at each place of mag_search_order; place 15 is no copy, flag 0.
constexpr std::array<uint8_t, 16> make_flag_at_place() {
    std::array<uint8_t, 16> table{};
    for (int i = 0; i < 15; ++i) table[i] = mag_search_order[i];
    return table;
}
constexpr std::array<uint8_t, 16> flag_at_place = make_flag_at_place();

// Eight units compared at once; GCC and Clang turn this into vector compares.
using UnitLanes = uint16_t __attribute__((vector_size(16)));
constexpr int lanes = 8;

UnitLanes load_lanes(const uint16_t* from) {
    UnitLanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

// The copy a unit takes, as one bit i for the copy of flag
// mag_search_order[i], or none (0). `fits` has a bit for each copy that
// repeats the unit, `above` is the choice for the unit above: that one is
// kept wherever it fits, so that the exclusive-or with the row above cancels
// its flag; otherwise the first that fits in mag_search_order.
uint16_t chosen_copy(uint16_t fits, uint16_t above) {
    const uint16_t kept = fits & above;
    return kept ? kept : uint16_t(fits & -fits);
}

// The same for eight units, without a branch.
UnitLanes chosen_copy(UnitLanes fits, UnitLanes above) {
    const UnitLanes kept = fits & above;
    return kept | (fits & -fits & UnitLanes(kept == 0));
}

// chosen[u]: the copy unit u of the row takes, as chosen_copy gives it, from
// the choices for the row above. A copy from above the picture or left of
// the row fits nowhere.
void choose_copies(const MagWork& work, const MagLayout& layout, int row, const uint16_t* above,
                   uint16_t* chosen) {
    const uint16_t* units = window_row(work, layout, row);
    // The row each copy comes from; a copy from above the picture is
    // compared with the row itself and its bit then cleared.
    const uint16_t* from[15];
    int dx[15];
    uint16_t inside = 0;
    for (int i = 0; i < 15; ++i) {
        const MagCopyPosition& copy = mag_copy_positions[mag_search_order[i]];
        const bool above_picture = copy.dy > row;
        from[i] = above_picture ? units : window_row(work, layout, row - copy.dy);
        dx[i] = copy.dx;
        if (!above_picture) inside = uint16_t(inside | 1u << i);
    }
    auto one_unit = [&](int u) {
        uint16_t fits = 0;
        for (int i = 0; i < 15; ++i)
            if (u >= dx[i] && from[i][u - dx[i]] == units[u]) fits = uint16_t(fits | 1u << i);
        chosen[u] = chosen_copy(uint16_t(fits & inside), above[u]);
    };
    // Units 0..3 one by one, as a copy may come from left of the row; the
    // rest in groups of eight, the last of them reaching the row's end.
    constexpr int widest_copy = 4;
    if (layout.units < widest_copy + lanes) {
        for (int u = 0; u < layout.units; ++u) one_unit(u);
        return;
    }
    for (int u = 0; u < widest_copy; ++u) one_unit(u);
    for (int u = widest_copy;; u += lanes) {
        if (u > layout.units - lanes) u = layout.units - lanes;
        const UnitLanes here = load_lanes(units + u);
        UnitLanes fits{};
#pragma GCC unroll 15
        for (int i = 0; i < 15; ++i) {
            const uint16_t bit = uint16_t(1u << i);
            fits |= UnitLanes(load_lanes(from[i] + u - dx[i]) == here) & bit;
        }
        const UnitLanes choice = chosen_copy(fits & inside, load_lanes(above + u));
        std::memcpy(chosen + u, &choice, sizeof choice);
        if (u == layout.units - lanes) break;
    }
}

static_assert(MagPixels::rows == 2 * page_lines && MagPixels::row_units == 2 * max_save_columns);

// Each row's flag bytes, exclusive-ored with those of the row above, and
// the pixel bytes of its new units.
void choose_flags(MagWork& work, MagLayout& layout, MagPixels& pixels) {
    uint32_t new_units = 0;
    uint16_t chosen[2][2 * max_save_columns] = {};  // this row's and the row above's; none above row 0
    uint8_t flags_above[max_save_columns] = {};
    for (int row = 0; row < layout.rows; ++row) {
        uint16_t* units = window_row(work, layout, row);
        read_screen_row(row, layout, units);
        uint16_t* choice = chosen[row % 2];
        choose_copies(work, layout, row, chosen[1 - row % 2], choice);
        uint8_t* flag_bytes = work.flags + uint32_t(row) * layout.columns;
        // A unit's pixel bytes are written always and kept only for a new
        // unit: the next one overwrites them otherwise.
        auto put_unit = [&](int u) {
            pixels.bytes[2 * new_units] = uint8_t(units[u]);
            pixels.bytes[2 * new_units + 1] = uint8_t(units[u] >> 8);
            new_units += choice[u] == 0;
        };
        for (int c = 0; c < layout.columns; ++c) {
            // No copy is place 15: flag 0.
            const unsigned byte = flag_at_place[std::countr_zero(choice[2 * c] | 0x8000u)] << 4 |
                                  flag_at_place[std::countr_zero(choice[2 * c + 1] | 0x8000u)];
            put_unit(2 * c);
            put_unit(2 * c + 1);
            flag_bytes[c] = uint8_t(byte ^ flags_above[c]);
            flags_above[c] = uint8_t(byte);
        }
        pixels.row_end[row] = 2 * new_units;
    }
    layout.new_units = new_units;
}

uint16_t round_to_even(uint32_t size) {
    return uint16_t((size + 1) & ~uint32_t(1));
}

// Whether the eight flag bytes from i on are all 0, so that a pass over
// them may step past them at once.
bool eight_unchanged(const MagWork& work, const MagLayout& layout, uint32_t i) {
    if (i % 8 != 0 || i + 8 > layout.flag_count) return false;
    uint64_t word;
    std::memcpy(&word, work.flags + i, sizeof word);
    return word == 0;
}

void mark_flag_a(MagWork& work, MagLayout& layout) {
    std::memset(work.flag_a, 0, layout.flag_count + 128);
    layout.changed_flags = 0;
    for (uint32_t i = 0; i < layout.flag_count; ++i) {
        if (eight_unchanged(work, layout, i)) i += 7;
        if (work.flags[i] == 0) continue;
        work.flag_a[i / 8] |= uint8_t(0x80 >> (i % 8));
        ++layout.changed_flags;
    }
    layout.flag_a_size = round_to_even((layout.flag_count + 7) / 8);
    layout.flag_b_size = round_to_even(layout.changed_flags);
}

bool take_flag_b(MagWork& work, const MagLayout& layout) {
    work.flag_b = static_cast<uint8_t*>(alloc_buffer(uint32_t(layout.flag_b_size) + 16));
    if (!work.flag_b) return false;
    std::memset(work.flag_b, 0, uint32_t(layout.flag_b_size) + 16);  // the pad byte is 0
    uint32_t next = 0;
    for (uint32_t i = 0; i < layout.flag_count; ++i) {
        if (eight_unchanged(work, layout, i)) i += 7;
        if (work.flags[i] != 0) work.flag_b[next++] = work.flags[i];
    }
    return true;
}

// A stored component in the high four bits.
uint8_t eight_bit_component(uint8_t component) { return uint8_t(shown_component(component) << 4); }

void fill_header(MagHeader& header, const MagLayout& layout) {
    std::memset(header.bytes, 0, 32);
    put_header_word(header, field::x1, 0);
    put_header_word(header, field::y1, 0);
    put_header_word(header, field::x2, layout.x2);
    put_header_word(header, field::y2, layout.y2);
    uint32_t flag_a_offset = 80;
    uint32_t flag_b_offset = flag_a_offset + layout.flag_a_size;
    uint32_t pixel_offset = flag_b_offset + layout.flag_b_size;
    put_header_dword(header, field::flag_a_offset, flag_a_offset);
    put_header_dword(header, field::flag_b_offset, flag_b_offset);
    put_header_dword(header, field::flag_b_size, layout.flag_b_size);
    put_header_dword(header, field::pixel_offset, pixel_offset);
    put_header_dword(header, field::pixel_size, 2 * layout.new_units);
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& entry = palette->entries[i];
        uint8_t* out = header.bytes + field::palette + 3 * i;
        out[0] = eight_bit_component(entry.green);
        out[1] = eight_bit_component(entry.red);
        out[2] = eight_bit_component(entry.blue);
    }
}

// "MAKI02  ", "PC98 ", the user name, blanks to 32 bytes.
std::string free_text() {
    std::string text = std::string(mag_signature, sizeof mag_signature) + "PC98 " + saved_user_name();
    text.resize(text_size, ' ');
    return text;
}

void write_text_and_sections(DosFile& out, const MagHeader& header, const MagWork& work, const MagLayout& layout) {
    fd_printf(out.handle(), "%s%s%c", free_text().c_str(), comment, end_of_text);
    out.put(header.bytes, header_size);
    out.put(work.flag_a, layout.flag_a_size);
    out.put(work.flag_b, layout.flag_b_size);
}

// The pixel bytes, in a few large writes. When a write fails, the draw page
// is left as writing a row at a time after reading it would leave it: on the
// first row whose bytes did not all reach the file.
void write_pixels(DosFile& out, const MagLayout& layout, const MagPixels& pixels) {
    if (out.failed()) return;
    const long start = pc98::dos_seek(out.handle(), 0, SEEK_CUR);
    if (out.put(pixels.bytes, 2 * layout.new_units)) return;
    const long end = pc98::dos_seek(out.handle(), 0, SEEK_END);
    const uint32_t reached = start >= 0 && end >= start ? uint32_t(end - start) : 0;
    int failed_row = layout.rows - 1;
    for (int row = 0; row < layout.rows - 1; ++row) {
        const uint32_t row_start = row > 0 ? pixels.row_end[row - 1] : 0;
        if (pixels.row_end[row] > row_start && pixels.row_end[row] > reached) {
            failed_row = row;
            break;
        }
    }
    pc98::select_draw_page(failed_row < page_lines ? view_page : uint8_t(1 - view_page));
}

}  // namespace

Refusal load_mag(FormatContext& context, const char* path, SaveArea& area, PictureInfo* info) {
    DosFile file;
    if (!file.open(path)) return Refusal::unreadable;
    MagSource src;
    src.handle = file.handle();
    src.history = context.mag.history;
    if (!read_signature(src.handle, mag_signature, sizeof mag_signature)) return Refusal::not_format;
    if (!echo_free_text(src.handle, info)) return Refusal::not_format;
    const long header_start = pc98::dos_seek(src.handle, 0, SEEK_CUR);
    MagHeader header;
    const bool header_whole = read_header(src.handle, header);
    MagPicture pic = describe_picture(header);
    if (Refusal kind = check_mag_header(pic); kind != Refusal::none) return kind;
    if (!take_sections(src, pic)) return Refusal::no_memory;
    read_sections(src, pic, header_start);
    set_picture_palette(header);
    area.tx = int16_t(pic.x1);
    area.ty = int16_t(pic.y1);
    area.bx = int16_t(pic.x2);
    area.by = int16_t(pic.y2);
    DataEnd end = data_end_at(decode_picture(src, pic), pic.rows);
    if (!header_whole) end = header_cut(pic.rows);
    file.close();
    double_lines(pic);
    release_sections(src);
    note_mag_picture(info, pic);
    if (info) info->data_end = end;
    return Refusal::none;
}

// The picture always begins at dot 0 of line 0: the area's tx and ty are not used.
int save_mag(FormatContext& context, const char* path, const SaveArea& area) {
    MagLayout layout = plan_layout(area.bx, area.by);
    MagWork work;
    if (!take_work(work, layout)) return -1;
    // The flags are chosen before the file is created, so that a shortage
    // leaves any older file of the name as it was.
    MagPixels& pixels = *context.mag.pixels;
    choose_flags(work, layout, pixels);
    mark_flag_a(work, layout);
    if (!take_flag_b(work, layout)) {
        release_work(work);
        return -1;
    }
    MagHeader header;
    fill_header(header, layout);
    DosFile out;
    if (!out.create(path)) {
        release_work(work);
        return -1;
    }
    write_text_and_sections(out, header, work, layout);
    write_pixels(out, layout, pixels);
    release_work(work);
    return out.finish();
}
