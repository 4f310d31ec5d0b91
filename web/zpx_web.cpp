// What the page calls in the module: one picture at a time is read from
// the module's file system (the page puts the file there, and the files
// that go with it beside it), kept, described, and written in another
// format. Every call works on a machine of the module's own.
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/output.h"
#include "console/tool_messages.h"
#include "convert/canvas_image.h"
#include "convert/convert_machine.h"
#include "convert/info_report.h"
#include "display/screen.h"
#include "formats/format_context.h"
#include "formats/format_table.h"
#include "formats/planes.h"
#include "formats/refusal.h"
#include "palette/palette.h"
#include "machine/dos_files.h"

namespace {

// The picture last read, as the page sees it.
struct Shown {
    bool read = false;
    IndexImage image;
    PictureInfo info;
    uint8_t colours[16][3] = {};
    std::string reason;       // why it was not read, empty when it was
    std::string description;  // JSON, handed to the page
    IndexImage enlarged;      // the PNG's dots (scale, 4:3)
};
Shown shown;

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper((unsigned char)c));
    return text;
}

std::string extension_of_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    return upper(name.substr(dot));
}

const FileFormat* choose_format(const std::string& path, const std::string& head) {
    if (const FileFormat* format = format_of_extension(extension_of_name(path).c_str())) return format;
    return format_of_signature(reinterpret_cast<const uint8_t*>(head.data()), head.size());
}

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

std::string file_head(const std::string& path) {
    std::string head;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char bytes[16];
        size_t got = std::fread(bytes, 1, sizeof bytes, file);
        head.assign(bytes, got);
        std::fclose(file);
    }
    return head;
}

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

void describe() {
    std::string& d = shown.description;
    d = "{\"read\":" + std::string(shown.read ? "true" : "false");
    d += ",\"reason\":" + json_text(shown.reason);
    d += ",\"format\":" + json_text(shown.info.format) + ",\"variant\":" + json_text(shown.info.variant);
    d += ",\"width\":" + std::to_string(shown.image.width) + ",\"height\":" + std::to_string(shown.image.height);
    d += ",\"x\":" + std::to_string(shown.info.x1) + ",\"y\":" + std::to_string(shown.info.y1);
    d += std::string(",\"doubled\":") + (shown.info.doubled ? "true" : "false");
    d += std::string(",\"has_palette\":") + (shown.info.has_palette ? "true" : "false");
    d += ",\"colours\":[";
    for (int i = 0; i < 16; ++i) {
        d += i ? ",[" : "[";
        for (int c = 0; c < 3; ++c) d += (c ? "," : "") + std::to_string(shown.colours[i][c]);
        d += "]";
    }
    d += "]}";
}

int fail(const std::string& reason) {
    shown.reason = reason;
    shown.read = false;
    describe();
    return -1;
}

// Once, before the first picture.
bool prepare_module() {
    // A page has no user: the files it writes are signed with the system's
    // own stand-in for a name, not the "web_user" the module's environment
    // would give.
    unsetenv("USER");
    // The module starts with a umask of 0777, which would leave every file
    // a writer creates without permission to read it back.
    umask(022);
    return true;
}

}  // namespace

