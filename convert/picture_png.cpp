// An indexed PNG of 4 bits a dot, its palette the 16 colours, written with
// libpng into a temporary file beside the target and renamed over it. The
// platform's indexed writer is to take this function's place once it is
// there; until then this is the one PNG writer of the converter.
#include "convert/picture_png.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

// row holds a row of packed dots; it lies outside, as nothing allocated
// here may be skipped by libpng's jump back on an error.
bool encode(FILE* file, const IndexImage& image, const uint8_t colours[16][3], const std::string& comment,
            uint8_t* row) {
    PngWrite w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info) return false;
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_init_io(w.png, file);
    // Level 3 of 9: a file a tenth larger than the default level gives,
    // written in two thirds of the time.
    png_set_compression_level(w.png, 3);
    png_set_IHDR(w.png, w.info, png_uint_32(image.width), png_uint_32(image.height), 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color entries[16];
    for (int i = 0; i < 16; ++i)
        entries[i] = {png_byte(colours[i][0] * 17), png_byte(colours[i][1] * 17), png_byte(colours[i][2] * 17)};
    png_set_PLTE(w.png, w.info, entries, 16);
    png_text text{};
    text.compression = PNG_ITXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Comment");
    text.text = const_cast<char*>(comment.c_str());
    text.itxt_length = comment.size();
    if (!comment.empty()) png_set_text(w.png, w.info, &text, 1);
    png_write_info(w.png, w.info);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* dots = image.dots.data() + size_t(y) * size_t(image.width);
        int pairs = image.width / 2;
        for (int i = 0; i < pairs; ++i) row[i] = uint8_t((dots[2 * i] & 15) << 4 | (dots[2 * i + 1] & 15));
        if (image.width % 2) row[pairs] = uint8_t((dots[image.width - 1] & 15) << 4);
        png_write_row(w.png, row);
    }
    png_write_end(w.png, nullptr);
    return true;
}

}  // namespace

bool write_picture_png(const std::string& path, const IndexImage& image, const uint8_t colours[16][3],
                       const std::string& comment, std::string& error) {
    std::string temp = path + ".partial-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        error = std::strerror(errno);
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    std::vector<uint8_t> row(size_t(image.width + 1) / 2);
    bool ok = encode(file, image, colours, comment, row.data());
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        error = ok ? std::strerror(errno) : "the PNG could not be written whole";
        unlink(temp.c_str());
        return false;
    }
    return true;
}
