// The picture library: files read into the machine of a MachineRun through
// the table's readers, and pictures put on its canvas for the table's
// writers, every file in memory.
#include "zpx/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "console/tool_messages.h"
#include "formats/bmp_picture.h"
#include "formats/format_table.h"
#include "formats/mag_picture.h"
#include "formats/pi_picture.h"
#include "formats/picture_info.h"
#include "formats/planes.h"
#include "formats/png.h"
#include "formats/png_picture.h"
#include "formats/refusal.h"
#include "palette/palette.h"
#include "picture/canvas.h"
#include "picture/machine_run.h"
#include "machine/dos_files.h"
#include "host/host_path.h"
#include "host/host_text.h"
#include "host/png_file.h"

namespace zpx {

namespace {

constexpr int canvas_width = 640;
constexpr int canvas_lines = 800;
constexpr int page_lines = 400;
// No picture the readers take comes near this; a larger file is not read into memory.
constexpr off_t largest_file = off_t(256) << 20;

// The names the readers and writers are given in the memory folder: stem
// and the format's extension.
constexpr char input_stem[] = "ZPXIN";
constexpr char output_stem[] = "ZPXOUT";

using host_path::lower;
using host_path::NameParts;
using host_path::split_name;
using host_path::upper;

// An extension in the case of another: lower case beside one that is.
std::string in_case_of(const std::string& extension, const std::string& like) {
    return !like.empty() && lower(like) == like && upper(like) != like ? lower(extension) : extension;
}

bool is_plane_format(const FileFormat& format) {
    for (const char* extension : plane_extensions)
        if (std::strcmp(format.extension, extension) == 0) return true;
    return false;
}

// The palette file that goes with the picture, as LOADB and LOADF read it:
// .ALG for the plane files (by any of the four names), .PAL for FRM.
const char* companion_extension(const FileFormat& format) {
    if (is_plane_format(format)) return format_of_extension(plane_extensions[0])->companion;
    return format.companion;
}

// The other files that go with a file of the format: the plane files'
// other three, then the palette file.
std::vector<const char*> companion_extensions(const FileFormat& format) {
    std::vector<const char*> extensions;
    if (is_plane_format(format))
        for (const char* extension : plane_extensions)
            if (std::strcmp(extension, format.extension) != 0) extensions.push_back(extension);
    if (const char* extension = companion_extension(format)) extensions.push_back(extension);
    return extensions;
}

bool begins_with(const std::vector<uint8_t>& bytes, const char* signature) {
    const size_t length = std::strlen(signature);
    return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

// By extension, else (no extension or none the table knows) by signature.
const FileFormat* choose_format(const std::string& name, const std::vector<uint8_t>& bytes) {
    if (const FileFormat* format = format_of_extension(split_name(name).extension.c_str())) return format;
    return format_of_signature(bytes.data(), std::min<size_t>(bytes.size(), 16));
}

Result failure(Status status, Refusal refusal, const std::string& reason) {
    Result r;
    r.status = status;
    r.refusal = refusal;
    r.reason = reason;
    return r;
}

Result refused(Refusal kind, const std::string& reason) { return failure(Status::refused, kind, reason); }

// Why a reader refused the file, from the kind of its refusal. The one
// variant MAG pictures have that the reader refuses is 256 colours.
std::string refusal_reason(::Refusal kind, const FileFormat& format) {
    switch (kind) {
    case ::Refusal::too_large: return _("too large");
    case ::Refusal::no_memory: return _("too large for the reader's memory");
    case ::Refusal::unsupported_variant:
        if (std::strcmp(format.extension, ".MAG") == 0) return _("a 256-colour picture, which has no 16-colour form");
        return _("damaged or of a mode it does not read");
    default: return tool_format("damaged (not a readable %s picture)", format.name);
    }
}

Refusal refusal_of(::Refusal kind) {
    switch (kind) {
    case ::Refusal::not_format: return Refusal::not_format;
    case ::Refusal::unsupported_variant: return Refusal::unsupported_variant;
    case ::Refusal::too_large: return Refusal::too_large;
    case ::Refusal::no_memory: return Refusal::no_memory;
    case ::Refusal::unreadable: return Refusal::unreadable;
    default: return Refusal::damaged;  // a reader that gave up without saying why, too
    }
}

// The checks made before a reader is given the file.
Result check_input(const FileFormat* format, const std::vector<uint8_t>& bytes) {
    if (!format) return refused(Refusal::unknown_format, _("not a picture of a format it knows"));
    if (format->kind != FormatKind::picture) return refused(Refusal::palette_file, _("a palette file, not a picture"));
    if (format->signature && !begins_with(bytes, format->signature))
        return refused(Refusal::not_format,
                       tool_format("not a %s picture (its signature is missing)", format->name));
    return {};
}

// A host file read whole, opened without blocking so that a FIFO or a
// device cannot hold the open up; only a regular file is read.
Result read_host_file(const std::string& path, std::vector<uint8_t>& bytes) {
    const auto cannot = [](int error) {
        return failure(Status::cannot_read, Refusal::none,
                       error == ENOENT ? std::string(_("not found"))
                                       : tool_format("cannot be read: %s", std::strerror(error)));
    };
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return cannot(errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        return cannot(error);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return failure(Status::cannot_read, Refusal::none, _("not a file"));
    }
    if (st.st_size > largest_file) {
        close(fd);
        return refused(Refusal::too_large, _("too large"));
    }
    try {
        bytes.assign(size_t(st.st_size), 0);
    } catch (const std::bad_alloc&) {
        close(fd);
        return refused(Refusal::no_memory, _("too large for the reader's memory"));
    }
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            // A file that grew while it was read gives what it had.
            break;
        }
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return cannot(error);
        }
        if (n == 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    close(fd);
    return {};
}

// The name of the file that goes with path: its stem with the extension in
// the case of path's own.
std::string companion_name(const std::string& path, const char* extension) {
    const NameParts parts = split_name(path);
    return parts.folder + parts.stem + in_case_of(extension, parts.extension);
}

// The file beside path of its stem with the extension in the case of path's
// own extension, else in upper or in lower case; "" when there is none.
std::string sibling(const std::string& path, const char* extension) {
    const NameParts parts = split_name(path);
    for (const std::string& tried : {in_case_of(extension, parts.extension), std::string(extension), lower(extension)}) {
        struct stat st;
        const std::string candidate = parts.folder + parts.stem + tried;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    }
    return "";
}

// One file a reader is given: under its name in the memory folder, with
// the name the caller knows it by.
struct Source {
    std::string memory_name;  // "ZPXIN.B1"
    std::string name;         // the host path or the name given; the name it would have when it is missing
    std::vector<uint8_t> bytes;
    bool found = false;
};

struct Sources {
    const FileFormat* format = nullptr;
    std::vector<Source> files;  // the picture's file first, then the files that go with it
    PaletteFile palette_file;
    bool as_loaded = false;  // MAG and Pi pictures larger than the screen through the machine's reader
};

std::string memory_name(const char* stem, const char* extension) { return std::string(stem) + extension; }

// The palette file is the last of the files that go with a picture.
void note_palette_file(Sources& sources) {
    if (!companion_extension(*sources.format)) return;
    const Source& file = sources.files.back();
    sources.palette_file = PaletteFile{true, file.found, file.name};
}

// The readers' and writers' messages name the files by their names in the
// memory folder: they are given the names the caller knows.
std::string with_names(std::string said, const std::vector<Source>& files) {
    for (const Source& file : files) {
        const std::string shown = shown_name(file.name);
        for (size_t at = said.find(file.memory_name); at != std::string::npos;
             at = said.find(file.memory_name, at + shown.size()))
            said.replace(at, file.memory_name.size(), shown);
    }
    return said;
}

Palette current_palette() {
    Palette colours;
    colours.bits = 4;
    for (const PaletteEntry& e : palette->entries)
        colours.colours.push_back(
            Colour{shown_component(e.red), shown_component(e.green), shown_component(e.blue)});
    return colours;
}

// Reads the palette file beside a plane or FRM picture whose reader left it.
bool read_companion(FormatContext& formats, const Sources& sources, PictureInfo& info) {
    const FileFormat* palette_format = format_of_extension(companion_extension(*sources.format));
    SaveArea area{0, 0, 639, 399};
    if (!palette_format) return false;
    if (load_format_file(formats, *palette_format, sources.files.back().memory_name.c_str(), area, nullptr) !=
        ::Refusal::none)
        return false;
    note_picture(&info, info.format, info.x1, info.y1, info.x2, info.y2);
    return true;
}

struct Reading {
    Result result;
    Description description;
    std::vector<uint8_t> indices;
};

// A reading whose data ran out before the picture did: damaged, and where.
void note_data_end(const DataEnd& end, Reading& reading) {
    if (!end.cut) return;
    reading.description.damage = Damage{true, end.whole_rows, end.rows};
    reading.result.status = Status::damaged;
    reading.result.reason = tool_format("damaged: the data ends at row %d of %d", end.whole_rows, end.rows);
}

// Pictures the machine does not show whole are decoded whole, apart from
// it: MAG and Pi pictures of 256 colours or larger than the canvas (640 x
// 800 dots), PNG pictures of more than 16 colours or larger than the
// canvas, and BMP pictures of 8 bits a dot. True when the file is one, with
// what came of it in `reading`. The palette is the file's 8 bits a
// component, but the 4 bits of a 16-colour MAG or Pi palette that holds no
// more. A PNG or BMP file the decoder refuses is left to the machine's
// reader, which tells what is wrong with it in its own words.
bool read_whole(const Sources& sources, const FormatContext& formats, bool take_dots, Reading& reading) {
    const FileFormat& format = *sources.format;
    const std::vector<uint8_t>& bytes = sources.files[0].bytes;
    const bool mag = std::strcmp(format.extension, ".MAG") == 0, pi = std::strcmp(format.extension, ".PI") == 0;
    const bool png = std::strcmp(format.extension, ".PNG") == 0, bmp = std::strcmp(format.name, "BMP") == 0;
    DecodedPicture whole;
    if (mag || pi) {
        if (mag ? mag_fits_machine(bytes.data(), bytes.size()) : pi_fits_machine(bytes.data(), bytes.size()))
            return false;
        if (sources.as_loaded) {
            if (!(mag ? mag_has_256_colours(bytes.data(), bytes.size())
                      : pi_has_256_colours(bytes.data(), bytes.size())))
                return false;
            reading.result =
                refused(Refusal::unsupported_variant, _("a 256-colour picture, which has no 16-colour form"));
            return true;
        }
        const ::Refusal kind = mag ? decode_mag_picture(bytes.data(), bytes.size(), whole)
                                   : decode_pi_picture(bytes.data(), bytes.size(), whole);
        if (kind != ::Refusal::none) {
            reading.result = refused(refusal_of(kind), kind == ::Refusal::unsupported_variant
                                                           ? std::string(_("damaged or of a mode it does not read"))
                                                           : refusal_reason(kind, format));
            return true;
        }
    } else if (png || bmp) {
        if (sources.as_loaded || (bmp && !bmp_is_eight_bit(bytes.data(), bytes.size()))) return false;
        const ::Refusal kind = png ? decode_png_picture(bytes.data(), bytes.size(), whole, png_dithering(formats))
                                   : decode_bmp_picture(bytes.data(), bytes.size(), whole);
        if (kind != ::Refusal::none) return false;
        if (png && whole.palette.size() <= 16 && whole.width <= canvas_width && whole.height <= canvas_lines)
            return false;
    } else {
        return false;
    }
    const bool many_colours = whole.palette.size() > 16;
    // A 16-colour MAG or Pi palette of 4 bits a component, in the high four
    // bits of each byte as the system writes it, is the system's.
    const bool four_bits = (mag || pi) && !many_colours &&
                           std::all_of(whole.palette.begin(), whole.palette.end(), [](const PictureColour& c) {
                               return ((c.red | c.green | c.blue) & 15) == 0;
                           });
    Description& d = reading.description;
    d.format = format.name;
    if (bmp) d.variant = "8-bit";
    else if (many_colours) d.variant = png ? "more than 16 colours" : "256 colours";
    else d.variant = "larger than the screen";
    d.width = whole.width;
    d.height = whole.height;
    // Where LOAD puts the picture: a MAG picture at its header's place, a Pi
    // picture at the corner whatever its extension data says, a PNG and a
    // BMP picture at the corner.
    d.x = mag ? whole.x : 0;
    d.y = mag ? whole.y : 0;
    d.has_origin = pi;
    d.origin_x = pi ? whole.x : 0;
    d.origin_y = pi ? whole.y : 0;
    d.doubled = whole.doubled;
    d.comment = whole.comment;
    d.has_palette = true;
    d.palette.bits = four_bits ? 4 : 8;
    for (const PictureColour& c : whole.palette)
        d.palette.colours.push_back(four_bits ? Colour{uint8_t(c.red >> 4), uint8_t(c.green >> 4), uint8_t(c.blue >> 4)}
                                              : Colour{c.red, c.green, c.blue});
    note_data_end(whole.data_end, reading);
    if (take_dots) reading.indices = std::move(whole.dots);
    return true;
}

// The picture's file through its reader on a machine of its own.
Reading run_reader(Sources& sources, bool take_dots) {
    const FileFormat& format = *sources.format;
    Reading reading;
    MachineRun run;
    if (read_whole(sources, run.formats, take_dots, reading)) return reading;
    for (Source& file : sources.files)
        if (file.found) run.folder.add(file.memory_name, std::move(file.bytes));
    PictureInfo info;
    SaveArea area{0, 0, 639, 399};
    const ::Refusal refusal = load_format_file(run.formats, format, sources.files[0].memory_name.c_str(), area, &info);
    std::string said = with_names(run.take_console(), sources.files);
    // A reader whose data ran out has drawn what there was, even where it
    // counts the file as refused; one that ran out in the header has not.
    const bool partly_drawn = info.data_end.cut && !info.data_end.header_cut;
    if ((refusal != ::Refusal::none && !partly_drawn) || info.data_end.header_cut) {
        const ::Refusal kind = info.data_end.header_cut ? ::Refusal::damaged : refusal;
        reading.result = refused(refusal_of(kind), refusal_reason(kind, format));
        reading.result.system_messages = said;
        return reading;
    }
    if (info.x2 < info.x1 || info.y2 < info.y1) {
        reading.result = refused(Refusal::damaged, _("damaged (it holds no dots)"));
        reading.result.system_messages = said;
        return reading;
    }
    // The palette file beside a plane or FRM picture, as LOADB and LOADF
    // read it; without one the machine's palette stands.
    const PaletteFile& palette_file = sources.palette_file;
    if (palette_file.applies && !info.has_palette) {
        bool read = palette_file.found && read_companion(run.formats, sources, info);
        said += with_names(run.take_console(), sources.files);
        const std::string shown = shown_name(palette_file.name);
        if (!palette_file.found)
            reading.result.note = tool_format("%s is missing, so the machine's palette is used", shown.c_str());
        else if (!read)
            reading.result.note = tool_format("%s cannot be read, so the machine's palette is used", shown.c_str());
    }
    reading.result.system_messages = said;
    note_data_end(info.data_end, reading);

    Description& d = reading.description;
    d.format = info.format;
    d.variant = info.variant;
    d.x = info.x1;
    d.y = info.y1;
    d.has_origin = info.has_origin;
    d.origin_x = info.origin_x;
    d.origin_y = info.origin_y;
    d.doubled = info.doubled;
    d.width = info.x2 - info.x1 + 1;
    const int lines = info.y2 - info.y1 + 1;
    d.height = info.doubled ? (lines + 1) / 2 : lines;
    d.comment = info.comment;
    d.has_palette = info.has_palette;
    d.palette = current_palette();
    d.palette_file = palette_file;
    if (take_dots) reading.indices = canvas_dots(info.x1, info.y1, info.x2, info.y2, info.doubled ? 2 : 1);
    return reading;
}

// The picture's file by its path, and the files beside it that go with it.
Reading read_path(const std::string& path, bool take_dots, bool as_loaded = false) {
    Reading reading;
    Sources sources;
    Source first{"", path, {}, true};
    reading.result = read_host_file(path, first.bytes);
    if (reading.result.status != Status::ok) return reading;
    sources.format = choose_format(path, first.bytes);
    reading.result = check_input(sources.format, first.bytes);
    if (reading.result.status != Status::ok) return reading;
    first.memory_name = memory_name(input_stem, sources.format->extension);
    sources.files.push_back(std::move(first));
    for (const char* extension : companion_extensions(*sources.format)) {
        Source file{memory_name(input_stem, extension), sibling(path, extension), {}, false};
        file.found = !file.name.empty();
        if (file.found) {
            reading.result = read_host_file(file.name, file.bytes);
            if (reading.result.status != Status::ok) return reading;
        } else {
            file.name = companion_name(path, extension);
        }
        sources.files.push_back(std::move(file));
    }
    note_palette_file(sources);
    sources.as_loaded = as_loaded;
    return run_reader(sources, take_dots);
}

// The picture's file and the files that go with it, in memory.
Reading read_memory(const std::vector<File>& files, bool take_dots) {
    Reading reading;
    if (files.empty()) {
        reading.result = failure(Status::cannot_read, Refusal::none, _("not found"));
        return reading;
    }
    Sources sources;
    sources.format = choose_format(files[0].name, files[0].bytes);
    reading.result = check_input(sources.format, files[0].bytes);
    if (reading.result.status != Status::ok) return reading;
    sources.files.push_back({memory_name(input_stem, sources.format->extension), files[0].name, files[0].bytes, true});
    for (const char* extension : companion_extensions(*sources.format)) {
        Source source{memory_name(input_stem, extension), companion_name(files[0].name, extension), {}, false};
        for (size_t i = 1; i < files.size() && !source.found; ++i)
            if (upper(split_name(files[i].name).extension) == extension) {
                source.name = files[i].name;
                source.bytes = files[i].bytes;
                source.found = true;
            }
        sources.files.push_back(std::move(source));
    }
    note_palette_file(sources);
    return run_reader(sources, take_dots);
}

PictureResult picture_of(Reading&& reading) {
    PictureResult r;
    static_cast<Result&>(r) = std::move(reading.result);
    if (r) {
        static_cast<Description&>(r.picture) = std::move(reading.description);
        r.picture.indices = std::move(reading.indices);
    }
    return r;
}

DescriptionResult description_of(Reading&& reading) {
    DescriptionResult r;
    static_cast<Result&>(r) = std::move(reading.result);
    if (r) r.description = std::move(reading.description);
    return r;
}

// ---------------------------------------------------------------- writing

Result cannot_write(const std::string& reason) { return failure(Status::cannot_write, Refusal::none, reason); }

// A component of the palette at 4 bits.
uint8_t four_bit(uint8_t component, int bits) {
    return bits == 8 ? uint8_t((component * 15 + 127) / 255) : std::min<uint8_t>(component, 15);
}

uint8_t eight_bit(uint8_t component, int bits) {
    return bits == 8 ? component : uint8_t(std::min<uint8_t>(component, 15) * 17);
}

Colour entry(const Palette& colours, int i) {
    return size_t(i) < colours.colours.size() ? colours.colours[size_t(i)] : Colour{};
}

// Whether a dot's index is above `limit`. The bits of all the indices,
// taken eight at a time, bound them from above; the dots are looked at one
// by one only where that bound is above the limit.
bool index_above(const std::vector<uint8_t>& indices, unsigned limit) {
    const uint8_t* dots = indices.data();
    const size_t count = indices.size();
    uint64_t bits = 0;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, dots + i, 8);
        bits |= eight;
    }
    for (; i < count; ++i) bits |= dots[i];
    bits |= bits >> 32;
    bits |= bits >> 16;
    bits |= bits >> 8;
    if ((bits & 0xFF) <= limit) return false;
    return std::any_of(indices.begin(), indices.end(), [limit](uint8_t index) { return index > limit; });
}

