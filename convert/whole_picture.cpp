#include "convert/whole_picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/tool_messages.h"
#include "convert/picture_png.h"
#include "formats/bmp_picture.h"
#include "formats/mag_picture.h"
#include "formats/pi_picture.h"
#include "formats/png.h"
#include "formats/png_picture.h"
#include "host/host_text.h"

namespace {

constexpr int canvas_width = 640;
constexpr int canvas_height = 800;
// The largest file read whole: more than any picture of the budget of dots takes.
constexpr size_t largest_file = size_t(256) << 20;

enum class Source { mag, pi, png, bmp, other };

Source source_of(const FileFormat& format) {
    if (std::strcmp(format.extension, ".MAG") == 0) return Source::mag;
    if (std::strcmp(format.extension, ".PI") == 0) return Source::pi;
    if (std::strcmp(format.extension, ".PNG") == 0) return Source::png;
    if (std::strcmp(format.extension, ".BMP") == 0) return Source::bmp;
    return Source::other;
}

// The targets that write a whole picture; the others are the machine's.
bool writes_whole(const std::string& target) { return target == "png" || target == "mag" || target == "pi"; }
bool writes_256_colours(const std::string& target) { return target == "mag" || target == "pi"; }

// A MAG or Pi header lies in the first bytes of the file: its free text
// or comment and its extension data come before it. What the machine
// shows is told from them, and only another picture is read whole.
constexpr size_t header_bytes = size_t(160) << 10;

// The file's bytes, up to `most` of them; false with the reason in failure.
bool read_bytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& failure,
                size_t most = largest_file) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failure = tool_format("cannot be read: %s", std::strerror(errno));
        return false;
    }
    uint8_t buffer[65536];
    while (bytes.size() < most) {
        const ssize_t got = read(fd, buffer, std::min(sizeof buffer, most - bytes.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failure = tool_format("cannot be read: %s", std::strerror(errno));
        if (got <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (failure.empty() && most == largest_file && bytes.size() == largest_file) {
        char more;
        if (read(fd, &more, 1) == 1) failure = _("too large");
    }
    close(fd);
    return failure.empty();
}

std::string refusal_text(Refusal kind, const FileFormat& format) {
    switch (kind) {
    case Refusal::too_large: return _("too large");
    case Refusal::no_memory: return _("too large for the reader's memory");
    case Refusal::unsupported_variant: return _("damaged or of a mode it does not read");
    default: return tool_format("damaged (not a readable %s picture)", format.name);
    }
}

bool beyond_canvas(const DecodedPicture& p) { return p.width > canvas_width || p.height > canvas_height; }

}  // namespace

WholePicture read_whole_picture(const std::string& input, const FileFormat& format, const ConvertOptions& options,
                                const FormatContext& formats) {
    WholePicture whole;
    const Source source = source_of(format);
    const bool for_256 = !options.info && writes_256_colours(options.target);
    if (source == Source::other || ((source == Source::png || source == Source::bmp) && !for_256)) return whole;
    std::vector<uint8_t> bytes;
    const bool header_first = source == Source::mag || source == Source::pi;
    if (!read_bytes(input, bytes, whole.failure, header_first ? header_bytes : largest_file)) {
        whole.taken = true;
        return whole;
    }
    if (header_first) {
        const bool fits = source == Source::mag ? mag_fits_machine(bytes.data(), bytes.size())
                                                : pi_fits_machine(bytes.data(), bytes.size());
        if (fits) return whole;
        // The machine's targets take a 16-colour picture as far as the
        // canvas holds it, and no 256-colour one.
        if (!options.info && !writes_whole(options.target)) {
            const bool deep = source == Source::mag ? mag_has_256_colours(bytes.data(), bytes.size())
                                                    : pi_has_256_colours(bytes.data(), bytes.size());
            if (!deep) return whole;
            whole.taken = true;
            whole.failure = _("a 256-colour picture, which has no 16-colour form");
            return whole;
        }
        if (bytes.size() == header_bytes) {
            bytes.clear();
            if (!read_bytes(input, bytes, whole.failure)) {
                whole.taken = true;
                return whole;
            }
        }
    }
    Refusal kind = Refusal::none;
    switch (source) {
    case Source::mag: kind = decode_mag_picture(bytes.data(), bytes.size(), whole.picture); break;
    case Source::pi: kind = decode_pi_picture(bytes.data(), bytes.size(), whole.picture); break;
    case Source::png:
        kind = decode_png_picture(bytes.data(), bytes.size(), whole.picture, png_dithering(formats));
        // What the machine holds it reads as ever; a file it refuses it refuses.
        if (kind != Refusal::none || (whole.picture.palette.size() <= 16 && !beyond_canvas(whole.picture)))
            return whole;
        break;
    case Source::bmp:
        if (!bmp_is_eight_bit(bytes.data(), bytes.size())) return whole;
        kind = decode_bmp_picture(bytes.data(), bytes.size(), whole.picture);
        break;
    case Source::other: break;
    }
    whole.taken = true;
    if (kind != Refusal::none) whole.failure = refusal_text(kind, format);
    return whole;
}

PictureInfo whole_picture_info(const DecodedPicture& picture, const FileFormat& format) {
    PictureInfo info;
    const Source source = source_of(format);
    info.format = source == Source::mag ? "MAG" : source == Source::pi ? "Pi" : format.name;
    const bool wide_colours = picture.palette.size() > 16;
    if (wide_colours) info.variant = "256 colours";
    else if (beyond_canvas(picture)) info.variant = "larger than the screen";
    info.x1 = picture.x;
    info.y1 = picture.y;
    info.x2 = picture.x + picture.width - 1;
    info.y2 = picture.y + (picture.doubled ? 2 : 1) * picture.height - 1;
    info.doubled = picture.doubled;
    info.comment = picture.comment;
    for (size_t i = 0; i < 16 && i < picture.palette.size(); ++i) {
        info.palette[i][0] = uint8_t(picture.palette[i].red >> 4);
        info.palette[i][1] = uint8_t(picture.palette[i].green >> 4);
        info.palette[i][2] = uint8_t(picture.palette[i].blue >> 4);
    }
    info.has_palette = true;
    if (wide_colours) info.colours = picture.palette;
    info.data_end = picture.data_end;
    return info;
}

bool write_encoded(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    if (bytes.empty()) {
        error = _("the picture is larger than the format holds");
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

bool write_whole_picture(const std::string& path, const DecodedPicture& picture, const ConvertOptions& options,
                         std::string& error) {
    if (options.target == "mag") return write_encoded(path, encode_mag_picture(picture), error);
    if (options.target == "pi") return write_encoded(path, encode_pi_picture(picture), error);
    // PNG: a 200-line picture's rows once, or twice with --doubled.
    IndexImage image;
    image.width = picture.width;
    const int repeat = picture.doubled && options.doubled ? 2 : 1;
    image.height = picture.height * repeat;
    image.dots.reserve(size_t(image.width) * size_t(image.height));
    for (int y = 0; y < picture.height; ++y)
        for (int k = 0; k < repeat; ++k)
            image.dots.insert(image.dots.end(), picture.dots.begin() + long(y) * picture.width,
                              picture.dots.begin() + long(y + 1) * picture.width);
    const IndexImage shown = enlarged(image, options.scale, options.aspect_4_3);
    const std::string comment = pc98::sjis_to_utf8(picture.comment);
    if (picture.palette.size() > 16) return write_wide_picture_png(path, shown, picture.palette, comment, error);
    // 16 colours as the system shows them: the high four bits of each component.
    uint8_t colours[16][3] = {};
    for (size_t i = 0; i < picture.palette.size(); ++i) {
        colours[i][0] = uint8_t(picture.palette[i].red >> 4);
        colours[i][1] = uint8_t(picture.palette[i].green >> 4);
        colours[i][2] = uint8_t(picture.palette[i].blue >> 4);
    }
    return write_picture_png(path, shown, colours, comment, error);
}

DecodedPicture canvas_picture(const IndexImage& image, const uint8_t colours[16][3], int x, int y) {
    DecodedPicture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.dots = image.dots;
    for (int i = 0; i < 16; ++i)
        picture.palette.push_back(
            {uint8_t(colours[i][0] << 4), uint8_t(colours[i][1] << 4), uint8_t(colours[i][2] << 4)});
    picture.x = x;
    picture.y = y;
    return picture;
}
