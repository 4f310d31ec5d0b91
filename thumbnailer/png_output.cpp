#include "thumbnailer/png_output.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <zpx/picture.h>

namespace thumbnailer {

namespace {

// The temporary file being written, for remove_unfinished_output: set and
// cleared with the termination signals blocked.
char unfinished[PATH_MAX + 32];
volatile sig_atomic_t unfinished_set = 0;

// The signals whose handlers remove the temporary file (and end the run),
// held off while it is created and from its renaming on.
sigset_t hold_signals() {
    sigset_t held, before;
    sigemptyset(&held);
    for (int s : {SIGALRM, SIGXCPU, SIGTERM, SIGINT, SIGHUP}) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &before);
    return before;
}

std::string failed(const std::string& what, const std::string& path, int error) {
    return what + " " + zpx::shown_name(path) + ": " + std::strerror(error);
}

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace

std::vector<uint8_t> encode_png(const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.size.width);
    png.height = png_uint_32(image.size.height);
    png.format = PNG_FORMAT_RGB;
    // libpng's fast filters and compression: a third of the time on a
    // 640 x 400 thumbnail of fine detail, and no larger a file than its
    // adaptive filtering gives there.
    png.flags = PNG_IMAGE_FLAG_FAST;
    if (image.rgb.size() != size_t(image.size.width) * size_t(image.size.height) * 3 || image.rgb.empty()) return {};
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgb.data(), 0, nullptr)) return {};
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return {};
    }
    bytes.resize(size);
    return bytes;
}

bool write_output(const std::string& path, const std::vector<uint8_t>& png, std::string& error) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string temporary = folder + ".zpx-thumbnailer-XXXXXX";
    if (temporary.size() >= sizeof unfinished) {
        error = failed("cannot write", path, ENAMETOOLONG);
        return false;
    }
    const sigset_t before = hold_signals();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    const int create_error = errno;
    if (fd >= 0) {
        std::memcpy(unfinished, temporary.c_str(), temporary.size() + 1);
        unfinished_set = 1;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        error = failed("cannot create a file beside", path, create_error);
        return false;
    }
    bool written = write_all(fd, png);
    int write_error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        write_error = errno;
    }
    // Held from here to the end of the run: a run that put its output in
    // place is not ended as one that took too long.
    hold_signals();
    if (written && rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        write_error = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        error = failed("cannot write", path, write_error);
    }
    unfinished_set = 0;
    return written;
}

void remove_unfinished_output() {
    if (unfinished_set) unlink(unfinished);
}

}  // namespace thumbnailer
