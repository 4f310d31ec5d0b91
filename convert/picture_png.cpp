// For now an 8-bit RGB PNG through the platform's writer.
#include "convert/picture_png.h"

#include <vector>

#include "platform/png_file.h"

bool write_picture_png(const std::string& path, const IndexImage& image, const uint8_t colours[16][3],
                       std::string& error) {
    std::vector<uint8_t> rgb(image.dots.size() * 3);
    uint8_t* out = rgb.data();
    for (uint8_t dot : image.dots)
        for (int c = 0; c < 3; ++c) *out++ = uint8_t(colours[dot & 15][c] * 17);
    return pc98::write_png(path, rgb.data(), image.width, image.height, 3, error);
}
