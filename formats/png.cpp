// PNG pictures, reader and writer.
//
// Reads every PNG libpng reads (palette, grey, RGB, with or without alpha,
// 1 to 16 bits, interlaced or not) of up to 640 x 800 dots into the top-left
// corner of the canvas; alpha is composed over black. A palette picture of at
// most 16 entries keeps its indices; any other picture of at most 16 distinct
// colours gets them in the order they first appear; each colour becomes the
// nearest one of 4 bits a component. Pictures of more colours are reduced to
// 16 of the 4096 by libimagequant, posterized to 4 bits so that every colour
// it picks is one the palette can show.
// The picture is decoded whole before anything is changed, so a refused,
// cut or damaged file leaves the canvas and the palette as they were. The
// decoded dots (up to 2 MB as RGBA) are host memory: they do not fit the
// far heap's budget, and they are libpng's and the quantizer's work space.
// Writes indexed PNGs of 4 bits a dot with a 16-entry palette and the user
// name and comment as iTXt chunks.
#include "formats/png.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <png.h>

#include "console/dos_file.h"
#include "console/memory.h"
#include "console/paths.h"
#include "console/output.h"
#include "display/plane_dots.h"
#include "display/screen.h"
#include "formats/quantizer.h"
#include "palette/palette.h"
#include "machine/dos_files.h"
#include "machine/dos_process.h"
#include "host/host_text.h"
#include "machine/pc98.h"
#include "host/png_file.h"
#include "host/png_read.h"

// OpenMP's, whose runtime the quantizer brings: the number of threads it runs on.
extern "C" void omp_set_num_threads(int threads);

namespace {

constexpr int max_width = 640;
constexpr int max_height = 800;
constexpr int line_bytes = 80;
constexpr int palette_entries = 16;
constexpr size_t signature_size = pc98::png_signature_size;
constexpr uint16_t input_buffer_size = 32768;

// The nearest 4-bit value of an 8-bit component.
uint8_t four_bit(uint8_t component) { return uint8_t((component + 8) / 17); }

// ---------------------------------------------------------------- reader

// The file through a buffer of the far heap.
struct PngInput {
    int16_t handle = -1;
    uint8_t* buffer = nullptr;
    uint16_t held = 0;
    uint16_t next = 0;
    bool read_failed = false;  // the system refused a read, not a short file
};

// Up to `count` bytes; fewer at the end of the file or after a failed read.
size_t take(PngInput& in, uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        if (in.next == in.held) {
            uint16_t got = 0;
            if (in.read_failed || pc98::dos_read(in.handle, in.buffer, input_buffer_size, got) != 0) {
                in.read_failed = true;
                break;
            }
            if (got == 0) break;
            in.held = got;
            in.next = 0;
        }
        size_t part = std::min<size_t>(count - done, size_t(in.held - in.next));
        std::memcpy(out + done, in.buffer + in.next, part);
        in.next = uint16_t(in.next + part);
        done += part;
    }
    return done;
}

bool take_all(void* context, uint8_t* out, size_t count) {
    return take(*static_cast<PngInput*>(context), out, count) == count;
}

using PngStatus = pc98::PngReadStatus;

// The picture as decoded, before it reaches the canvas: a palette of at
// most 16 entries is taken as it is, its dots as indices packed as the file
// holds them; any other picture as RGBA.
using Decoded = pc98::PngPicture;

// The variant: the file's kind of dots, their bits and its interlacing.
std::string describe(const Decoded& d) {
    const int type = d.colour_type;
    const char* kind = type == PNG_COLOR_TYPE_PALETTE      ? "palette"
                       : type == PNG_COLOR_TYPE_GRAY       ? "grey"
                       : type == PNG_COLOR_TYPE_GRAY_ALPHA ? "grey+alpha"
                       : type == PNG_COLOR_TYPE_RGB        ? "RGB"
                                                           : "RGBA";
    std::string text = std::string(kind) + " " + std::to_string(d.depth) + "-bit";
    if (d.interlaced) text += " interlaced";
    return text;
}

// The file behind its signature, decoded.
PngStatus read_picture(PngInput& in, Decoded& d) {
    pc98::PngReadLimits limits;
    limits.max_width = max_width;
    limits.max_height = max_height;
    limits.max_palette = palette_entries;
    limits.packed = true;
    return pc98::read_png(take_all, &in, limits, d);
}

// The picture in 16 colours: one index a dot (or, for a small palette, the
// file's packed indices, unpacked a row at a time as they reach the canvas)
// and the 4-bit palette.
struct Reduced {
    std::vector<uint8_t> indices;
    const Decoded* packed = nullptr;
    uint8_t shown[256] = {};  // packed: the index each of the file's stands for
    // 4 bits a dot: the two dots of a file byte as shown, their bits of
    // plane p in bits 1 (the left dot) and 0 of byte p.
    uint32_t pair_planes[256] = {};
    uint8_t palette[palette_entries][3] = {};
    int palette_size = 0;
};