// What every writer needs of a picture. MAG, Pi and PNG hold up to 256
// colours, each dot one of the palette's (or of the 16 of the screen); the
// other formats hold the screen's 16.
Result check_picture(const Picture& picture, bool holds_256 = false) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.indices.size() != size_t(picture.width) * size_t(picture.height))
        return cannot_write(_("the picture's dots do not match its size"));
    if ((picture.palette.bits != 4 && picture.palette.bits != 8) || picture.palette.colours.size() > 256)
        return cannot_write(_("the picture's palette has neither 4 nor 8 bits a component"));
    const size_t colours = std::max<size_t>(16, picture.palette.colours.size());
    if (!holds_256 && index_above(picture.indices, 15))
        return cannot_write(_("a picture of more than 16 colours, which the system's formats do not hold"));
    if (index_above(picture.indices, unsigned(colours - 1)))
        return cannot_write(_("a dot of a colour its palette does not have"));
    return {};
}

// A picture the system's MAG and Pi writers do not hold as it is: of more
// colours than the screen's 16, of a palette of 8 bits a component, or
// larger than the screen.
bool needs_whole(const Picture& picture) {
    return picture.palette.bits == 8 || picture.palette.colours.size() > 16 || picture.width > canvas_width ||
           picture.height > canvas_lines || index_above(picture.indices, 15);
}

