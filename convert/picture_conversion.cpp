#include "convert/picture_conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/files.h"
#include "console/tool_messages.h"
#include "convert/canvas_image.h"
#include "convert/convert_machine.h"
#include "convert/info_report.h"
#include "convert/output_format.h"
#include "convert/picture_png.h"
#include "display/screen.h"
#include "formats/format_table.h"
#include "formats/refusal.h"
#include "palette/palette.h"
#include "host/host_text.h"

namespace {

constexpr int canvas_last_line = 799;

Conversion failure(const std::string& input, const std::string& reason) {
    Conversion c;
    c.message = input + ": " + reason;
    return c;
}

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The readers and writers take DOS path names in Shift_JIS.
std::string dos_name(const std::string& host_path) { return pc98::utf8_to_sjis(host_path); }

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper((unsigned char)c));
    return text;
}

// By extension, else (no extension or none the table knows) by signature.
const FileFormat* choose_format(const std::string& input, const std::string& head) {
    std::string name = upper(base_name(input));
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        if (const FileFormat* format = format_of_extension(name.substr(dot).c_str())) return format;
    return format_of_signature(reinterpret_cast<const uint8_t*>(head.data()), head.size());
}

// Why a reader refused the file, from the kind of its refusal. The one
// variant MAG pictures have that the reader refuses is 256 colours.
std::string refusal_reason(Refusal kind, const FileFormat& format) {
    switch (kind) {
    case Refusal::too_large: return _("too large");
    case Refusal::no_memory: return _("too large for the reader's memory");
    case Refusal::unsupported_variant:
        if (std::strcmp(format.extension, ".MAG") == 0) return _("a 256-colour picture, which has no 16-colour form");
        return _("damaged or of a mode it does not read");
    default: return tool_format("damaged (not a readable %s picture)", format.name);
    }
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The companion files of the plane formats are checked with the first.
std::vector<std::string> written_paths(const std::string& out, const FileFormat* format) {
    std::vector<std::string> paths{out};
    if (format && format->companion) {
        size_t dot = out.find_last_of('.');
        std::string stem = out.substr(0, dot);
        if (std::strcmp(format->extension, ".B1") == 0)
            for (const char* e : {".R1", ".G1", ".E1"}) paths.push_back(stem + e);
        paths.push_back(stem + format->companion);
    }
    return paths;
}

struct Rectangle {
    int x1, y1, x2, y2, row_step;
};

Rectangle picture_rectangle(const PictureInfo& info, const ConvertOptions& options) {
    if (options.screen) return {0, 0, 639, info.y2 >= 400 ? canvas_last_line : 399, 1};
    return {info.x1, info.y1, info.x2, info.y2, info.doubled && !options.doubled ? 2 : 1};
}

void current_colours(uint8_t colours[16][3]) {
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& e = palette->entries[i];
        colours[i][0] = std::min<uint8_t>(e.red, 15);
        colours[i][1] = std::min<uint8_t>(e.green, 15);
        colours[i][2] = std::min<uint8_t>(e.blue, 15);
    }
}

// Writes the picture with one of the table's writers. MAG and BMP pictures
// start at the top-left corner; ZPF keeps the position, and the plane
// formats write the whole page as it was read.
bool write_with_table(const FileFormat& format, const std::string& path, const IndexImage& image,
                      const Rectangle& r) {
    std::string dos = dos_name(path);
    if (!format.saves_area) return format.write(dos.c_str(), 0, 0, 639, 399) == 0;
    bool keeps_position = std::strcmp(format.extension, ".ZPF") == 0;
    int x = keeps_position ? r.x1 : 0, y = keeps_position ? r.y1 : 0;
    place_on_canvas(image, x, y);
    if (keeps_position) {
        // ZPF stores byte columns up to the one before bx's and lines up to by - 1.
        int bx = std::min((x + image.width + 7) / 8 * 8, 640);
        int by = std::min(y + image.height, canvas_last_line + 1);
        return format.write(dos.c_str(), int16_t(x), int16_t(y), int16_t(bx), int16_t(by)) == 0;
    }
    return format.write(dos.c_str(), 0, 0, int16_t(image.width - 1), int16_t(image.height - 1)) == 0;
}

