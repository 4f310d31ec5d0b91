// The converter's PNG output: the host's indexed PNG of 4 bits a dot,
// its palette the 16 colours, the comment as an iTXt chunk.
#include "convert/picture_png.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/tool_messages.h"
#include "host/png_file.h"

namespace {

void image_row(void* context, int y, uint8_t* row) {
    const IndexImage& image = *static_cast<const IndexImage*>(context);
    std::memcpy(row, image.dots.data() + size_t(y) * size_t(image.width), size_t(image.width));
}

bool write_to_file(void* context, const uint8_t* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, static_cast<FILE*>(context)) == count;
}

}  // namespace

namespace {

bool write_indexed(const std::string& path, pc98::IndexedPng& picture, const IndexImage& image,
                   const std::string& comment, std::string& error) {
    picture.width = image.width;
    picture.height = image.height;
    picture.row = image_row;
    picture.context = const_cast<IndexImage*>(&image);
    if (!comment.empty()) picture.texts.emplace_back("Comment", comment);
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = pc98::encode_indexed_png(picture, write_to_file, file);
    ok = std::fclose(file) == 0 && ok;
    if (ok) return true;
    std::remove(path.c_str());
    error = _("the PNG could not be written whole");
    return false;
}

}  // namespace

bool write_picture_png(const std::string& path, const IndexImage& image, const uint8_t colours[16][3],
                       const std::string& comment, std::string& error) {
    pc98::IndexedPng picture;
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) picture.palette[i][c] = uint8_t(colours[i][c] * 17);
    return write_indexed(path, picture, image, comment, error);
}

bool write_wide_picture_png(const std::string& path, const IndexImage& image,
                            const std::vector<PictureColour>& palette, const std::string& comment,
                            std::string& error) {
    pc98::IndexedPng picture;
    picture.colours = palette.size() > 16 ? int(std::min<size_t>(palette.size(), 256)) : 16;
    for (size_t i = 0; i < palette.size() && i < 256; ++i) {
        picture.palette[i][0] = palette[i].red;
        picture.palette[i][1] = palette[i].green;
        picture.palette[i][2] = palette[i].blue;
    }
    return write_indexed(path, picture, image, comment, error);
}