// The picture for the encoders that take it whole, at its position: its
// palette of 8 bits a component (the system writes a 4-bit component in the
// high four bits).
DecodedPicture whole_picture(const Picture& picture) {
    DecodedPicture whole;
    whole.width = picture.width;
    whole.height = picture.height;
    whole.x = picture.x;
    whole.y = picture.y;
    whole.doubled = picture.doubled;
    whole.dots = picture.indices;
    const size_t entries = std::max<size_t>(16, picture.palette.colours.size());
    for (size_t i = 0; i < entries; ++i) {
        const Colour c = entry(picture.palette, int(i));
        const auto stored = [&](uint8_t v) {
            return picture.palette.bits == 8 ? v : uint8_t(std::min<uint8_t>(v, 15) << 4);
        };
        whole.palette.push_back({stored(c.red), stored(c.green), stored(c.blue)});
    }
    return whole;
}

FilesResult write_whole(const Picture& picture, const std::string& name, bool mag) {
    FilesResult r;
    const char* format = mag ? "MAG" : "Pi";
    if (picture.x < 0 || picture.y < 0) {
        static_cast<Result&>(r) =
            cannot_write(tool_format("left of or above the corner, where a %s picture cannot be", format));
        return r;
    }
    File file{name, mag ? encode_mag_picture(whole_picture(picture)) : encode_pi_picture(whole_picture(picture))};
    if (file.bytes.empty()) {
        static_cast<Result&>(r) = cannot_write(tool_format("larger than a %s picture holds", format));
        return r;
    }
    r.files.push_back(std::move(file));
    return r;
}

