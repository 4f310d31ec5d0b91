// PNG input through libpng: every PNG libpng reads (palette, grey, RGB,
// with or without alpha, 1 to 16 bits, interlaced or not), decoded whole
// into host memory from a source of bytes, with its palette and its
// comment. No block libpng asks for may pass a bound, so that a few bytes of
// file cannot ask for gigabytes, and a longjmp out of libpng leaves nothing
// behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc98 {

constexpr size_t png_signature_size = 8;

// Whether the bytes begin with the PNG signature.
bool png_signature(const uint8_t* bytes, size_t size);

// Puts the next `count` bytes into `out`; false when they are not all there
// (the file ended, or could not be read). Called from inside libpng: it
// must not throw.
using PngSource = bool (*)(void* context, uint8_t* out, size_t count);

// How large a picture the reader takes, and which keep their indices.
struct PngReadLimits {
    uint32_t max_width = UINT32_MAX;
    uint32_t max_height = UINT32_MAX;
    uint64_t max_dots = UINT64_MAX;
    // A palette picture of at most this many entries keeps its indices; any
    // other picture comes as RGBA.
    int max_palette = 256;
    // Kept indices packed as the file holds them (`depth` bits each, the
    // leftmost dot highest), rather than one a byte.
    bool packed = false;
};

struct PngColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

struct PngPicture {
    int width = 0;
    int height = 0;
    // As the file's header gives them: libpng's PNG_COLOR_TYPE_* and the
    // bits of a sample (of an index, for a palette picture).
    int colour_type = 0;
    int depth = 0;
    bool interlaced = false;
    // true: `pixels` are the file's indices and `palette` its entries, each
    // composed over black with its tRNS alpha; false: red, green, blue and
    // alpha a dot, 8 bits each, composed over black (alpha always 255).
    bool indexed = false;
    std::vector<uint8_t> pixels;  // rows top first
    std::vector<PngColour> palette;
    std::string comment;  // the first "Comment" text as UTF-8 (tEXt and zTXt hold Latin-1)
};

enum class PngReadStatus { ok, damaged, too_large, no_memory };

// Reads the PNG whose signature the caller has taken from the source
// already. Host memory that runs short is told as no_memory, never thrown;
// a file that ends early or that libpng refuses is damaged, one larger than
// `limits` too_large. `picture` is whole only when the result is ok.
PngReadStatus read_png(PngSource source, void* context, const PngReadLimits& limits, PngPicture& picture);

}  // namespace pc98
