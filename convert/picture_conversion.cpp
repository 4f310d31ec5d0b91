#include "convert/picture_conversion.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include <zpx/picture.h>

#include "console/tool_messages.h"
#include "convert/info_report.h"
#include "convert/output_format.h"
#include "convert/shown_picture.h"
#include "convert/stale_work_folders.h"
#include "formats/bmp_picture.h"
#include "formats/format_table.h"
#include "formats/mag_picture.h"
#include "formats/pi_picture.h"
#include "formats/png_picture.h"
#include "formats/planes.h"
#include "host/host_path.h"

namespace {

Conversion failure(const std::string& input, const zpx::Result& result) {
    Conversion c;
    c.message = shown_name(input) + ": " + result.reason;
    c.system_messages = result.system_messages;
    return c;
}

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

using host_path::lower;
using host_path::NameParts;
using host_path::split_name;
using host_path::upper;

// The folder the outputs of path go into, "" for the current one.
std::string folder_of(const std::string& path) {
    std::string folder = split_name(path).folder;
    if (folder.size() > 1) folder.pop_back();
    return folder;
}

// An extension in the case of another: lower case beside one that is.
std::string in_case_of(const std::string& extension, const std::string& like) {
    return !like.empty() && lower(like) == like && upper(like) != like ? lower(extension) : extension;
}

bool is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool is_plane_format(const FileFormat& format) {
    for (const char* extension : plane_extensions)
        if (std::strcmp(format.extension, extension) == 0) return true;
    return false;
}

// The extensions of the files that go with a file of the format: the plane
// files' other three, then the palette file (.ALG for the plane files by
// any of the four names, .PAL for FRM).
std::vector<const char*> companion_extensions(const FileFormat& format) {
    std::vector<const char*> extensions;
    const char* palette_file = format.companion;
    if (is_plane_format(format)) {
        for (const char* extension : plane_extensions)
            if (std::strcmp(extension, format.extension) != 0) extensions.push_back(extension);
        palette_file = format_of_extension(plane_extensions[0])->companion;
    }
    if (palette_file) extensions.push_back(palette_file);
    return extensions;
}

// The file beside path of its stem with the extension in the case of path's
// own extension, else in upper or in lower case, as the library finds it;
// "" when there is none.
std::string sibling(const std::string& path, const char* extension) {
    const NameParts parts = split_name(path);
    for (const std::string& tried : {in_case_of(extension, parts.extension), std::string(extension), lower(extension)})
        if (is_file(parts.folder + parts.stem + tried)) return parts.folder + parts.stem + tried;
    return "";
}

// Every file that a conversion of input reads, so that no output lands on one.
std::vector<std::string> read_paths(const std::string& input) {
    const FileFormat* format = format_of_extension(split_name(input).extension.c_str());
    std::vector<std::string> paths{input};
    if (!format || format->kind != FormatKind::picture) return paths;
    for (const char* extension : companion_extensions(*format)) {
        std::string path = sibling(input, extension);
        if (!path.empty()) paths.push_back(path);
    }
    return paths;
}

// The files one output is: the picture's file, and for the plane formats the
// three other plane files and the palette file, by the first one's stem and
// in the case of its extension, as the library names them.
std::vector<std::string> output_files(const std::string& out, const FileFormat* target) {
    std::vector<std::string> files{out};
    if (!target) return files;
    const NameParts parts = split_name(out);
    for (const char* extension : companion_extensions(*target))
        files.push_back(parts.folder + parts.stem + in_case_of(extension, parts.extension));
    return files;
}


constexpr int screen_width = 640;
constexpr int canvas_rows = 800;
// The largest file read whole: more than any picture of the budget of dots takes.
constexpr size_t largest_whole_file = size_t(256) << 20;

// The targets that hold a picture of 256 colours, and of any size.
bool writes_256_colours(const ConvertOptions& options) { return options.target == "mag" || options.target == "pi"; }
bool writes_whole(const ConvertOptions& options) { return options.target == "png" || writes_256_colours(options); }

// A regular file's bytes; false where it cannot be read or is larger than any picture.
bool file_bytes(const std::string& path, std::vector<uint8_t>& bytes) {
    if (!is_file(path)) return false;
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return false;
    uint8_t buffer[65536];
    size_t got;
    bool ok = true;
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
        ok = bytes.size() <= largest_whole_file;
    }
    ok = ok && !std::ferror(file);
    std::fclose(file);
    return ok;
}