void image_row(void* context, int y, uint8_t* row) {
    const Picture& picture = *static_cast<const Picture*>(context);
    std::memcpy(row, picture.indices.data() + size_t(y) * size_t(picture.width), size_t(picture.width));
}

// The picture at its own size as an indexed PNG of 4 bits a dot, its palette
// the 16 colours and its comment an iTXt chunk; of 8 bits a dot and its
// whole palette for more than 16 colours.
FilesResult write_png(const Picture& picture, const std::string& name) {
    FilesResult r;
    pc98::IndexedPng png;
    png.width = picture.width;
    png.height = picture.height;
    if (picture.palette.colours.size() > 16) png.colours = int(picture.palette.colours.size());
    for (int i = 0; i < png.colours; ++i) {
        const Colour c = entry(picture.palette, i);
        png.palette[i][0] = eight_bit(c.red, picture.palette.bits);
        png.palette[i][1] = eight_bit(c.green, picture.palette.bits);
        png.palette[i][2] = eight_bit(c.blue, picture.palette.bits);
    }
    png.row = image_row;
    png.context = const_cast<Picture*>(&picture);
    if (!picture.comment.empty()) png.texts.emplace_back("Comment", picture.comment_utf8());
    File file{name, {}};
    if (!pc98::encode_indexed_png(png, pc98::append_to_bytes, &file.bytes)) {
        static_cast<Result&>(r) = cannot_write(_("the PNG could not be written whole"));
        return r;
    }
    r.files.push_back(std::move(file));
    return r;
}

