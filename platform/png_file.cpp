#include "platform/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pc98 {

namespace {

struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

bool encode(FILE* file, const uint8_t* pixels, int width, int height, int channels) {
    PngWrite w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info) return false;
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_init_io(w.png, file);
    png_set_IHDR(w.png, w.info, width, height, 8, channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    for (int y = 0; y < height; ++y)
        png_write_row(w.png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width * channels));
    png_write_end(w.png, nullptr);
    return true;
}

}  // namespace

bool write_png(const std::string& path, const uint8_t* pixels, int width, int height, int channels,
               std::string& error) {
    // A new file of a name of its own beside the target: whatever lies in
    // that directory (a link above all) is never written through.
    std::vector<char> temp(path.begin(), path.end());
    for (char c : std::string(".partial-XXXXXX")) temp.push_back(c);
    temp.push_back('\0');
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot create " + path + ".partial: " + std::strerror(errno);
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        close(fd);
        unlink(temp.data());
        return false;
    }
    bool ok = encode(file, pixels, width, height, channels);
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temp.data(), path.c_str()) != 0) {
        error = "cannot write " + path;
        std::remove(temp.data());
        return false;
    }
    return true;
}

}  // namespace pc98