// A picture the MAG and Pi writers take whole, as its file holds it: a MAG
// or Pi picture the screen does not show whole, a PNG of more than 16
// colours or larger than the screen, an 8-bit BMP. False for any other
// file, and for one whose data does not decode whole: the library reads
// those and tells what is wrong with them.
bool read_whole(const std::string& input, DecodedPicture& picture) {
    const FileFormat* format = format_of_extension(split_name(input).extension.c_str());
    if (!format) return false;
    const std::string extension = format->extension;
    const bool mag = extension == ".MAG", pi = extension == ".PI";
    if (!mag && !pi && extension != ".PNG" && extension != ".BMP") return false;
    std::vector<uint8_t> bytes;
    if (!file_bytes(input, bytes)) return false;
    ::Refusal kind = ::Refusal::none;
    if (mag || pi) {
        if (mag ? mag_fits_machine(bytes.data(), bytes.size()) : pi_fits_machine(bytes.data(), bytes.size()))
            return false;
        kind = mag ? decode_mag_picture(bytes.data(), bytes.size(), picture)
                   : decode_pi_picture(bytes.data(), bytes.size(), picture);
    } else if (extension == ".PNG") {
        kind = decode_png_picture(bytes.data(), bytes.size(), picture);
        if (kind == ::Refusal::none && picture.palette.size() <= 16 && picture.width <= screen_width &&
            picture.height <= canvas_rows)
            return false;
    } else {
        if (!bmp_is_eight_bit(bytes.data(), bytes.size())) return false;
        kind = decode_bmp_picture(bytes.data(), bytes.size(), picture);
    }
    return kind == ::Refusal::none && !picture.data_end.cut;
}

// The picture for the MAG and Pi encoders, placed at (x, y): its palette of
// 8 bits a component (a 4-bit component in the high four bits).
DecodedPicture placed_picture(const zpx::Picture& picture, int x, int y) {
    DecodedPicture placed;
    placed.width = picture.width;
    placed.height = picture.height;
    placed.dots = picture.indices;
    placed.comment = picture.comment;
    placed.doubled = picture.doubled;
    placed.x = x;
    placed.y = y;
    const size_t entries = std::max<size_t>(16, picture.palette.colours.size());
    for (size_t i = 0; i < entries; ++i) {
        const zpx::Colour c = i < picture.palette.colours.size() ? picture.palette.colours[i] : zpx::Colour{};
        const auto stored = [&](uint8_t v) {
            return picture.palette.bits == 8 ? v : uint8_t(std::min<uint8_t>(v, 15) << 4);
        };
        placed.palette.push_back({stored(c.red), stored(c.green), stored(c.blue)});
    }
    return placed;
}

// Bytes of a MAG or Pi picture into the output, or into c.output for "-".
bool put_encoded(const std::vector<uint8_t>& bytes, const std::string& out, Conversion& c, std::string& error) {
    if (bytes.empty()) {
        error = _("the picture is larger than the format holds");
        return false;
    }
    if (out == "-") {
        c.output.assign(bytes.begin(), bytes.end());
        return true;
    }
    FILE* file = std::fopen(out.c_str(), "wbe");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        error = std::strerror(errno);
        std::remove(out.c_str());
    }
    return ok;
}

// Files told apart as the host does: by device and inode.
using FileId = std::pair<dev_t, ino_t>;

