#include "convert/shown_picture.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr int screen_width = 640;
constexpr int page_lines = 400;
constexpr int canvas_lines = 800;  // page 0 and page 1 below it

// The picture as the screen shows it: a 200-line picture's rows each twice,
// as far as the canvas goes.
zpx::Picture as_on_screen(const zpx::Picture& picture) {
    if (!picture.doubled) return picture;
    zpx::Picture out = picture;
    out.doubled = false;
    out.height = std::min(2 * picture.height, std::max(canvas_lines - picture.y, 1));
    const size_t width = size_t(picture.width);
    out.indices.resize(width * size_t(out.height));
    for (int row = 0; row < out.height; ++row)
        std::memcpy(out.indices.data() + size_t(row) * width, picture.indices.data() + size_t(row / 2) * width,
                    width);
    return out;
}

// The picture at its position on a screen of 640 dots and 400 lines, or 800
// where the picture reaches below the first page.
zpx::Picture whole_screen(const zpx::Picture& picture) {
    const zpx::Picture shown = as_on_screen(picture);
    zpx::Picture out = shown;
    out.x = out.y = 0;
    out.width = screen_width;
    out.height = shown.y + shown.height > page_lines ? canvas_lines : page_lines;
    out.indices.assign(size_t(out.width) * size_t(out.height), 0);
    const int columns = std::max(0, std::min(shown.width, screen_width - shown.x));
    for (int row = 0; row < shown.height && shown.y + row < out.height; ++row)
        std::memcpy(out.indices.data() + size_t(shown.y + row) * screen_width + size_t(shown.x),
                    shown.indices.data() + size_t(row) * size_t(shown.width), size_t(columns));
    return out;
}

}  // namespace

zpx::Picture enlarged(zpx::Picture picture, int scale, bool aspect_4_3) {
    if (scale == 1 && !aspect_4_3) return picture;
    zpx::Picture out = picture;
    out.width = picture.width * scale;
    const long rows = long(picture.height) * scale;
    out.height = int(aspect_4_3 ? (rows * 6 + 2) / 5 : rows);
    out.indices.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < out.height; ++y) {
        const int source_y = int(long(y) * picture.height / out.height);
        const uint8_t* from = picture.indices.data() + size_t(source_y) * size_t(picture.width);
        uint8_t* to = out.indices.data() + size_t(y) * size_t(out.width);
        for (int x = 0; x < out.width; ++x) to[x] = from[x / scale];
    }
    return out;
}

zpx::Picture shown_picture(zpx::Picture picture, const ConvertOptions& options) {
    if (options.screen) return enlarged(whole_screen(picture), options.scale, options.aspect_4_3);
    if (options.doubled && picture.doubled) return enlarged(as_on_screen(picture), options.scale, options.aspect_4_3);
    return enlarged(std::move(picture), options.scale, options.aspect_4_3);
}