// Row y of the packed indices, `depth` bits a dot, one a byte.
template <int depth>
void unpack_row(const Decoded& d, int y, const uint8_t* shown, uint8_t* out) {
    constexpr int per_byte = 8 / depth;
    constexpr unsigned mask = (1u << depth) - 1;
    const size_t width = size_t(d.width), row_bytes = (width * depth + 7) / 8;
    const uint8_t* in = d.pixels.data() + size_t(y) * row_bytes;
    for (size_t x = 0; x < width; ++x) out[x] = shown[(in[x / per_byte] >> (8 - depth * int(x % per_byte + 1))) & mask];
}

void unpack_indices(const Reduced& picture, int y, uint8_t* out) {
    const Decoded& d = *picture.packed;
    switch (d.depth) {
    case 1: unpack_row<1>(d, y, picture.shown, out); break;
    case 2: unpack_row<2>(d, y, picture.shown, out); break;
    case 4: unpack_row<4>(d, y, picture.shown, out); break;
    default: unpack_row<8>(d, y, picture.shown, out); break;
    }
}

void reduce_indexed(const Decoded& d, Reduced& out) {
    out.packed = &d;
    // Past the palette: no colour, black.
    const int entries = int(d.palette.size());
    for (int i = 0; i < 256; ++i) out.shown[i] = i < entries ? uint8_t(i) : 0;
    for (int b = 0; b < 256; ++b)
        out.pair_planes[b] = colour_planes[out.shown[b >> 4] & 15] << 1 | colour_planes[out.shown[b & 15] & 15];
    out.palette_size = entries;
    for (int i = 0; i < entries; ++i) {
        out.palette[i][0] = four_bit(d.palette[size_t(i)].red);
        out.palette[i][1] = four_bit(d.palette[size_t(i)].green);
        out.palette[i][2] = four_bit(d.palette[size_t(i)].blue);
    }
}

// True when the picture has at most 16 distinct colours, which are then
// given indices in the order they first appear.
bool reduce_few_colours(const Decoded& d, Reduced& out) {
    uint32_t colours[palette_entries];
    int count = 0;
    int last = -1;
    size_t dots = size_t(d.width) * size_t(d.height);
    out.indices.assign(dots, 0);
    for (size_t i = 0; i < dots; ++i) {
        const uint8_t* p = &d.pixels[4 * i];
        uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (last < 0 || colours[last] != key) {
            last = int(std::find(colours, colours + count, key) - colours);
            if (last == count) {
                if (count == palette_entries) return false;
                colours[count++] = key;
            }
        }
        out.indices[i] = uint8_t(last);
    }
    out.palette_size = count;
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) out.palette[i][c] = four_bit(uint8_t(colours[i] >> (16 - 8 * c)));
    return true;
}

// Opaque RGBA dots to 16 colours of 4 bits a component. The quantizer runs
// on this thread alone: a picture of 640 x 800 is little work, the same
// picture then always gives the same colours, and a process that started
// worker threads was seen to hold the machine's lock for a moment after it
// ended.
bool quantize(const Decoded& d, Reduced& out, bool dither) {
    omp_set_num_threads(1);
    Quantizer q;
    q.attr = liq_attr_create();
    if (!q.attr || liq_set_max_colors(q.attr, palette_entries) != LIQ_OK ||
        liq_set_min_posterization(q.attr, 4) != LIQ_OK)
        return false;
    q.image = liq_image_create_rgba(q.attr, d.pixels.data(), d.width, d.height, 0);
    if (!q.image || liq_image_quantize(q.image, q.attr, &q.result) != LIQ_OK) return false;
    liq_set_dithering_level(q.result, dither ? 1.0f : 0.0f);
    out.indices.assign(size_t(d.width) * size_t(d.height), 0);
    if (liq_write_remapped_image(q.result, q.image, out.indices.data(), out.indices.size()) != LIQ_OK) return false;
    const liq_palette* chosen = liq_get_palette(q.result);
    out.palette_size = int(std::min<unsigned>(chosen->count, palette_entries));
    for (int i = 0; i < out.palette_size; ++i) {
        out.palette[i][0] = four_bit(chosen->entries[i].r);
        out.palette[i][1] = four_bit(chosen->entries[i].g);
        out.palette[i][2] = four_bit(chosen->entries[i].b);
    }
    for (uint8_t& index : out.indices)
        if (index >= out.palette_size) index = 0;
    return true;
}

bool reduce(const Decoded& d, Reduced& out, bool dither) {
    if (d.indexed) {
        reduce_indexed(d, out);
        return true;
    }
    return reduce_few_colours(d, out) || quantize(d, out, dither);
}

