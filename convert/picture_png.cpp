// The converter's PNG output: the host's indexed PNG of 4 bits a dot,
// its palette the 16 colours, the comment as an iTXt chunk.
#include "convert/picture_png.h"

#include <cstring>

#include "console/tool_messages.h"
#include "host/png_file.h"

namespace {

void image_row(void* context, int y, uint8_t* row) {
    const IndexImage& image = *static_cast<const IndexImage*>(context);
    std::memcpy(row, image.dots.data() + size_t(y) * size_t(image.width), size_t(image.width));
}

}  // namespace

bool write_picture_png(const std::string& path, const IndexImage& image, const uint8_t colours[16][3],
                       const std::string& comment, std::string& error) {
    pc98::IndexedPng picture;
    picture.width = image.width;
    picture.height = image.height;
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) picture.palette[i][c] = uint8_t(colours[i][c] * 17);
    picture.row = image_row;
    picture.context = const_cast<IndexImage*>(&image);
    if (!comment.empty()) picture.texts.emplace_back("Comment", comment);
    if (pc98::write_indexed_png(path, picture, error)) return true;
    if (error.empty()) error = _("the PNG could not be written whole");
    return false;
}
