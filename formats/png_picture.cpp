// PNG pictures decoded whole in host memory, in up to 256 colours.
//
// libpng reads from the bytes in memory, every block it asks for bounded as
// load_png bounds it.
#include "formats/png_picture.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/quantizer.h"
#include "host/host_text.h"
#include "host/png_read.h"

// OpenMP's, whose runtime the quantizer brings: the number of threads it runs on.
extern "C" void omp_set_num_threads(int threads);

namespace {

constexpr int most_colours = 256;

struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t next = 0;
};

bool take_from_memory(void* context, uint8_t* out, size_t count) {
    MemoryInput& in = *static_cast<MemoryInput*>(context);
    if (in.size - in.next < count) return false;
    std::memcpy(out, in.data + in.next, count);
    in.next += count;
    return true;
}

// The picture as libpng gives it: a palette picture's indices one a byte
// and its palette composed over black, or RGBA composed over black.
using Decoded = pc98::PngPicture;

// A palette picture: its indices, its palette up to the highest index used
// (an index past the file's palette is black).
void take_indexed(const Decoded& d, DecodedPicture& out) {
    out.dots = d.pixels;
    const uint8_t highest = out.dots.empty() ? 0 : *std::max_element(out.dots.begin(), out.dots.end());
    out.palette.assign(size_t(highest) + 1, PictureColour{});
    for (size_t i = 0; i < std::min(d.palette.size(), out.palette.size()); ++i)
        out.palette[i] = {d.palette[i].red, d.palette[i].green, d.palette[i].blue};
}

// RGBA dots; true with their colours in the order they first appear when
// there are at most 256 of them.
bool take_few_colours(const Decoded& d, DecodedPicture& out) {
    std::unordered_map<uint32_t, uint8_t> index;
    const size_t dots = size_t(d.width) * size_t(d.height);
    out.dots.assign(dots, 0);
    for (size_t i = 0; i < dots; ++i) {
        const uint8_t* p = &d.pixels[4 * i];
        const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        auto [at, added] = index.emplace(key, uint8_t(index.size()));
        if (added && index.size() > size_t(most_colours)) {
            out.palette.clear();
            return false;
        }
        if (added) out.palette.push_back({p[0], p[1], p[2]});
        out.dots[i] = at->second;
    }
    return true;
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
    if (!pc98::png_signature(data, size)) return Refusal::not_format;
    try {
        Decoded d;
        MemoryInput in{data, size, pc98::png_signature_size};
        pc98::PngReadLimits limits;
        limits.max_dots = decoded_picture_max_dots;
        switch (pc98::read_png(take_from_memory, &in, limits, d)) {
        case pc98::PngReadStatus::ok: break;
        case pc98::PngReadStatus::too_large: return Refusal::too_large;
        case pc98::PngReadStatus::no_memory: return Refusal::no_memory;
        default: return Refusal::damaged;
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
