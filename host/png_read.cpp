#include "host/png_read.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace pc98 {

namespace {

// libpng takes memory for a whole chunk before reading it, as much as the
// chunk's length says, and its own limit is not applied to every chunk: so
// that a few bytes of file cannot ask for gigabytes, no single block it asks
// for may pass this. A picture of 640 x 800 needs nothing near it (rows and
// zlib's windows are a few kilobytes); a larger block fails as damaged.
constexpr png_alloc_size_t libpng_block_max = 8 * 1024 * 1024;

png_voidp bounded_malloc(png_structp, png_alloc_size_t size) {
    return size <= libpng_block_max ? std::malloc(size) : nullptr;
}

void bounded_free(png_structp, png_voidp block) { std::free(block); }

// libpng's own messages are not shown: the readers report in their own words.
[[noreturn]] void stop_decoding(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

struct Input {
    PngSource source;
    void* context;
};

void read_from_source(png_structp png, png_bytep out, png_size_t count) {
    const Input& in = *static_cast<const Input*>(png_get_io_ptr(png));
    if (!in.source(in.context, out, count)) png_error(png, "cut");
}

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngRead() {
        if (png) png_destroy_read_struct(&png, &info, nullptr);
    }
};

uint8_t over_black(uint8_t component, uint8_t alpha) { return uint8_t((component * alpha + 127) / 255); }

std::string latin1_to_utf8(const char* text) {
    std::string out;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c < 0x80) {
            out += char(*c);
        } else {
            out += char(0xC0 | *c >> 6);
            out += char(0x80 | (*c & 0x3F));
        }
    }
    return out;
}

std::string comment_text(png_structp png, png_infop info) {
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(texts[i].key, "Comment") != 0 || !texts[i].text) continue;
        const bool utf8 = texts[i].compression == PNG_ITXT_COMPRESSION_NONE ||
                          texts[i].compression == PNG_ITXT_COMPRESSION_zTXt;
        return utf8 ? std::string(texts[i].text) : latin1_to_utf8(texts[i].text);
    }
    return {};
}

// The palette, when it has at most `most` entries, each composed over black
// with its tRNS alpha.
bool take_palette(PngRead& r, int most, PngPicture& p) {
    png_colorp colours = nullptr;
    int count = 0;
    if (!png_get_PLTE(r.png, r.info, &colours, &count) || count > most) return false;
    png_bytep alpha = nullptr;
    int alpha_count = 0;
    png_get_tRNS(r.png, r.info, &alpha, &alpha_count, nullptr);
    for (int i = 0; i < count; ++i) {
        const uint8_t a = alpha && i < alpha_count ? alpha[i] : 255;
        p.palette.push_back({over_black(colours[i].red, a), over_black(colours[i].green, a),
                             over_black(colours[i].blue, a)});
    }
    return true;
}

// Everything decode touches lives in the caller's frame, so that a longjmp
// out of libpng leaves nothing behind and nothing half-made in use.
PngReadStatus decode(PngRead& r, Input& in, const PngReadLimits& limits, PngPicture& p,
                     std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(r.png))) return PngReadStatus::damaged;
    png_set_read_fn(r.png, &in, read_from_source);
    png_set_sig_bytes(r.png, png_signature_size);
    // Any size is let through to be refused as too large rather than as damaged.
    png_set_user_limits(r.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // More than a thousand text or other small chunks are not kept.
    png_set_chunk_cache_max(r.png, 1000);
    png_read_info(r.png, r.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    if (width > limits.max_width || height > limits.max_height || uint64_t(width) * height > limits.max_dots)
        return PngReadStatus::too_large;
    p.width = int(width);
    p.height = int(height);
    p.colour_type = type;
    p.depth = depth;
    p.interlaced = interlace != PNG_INTERLACE_NONE;
    p.indexed = type == PNG_COLOR_TYPE_PALETTE && take_palette(r, limits.max_palette, p);
    if (p.indexed) {
        if (!limits.packed) png_set_packing(r.png);
    } else {
        png_set_expand(r.png);
        png_set_scale_16(r.png);
        png_set_gray_to_rgb(r.png);
        png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const size_t row_bytes = !p.indexed     ? size_t(p.width) * 4
                             : limits.packed ? (size_t(p.width) * size_t(depth) + 7) / 8
                                             : size_t(p.width);
    if (png_get_rowbytes(r.png, r.info) != row_bytes) return PngReadStatus::damaged;
    p.pixels.assign(row_bytes * size_t(p.height), 0);
    rows.resize(size_t(p.height));
    for (int y = 0; y < p.height; ++y) rows[size_t(y)] = p.pixels.data() + row_bytes * size_t(y);
    png_read_image(r.png, rows.data());
    png_read_end(r.png, r.info);
    p.comment = comment_text(r.png, r.info);
    return PngReadStatus::ok;
}

void compose_over_black(std::vector<uint8_t>& rgba) {
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        uint8_t* dot = &rgba[i];
        for (int c = 0; c < 3; ++c) dot[c] = over_black(dot[c], dot[3]);
        dot[3] = 255;
    }
}

}  // namespace

bool png_signature(const uint8_t* bytes, size_t size) {
    return size >= png_signature_size && png_sig_cmp(bytes, 0, png_signature_size) == 0;
}

PngReadStatus read_png(PngSource source, void* context, const PngReadLimits& limits, PngPicture& picture) {
    try {
        PngRead r;
        r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, stop_decoding, ignore_warning, nullptr,
                                         bounded_malloc, bounded_free);
        r.info = r.png ? png_create_info_struct(r.png) : nullptr;
        if (!r.info) return PngReadStatus::no_memory;
        Input in{source, context};
        std::vector<png_bytep> rows;
        const PngReadStatus status = decode(r, in, limits, picture, rows);
        if (status == PngReadStatus::ok && !picture.indexed) compose_over_black(picture.pixels);
        return status;
    } catch (const std::bad_alloc&) {
        return PngReadStatus::no_memory;
    }
}

}  // namespace pc98
