// What the page calls in the module: the picture library (include/zpx/)
// for one picture at a time. The page hands over the picture's files (the
// picture's own first, then the plane and palette files that go with it),
// reads the picture, and gets its description, its dots and its comment,
// or the files of it written in another format.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zpx/picture.h"

namespace {

std::vector<zpx::File> given;    // the files of the next picture to read
zpx::PictureResult shown;        // the picture last read
std::string description;         // its description, JSON for the page
std::vector<zpx::File> written;  // the files last written
std::string write_reason;        // why they were not, in zpx-convert's words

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
    const zpx::Picture& p = shown.picture;
    const bool read = bool(shown);
    std::string& d = description;
    d = std::string("{\"read\":") + (read ? "true" : "false");
    d += ",\"reason\":" + json_text(shown.reason) + ",\"note\":" + json_text(shown.note);
    d += ",\"format\":" + json_text(p.format) + ",\"variant\":" + json_text(p.variant);
    d += ",\"width\":" + std::to_string(p.width) + ",\"height\":" + std::to_string(p.height);
    d += ",\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y);
    d += std::string(",\"doubled\":") + (p.doubled ? "true" : "false");
    d += std::string(",\"has_palette\":") + (p.has_palette ? "true" : "false");
    d += ",\"bits\":" + std::to_string(p.palette.bits) + ",\"colours\":[";
    for (size_t i = 0; i < p.palette.colours.size(); ++i) {
        const zpx::Colour& c = p.palette.colours[i];
        d += (i ? ",[" : "[") + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "]";
    }
    d += "]}";
}

bool is_png(const zpx::File& file) {
    std::string extension = file.name.substr(std::min(file.name.size(), file.name.find_last_of('.')));
    for (char& c : extension) c = char(std::toupper((unsigned char)c));
    return extension == ".PNG" || (file.bytes.size() >= 4 && std::memcmp(file.bytes.data(), "\x89PNG", 4) == 0);
}

// The picture with each dot scale x scale and, with aspect, its rows
// stretched to 4:3 (by 6/5, as a monitor of the time showed the 640 x 400
// screen at 640 x 480): zpx-convert's --scale and --aspect 4:3.
zpx::Picture enlarged(const zpx::Picture& picture, int scale, bool aspect) {
    zpx::Picture out = picture;
    out.width = picture.width * scale;
    const long rows = long(picture.height) * scale;
    out.height = int(aspect ? (rows * 6 + 2) / 5 : rows);
    out.indices.assign(size_t(out.width) * size_t(out.height), 0);
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* from = picture.indices.data() + size_t(long(y) * picture.height / out.height) * size_t(picture.width);
        uint8_t* to = out.indices.data() + size_t(y) * size_t(out.width);
        for (int x = 0; x < out.width; ++x) to[x] = from[x / scale];
    }
    return out;
}

// Once, before the first picture.
bool prepare_module() {
    // A page has no user: the files it writes are signed with the system's
    // own stand-in for a name, not the "web_user" the module's environment
    // would give.
    unsetenv("USER");
    return true;
}

}  // namespace

extern "C" {

// Forgets the files given so far.
EMSCRIPTEN_KEEPALIVE void zpx_begin() { given.clear(); }

// One file of the picture, by its name (whose extension names the format),
// the picture's own first; the bytes are copied.
EMSCRIPTEN_KEEPALIVE void zpx_add_file(const char* name, const uint8_t* bytes, int size) {
    given.push_back({name, std::vector<uint8_t>(bytes, bytes + (size > 0 ? size : 0))});
}

// Reads the picture of the files given; 0 when a picture was read (whole
// or damaged), -1 when none was. zpx_description says which, and why.
EMSCRIPTEN_KEEPALIVE int zpx_read() {
    static const bool prepared = prepare_module();
    (void)prepared;
    shown = zpx::PictureResult{};
    if (!given.empty() && is_png(given[0])) {
        // PNG needs libpng and libimagequant, which the page does not have.
        shown.status = zpx::Status::refused;
        shown.reason = "a PNG picture; the page reads the PC-9801's formats (zpx-convert reads PNG too)";
    } else {
        shown = zpx::read_files(given);
    }
    describe();
    return shown ? 0 : -1;
}

// The picture last read: its description as JSON (UTF-8), its dots (width x
// height colour indices, rows top first) and its comment (bytes as stored,
// Shift_JIS).
EMSCRIPTEN_KEEPALIVE const char* zpx_description() { return description.c_str(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* zpx_dots() { return shown.picture.indices.data(); }
EMSCRIPTEN_KEEPALIVE const char* zpx_comment() { return shown.picture.comment.data(); }
EMSCRIPTEN_KEEPALIVE int zpx_comment_size() { return int(shown.picture.comment.size()); }

// Writes the picture last read in the format of the name's extension
// (".MAG", ".PI", ".MKI", ".PNG"), as zpx-convert writes it: MAG and Pi at
// the place the picture's file gives it (a Pi picture's own position), a
// PNG with each dot scale x scale (1 to 8) and, with aspect, its rows
// stretched to 4:3. The number of files written, or -1; zpx_written_* give
// them.
EMSCRIPTEN_KEEPALIVE int zpx_write(const char* name, int scale, int aspect) {
    written.clear();
    write_reason.clear();
    if (!shown || scale < 1 || scale > 8) return -1;
    std::string extension(name);
    extension = extension.substr(std::min(extension.size(), extension.find_last_of('.')));
    for (char& c : extension) c = char(std::toupper((unsigned char)c));
    const bool resized = extension == ".PNG" && (scale > 1 || aspect);
    zpx::Picture picture = resized ? enlarged(shown.picture, scale, aspect) : shown.picture;
    if (picture.has_origin && (extension == ".MAG" || extension == ".PI")) {
        picture.x = picture.origin_x;
        picture.y = picture.origin_y;
    }
    zpx::FilesResult result = zpx::write_bytes(picture, name);
    if (!result) {
        write_reason = result.reason;
        return -1;
    }
    written = std::move(result.files);
    return int(written.size());
}

// Why the last write wrote nothing; empty when it did, or when it had no
// picture to write.
EMSCRIPTEN_KEEPALIVE const char* zpx_write_reason() { return write_reason.c_str(); }

// The i-th file written: its name, its bytes and their count.
EMSCRIPTEN_KEEPALIVE const char* zpx_written_name(int i) {
    return i >= 0 && size_t(i) < written.size() ? written[size_t(i)].name.c_str() : "";
}
EMSCRIPTEN_KEEPALIVE const uint8_t* zpx_written_bytes(int i) {
    return i >= 0 && size_t(i) < written.size() ? written[size_t(i)].bytes.data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int zpx_written_size(int i) {
    return i >= 0 && size_t(i) < written.size() ? int(written[size_t(i)].bytes.size()) : 0;
}

}  // extern "C"
