// A picture of the picture library as a thumbnail: its dots as the screen
// shows them (a 200-line picture with each row twice), fitted into a
// square of the size asked for with the aspect kept. A picture is made
// smaller, never larger: one that fits already keeps its shown size. Each
// dot of the thumbnail is the average of the area of the picture it
// covers, taken in linear light, so that a dithered area keeps the
// brightness it shows on the screen.
#pragma once

#include <cstdint>
#include <vector>

#include <zpx/picture.h>

namespace thumbnailer {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// 8-bit RGB, rows top first, three bytes a dot.
struct Image {
    Size size;
    std::vector<uint8_t> rgb;
};

// The thumbnail's size for a picture shown `width` x `shown_height` dots
// fitted into `size` x `size`: the longer side `size` (or the picture's own
// when it is shorter), the other in proportion, rounded, at least 1.
Size thumbnail_size(int width, int shown_height, int size);

// The thumbnail of the picture; an empty image when the picture's dots do
// not match its size.
Image make_thumbnail(const zpx::Picture& picture, int size);

// The 8-bit sRGB component in linear light (0..1), and back to the
// nearest 8-bit component.
float linear_of(uint8_t component);
uint8_t component_of(float linear);

}  // namespace thumbnailer