PngStatus reduce_picture(const Decoded& d, Reduced& out, bool dither) {
    try {
        return reduce(d, out, dither) ? PngStatus::ok : PngStatus::no_memory;
    } catch (const std::bad_alloc&) {
        return PngStatus::no_memory;
    }
}

// The plane bytes of row y of a picture of 4 bits a dot, four file bytes
// (eight dots) at a time through the pair table; dots past the width are 0
// (index 0 always shows as 0).
void four_bit_row_planes(const Reduced& picture, int y, uint8_t (*planes)[line_bytes]) {
    const Decoded& d = *picture.packed;
    const size_t row_bytes = (size_t(d.width) + 1) / 2;
    uint8_t in[line_bytes * 4] = {};
    std::memcpy(in, d.pixels.data() + size_t(y) * row_bytes, row_bytes);
    if (d.width % 2) in[row_bytes - 1] &= 0xF0;
    for (size_t i = 0; i < (size_t(d.width) + 7) / 8; ++i) {
        const uint8_t* four = in + 4 * i;
        uint32_t bits = picture.pair_planes[four[0]] << 6 | picture.pair_planes[four[1]] << 4 |
                        picture.pair_planes[four[2]] << 2 | picture.pair_planes[four[3]];
        for (int p = 0; p < 4; ++p) planes[p][i] = uint8_t(bits >> (8 * p));
    }
}

// Whole bytes of the four planes; dots right of the width in the last byte
// keep what they were.
void write_canvas(const Reduced& picture, int width, int height) {
    int bytes = (width + 7) / 8;
    uint8_t keep = width % 8 ? uint8_t(0xFF >> (width % 8)) : 0;
    uint8_t planes[4][line_bytes];
    uint8_t dots[line_bytes * 8] = {};  // dots past the width stay 0
    for (int y = 0; y < height; ++y) {
        if (picture.packed && picture.packed->depth == 4) {
            four_bit_row_planes(picture, y, planes);
        } else {
            if (picture.packed)
                unpack_indices(picture, y, dots);
            else
                std::memcpy(dots, picture.indices.data() + size_t(y) * size_t(width), size_t(width));
            for (int i = 0; i < bytes; ++i) {
                uint8_t column[4];
                dots_to_plane_bytes(dots + 8 * i, column);
                for (int p = 0; p < 4; ++p) planes[p][i] = column[p];
            }
        }
        int16_t line = select_canvas_line(int16_t(y));
        uint16_t offset = uint16_t(line * line_bytes);
        for (int p = 0; p < 4; ++p) {
            if (keep) {
                uint16_t last = uint16_t(offset + bytes - 1);
                planes[p][bytes - 1] |= pc98::plane_read(pc98::plane_segments[p], last) & keep;
            }
            pc98::plane_write_block(pc98::plane_segments[p], offset, planes[p], uint32_t(bytes));
        }
    }
    pc98::select_draw_page(draw_page);
}

void fill_info(PictureInfo& info, const Decoded& d) {
    info.format = "PNG";
    info.variant = describe(d);
    info.x1 = 0;
    info.y1 = 0;
    info.x2 = d.width - 1;
    info.y2 = d.height - 1;
    info.doubled = false;
    info.comment = pc98::utf8_to_sjis(d.comment);
    for (int i = 0; i < palette_entries; ++i) {
        const PaletteEntry& entry = palette->entries[i];
        info.palette[i][0] = entry.red;
        info.palette[i][1] = entry.green;
        info.palette[i][2] = entry.blue;
    }
    info.has_palette = true;
}

// A shortage of host memory and a read the system refused are told as the
// far heap and the file reads tell theirs.
void report_shortage_or_failed_read(Refusal kind) {
    if (kind == Refusal::no_memory) fd_printf(echo_fd, SJIS("メモリが確保できません\n"));
    else if (kind == Refusal::unreadable) fd_printf(echo_fd, SJIS("ファイルの読み込みに失敗しました\n"));
}

// What the decoder's status means to the caller; a read the system refused
// counts before all else.
Refusal check_png_read(bool read_failed, bool is_png, PngStatus status) {
    if (read_failed) return Refusal::unreadable;
    if (!is_png) return Refusal::not_format;
    switch (status) {
    case PngStatus::ok: return Refusal::none;
    case PngStatus::too_large: return Refusal::too_large;
    case PngStatus::no_memory: return Refusal::no_memory;
    default: return Refusal::damaged;
    }
}

// ---------------------------------------------------------------- writer

// A stored component times 17: 15 becomes 255.
uint8_t eight_bit_component(uint8_t component) { return uint8_t(shown_component(component) * 17); }

