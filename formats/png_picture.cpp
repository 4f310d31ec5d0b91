// PNG pictures decoded whole in host memory, in up to 256 colours.
//
// libpng reads from the bytes in memory, every block it asks for bounded as
// load_png bounds it; a longjmp out of it lands in a frame that holds
// nothing to destroy.
#include "formats/png_picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <png.h>

#include "formats/quantizer.h"
#include "host/host_text.h"

// OpenMP's, whose runtime the quantizer brings: the number of threads it runs on.
extern "C" void omp_set_num_threads(int threads);

namespace {

constexpr size_t signature_size = 8;
constexpr int most_colours = 256;
constexpr png_alloc_size_t libpng_block_max = 8 * 1024 * 1024;

struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t next = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t count) {
    MemoryInput& in = *static_cast<MemoryInput*>(png_get_io_ptr(png));
    if (in.size - in.next < count) png_error(png, "cut");
    std::memcpy(out, in.data + in.next, count);
    in.next += count;
}

[[noreturn]] void stop_decoding(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}
png_voidp bounded_malloc(png_structp, png_alloc_size_t size) {
    return size <= libpng_block_max ? std::malloc(size) : nullptr;
}
void bounded_free(png_structp, png_voidp block) { std::free(block); }

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngRead() {
        if (png) png_destroy_read_struct(&png, &info, nullptr);
    }
};

uint8_t over_black(uint8_t component, uint8_t alpha) { return uint8_t((component * alpha + 127) / 255); }

// The picture as libpng gives it: a palette picture's indices one a byte
// and its palette composed over black, or RGBA.
struct Decoded {
    int width = 0, height = 0;
    bool indexed = false;
    std::vector<uint8_t> pixels;
    std::vector<PictureColour> palette;
    std::string comment;  // UTF-8
};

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

Refusal decode(PngRead& r, MemoryInput& in, Decoded& d, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(r.png))) return Refusal::damaged;
    png_set_read_fn(r.png, &in, read_from_memory);
    png_set_sig_bytes(r.png, signature_size);
    png_set_user_limits(r.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_cache_max(r.png, 1000);
    png_read_info(r.png, r.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
    if (uint64_t(width) * height > decoded_picture_max_dots) return Refusal::too_large;
    d.width = int(width);
    d.height = int(height);
    png_colorp colours = nullptr;
    int count = 0;
    d.indexed = type == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(r.png, r.info, &colours, &count);
    if (d.indexed) {
        png_bytep alpha = nullptr;
        int alpha_count = 0;
        png_get_tRNS(r.png, r.info, &alpha, &alpha_count, nullptr);
        for (int i = 0; i < count; ++i) {
            const uint8_t a = alpha && i < alpha_count ? alpha[i] : 255;
            d.palette.push_back({over_black(colours[i].red, a), over_black(colours[i].green, a),
                                 over_black(colours[i].blue, a)});
        }
        png_set_packing(r.png);
    } else {
        png_set_expand(r.png);
        png_set_scale_16(r.png);
        png_set_gray_to_rgb(r.png);
        png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const size_t row_bytes = size_t(d.width) * (d.indexed ? 1 : 4);
    if (png_get_rowbytes(r.png, r.info) != row_bytes) return Refusal::damaged;
    d.pixels.assign(row_bytes * size_t(d.height), 0);
    rows.resize(size_t(d.height));
    for (int y = 0; y < d.height; ++y) rows[size_t(y)] = d.pixels.data() + row_bytes * size_t(y);
    png_read_image(r.png, rows.data());
    png_read_end(r.png, r.info);
    d.comment = comment_text(r.png, r.info);
    return Refusal::none;
}

// A palette picture: its indices, its palette up to the highest index used
// (an index past the file's palette is black).
void take_indexed(const Decoded& d, DecodedPicture& out) {
    out.dots = d.pixels;
    const uint8_t highest = out.dots.empty() ? 0 : *std::max_element(out.dots.begin(), out.dots.end());
    out.palette.assign(size_t(highest) + 1, PictureColour{});
    std::copy_n(d.palette.begin(), std::min(d.palette.size(), out.palette.size()), out.palette.begin());
}

// RGBA dots composed over black; true with their colours in the order
// they first appear when there are at most 256 of them.
bool take_few_colours(Decoded& d, DecodedPicture& out) {
    std::unordered_map<uint32_t, uint8_t> index;
    const size_t dots = size_t(d.width) * size_t(d.height);
    out.dots.assign(dots, 0);
    bool few = true;
    for (size_t i = 0; i < dots; ++i) {
        uint8_t* p = &d.pixels[4 * i];
        for (int c = 0; c < 3; ++c) p[c] = over_black(p[c], p[3]);
        p[3] = 255;
        if (!few) continue;
        const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        auto [at, added] = index.emplace(key, uint8_t(index.size()));
        if (added && index.size() > size_t(most_colours)) {
            few = false;
            continue;
        }
        if (added) out.palette.push_back({p[0], p[1], p[2]});
        out.dots[i] = at->second;
    }
    if (!few) out.palette.clear();
    return few;
}

// On this thread alone, as load_png quantizes: the same picture then
// always gives the same colours.
bool quantize(const Decoded& d, DecodedPicture& out, bool dither) {
    omp_set_num_threads(1);
    Quantizer q;
    q.attr = liq_attr_create();
    if (!q.attr || liq_set_max_colors(q.attr, most_colours) != LIQ_OK) return false;
    q.image = liq_image_create_rgba(q.attr, d.pixels.data(), d.width, d.height, 0);
    if (!q.image || liq_image_quantize(q.image, q.attr, &q.result) != LIQ_OK) return false;
    liq_set_dithering_level(q.result, dither ? 1.0f : 0.0f);
    out.dots.assign(size_t(d.width) * size_t(d.height), 0);
    if (liq_write_remapped_image(q.result, q.image, out.dots.data(), out.dots.size()) != LIQ_OK) return false;
    const liq_palette* chosen = liq_get_palette(q.result);
    for (unsigned i = 0; i < chosen->count && i < unsigned(most_colours); ++i)
        out.palette.push_back({chosen->entries[i].r, chosen->entries[i].g, chosen->entries[i].b});
    if (out.palette.empty()) out.palette.push_back({});
    for (uint8_t& dot : out.dots)
        if (dot >= out.palette.size()) dot = 0;
    return true;
}

}  // namespace

Refusal decode_png_picture(const uint8_t* data, size_t size, DecodedPicture& picture, bool dither) {
    if (size < signature_size || png_sig_cmp(data, 0, signature_size) != 0) return Refusal::not_format;
    try {
        Decoded d;
        {
            PngRead r;
            r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, stop_decoding, ignore_warning, nullptr,
                                             bounded_malloc, bounded_free);
            r.info = r.png ? png_create_info_struct(r.png) : nullptr;
            if (!r.info) return Refusal::no_memory;
            MemoryInput in{data, size, signature_size};
            std::vector<png_bytep> rows;
            if (Refusal kind = decode(r, in, d, rows); kind != Refusal::none) return kind;
        }
        DecodedPicture out;
        out.width = d.width;
        out.height = d.height;
        if (d.indexed) take_indexed(d, out);
        else if (!take_few_colours(d, out) && !quantize(d, out, dither)) return Refusal::no_memory;
        out.comment = pc98::utf8_to_sjis(d.comment);
        picture = std::move(out);
    } catch (const std::bad_alloc&) {
        return Refusal::no_memory;
    }
    return Refusal::none;
}
