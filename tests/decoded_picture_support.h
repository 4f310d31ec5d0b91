// Pictures of any size and up to 256 colours for the tests of the whole-picture
// decoders and encoders.
#pragma once

#include <cstdint>
#include <random>

#include "formats/decoded_picture.h"

// A picture of runs and scattered dots, so that every kind of copy and new
// units both occur; the same seed gives the same picture.
inline DecodedPicture sample_picture(int width, int height, int colours, uint32_t seed) {
    std::mt19937 random(seed);
    DecodedPicture p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.dots.push_back(uint8_t(random() % 4 ? (x / (1 + y % 3) + y / 5) % colours : random() % colours));
    for (int i = 0; i < colours; ++i) p.palette.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
    return p;
}