// Where a picture goes on the canvas for the writer, and the rectangle the
// writer saves. BMP pictures start at the top-left corner, where the MAG
// and Pi pictures that come here are; ZPF keeps the position; the
// whole-screen formats write the page as LOAD shows the picture.
FilesResult write_with_table(const FileFormat& format, const Picture& picture, const std::string& name) {
    FilesResult r;
    const bool whole_page = !format.saves_area;
    const bool keeps_position = whole_page || std::strcmp(format.extension, ".ZPF") == 0;
    const int x = keeps_position ? picture.x : 0, y = keeps_position ? picture.y : 0;
    const int repeat = whole_page && picture.doubled ? 2 : 1;
    const int lines = whole_page ? page_lines : canvas_lines;
    if (x < 0 || y < 0 || x + picture.width > canvas_width || y + picture.height * repeat > lines) {
        static_cast<Result&>(r) = cannot_write(
            tool_format("does not fit the %d x %d dots of a %s picture", canvas_width, lines, format.name));
        return r;
    }
    std::vector<Source> outputs{{memory_name(output_stem, format.extension), name, {}, false}};
    for (const char* extension : companion_extensions(format))
        outputs.push_back({memory_name(output_stem, extension), companion_name(name, extension), {}, false});

    MachineRun run;
    for (int i = 0; i < 16; ++i) {
        const Colour c = entry(picture.palette, i);
        const int bits = picture.palette.bits;
        set_palette_entry(int16_t(i), four_bit(c.red, bits), four_bit(c.green, bits), four_bit(c.blue, bits));
    }
    place_on_canvas(picture.indices.data(), picture.width, picture.height, x, y, repeat);
    SaveArea area{0, 0, 639, 399};
    if (keeps_position && !whole_page) {
        // ZPF stores byte columns up to the one before bx's and lines up to by - 1.
        const int bx = std::min((x + picture.width + 7) / 8 * 8, canvas_width);
        area = SaveArea{int16_t(x), int16_t(y), int16_t(bx), int16_t(y + picture.height)};
    } else if (!whole_page) {
        area = SaveArea{0, 0, int16_t(picture.width - 1), int16_t(picture.height - 1)};
    }
    const int written = save_format_file(run.formats, format, outputs[0].memory_name.c_str(), area);
    r.system_messages = with_names(run.take_console(), outputs);
    // All of a picture's files, or none: a writer that left one out (a
    // palette file it could not write) has failed.
    for (const Source& output : outputs) {
        const pc98::MemoryFile* file = written == 0 ? run.folder.find(output.memory_name) : nullptr;
        if (!file) {
            r.status = Status::cannot_write;
            r.reason = tool_format("cannot write %s", shown_name(output.name).c_str());
            r.files.clear();
            return r;
        }
        r.files.push_back(File{output.name, file->bytes});
    }
    return r;
}

bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    int16_t handle = pc98::dos_create_host(path, pc98::DosMode::binary);
    if (handle < 0) return false;
    for (size_t done = 0; done < bytes.size();) {
        const uint16_t count = uint16_t(std::min<size_t>(bytes.size() - done, 32768));
        uint16_t written = 0;
        if (pc98::dos_write(handle, bytes.data() + done, count, written) != 0 || written != count) {
            const int error = errno ? errno : EIO;
            pc98::dos_abandon(handle);
            errno = error;
            return false;
        }
        done += count;
    }
    errno = 0;
    if (pc98::dos_close(handle) == 0) return true;
    if (errno == 0) errno = EIO;
    return false;
}

// Nothing is thrown out of the library: a shortage of memory anywhere is a
// refusal of the file or a failed write; the run's machine is put away on
// the way out all the same.
template <class R, class Call>
R guarded(bool reading, const std::string& name, Call call) {
    R r;
    try {
        return call();
    } catch (const std::bad_alloc&) {
        static_cast<Result&>(r) =
            reading ? refused(Refusal::no_memory, _("too large for the reader's memory"))
                    : cannot_write(tool_format("cannot write %s (%s)", shown_name(name).c_str(), std::strerror(ENOMEM)));
    } catch (...) {
        static_cast<Result&>(r) =
            reading ? failure(Status::cannot_read, Refusal::none, tool_format("cannot be read: %s", std::strerror(EIO)))
                    : cannot_write(tool_format("cannot write %s (%s)", shown_name(name).c_str(), std::strerror(EIO)));
    }
    return r;
}

FilesResult write_picture(const Picture& picture, const std::string& name, const std::string& extension) {
    FilesResult r;
    const std::string target = lower(extension.empty() ? extension : extension.substr(1));
    if (upper(extension) == ".PNG") {
        static_cast<Result&>(r) = check_picture(picture, true);
        return r ? write_png(picture, name) : r;
    }
    const FileFormat* format = format_of_extension(extension.c_str());
    if (!format || format->kind != FormatKind::picture || !format->searched) {
        static_cast<Result&>(r) = cannot_write(tool_format("unknown output format %s", target.c_str()));
        return r;
    }
    if (!format->write) {
        static_cast<Result&>(r) = cannot_write(tool_format("no writer for %s pictures yet", target.c_str()));
        return r;
    }
    const bool mag = std::strcmp(format->extension, ".MAG") == 0, pi = std::strcmp(format->extension, ".PI") == 0;
    static_cast<Result&>(r) = check_picture(picture, mag || pi);
    // MAG and Pi pictures at the corner that the system's writers hold go
    // through them; any other is encoded whole, at its position.
    if (r && (mag || pi) && (needs_whole(picture) || picture.x != 0 || picture.y != 0))
        return write_whole(picture, name, mag);
    return r ? write_with_table(*format, picture, name) : r;
}

