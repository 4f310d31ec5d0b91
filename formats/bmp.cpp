// BMP pictures, reader and writer.
//
// Reads files that begin "BM" with a 12-byte core header or an info header of
// any other size (of which a number counts only where the header holds it
// whole), a colour table right behind the header (the data offset of the
// file header is not used) and rows bottom row first (or, uncompressed with
// a negative height in an info header, top row first), of 1 or 4 bits per
// dot, uncompressed or RLE4, and of 8 bits per dot, uncompressed or RLE8.
// 8-bit values are dithered down to the 16 colours of a palette of their
// own (as are RLE8 values in a file that says 4 bits, with the file's 16
// colours). A two-colour picture uses palette entries 0 and 15. Pictures of up
// to 640 x 800 dots land in the top-left corner of the canvas, lines 400..799
// on the page that is not the draw page. Bytes past the file's end read as 0;
// run-length codes never move the output outside the row, and the rows after
// an end-of-picture code are colour 0.
// Refuses files without the signature, other bit counts, 8-bit RLE4, pictures wider than
// 640 or taller than 800 dots, pictures of no width or height or of a
// negative width, and run-length rows top row first, which the format does
// not have; these last refusals name the file and why.
// Writes 4-bit uncompressed files with an info header and a 16-entry colour
// table of the palette, from any rectangle of the canvas.
#include "formats/bmp.h"

#include <array>
#include <cstring>

#include "console/dos_file.h"
#include "console/files.h"
#include "console/memory.h"
#include "console/output.h"
#include "display/plane_dots.h"
#include "display/screen.h"
#include "palette/palette.h"
#include "machine/pc98.h"

