// to_png: a PC-9801 picture of any format zpx reads as a PNG of its own
// size, colours and comment, with nothing but the picture library.
//
//   to_png PICTURE [OUT.png]     (OUT.png: PICTURE's name with .png)
#include <cstdio>
#include <string>

#include <zpx/picture.h>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: to_png PICTURE [OUT.png]\n");
        return 2;
    }
    const std::string input = argv[1];
    const size_t name = input.find_last_of('/') + 1, dot = input.find_last_of('.');
    const std::string output = argc == 3 ? argv[2] : input.substr(0, dot > name && dot != std::string::npos ? dot : input.size()) + ".png";

    const zpx::PictureResult read = zpx::read_file(input);
    if (!read) {
        std::fprintf(stderr, "to_png: %s: %s\n", zpx::shown_name(input).c_str(), read.reason.c_str());
        return 1;
    }
    if (!read.note.empty()) std::fprintf(stderr, "to_png: %s: %s\n", zpx::shown_name(input).c_str(), read.note.c_str());
    if (read.status == zpx::Status::damaged)
        std::fprintf(stderr, "to_png: %s: %s\n", zpx::shown_name(input).c_str(), read.reason.c_str());

    const zpx::Result written = zpx::write_file(read.picture, output);
    if (!written) {
        std::fprintf(stderr, "to_png: %s\n", written.reason.c_str());
        return 1;
    }
    const zpx::Picture& p = read.picture;
    std::printf("%s: %s %d x %d at %d, %d -> %s\n", zpx::shown_name(input).c_str(), p.format.c_str(), p.width,
                p.height, p.x, p.y, zpx::shown_name(output).c_str());
    return read.status == zpx::Status::damaged ? 1 : 0;
}
