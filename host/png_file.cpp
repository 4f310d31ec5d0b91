#include "host/png_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "host/png_library.h"

namespace pc98 {

namespace {

struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWrite() {
        if (png) png_library()->destroy_write_struct(&png, &info);
    }
};

// libpng's messages are not shown: the callers report the failure their way.
[[noreturn]] void stop_encoding(png_structp png, png_const_charp) {
    png_library()->longjmp(png, 1);
    std::abort();  // not reached: the pointer's type does not tell that it jumps
}
void ignore_warning(png_structp, png_const_charp) {}

bool start(PngWrite& w) {
    if (!png_library()) return false;
    w.png = png_library()->create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stop_encoding, ignore_warning);
    if (!w.png) return false;
    w.info = png_library()->create_info_struct(w.png);
    return w.info != nullptr;
}

bool encode(FILE* file, const uint8_t* pixels, int width, int height, int channels) {
    PngWrite w;
    if (!start(w)) return false;
    if (setjmp(ZPX_PNG_JMPBUF(png_library(), w.png))) return false;
    png_library()->init_io(w.png, file);
    png_library()->set_IHDR(w.png, w.info, width, height, 8, channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                            PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_library()->write_info(w.png, w.info);
    for (int y = 0; y < height; ++y)
        png_library()->write_row(w.png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width * channels));
    png_library()->write_end(w.png, nullptr);
    return true;
}

// A new file of a name of its own beside the target: whatever lies in
// that directory (a link above all) is never written through. It replaces
// the target only when `fill` succeeded and the file was closed.
bool write_safely(const std::string& path, std::string& error, const std::function<bool(FILE*)>& fill) {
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
    bool ok = fill(file);
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temp.data(), path.c_str()) != 0) {
        error = "cannot write " + path;
        std::remove(temp.data());
        return false;
    }
    return true;
}

bool write_to_file(void* context, const uint8_t* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, static_cast<FILE*>(context)) == count;
}

}  // namespace

bool write_png(const std::string& path, const uint8_t* pixels, int width, int height, int channels,
               std::string& error) {
    return write_safely(path, error,
                        [&](FILE* file) { return encode(file, pixels, width, height, channels); });
}

bool write_indexed_png(const std::string& path, const IndexedPng& picture, std::string& error) {
    return write_safely(path, error, [&](FILE* file) { return encode_indexed_png(picture, write_to_file, file); });
}

}  // namespace pc98