bool file_id(const std::string& path, FileId& id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// An output by its folder's identity and its own name, so that in/X.png and
// ./in/X.png are one; by the name alone where the folder is still to be made.
struct OutputKey {
    FileId folder{};
    std::string name;
    bool operator<(const OutputKey& other) const {
        return std::tie(folder, name) < std::tie(other.folder, other.name);
    }
};

OutputKey output_key(const std::string& path) {
    OutputKey key;
    const std::string folder = folder_of(path);
    if (file_id(folder.empty() ? "." : folder, key.folder)) key.name = base_name(path);
    else key.name = path;
    return key;
}

// Failures found before the picture's reader runs: the file cannot be
// read, or is no picture of a format it can be given to. They come before
// an existing output is skipped.
bool failed_before_reading(const zpx::Result& result) {
    if (result.status == zpx::Status::cannot_read) return true;
    switch (result.refusal) {
    case zpx::Refusal::unknown_format:
    case zpx::Refusal::palette_file:
    case zpx::Refusal::not_format: return true;
    default: return false;
    }
}

// A picture the file held whole is converted; one whose data ran out is
// damaged, and says so after the note on its palette file, if any.
Conversion finished(const std::string& input, const zpx::Result& result) {
    Conversion c;
    const bool damaged = result.status == zpx::Status::damaged;
    c.outcome = damaged ? Outcome::damaged : Outcome::converted;
    const std::string shown = shown_name(input);
    const std::string note = result.note.empty() ? "" : shown + ": " + result.note;
    const std::string damage = damaged ? shown + ": " + result.reason : "";
    c.message = note.empty() || damage.empty() ? note + damage : note + "\nzpx-convert: " + damage;
    if (damaged) c.system_messages = result.system_messages;
    return c;
}

// The extension that names the output format for the library.
std::string target_extension(const ConvertOptions& options) { return "." + options.target; }

}  // namespace

std::string output_path_for(const std::string& input, const ConvertOptions& options) {
    if (!options.output.empty() && !options.output_is_folder) return options.output;
    NameParts parts = split_name(input);
    // The plane and FRM files are named in upper case, as the system's
    // writers name them; the other files of such an output take the first
    // one's case (see output_files).
    const FileFormat* target = output_table_format(options.target);
    std::string name = parts.stem + (target && target->companion ? target->extension : "." + options.target);
    if (options.output_is_folder) {
        std::string folder = options.output;
        if (folder.back() != '/') folder += '/';
        return folder + name;
    }
    return parts.folder + name;
}

bool check_outputs(const ConvertOptions& options, std::string& error) {
    if (options.info || options.output == "-") return true;
    const FileFormat* target = output_table_format(options.target);
    std::map<FileId, std::string> read;  // each file read, and the input it is read for
    for (const std::string& input : options.files)
        for (const std::string& path : read_paths(input)) {
            FileId id;
            if (file_id(path, id)) read.emplace(id, path);
        }
    std::map<OutputKey, size_t> written;  // each output, and its input
    for (size_t i = 0; i < options.files.size(); ++i) {
        const std::string& input = options.files[i];
        for (const std::string& file : output_files(output_path_for(input, options), target)) {
            FileId id;
            if (file_id(file, id) && read.count(id)) {
                const std::string& victim = read[id];
                error = victim == file
                            ? tool_format("%s is an input and would be written over; name another output with -o "
                                          "FILE or -o DIR/",
                                          shown_name(file).c_str())
                            : tool_format("%s would be written over the input %s (the same file); name another "
                                          "output with -o FILE or -o DIR/",
                                          shown_name(file).c_str(), shown_name(victim).c_str());
                return false;
            }
            auto [at, inserted] = written.emplace(output_key(file), i);
            if (!inserted && at->second != i) {
                error = tool_format("%s and %s would both be written to %s; give them separate -o folders",
                                    shown_name(options.files[at->second]).c_str(), shown_name(input).c_str(),
                                    shown_name(file).c_str());
                return false;
            }
        }
    }
    return true;
}