// With a `group`, the files' set is held for it, and `hosts` gets the host
// path of each file, in the order written.
Result write_host_files(const Picture& picture, const std::string& path, const std::string& extension,
                        pc98::SaveGroup* group = nullptr, std::vector<std::string>* hosts = nullptr) {
    const NameParts parts = split_name(path);
    FilesResult written = write_picture(picture, parts.stem + parts.extension, extension);
    Result r = written;
    if (!written) return r;
    // The files are saved as one set: each replaces its older file only when
    // all of them were written.
    struct Set {
        bool open = true;
        pc98::SaveGroup* before;
        explicit Set(pc98::SaveGroup* group) : before(pc98::dos_hold_sets(group)) { pc98::dos_begin_set(); }
        ~Set() {
            if (open) pc98::dos_abandon_set();
            pc98::dos_hold_sets(before);
        }
        int end() {
            open = false;
            return pc98::dos_end_set();
        }
    } set(group);
    for (const File& file : written.files) {
        const std::string host = parts.folder + file.name;
        if (hosts) hosts->push_back(host);
        if (!write_host_file(host, file.bytes)) {
            const int error = errno;
            r.status = Status::cannot_write;
            r.reason = tool_format("cannot write %s (%s)", shown_name(host).c_str(), std::strerror(error));
            return r;
        }
    }
    if (set.end() != 0) {
        r.status = Status::cannot_write;
        r.reason = tool_format("cannot write %s", shown_name(path).c_str());
    }
    return r;
}

}  // namespace

std::string Description::comment_utf8() const { return pc98::sjis_to_utf8(comment); }

PictureResult read_file(const std::string& path) {
    return guarded<PictureResult>(true, path, [&] { return picture_of(read_path(path, true)); });
}

PictureResult read_file_as_loaded(const std::string& path) {
    return guarded<PictureResult>(true, path, [&] { return picture_of(read_path(path, true, true)); });
}

PictureResult read_bytes(const std::vector<uint8_t>& bytes, const std::string& name) {
    return guarded<PictureResult>(true, name, [&] { return picture_of(read_memory({File{name, bytes}}, true)); });
}

PictureResult read_files(const std::vector<File>& files) {
    return guarded<PictureResult>(true, "", [&] { return picture_of(read_memory(files, true)); });
}

DescriptionResult describe_file(const std::string& path) {
    return guarded<DescriptionResult>(true, path, [&] { return description_of(read_path(path, false)); });
}

DescriptionResult describe_bytes(const std::vector<uint8_t>& bytes, const std::string& name) {
    return guarded<DescriptionResult>(true, name,
                                      [&] { return description_of(read_memory({File{name, bytes}}, false)); });
}

DescriptionResult describe_files(const std::vector<File>& files) {
    return guarded<DescriptionResult>(true, "", [&] { return description_of(read_memory(files, false)); });
}

FilesResult write_bytes(const Picture& picture, const std::string& name) {
    return guarded<FilesResult>(false, name,
                                [&] { return write_picture(picture, name, split_name(name).extension); });
}

Result write_file(const Picture& picture, const std::string& path) {
    return write_file(picture, path, split_name(path).extension);
}

Result write_file(const Picture& picture, const std::string& path, const std::string& extension) {
    return guarded<Result>(false, path, [&] { return write_host_files(picture, path, extension); });
}

