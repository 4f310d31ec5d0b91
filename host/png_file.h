// PNG output through libpng: indexed pictures of 4 bits a dot with their
// palette and texts, and pictures in true colour or grey.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pc98 {

// Writes an 8-bit RGB (channels 3) or grey (channels 1) PNG. Returns false
// with a message in `error`; a failed write leaves no partial file.
bool write_png(const std::string& path, const uint8_t* pixels, int width, int height, int channels,
               std::string& error);

// A picture of 16 colours for an indexed PNG of 4 bits a dot, or of up to
// 256 for one of 8 bits a dot.
struct IndexedPng {
    int width = 0;
    int height = 0;
    int colours = 16;              // palette entries: 16 (4 bits a dot), or 17 to 256 (8 bits a dot)
    uint8_t palette[256][3] = {};  // 8-bit red, green, blue of each index
    // Puts the indices of row y, one a byte, into `row` (width bytes).
    void (*row)(void* context, int y, uint8_t* row) = nullptr;
    // Or, for 16 colours, when set in its place, puts row y already two dots
    // a byte, the left one in the high nibble, into `packed` (all of its
    // (width + 1) / 2 bytes).
    void (*packed_row)(void* context, int y, uint8_t* packed) = nullptr;
    void* context = nullptr;
    // Keyword and UTF-8 text of each iTXt chunk, written before the dots.
    std::vector<std::pair<std::string, std::string>> texts;
};

// Where the encoded bytes go; false stops the encoding.
using PngSink = bool (*)(void* context, const uint8_t* bytes, size_t count);

// Encodes the picture into the sink; false when the sink refused, memory is
// short, the picture is larger than libpng writes or a keyword is left
// empty once libpng has taken out what a keyword may not hold.
bool encode_indexed_png(const IndexedPng& picture, PngSink sink, void* sink_context);

// A sink that appends to the std::vector<uint8_t> its context points at.
// It is called from inside libpng: a shortage of memory stops the encoding,
// never an exception through libpng's frames.
inline bool append_to_bytes(void* context, const uint8_t* bytes, size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    try {
        out->insert(out->end(), bytes, bytes + count);
    } catch (...) {
        return false;
    }
    return true;
}

// The picture as a file, written as write_png writes.
bool write_indexed_png(const std::string& path, const IndexedPng& picture, std::string& error);

}  // namespace pc98