bool copy_to_standard_output(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(1, buffer + done, size_t(got - done));
            if (put <= 0) {
                close(fd);
                return false;
            }
            done += put;
        }
    }
    close(fd);
    return ok;
}

}  // namespace

std::string output_path_for(const std::string& input, const ConvertOptions& options) {
    if (!options.output.empty() && !options.output_is_folder) return options.output;
    std::string name = base_name(input);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    // The plane formats' writers name their companion files in upper case:
    // the first file goes with them.
    const FileFormat* target = output_table_format(options.target);
    name += target && target->companion ? target->extension : "." + options.target;
    if (options.output_is_folder) {
        std::string folder = options.output;
        if (folder.back() != '/') folder += '/';
        return folder + name;
    }
    size_t slash = input.find_last_of('/');
    return slash == std::string::npos ? name : input.substr(0, slash + 1) + name;
}

Conversion convert_file(const std::string& input, const ConvertOptions& options) {
    struct stat st;
    if (stat(input.c_str(), &st) != 0)
        return failure(input,
                       errno == ENOENT ? _("not found") : tool_format("cannot be read: %s", std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return failure(input, _("not a file"));
    int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(input, tool_format("cannot be read: %s", std::strerror(errno)));
    char head[16];
    ssize_t got = read(fd, head, sizeof head);
    close(fd);
    std::string head_bytes(head, size_t(got > 0 ? got : 0));

    const FileFormat* format = choose_format(input, head_bytes);
    if (!format) return failure(input, _("not a picture of a format it knows"));
    if (format->kind != FormatKind::picture) return failure(input, _("a palette file, not a picture"));
    if (format->signature && head_bytes.compare(0, std::strlen(format->signature), format->signature) != 0)
        return failure(input, tool_format("not a %s picture (its signature is missing)", format->name));

    const FileFormat* target = output_table_format(options.target);
    std::string out = options.info ? "" : output_path_for(input, options);
    if (!options.info && out != "-" && !options.overwrite)
        for (const std::string& path : written_paths(out, target))
            if (exists(path)) {
                Conversion c;
                c.outcome = Outcome::skipped;
                c.message =
                    tool_format("%s: skipped, %s exists (--overwrite replaces it)", input.c_str(), path.c_str());
                return c;
            }

    PictureInfo info;
    int16_t tx = 0, ty = 0, bx = 639, by = 399;
    std::string dos_input = dos_name(input);
    clear_last_refusal();
    int loaded = format->read(dos_input.c_str(), tx, ty, bx, by, &info);
    std::string said = take_system_messages();
    if (loaded != 0) {
        Conversion c = failure(input, refusal_reason(last_refusal(), *format));
        c.system_messages = said;
        return c;
    }
    if (info.x2 < info.x1 || info.y2 < info.y1) {
        Conversion c = failure(input, _("damaged (it holds no dots)"));
        c.system_messages = said;
        return c;
    }
    if (options.info) {
        Conversion c;
        c.outcome = Outcome::converted;
        c.report = options.json ? info_json(input, info) : info_block(input, info);
        return c;
    }

    Rectangle r = picture_rectangle(info, options);
    IndexImage image = read_canvas(r.x1, r.y1, r.x2, r.y2, r.row_step);
    std::string written = out;
    char temp_folder[] = "/tmp/zpx-convert-XXXXXX";
    if (out == "-") {
        if (!mkdtemp(temp_folder)) return failure(input, _("cannot write a temporary file"));
        written = std::string(temp_folder) + "/picture." + options.target;
    }
    std::string error;
    bool ok;
    if (!target) {
        uint8_t colours[16][3];
        current_colours(colours);
        ok = write_picture_png(written, enlarged(image, options.scale, options.aspect_4_3), colours,
                               pc98::sjis_to_utf8(info.comment), error);
    } else {
        ok = write_with_table(*target, written, image, r);
    }
    std::string writer_said = take_system_messages();
    if (ok && out == "-") ok = copy_to_standard_output(written);
    if (out == "-") {
        unlink(written.c_str());
        rmdir(temp_folder);
    }
    Conversion c;
    if (!ok) {
        c = failure(input, "cannot write " + (out == "-" ? std::string("standard output") : out) +
                               (error.empty() ? "" : " (" + error + ")"));
        c.system_messages = writer_said;
        return c;
    }
    c.outcome = Outcome::converted;
    return c;
}