std::vector<std::string> files_read(const std::string& path) {
    try {
        std::vector<std::string> paths{path};
        // The formats that have files to go with them are known by their
        // extensions alone: none has a signature.
        const FileFormat* format = choose_format(path, {});
        if (!format || format->kind != FormatKind::picture) return paths;
        for (const char* extension : companion_extensions(*format))
            if (std::string found = sibling(path, extension); !found.empty()) paths.push_back(std::move(found));
        return paths;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::vector<std::string> files_written(const std::string& path, const std::string& extension) {
    try {
        std::vector<std::string> paths{path};
        const FileFormat* format = format_of_extension(extension.c_str());
        if (!format || format->kind != FormatKind::picture) return paths;
        for (const char* companion : companion_extensions(*format)) paths.push_back(companion_name(path, companion));
        return paths;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// The writes waiting in a Writer: the group of their sets, and for each
// write its result so far and its files' host paths, for the reason of a
// write that does not land.
struct Writer::Waiting {
    pc98::SaveGroup group;
    std::vector<Result> results;
    std::vector<std::string> paths;
    std::vector<std::vector<std::string>> files;
};

Writer::Writer() = default;
Writer::~Writer() = default;
Writer::Writer(Writer&& other) noexcept = default;
Writer& Writer::operator=(Writer&& other) noexcept = default;

Result Writer::write_file(const Picture& picture, const std::string& path) {
    return write_file(picture, path, split_name(path).extension);
}

Result Writer::write_file(const Picture& picture, const std::string& path, const std::string& extension) {
    std::vector<std::string> hosts;
    try {
        if (!waiting_) waiting_ = std::make_unique<Waiting>();
        const size_t more = waiting_->results.size() + 1;
        waiting_->results.reserve(more);
        waiting_->paths.reserve(more);
        waiting_->files.reserve(more);
        hosts.reserve(8);
    } catch (const std::bad_alloc&) {
        return cannot_write(tool_format("cannot write %s (%s)", shown_name(path).c_str(), std::strerror(ENOMEM)));
    }
    pc98::SaveGroup& group = waiting_->group;
    const size_t sets = group.sets();
    const Result r =
        guarded<Result>(false, path, [&] { return write_host_files(picture, path, extension, &group, &hosts); });
    if (group.sets() > sets) {
        // Room was made for it above.
        waiting_->results.push_back(r);
        waiting_->paths.push_back(path);
        waiting_->files.push_back(std::move(hosts));
    }
    return r;
}

void Writer::append(Writer&& later) {
    if (&later == this || !later.waiting_) return;
    if (!waiting_) {
        waiting_ = std::move(later.waiting_);
        return;
    }
    Waiting& to = *waiting_;
    Waiting& from = *later.waiting_;
    to.group.append(std::move(from.group));
    std::move(from.results.begin(), from.results.end(), std::back_inserter(to.results));
    std::move(from.paths.begin(), from.paths.end(), std::back_inserter(to.paths));
    std::move(from.files.begin(), from.files.end(), std::back_inserter(to.files));
    later.waiting_.reset();
}

size_t Writer::writes() const { return waiting_ ? waiting_->group.sets() : 0; }
size_t Writer::files() const { return waiting_ ? waiting_->group.files() : 0; }
uint64_t Writer::bytes() const { return waiting_ ? waiting_->group.bytes() : 0; }

std::vector<Result> Writer::commit() {
    if (!waiting_) return {};
    std::unique_ptr<Waiting> waiting = std::move(waiting_);
    std::vector<Result>& results = waiting->results;
    std::vector<pc98::LandedSet> landed;
    try {
        landed = waiting->group.land();
    } catch (const std::bad_alloc&) {
        // Whatever did not land is abandoned with the group.
        landed.assign(results.size(), pc98::LandedSet{ENOMEM, false, 0});
    }
    for (size_t i = 0; i < results.size() && i < landed.size(); ++i) {
        const pc98::LandedSet& set = landed[i];
        if (set.error == 0) continue;
        Result& r = results[i];
        r.status = Status::cannot_write;
        r.refusal = Refusal::none;
        // As write_file tells of a file that did not reach the disk, and of a set that could not be renamed.
        const std::vector<std::string>& files = waiting->files[i];
        r.reason = set.flush && set.file < files.size()
                       ? tool_format("cannot write %s (%s)", shown_name(files[set.file]).c_str(),
                                     std::strerror(set.error))
                       : tool_format("cannot write %s", shown_name(waiting->paths[i]).c_str());
    }
    return std::move(results);
}

std::vector<Format> formats() {
    std::vector<Format> list;
    for (int i = 0; i < file_format_count; ++i) {
        const FileFormat& f = file_formats[i];
        list.push_back(Format{f.name, f.extension, f.kind == FormatKind::picture,
                              f.kind == FormatKind::picture && f.searched && f.write != nullptr});
    }
    return list;
}

namespace {

// The length of the well-formed UTF-8 character at text[at], 0 when the
// bytes there are none (a stray continuation byte, an overlong form, a
// surrogate, past U+10FFFF, or cut short).
size_t utf8_length(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return i < text.size() ? (unsigned char)text[i] : 0; };
    const unsigned char c = byte(at);
    const auto follows = [&](size_t i, unsigned char low, unsigned char high) {
        return byte(at + i) >= low && byte(at + i) <= high;
    };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

void append_escaped(std::string& out, unsigned char c) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", c);
    out += escape;
}

}  // namespace

std::string shown_name(const std::string& bytes) {
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = utf8_length(bytes, at);
        const unsigned char c = (unsigned char)bytes[at];
        // C1 controls (U+0080..U+009F) act on some terminals as ESC does.
        const bool control = length == 1 ? c < 0x20 || c == 0x7F
                                         : length == 2 && c == 0xC2 && (unsigned char)bytes[at + 1] < 0xA0;
        if (length == 0 || control) {
            for (size_t i = 0; i < (length ? length : 1); ++i) append_escaped(out, (unsigned char)bytes[at + i]);
            at += length ? length : 1;
            continue;
        }
        out.append(bytes, at, length);
        at += length;
    }
    return out;
}

}  // namespace zpx