namespace {

constexpr int file_header_size = 14;
constexpr uint32_t core_header_size = 12;
constexpr int info_fields_size = 36;  // the info header after its size field, as far as it is used
constexpr int max_width = 640;
constexpr int max_height = 800;
constexpr int line_bytes = 80;
constexpr int page_lines = 400;
constexpr uint16_t input_buffer_size = 64000;
constexpr int dither_colour_entries = 256;
constexpr uint16_t row_buffer_size = 640;

// Info header fields, as offsets from the byte after the size field.
namespace field {
constexpr int width = 0;
constexpr int height = 4;
constexpr int bits_per_dot = 10;
constexpr int compression = 12;
constexpr int colours_used = 28;
}  // namespace field

constexpr uint16_t compression_rle8 = 1;
constexpr uint16_t compression_rle4 = 2;

uint16_t word_at(const uint8_t* bytes, int offset) {
    return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t dword_at(const uint8_t* bytes, int offset) {
    return uint32_t(word_at(bytes, offset)) | uint32_t(word_at(bytes, offset + 2)) << 16;
}

void put_word(uint8_t* bytes, int offset, uint16_t value) {
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(value >> 8);
}

void put_dword(uint8_t* bytes, int offset, uint32_t value) {
    put_word(bytes, offset, uint16_t(value));
    put_word(bytes, offset + 2, uint16_t(value >> 16));
}

// ---------------------------------------------------------------- reader

enum class BmpCoding { plain, rle8, rle4 };

// What load_bmp takes from the headers.
struct BmpPicture {
    bool core_header;
    int32_t width;
    int32_t height;         // lines, whichever way they are stored
    bool top_down;          // rows top row first: a negative height in the header
    uint16_t bits_per_dot;
    BmpCoding coding;
    uint16_t colour_count;  // 0: the kind's default
    bool two_colours;       // kind 1, 1 bit per dot
    bool eight_bits;        // 8 bits per dot, dithered; otherwise 4 bits per dot
    uint16_t row_length;    // bytes of an uncompressed row
    bool header_cut;        // the file ends inside the headers or the colour table
    // The colours RLE8 and 8-bit values stand for: the first 16 as the
    // table holds them, further ones as the file gives them, else black.
    BmpColour dither_colours[dither_colour_entries];
};

// The dot data as a stream of bytes through the 64,000-byte input buffer.
// Each refill counts as a full chunk: what the file no longer has reads as 0.
// How much of the chunk the file really had is kept apart, to tell where
// its data ran out.
struct BmpInput {
    int16_t handle = -1;
    uint8_t* buffer = nullptr;
    uint16_t chunk = input_buffer_size;
    uint16_t held = 0;
    uint16_t next = 0;
    uint16_t delivered = 0;  // bytes of the chunk from the file
    bool ran_out = false;    // a chunk was used up past what the file had
};

// Where a row goes: a page and a line on it.
struct RowTarget {
    uint8_t page;
    int line;
};

// False when the file ends first.
bool read_over(int16_t handle, uint32_t count) {
    uint8_t scratch[512];
    bool whole = true;
    while (count > 0) {
        uint16_t part = uint16_t(count < sizeof scratch ? count : sizeof scratch);
        uint16_t delivered = 0;
        read_block_zero_filled(handle, scratch, part, delivered);
        whole = whole && delivered == part;
        count -= part;
    }
    return whole;
}

// A part of the headers or the colour table; notes a file that ends inside it.
void read_header_part(int16_t handle, void* bytes, uint16_t count, BmpPicture& pic) {
    uint16_t delivered = 0;
    read_block_zero_filled(handle, bytes, count, delivered);
    if (delivered < count) pic.header_cut = true;
}

bool read_file_header(int16_t handle) {
    uint8_t header[file_header_size];
    read_block_zero_filled(handle, header, sizeof header);
    return header[0] == 'B' && header[1] == 'M';
}

// A core header has 16-bit fields and no compression or colour count. Any
// other size is an info header: its size minus the size field is consumed,
// and a number that does not lie wholly inside it counts as 0 (a header of 15
// bytes holds only the low byte of the bit count, and has none).
BmpPicture read_picture_header(int16_t handle) {
    BmpPicture pic{};
    uint8_t size_field[4];
    read_header_part(handle, size_field, sizeof size_field, pic);
    uint32_t header_size = dword_at(size_field, 0);
    if (header_size == core_header_size) {
        uint8_t core[8];
        read_header_part(handle, core, sizeof core, pic);
        pic.core_header = true;
        pic.width = word_at(core, 0);
        pic.height = word_at(core, 2);
        pic.bits_per_dot = word_at(core, 6);
        pic.coding = BmpCoding::plain;
        return pic;
    }
    uint16_t size = uint16_t(header_size);
    uint16_t remaining = size >= 4 ? uint16_t(size - 4) : 0;
    uint8_t info[info_fields_size] = {};
    uint16_t used = remaining < info_fields_size ? remaining : uint16_t(info_fields_size);
    read_header_part(handle, info, used, pic);
    if (!read_over(handle, remaining - used)) pic.header_cut = true;
    auto field_word = [&](int offset) { return offset + 2 <= remaining ? word_at(info, offset) : uint16_t(0); };
    pic.width = int16_t(field_word(field::width));
    pic.height = int16_t(field_word(field::height));
    pic.top_down = pic.height < 0;
    if (pic.top_down) pic.height = -pic.height;
    pic.bits_per_dot = field_word(field::bits_per_dot);
    uint16_t compression = field_word(field::compression);
    pic.coding = compression == compression_rle8   ? BmpCoding::rle8
                 : compression == compression_rle4 ? BmpCoding::rle4
                                                   : BmpCoding::plain;
    pic.colour_count = field_word(field::colours_used);
    return pic;
}

// The first 16 entries go into the table, the first 256 among the dither
// colours; further ones are read over, so that the dot data is found right
// behind them.
void read_colour_table(int16_t handle, BmpPicture& pic, BmpColour* table) {
    uint16_t count = pic.colour_count ? pic.colour_count : pic.two_colours ? 2 : pic.eight_bits ? 256 : 16;
    int entry_size = pic.core_header ? 3 : 4;
    uint16_t kept = count < dither_colour_entries ? count : uint16_t(dither_colour_entries);
    for (int i = 0; i < kept; ++i) {
        uint8_t entry[4];
        read_header_part(handle, entry, uint16_t(entry_size), pic);
        const BmpColour colour{entry[0], entry[1], entry[2], 0};
        if (i < bmp_colour_entries) table[i] = colour;
        pic.dither_colours[i] = colour;
    }
    if (!read_over(handle, uint32_t(count - kept) * uint32_t(entry_size))) pic.header_cut = true;
    for (int i = 0; i < bmp_colour_entries; ++i) pic.dither_colours[i] = table[i];
}

// The bit counts and codings the reader knows; checked before the colour table.
Refusal check_bmp_kind(const BmpPicture& pic) {
    const bool eight_bit_rle4 = pic.bits_per_dot == 8 && pic.coding == BmpCoding::rle4;
    if ((pic.bits_per_dot != 1 && pic.bits_per_dot != 4 && pic.bits_per_dot != 8) || eight_bit_rle4)
        return Refusal::unsupported_variant;
    return Refusal::none;
}

// The size, checked after the colour table: a refused size has set the palette.
Refusal check_bmp_size(const BmpPicture& pic) {
    return pic.width > max_width || pic.height > max_height ? Refusal::too_large : Refusal::none;
}

// Why a picture of a size the canvas holds is no picture, checked after the
// size: a negative width, no width or no height, or run-length rows top row
// first; else nullptr.
const char* bmp_shape_fault(const BmpPicture& pic) {
    if (pic.width <= 0 || pic.height == 0) return SJIS("幅か高さが 0 以下です");
    if (pic.top_down && pic.coding != BmpCoding::plain) return SJIS("RLE 圧縮の行が上から並んでいます");
    return nullptr;
}

void set_entry_from_table(int index, const BmpColour& colour) {
    set_palette_entry(int16_t(index), colour.red / 17, colour.green / 17, colour.blue / 17);
}

// The colours the dither's indices stand for: black, the seven colours of
// red (1), green (2) and blue (4) at half strength, the same at full
// strength from 9, white at 15 (8, never chosen, a grey).
void set_dither_palette() {
    set_palette_entry(0, 0, 0, 0);
    for (int pattern = 1; pattern < 8; ++pattern) {
        const auto half = [&](int bit) { return int16_t(pattern & bit ? 8 : 0); };
        const auto full = [&](int bit) { return int16_t(pattern & bit ? 15 : 0); };
        set_palette_entry(int16_t(pattern), half(1), half(2), half(4));
        set_palette_entry(int16_t(pattern + 8), full(1), full(2), full(4));
    }
    set_palette_entry(8, 8, 8, 8);
}

void set_picture_palette(const BmpPicture& pic, const BmpColour* table) {
    if (pic.eight_bits) {
        set_dither_palette();
        return;
    }
    if (pic.two_colours) {
        set_entry_from_table(0, table[0]);
        set_entry_from_table(15, table[1]);
        return;
    }
    for (int i = 0; i < bmp_colour_entries; ++i) set_entry_from_table(i, table[i]);
}

// The bytes of an uncompressed row that hold its dots, without the padding.
int plain_dot_bytes(const BmpPicture& pic) {
    int dots_per_byte = pic.two_colours ? 8 : pic.eight_bits ? 1 : 2;
    return (pic.width + dots_per_byte - 1) / dots_per_byte;
}

uint16_t plain_row_length(const BmpPicture& pic) { return uint16_t((plain_dot_bytes(pic) + 3) & ~3); }

// A refill comes when the chunk is used up; kept out of line, which keeps
// the row loops around it faster.
[[gnu::noinline]] void refill(BmpInput& in) {
    if (in.delivered < in.held) in.ran_out = true;
    read_block_zero_filled(in.handle, in.buffer, in.chunk, in.delivered);
    in.held = in.chunk;
    in.next = 0;
}

// Whether the row just decoded took only bytes the file has; an
// uncompressed row needs the bytes of its dots, not its padding.
bool row_within_data(const BmpInput& in, const BmpPicture& pic) {
    if (in.ran_out) return false;
    if (pic.coding != BmpCoding::plain) return in.next <= in.delivered;
    return in.next - pic.row_length + plain_dot_bytes(pic) <= in.delivered;
}

uint8_t next_byte(BmpInput& in) {
    if (in.next == in.held) [[unlikely]] refill(in);
    return in.buffer[in.next++];
}

// Chunks of whole rows for uncompressed data.
void start_input(BmpInput& in, const BmpPicture& pic) {
    in.chunk = pic.coding == BmpCoding::plain
                   ? uint16_t(input_buffer_size / pic.row_length * pic.row_length)
                   : input_buffer_size;
    in.held = in.next = 0;
}

// RLE8 and 8-bit values reduced to 16 colours: the brightness picks a band
// of two colour indices and a level of an ordered 2 x 2 pattern between them.
uint8_t pattern_dither(const BmpColour& colour, int x, int line) {
    int avg = (colour.red + colour.green + colour.blue) / 3;
    int pattern = (colour.red >= avg ? 1 : 0) + (colour.green >= avg ? 2 : 0) + (colour.blue >= avg ? 4 : 0);
    int band = avg / 86;
    int low = band == 0 ? 0 : band == 1 ? pattern : pattern + 8;
    int high = band == 0 ? pattern : band == 1 ? pattern + 8 : 15;
    int level = (avg - 86 * band) / 27;
    bool odd_line = line & 1;
    bool odd_dot = x & 1;
    bool use_high = level == 0   ? false
                    : level == 1 ? odd_dot && odd_line
                    : level == 2 ? odd_dot == odd_line
                                 : !(odd_line && !odd_dot);
    return uint8_t(use_high ? high : low);
}

// pattern_dither of every value at the four places of the 2 x 2 pattern
// (odd line * 2 + odd dot), worked out once a picture.
using DitherTable = uint8_t[256][4];

void fill_dither_table(DitherTable& table, const BmpPicture& pic) {
    for (int value = 0; value < 256; ++value)
        for (int place = 0; place < 4; ++place)
            table[value][place] = pattern_dither(pic.dither_colours[value], place & 1, place >> 1);
}

// A chunk holds whole rows, so that a row's bytes lie together in it.
void unpack_plain_row(BmpInput& in, const BmpPicture& pic, uint8_t* row, int line, const DitherTable& dither) {
    if (in.next == in.held) refill(in);
    const uint8_t* bytes = in.buffer + in.next;
    in.next = uint16_t(in.next + pic.row_length);
    if (pic.eight_bits) {
        const int odd_line = (line & 1) * 2;
        for (int x = 0; x < pic.width; ++x) row[x] = dither[bytes[x]][odd_line + (x & 1)];
        return;
    }
    if (pic.two_colours) {
        for (int x = 0; x < pic.width; ++x) row[x] = (bytes[x / 8] >> (7 - x % 8)) & 1 ? 15 : 0;
        return;
    }
    for (int i = 0; i < pic.width / 2; ++i) {
        row[2 * i] = bytes[i] >> 4;
        row[2 * i + 1] = bytes[i] & 0xF;
    }
    if (pic.width % 2) row[pic.width - 1] = bytes[pic.width / 2] >> 4;
}

// One run-length row. x never passes the width: dots beyond it are read and
// dropped, and a delta stops at the row's end. False at end of picture.
class RleRow {
public:
    RleRow(const BmpPicture& pic, uint8_t* row, int line, const DitherTable& dither)
        : pic_(pic), row_(row), line_(line), dither_(dither) {}

    bool decode(BmpInput& in) {
        for (;;) {
            uint8_t count = next_byte(in);
            uint8_t value = next_byte(in);
            if (count != 0) {
                run(count, value);
                continue;
            }
            switch (value) {
            case 0: return true;
            case 1: return false;
            case 2: delta(in); break;
            default: absolute(in, value); break;
            }
        }
    }

private:
    void emit(uint8_t value) {
        if (x_ >= pic_.width) return;
        row_[x_] = pic_.coding == BmpCoding::rle8 ? dither_[value][(line_ & 1) * 2 + (x_ & 1)] : value;
        ++x_;
    }

    // RLE4 alternates the high and the low four bits, high first.
    void run(uint8_t count, uint8_t value) {
        const int n = count < pic_.width - x_ ? count : pic_.width - x_;
        uint8_t dots[2];  // the dots at even and at odd k
        if (pic_.coding == BmpCoding::rle8) {
            dots[0] = dither_[value][(line_ & 1) * 2 + (x_ & 1)];
            dots[1] = dither_[value][(line_ & 1) * 2 + (~x_ & 1)];
        } else {
            dots[0] = value >> 4;
            dots[1] = value & 0xF;
        }
        for (int k = 0; k < n; ++k) row_[x_ + k] = dots[k & 1];
        x_ += n;
    }

    void delta(BmpInput& in) {
        uint8_t dx = next_byte(in);
        next_byte(in);  // dy moves no row
        int room = pic_.width - x_;
        x_ += dx < room ? dx : room;
    }

    void absolute(BmpInput& in, uint8_t count) {
        int bytes = pic_.coding == BmpCoding::rle8 ? count : (count + 1) / 2;
        bytes += bytes & 1;
        int dot = 0;
        for (int i = 0; i < bytes; ++i) {
            uint8_t byte = next_byte(in);
            if (pic_.coding == BmpCoding::rle8) {
                if (dot++ < count) emit(byte);
            } else {
                if (dot++ < count) emit(byte >> 4);
                if (dot++ < count) emit(byte & 0xF);
            }
        }
    }

    const BmpPicture& pic_;
    uint8_t* row_;
    int line_;
    const DitherTable& dither_;
    int x_ = 0;
};

RowTarget row_target(int canvas_line) {
    if (canvas_line < page_lines) return {draw_page, canvas_line};
    return {uint8_t(1 - draw_page), canvas_line - page_lines};
}

// Groups of eight dots into all four planes: one tile load, one write each.
void write_row(const uint8_t* row, int width, const RowTarget& target) {
    static const auto ones = [] {  // tile writing stores the tiles whatever is written
        std::array<uint8_t, line_bytes> bytes;
        bytes.fill(0xFF);
        return bytes;
    }();
    uint8_t tiles[4 * line_bytes];
    const int groups = (width + 7) / 8;
    for (int g = 0; g < groups; ++g) dots_to_plane_bytes(row + 8 * g, tiles + 4 * g);
    pc98::select_draw_page(target.page);
    pc98::disable_interrupts();
    pc98::set_charger_mode_port_only(pc98::charger_tile_write);
    pc98::plane_write_tiled_run(pc98::plane_segment_b, uint16_t(target.line * line_bytes), tiles, ones.data(),
                                uint32_t(groups), false);
    pc98::set_charger_mode_port_only(pc98::charger_off);
    pc98::enable_interrupts();
}

// The whole row buffer is cleared for each row, so that the dots right of
// the width in the last group of eight are colour 0. The rows decoded whole
// from the file's bytes, in file order, come back; an end-of-picture code
// ends the picture whole.
int decode_picture(BmpInput& in, const BmpPicture& pic, uint8_t* row) {
    int whole_rows = pic.height;
    bool picture_ended = false;
    DitherTable dither;
    if (pic.coding == BmpCoding::rle8 || pic.eight_bits) fill_dither_table(dither, pic);
    for (int r = 0; r < pic.height; ++r) {
        int line = pic.top_down ? r : pic.height - 1 - r;
        std::memset(row, 0, row_buffer_size);
        if (pic.coding == BmpCoding::plain) unpack_plain_row(in, pic, row, line, dither);
        else if (!picture_ended) picture_ended = !RleRow(pic, row, line, dither).decode(in);
        if (whole_rows == pic.height && !row_within_data(in, pic)) whole_rows = r;
        write_row(row, pic.width, row_target(line));
    }
    // Rows top row first end on the page of the last line; the draw page is
    // selected again, as the last row of a picture bottom row first leaves it.
    if (pic.top_down) pc98::select_draw_page(draw_page);
    return whole_rows;
}

// ---------------------------------------------------------------- writer

constexpr uint32_t data_offset = 118;
constexpr uint32_t info_header_size = 40;

// What save_bmp writes, worked out before anything is.
struct BmpLayout {
    int32_t left, top, right, bottom;
    uint32_t width, height;
    uint16_t row_length;  // the width rounded up to eight dots, two dots a byte
};

BmpLayout plan_layout(int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    BmpLayout layout{};
    layout.left = tx < bx ? tx : bx;
    layout.right = tx < bx ? bx : tx;
    layout.top = ty < by ? ty : by;
    layout.bottom = ty < by ? by : ty;
    layout.width = uint32_t(layout.right - layout.left + 1);
    layout.height = uint32_t(layout.bottom - layout.top + 1);
    layout.row_length = uint16_t((layout.width + 7) / 8 * 4);
    return layout;
}

// A stored component times 17: 15 becomes 255.
uint8_t eight_bit_component(uint8_t component) { return uint8_t(shown_component(component) * 17); }

void fill_colour_table(BmpColour* table) {
    for (int i = 0; i < bmp_colour_entries; ++i) {
        const PaletteEntry& entry = palette->entries[i];
        table[i] = BmpColour{eight_bit_component(entry.blue), eight_bit_component(entry.green),
                                        eight_bit_component(entry.red), 0};
    }
}

void fill_headers(uint8_t* headers, const BmpLayout& layout, const BmpColour* table) {
    std::memset(headers, 0, data_offset);
    headers[0] = 'B';
    headers[1] = 'M';
    put_dword(headers, 2, data_offset + layout.height * layout.row_length);
    put_dword(headers, 10, data_offset);
    put_dword(headers, 14, info_header_size);
    put_dword(headers, 18, layout.width);
    put_dword(headers, 22, layout.height);
    put_word(headers, 26, 1);
    put_word(headers, 28, 4);
    for (int i = 0; i < bmp_colour_entries; ++i)
        std::memcpy(headers + 54 + 4 * i, &table[i], 4);
}

// Rows go out a block at a time: one write for many rows, not one each.
constexpr uint32_t row_block_bytes = 16384;

uint32_t rows_a_block(const BmpLayout& layout) {
    const uint32_t rows = row_block_bytes / layout.row_length;
    return rows ? rows : 1;
}

// Dots outside the canvas count as colour 0. A line with no dot of the
// area on the canvas is not read, so that its page is not selected either.
void write_rows(DosFile& out, const BmpLayout& layout, uint8_t* block) {
    uint8_t line[max_width];
    const int32_t right = layout.left + 2 * layout.row_length - 1;
    const int32_t first = layout.left < 0 ? 0 : layout.left;
    const int32_t last = right < max_width ? right : max_width - 1;
    const uint32_t rows = rows_a_block(layout);
    uint32_t held = 0;
    for (int32_t y = layout.bottom; y >= layout.top && !out.failed(); --y) {
        const bool on_canvas = y >= 0 && y < max_height && first <= last;
        if (on_canvas) read_canvas_line(int16_t(y), line);
        auto dot = [&](int32_t x) { return on_canvas && x >= first && x <= last ? line[x] : uint8_t(0); };
        uint8_t* row = block + held * layout.row_length;
        for (int32_t i = 0; i < layout.row_length; ++i) {
            int32_t x = layout.left + 2 * i;
            row[i] = uint8_t(dot(x) << 4 | dot(x + 1));
        }
        if (++held == rows) {
            out.put(block, held * layout.row_length);
            held = 0;
        }
    }
    if (held) out.put(block, held * layout.row_length);
}

void note_bmp_picture(PictureInfo* info, const BmpPicture& pic) {
    if (!info) return;
    note_picture(info, "BMP", 0, 0, pic.width - 1, pic.height - 1);
    const char* coding = pic.coding == BmpCoding::rle8 ? " RLE8" : pic.coding == BmpCoding::rle4 ? " RLE4" : "";
    info->variant = std::string(pic.core_header ? "OS/2 " : "") + std::to_string(pic.bits_per_dot) + "-bit" + coding +
                    (pic.top_down ? ", top row first" : "");
}

}  // namespace

Refusal load_bmp(FormatContext& context, const char* path, SaveArea& area, PictureInfo* info) {
    DosFile file;
    if (!file.open(path)) return Refusal::unreadable;
    int16_t handle = file.handle();
    if (!read_file_header(handle)) return Refusal::not_format;
    BmpPicture pic = read_picture_header(handle);
    if (Refusal kind = check_bmp_kind(pic); kind != Refusal::none) return kind;
    pic.two_colours = pic.bits_per_dot == 1;
    pic.eight_bits = pic.bits_per_dot == 8;
    BmpColour* table = context.bmp.colour_table;
    read_colour_table(handle, pic, table);
    set_picture_palette(pic, table);
    if (Refusal kind = check_bmp_size(pic); kind != Refusal::none) return kind;
    if (const char* fault = bmp_shape_fault(pic)) {
        report_file_refused(path, fault);
        return Refusal::damaged;
    }
    pic.row_length = plain_row_length(pic);
    BmpInput in;
    in.handle = handle;
    in.buffer = static_cast<uint8_t*>(alloc_buffer(input_buffer_size));
    uint8_t* row = in.buffer ? static_cast<uint8_t*>(alloc_buffer(row_buffer_size)) : nullptr;
    if (!row) {
        release_buffer(in.buffer);
        return Refusal::no_memory;
    }
    start_input(in, pic);
    const int whole_rows = decode_picture(in, pic, row);
    file.close();
    release_buffer(row);
    release_buffer(in.buffer);
    // The picture lies at the top-left corner.
    area.tx = 0;
    area.ty = 0;
    area.bx = int16_t(pic.width - 1);
    area.by = int16_t(pic.height - 1);
    note_bmp_picture(info, pic);
    if (info) info->data_end = pic.header_cut ? header_cut(pic.height) : data_end_at(whole_rows, pic.height);
    return Refusal::none;
}

int save_bmp(FormatContext& context, const char* path, const SaveArea& area) {
    BmpLayout layout = plan_layout(area.tx, area.ty, area.bx, area.by);
    uint8_t* rows = static_cast<uint8_t*>(alloc_buffer(rows_a_block(layout) * layout.row_length));
    if (!rows) return -1;
    DosFile out;
    if (!out.create(path)) {
        release_buffer(rows);
        return -1;
    }
    BmpColour* table = context.bmp.colour_table;
    fill_colour_table(table);
    uint8_t headers[data_offset];
    fill_headers(headers, layout, table);
    out.put(headers, data_offset);
    write_rows(out, layout, rows);
    release_buffer(rows);
    return out.finish();
}
