// Test support for the end-to-end tests: zpx and zpx-monitor run as
// programs on the machine file of a temporary directory.
#pragma once

#include <png.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_machine.h"

namespace e2e {

struct Outcome {
    int status = -1;
    std::string out;
};

// The exit status of the shell command, -1 when it did not exit.
inline int shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// zpx with `args` in `dir`, on the machine file there, reading `input`;
// as `user` where one is given. The output is standard output and error.
inline Outcome run_zpx(const TempDir& dir, const std::string& args, const std::string& input,
                       const std::string& user = "") {
    std::ofstream(dir.file("in"), std::ios::binary) << input;
    std::string as_user = user.empty() ? "" : " USER=" + user;
    Outcome r;
    r.status = shell("cd '" + dir.path + "' && env -u ZPX_CONSOLE ZPX_MACHINE='" + dir.file("machine") +
                     "' ZPX_MONITOR=off LC_ALL=C.UTF-8" + as_user + " '" ZPX_BINARY "' " + args +
                     " < in > out 2>&1");
    r.out = contents(dir.file("out"));
    return r;
}

// The PNG's dots in `format` (PNG_FORMAT_GRAY, PNG_FORMAT_RGB, ...), empty
// when it cannot be read.
inline std::vector<uint8_t> read_png(const std::string& path, uint32_t format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = format;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
}

// The colour indices of the screen, or of one page, as zpx-monitor writes
// them from the machine file in `dir`; empty when it fails.
inline std::vector<uint8_t> monitor_indices(const TempDir& dir, const std::string& page = "") {
    std::string png = dir.file("screen.png");
    std::string page_option = page.empty() ? "" : " --page " + page;
    if (shell("ZPX_MACHINE='" + dir.file("machine") + "' '" ZPX_MONITOR_BINARY "' --indices" + page_option +
              " --png '" + png + "'") != 0)
        return {};
    return read_png(png, PNG_FORMAT_GRAY);
}

// The index of dot (x, y) of 640-dot-wide indices, -1 when there are none.
inline int index_at(const std::vector<uint8_t>& indices, int x, int y) {
    return indices.empty() ? -1 : indices[size_t(y) * 640 + x];
}

}  // namespace e2e
