// A picture decoded whole on the host, apart from the machine: at its own
// size, which may pass the 640 x 800 canvas, with up to 256 colours of 8
// bits a component. The decoders of MAG and Pi files of every variant give
// one, their encoders take one; the picture library reads and writes it
// where the machine could not show it (256 colours, a picture wider or
// taller than the canvas).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/picture_info.h"

struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> dots;            // width x height colour indices, rows top first
    std::vector<PictureColour> palette;   // 16 or 256 entries, 8 bits a component as the file stores them
    std::string comment;                  // the file's comment or free text, bytes as stored (Shift_JIS)
    int x = 0, y = 0;                     // where the file places the picture's top-left dot
    bool doubled = false;                 // a 200-line picture: each row is shown on two lines
    // Where the file's data ran out, as the machine's readers tell it: the
    // dots the file lacks are 0 (a Pi picture's from the code it could not
    // read on).
    DataEnd data_end;

    uint8_t dot(int at_x, int at_y) const { return dots[size_t(at_y) * size_t(width) + size_t(at_x)]; }
};

// The most dots a decoder takes a picture of (8,192 x 8,192, or 65,535 x
// 1,024): one byte a dot, so that a header of a few bytes cannot ask for
// gigabytes. A larger picture is refused as too large.
constexpr uint64_t decoded_picture_max_dots = uint64_t(1) << 26;