// The rectangle's rows, read from the canvas; dots outside it are colour 0.
struct CanvasRows {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    uint8_t dots[max_width] = {};  // the canvas line, one dot a byte
};

void canvas_row(void* context, int row_number, uint8_t* row) {
    auto* rows = static_cast<CanvasRows*>(context);
    int32_t y = rows->top + row_number;
    std::memset(row, 0, size_t(rows->width));
    if (y < 0 || y >= max_height) return;
    read_canvas_line(int16_t(y), rows->dots);
    int32_t first = std::max<int32_t>(0, -rows->left);
    int32_t end = std::min<int32_t>(rows->width, max_width - rows->left);
    if (first < end) std::memcpy(row + first, rows->dots + rows->left + first, size_t(end - first));
}

std::string user_name() {
    std::string name;
    if (!pc98::dos_getenv("USER", name)) name = SJIS_DATA(">謎<");
    return pc98::sjis_to_utf8(name);
}

// The encoded file through the system's file handles, every write checked.
int write_file(const char* path, const std::vector<uint8_t>& bytes) {
    DosFile file;
    if (!file.create(path)) return -1;
    file.put(bytes.data(), uint32_t(bytes.size()));
    return file.finish();
}

}  // namespace

void set_png_dithering(FormatContext& context, PngDithering choice) { context.png.dithering = choice; }

bool png_dithering(const FormatContext& context) {
    if (context.png.dithering != PngDithering::from_environment) return context.png.dithering == PngDithering::on;
    std::string value;
    if (!pc98::dos_getenv("ZPX_DITHER", value)) return true;
    upper_case_letters(value.data());
    return value != "OFF";
}

Refusal load_png(FormatContext& context, const char* path, SaveArea& area, PictureInfo* info) {
    DosFile file;
    if (!file.open(path)) return Refusal::unreadable;
    PngInput in;
    in.handle = file.handle();
    in.buffer = static_cast<uint8_t*>(alloc_buffer(input_buffer_size));
    if (!in.buffer) return Refusal::no_memory;
    uint8_t signature[signature_size];
    PngStatus status = PngStatus::damaged;
    Decoded decoded;
    bool is_png =
        take(in, signature, signature_size) == signature_size && pc98::png_signature(signature, signature_size);
    if (is_png) status = read_picture(in, decoded);
    file.close();
    release_buffer(in.buffer);
    // Only a picture read whole is reduced; the reduction has its own
    // shortage and failure.
    Reduced picture;
    if (!in.read_failed && is_png && status == PngStatus::ok)
        status = reduce_picture(decoded, picture, png_dithering(context));
    if (Refusal kind = check_png_read(in.read_failed, is_png, status); kind != Refusal::none) {
        report_shortage_or_failed_read(kind);
        return kind;
    }
    write_canvas(picture, decoded.width, decoded.height);
    for (int i = 0; i < picture.palette_size; ++i)
        set_palette_entry(int16_t(i), picture.palette[i][0], picture.palette[i][1], picture.palette[i][2]);
    // The picture lies at the top-left corner.
    area = SaveArea{0, 0, int16_t(decoded.width - 1), int16_t(decoded.height - 1)};
    if (info) fill_info(*info, decoded);
    return Refusal::none;
}

int save_png(FormatContext& context, const char* path, const SaveArea& area, const char* comment) {
    const int16_t tx = area.tx, ty = area.ty, bx = area.bx, by = area.by;
    CanvasRows rows;
    rows.left = std::min(tx, bx);
    rows.top = std::min(ty, by);
    rows.width = int32_t(std::max(tx, bx)) - rows.left + 1;
    pc98::IndexedPng picture;
    picture.width = rows.width;
    picture.height = int32_t(std::max(ty, by)) - rows.top + 1;
    for (int i = 0; i < palette_entries; ++i) {
        const PaletteEntry& entry = palette->entries[i];
        picture.palette[i][0] = eight_bit_component(entry.red);
        picture.palette[i][1] = eight_bit_component(entry.green);
        picture.palette[i][2] = eight_bit_component(entry.blue);
    }
    picture.row = canvas_row;
    picture.context = &rows;
    picture.texts = {{"Author", user_name()},
                     {"Comment", pc98::sjis_to_utf8(comment ? comment : "ZPX.EXE ver " ZPX_VERSION)}};
    // Encoded whole first, into the context's buffer: a file is created only
    // for a complete picture.
    std::vector<uint8_t>& bytes = context.png.encoded;
    bytes.clear();
    bool encoded = pc98::encode_indexed_png(picture, pc98::append_to_bytes, &bytes);
    pc98::select_draw_page(draw_page);
    if (!encoded) {
        fd_printf(echo_fd, SJIS("ファイルの書き込みに失敗しました\n"));
        return -1;
    }
    return write_file(path, bytes);
}