void remove_killed_runs_work(const ConvertOptions& options) {
    if (options.info || options.output == "-") return;
    std::set<std::string> folders;
    for (const std::string& input : options.files) folders.insert(folder_of(output_path_for(input, options)));
    for (const std::string& folder : folders) remove_stale_work_folders(folder);
}

Conversion convert_file(const std::string& input, const ConvertOptions& options, zpx::Writer* writer) {
    if (options.info) {
        const zpx::DescriptionResult read = zpx::describe_file(input);
        if (!read) return failure(input, read);
        Conversion c = finished(input, read);
        c.report = options.json ? info_json(input, read.description) : info_block(input, read.description);
        return c;
    }

    // The MAG and Pi writers take a picture as its file holds it where the
    // screen cannot show it; the formats of the screen's 16 colours take it
    // as LOAD shows it.
    DecodedPicture whole;
    const bool taken_whole = writes_256_colours(options) && read_whole(input, whole);
    zpx::PictureResult read;
    if (!taken_whole) read = writes_whole(options) ? zpx::read_file(input) : zpx::read_file_as_loaded(input);
    if (!taken_whole && !read && failed_before_reading(read)) return failure(input, read);
    const std::string out = output_path_for(input, options);
    const bool to_files = out != "-";
    if (to_files && !options.overwrite)
        for (const std::string& file : output_files(out, output_table_format(options.target)))
            if (exists(file)) {
                Conversion c;
                c.outcome = Outcome::skipped;
                c.message = tool_format("%s: skipped, %s exists (--overwrite replaces it)", shown_name(input).c_str(),
                                        shown_name(file).c_str());
                return c;
            }
    const auto written_encoded = [&](const DecodedPicture& picture, const zpx::Result& as_read) {
        Conversion c;
        std::string error;
        const std::vector<uint8_t> bytes =
            options.target == "mag" ? encode_mag_picture(picture) : encode_pi_picture(picture);
        if (!put_encoded(bytes, out, c, error)) {
            const std::string where = to_files ? shown_name(out) : std::string(_("standard output"));
            c.outcome = Outcome::failed;
            c.message = shown_name(input) + ": " + tool_format("cannot write %s (%s)", where.c_str(), error.c_str());
            return c;
        }
        Conversion done = finished(input, as_read);
        done.output = std::move(c.output);
        return done;
    };
    if (taken_whole) return written_encoded(whole, zpx::Result{});
    if (!read) return failure(input, read);

    // Where the file places the picture, where the reader put it elsewhere:
    // MAG and Pi keep it, ZPF where the screen holds the picture there.
    const zpx::Description& d = read.picture;
    if (d.has_origin && !options.screen && options.target == "zpf" &&
        d.origin_x + d.width <= screen_width && d.origin_y + d.height * (d.doubled ? 2 : 1) <= canvas_rows) {
        read.picture.x = d.origin_x;
        read.picture.y = d.origin_y;
    }
    const int at_x = options.screen ? 0 : shown_x(d), at_y = options.screen ? 0 : shown_y(d);
    const zpx::Picture picture = shown_picture(std::move(read.picture), options);
    // The library's MAG and Pi writers save from the corner.
    if (writes_256_colours(options) && (at_x != 0 || at_y != 0))
        return written_encoded(placed_picture(picture, at_x, at_y), read);
    if (to_files) {
        const zpx::Result written = writer ? writer->write_file(picture, out, target_extension(options))
                                           : zpx::write_file(picture, out, target_extension(options));
        if (!written) return failure(input, written);
        return finished(input, read);
    }
    zpx::FilesResult written = zpx::write_bytes(picture, "-" + target_extension(options));
    if (!written) return failure(input, written);
    Conversion c = finished(input, read);
    c.output.assign(written.files[0].bytes.begin(), written.files[0].bytes.end());
    return c;
}
