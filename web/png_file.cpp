// Indexed PNG in the page (host/png_file.h's encode_indexed_png): libpng
// and libdeflate have no WebAssembly build here, so the chunks are put
// together here as libpng writes them for the host (IHDR of 4 bits a dot,
// or 8 for more than 16 colours, PLTE of the colours, an uncompressed iTXt
// chunk a text, every row unfiltered, IEND), and the dots are deflated by the zip library the page
// carries, which the page hands to the module as Module.deflate (a zlib
// stream of the bytes given).
#include <emscripten/emscripten.h>

#include <array>
#include <cstring>

#include "host/png_file.h"

namespace {

// The page's deflate: the zlib stream of the bytes, kept on the JavaScript
// side until it is copied out; its length, or -1.
EM_JS(int, deflate_in_page, (const uint8_t* bytes, size_t count), {
    try {
        Module.deflated = Module.deflate(HEAPU8.slice(bytes, bytes + count));
        return Module.deflated.length;
    } catch (e) {
        return -1;
    }
});

EM_JS(void, take_deflated, (uint8_t* to), {
    HEAPU8.set(Module.deflated, to);
    Module.deflated = null;
});

constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// Length, type, data and the CRC of type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[5], const std::vector<uint8_t>& data) {
    put_u32(out, uint32_t(data.size()));
    const size_t typed = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = typed; i < out.size(); ++i) crc = crc_table[(crc ^ out[i]) & 0xFF] ^ (crc >> 8);
    put_u32(out, crc ^ 0xFFFFFFFFu);
}

}  // namespace

namespace pc98 {

bool encode_indexed_png(const IndexedPng& picture, PngSink sink, void* sink_context) {
    if (picture.width <= 0 || picture.height <= 0 || picture.colours < 16 || picture.colours > 256) return false;
    if (!picture.row && (!picture.packed_row || picture.colours > 16)) return false;
    const bool eight_bits = picture.colours > 16;
    const size_t width = size_t(picture.width), height = size_t(picture.height);
    const size_t row_bytes = 1 + (eight_bits ? width : (width + 1) / 2);
    std::vector<uint8_t> raw(row_bytes * height, 0);
    std::vector<uint8_t> indices(width);
    for (size_t y = 0; y < height; ++y) {
        uint8_t* row = raw.data() + y * row_bytes + 1;  // after the filter byte, 0: none
        if (eight_bits) {
            picture.row(picture.context, int(y), row);
            continue;
        }
        if (picture.packed_row) {
            picture.packed_row(picture.context, int(y), row);
            continue;
        }
        picture.row(picture.context, int(y), indices.data());
        for (size_t x = 0; x < width; ++x) row[x / 2] |= uint8_t((indices[x] & 15) << (x % 2 ? 0 : 4));
    }
    const int packed = deflate_in_page(raw.data(), raw.size());
    if (packed < 0) return false;
    std::vector<uint8_t> dots(static_cast<size_t>(packed));
    take_deflated(dots.data());

    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put_u32(header, uint32_t(width));
    put_u32(header, uint32_t(height));
    // Bits a dot, palette, deflate, filter method 0, no interlace.
    header.insert(header.end(), {uint8_t(eight_bits ? 8 : 4), 3, 0, 0, 0});
    put_chunk(out, "IHDR", header);
    const uint8_t* palette = &picture.palette[0][0];
    put_chunk(out, "PLTE", std::vector<uint8_t>(palette, palette + 3 * picture.colours));
    for (const auto& [keyword, text] : picture.texts) {
        if (keyword.empty() || keyword.size() > 79) return false;
        std::vector<uint8_t> data(keyword.begin(), keyword.end());
        data.insert(data.end(), {0, 0, 0, 0, 0});  // NUL, not compressed, method 0, no language, no translated keyword
        data.insert(data.end(), text.begin(), text.end());
        put_chunk(out, "iTXt", data);
    }
    put_chunk(out, "IDAT", dots);
    put_chunk(out, "IEND", std::vector<uint8_t>{});
    return sink(sink_context, out.data(), out.size());
}

}  // namespace pc98