extern "C" {

// Reads the picture in the file at path; its description (zpx_description)
// says what it is, or why it could not be read, in zpx-convert's words.
EMSCRIPTEN_KEEPALIVE int zpx_read(const char* path) {
    static bool prepared = prepare_module();
    (void)prepared;
    shown = Shown{};
    // Each picture on a freshly switched-on machine; the handle of NUL is
    // the process's, opened again by the set-up.
    if (nul_fd >= 0) pc98::dos_close(nul_fd);
    set_up_convert_machine();
    const std::string head = file_head(path);
    const FileFormat* format = choose_format(path, head);
    if (!format) return fail(_("not a picture of a format it knows"));
    if (format->kind != FormatKind::picture) return fail(_("a palette file, not a picture"));
    if (std::strcmp(format->extension, ".PNG") == 0)
        return fail(_("a PNG picture; the page reads the PC-9801's formats (zpx-convert reads PNG too)"));
    if (format->signature && head.compare(0, std::strlen(format->signature), format->signature) != 0)
        return fail(tool_format("not a %s picture (its signature is missing)", format->name));
    // The readers' state of this picture alone; LOAD's reading, with the
    // palette file beside a plane or FRM picture that gives no colours.
    FormatContext formats;
    SaveArea area{0, 0, 639, 399};
    const Refusal refused = load_format_file(formats, *format, path, area, &shown.info);
    take_system_messages();
    // A reader whose data ran out has drawn what there was, even where it
    // counts the file as refused; one that ran out in the header has not.
    const DataEnd& end = shown.info.data_end;
    if (refused != Refusal::none && !(end.cut && !end.header_cut)) return fail(refusal_reason(refused, *format));
    if (end.header_cut) return fail(refusal_reason(Refusal::damaged, *format));
    if (shown.info.x2 < shown.info.x1 || shown.info.y2 < shown.info.y1) return fail(_("damaged (it holds no dots)"));
    if (format->companion && !shown.info.has_palette) {
        const std::string name(path);
        const std::string companion = name.substr(0, name.size() - std::strlen(format->extension)) + format->companion;
        SaveArea palette_area{0, 0, 639, 399};
        if (const FileFormat* palette_format = companion_of(*format))
            if (load_format_file(formats, *palette_format, companion.c_str(), palette_area, nullptr) == Refusal::none)
                note_picture(&shown.info, shown.info.format, shown.info.x1, shown.info.y1, shown.info.x2,
                             shown.info.y2);
        take_system_messages();
    }
    if (end.cut)
        shown.reason = tool_format("damaged: the data ends at row %d of %d", end.whole_rows, end.rows);
    const PictureInfo& info = shown.info;
    shown.image = read_canvas(info.x1, info.y1, info.x2, info.y2, info.doubled ? 2 : 1);
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& e = palette->entries[i];
        shown.colours[i][0] = shown_component(e.red);
        shown.colours[i][1] = shown_component(e.green);
        shown.colours[i][2] = shown_component(e.blue);
    }
    shown.read = true;
    describe();
    return 0;
}

// The description of the picture last read, as JSON (UTF-8).
EMSCRIPTEN_KEEPALIVE const char* zpx_description() { return shown.description.c_str(); }

// Its dots, width x height colour indices, rows top first.
EMSCRIPTEN_KEEPALIVE const uint8_t* zpx_dots() { return shown.image.dots.data(); }

// Its comment, bytes as stored (Shift_JIS).
EMSCRIPTEN_KEEPALIVE const char* zpx_comment() { return shown.info.comment.data(); }
EMSCRIPTEN_KEEPALIVE int zpx_comment_size() { return int(shown.info.comment.size()); }

// Its dots as zpx-convert's PNG has them: each dot scale x scale, and with
// aspect the rows stretched to 4:3. zpx_enlarged_width and _height tell
// the size.
EMSCRIPTEN_KEEPALIVE const uint8_t* zpx_enlarged(int scale, int aspect) {
    shown.enlarged = enlarged(shown.image, std::clamp(scale, 1, 16), aspect != 0);
    return shown.enlarged.dots.data();
}
EMSCRIPTEN_KEEPALIVE int zpx_enlarged_width() { return shown.enlarged.width; }
EMSCRIPTEN_KEEPALIVE int zpx_enlarged_height() { return shown.enlarged.height; }

// Writes the picture last read as a file of the format of the extension
// (".MAG", ".PI", ".MKI") at path, as zpx-convert does: MAG and Pi
// pictures start at the top-left corner, MAKI writes the whole page as it
// was read. 0, or -1.
EMSCRIPTEN_KEEPALIVE int zpx_write(const char* extension, const char* path) {
    if (!shown.read) return -1;
    const FileFormat* format = format_of_extension(extension);
    if (!format || format->kind != FormatKind::picture || !format->write) return -1;
    const IndexImage& image = shown.image;
    FormatContext formats;
    int result;
    if (!format->saves_area) {
        result = save_format_file(formats, *format, path, SaveArea{0, 0, 639, 399});
    } else {
        place_on_canvas(image, 0, 0);
        result = save_format_file(formats, *format, path,
                                  SaveArea{0, 0, int16_t(image.width - 1), int16_t(image.height - 1)});
    }
    take_system_messages();
    return result;
}

}  // extern "C"
