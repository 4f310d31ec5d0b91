#include "convert/picture_conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "console/tool_messages.h"
#include "convert/canvas_image.h"
#include "convert/convert_machine.h"
#include "convert/info_report.h"
#include "convert/output_format.h"
#include "convert/picture_png.h"
#include "convert/whole_picture.h"
#include "convert/work_folder.h"
#include "display/screen.h"
#include "formats/format_table.h"
#include "formats/mag_picture.h"
#include "formats/pi_picture.h"
#include "formats/planes.h"
#include "formats/refusal.h"
#include "palette/palette.h"
#include "host/host_text.h"

namespace {

constexpr int canvas_last_line = 799;

Conversion failure(const std::string& input, const std::string& reason) {
    Conversion c;
    c.message = shown_name(input) + ": " + reason;
    return c;
}

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper((unsigned char)c));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower((unsigned char)c));
    return text;
}

// A host path as its folder (with the final "/", empty for none), stem and
// extension (with its dot, empty for none). Bytes stay as they are.
struct NameParts {
    std::string folder, stem, extension;
};

NameParts split_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    NameParts parts;
    parts.folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) dot = name.size();
    parts.stem = name.substr(0, dot);
    parts.extension = name.substr(dot);
    return parts;
}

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

// By extension, else (no extension or none the table knows) by signature.
const FileFormat* choose_format(const std::string& input, const std::string& head) {
    std::string extension = split_name(input).extension;
    if (const FileFormat* format = format_of_extension(extension.c_str())) return format;
    return format_of_signature(reinterpret_cast<const uint8_t*>(head.data()), head.size());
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

// The file beside path of its stem with the extension in the case of path's
// own extension, else in upper or in lower case. (Not by a listing of the
// folder: that would make a folder of many pictures slow to convert.)
std::string sibling(const std::string& path, const char* extension) {
    const NameParts parts = split_name(path);
    for (const std::string& tried : {in_case_of(extension, parts.extension), std::string(extension), lower(extension)})
        if (is_file(parts.folder + parts.stem + tried)) return parts.folder + parts.stem + tried;
    return "";
}

// What one picture is read from: the file named and, for the plane files,
// the other three, each under its plain name in the work folder; and the
// palette file beside it.
struct PictureSource {
    std::string work_name;  // "IN.B1"
    std::string host;       // the file, or the name it would have when it is missing
    bool found = false;
};

struct PictureSources {
    std::vector<PictureSource> files;  // the picture's files, then the palette file
    CompanionPalette companion;
    const char* companion_extension = nullptr;  // ".PAL", ".ALG"; nullptr for the other formats
};

PictureSources picture_sources(const std::string& input, const FileFormat& format) {
    PictureSources sources;
    sources.files.push_back({std::string("IN") + format.extension, input, true});
    const NameParts parts = split_name(input);
    auto add_beside = [&](const char* extension) {
        std::string host = sibling(input, extension);
        bool found = !host.empty();
        if (!found) host = parts.folder + parts.stem + in_case_of(extension, parts.extension);
        sources.files.push_back({std::string("IN") + extension, host, found});
        return sources.files.back();
    };
    if (is_plane_format(format))
        for (const char* extension : plane_extensions)
            if (std::strcmp(extension, format.extension) != 0) add_beside(extension);
    if (const char* extension = companion_extension(format)) {
        const PictureSource& palette_file = add_beside(extension);
        sources.companion = {true, palette_file.found, shown_name(palette_file.host)};
        sources.companion_extension = extension;
    }
    return sources;
}

// Every file that a conversion of input reads, so that no output lands on one.
std::vector<std::string> read_paths(const std::string& input) {
    const FileFormat* format = format_of_extension(split_name(input).extension.c_str());
    if (!format || format->kind != FormatKind::picture) return {input};
    std::vector<std::string> paths;
    for (const PictureSource& source : picture_sources(input, *format).files)
        if (source.found) paths.push_back(source.host);
    return paths;
}

// The readers' and writers' messages name the files by their names in the
// work folder: they are given the names the user knows.
std::string with_host_names(std::string said, const WorkFolder& work,
                            const std::vector<std::pair<std::string, std::string>>& names) {
    for (const auto& [work_name, host] : names) {
        const std::string dos = work.dos_path(work_name);
        const std::string shown = shown_name(host);
        for (size_t at = said.find(dos); at != std::string::npos; at = said.find(dos, at + shown.size()))
            said.replace(at, dos.size(), shown);
    }
    return said;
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

// The line that tells how much of a picture the file held, or "" when it
// held all of it.
std::string damage_line(const std::string& input, const DataEnd& end) {
    if (!end.cut) return "";
    return tool_format("%s: damaged: the data ends at row %d of %d", shown_name(input).c_str(), end.whole_rows,
                       end.rows);
}

// A picture the file held whole is converted; one whose data ran out is
// damaged, and says so after the note on its palette file, if any.
Conversion finished(const std::string& input, const PictureInfo& info, const std::string& said,
                    const std::string& note) {
    Conversion c;
    c.outcome = info.data_end.cut ? Outcome::damaged : Outcome::converted;
    const std::string damage = damage_line(input, info.data_end);
    c.message = note.empty() || damage.empty() ? note + damage : note + "\nzpx-convert: " + damage;
    if (info.data_end.cut) c.system_messages = said;
    return c;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The files one output is: the picture's file, and for the plane formats the
// three other plane files and the palette file, by the first one's stem and in
// the case of its extension. Each is written under its work name (the names
// the writers give the files they add), then renamed.
struct OutputFile {
    std::string work_name;
    std::string path;
};

std::vector<OutputFile> output_files(const std::string& out, const std::string& target_name,
                                     const FileFormat* target) {
    if (!target) return {{"OUT." + target_name, out}};
    std::vector<OutputFile> files{{std::string("OUT") + target->extension, out}};
    const NameParts parts = split_name(out);
    auto add = [&](const char* extension) {
        files.push_back(
            {std::string("OUT") + extension, parts.folder + parts.stem + in_case_of(extension, parts.extension)});
    };
    if (is_plane_format(*target))
        for (const char* extension : plane_extensions)
            if (std::strcmp(extension, target->extension) != 0) add(extension);
    if (target->companion) add(target->companion);
    return files;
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

// Where the picture is written by the formats that keep a position: where
// its file placed it (a Pi picture's position is its extension data's),
// the screen's corner for --screen.
struct Position {
    int x = 0, y = 0;
};

Position picture_position(const PictureInfo& info, const ConvertOptions& options) {
    if (options.screen) return {};
    return {picture_x(info), picture_y(info)};
}

// Writes the picture with one of the table's writers. MAG, Pi and ZPF keep
// the picture's position: MAG and Pi pictures elsewhere than at (0, 0) are
// encoded here with it (the system's writers save from the corner), ZPF
// pictures are placed there on the canvas when it holds them there. BMP
// pictures start at the top-left corner, and the plane formats write the
// whole page as it was read.
bool write_with_table(FormatContext& formats, const FileFormat& format, const std::string& dos,
                      const std::string& host, const IndexImage& image, const Rectangle& r, Position at,
                      std::string& error) {
    auto write = [&](int16_t tx, int16_t ty, int16_t bx, int16_t by) {
        return save_format_file(formats, format, dos.c_str(), SaveArea{tx, ty, bx, by}) == 0;
    };
    if (!format.saves_area) return write(0, 0, 639, 399);
    const bool mag = std::strcmp(format.extension, ".MAG") == 0, pi = std::strcmp(format.extension, ".PI") == 0;
    if ((mag || pi) && (at.x != 0 || at.y != 0)) {
        uint8_t colours[16][3];
        current_colours(colours);
        const DecodedPicture placed = canvas_picture(image, colours, at.x, at.y);
        return write_encoded(host, mag ? encode_mag_picture(placed) : encode_pi_picture(placed), error);
    }
    bool keeps_position = std::strcmp(format.extension, ".ZPF") == 0;
    if (at.x + image.width > 640 || at.y + image.height > canvas_last_line + 1) at = {r.x1, r.y1};
    int x = keeps_position ? at.x : 0, y = keeps_position ? at.y : 0;
    place_on_canvas(image, x, y);
    if (keeps_position) {
        // ZPF stores byte columns up to the one before bx's and lines up to by - 1.
        int bx = std::min((x + image.width + 7) / 8 * 8, 640);
        int by = std::min(y + image.height, canvas_last_line + 1);
        return write(int16_t(x), int16_t(y), int16_t(bx), int16_t(by));
    }
    return write(0, 0, int16_t(image.width - 1), int16_t(image.height - 1));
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

// Where the work folder of a conversion that writes no file goes.
std::string temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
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
        for (const OutputFile& file : output_files(output_path_for(input, options), options.target, target)) {
            FileId id;
            if (file_id(file.path, id) && read.count(id)) {
                const std::string& victim = read[id];
                error = victim == file.path
                            ? tool_format("%s is an input and would be written over; name another output with -o "
                                          "FILE or -o DIR/",
                                          shown_name(file.path).c_str())
                            : tool_format("%s would be written over the input %s (the same file); name another "
                                          "output with -o FILE or -o DIR/",
                                          shown_name(file.path).c_str(), shown_name(victim).c_str());
                return false;
            }
            auto [at, inserted] = written.emplace(output_key(file.path), i);
            if (!inserted && at->second != i) {
                error = tool_format("%s and %s would both be written to %s; give them separate -o folders",
                                    shown_name(options.files[at->second]).c_str(), shown_name(input).c_str(),
                                    shown_name(file.path).c_str());
                return false;
            }
        }
    }
    return true;
}

void remove_killed_runs_work(const ConvertOptions& options) {
    std::set<std::string> folders;
    if (options.info || options.output == "-") folders.insert(temporary_folder());
    else
        for (const std::string& input : options.files) folders.insert(folder_of(output_path_for(input, options)));
    for (const std::string& folder : folders) remove_stale_work_folders(folder);
}

namespace {

// The picture of the canvas into the work folder under its work names.
bool write_output(FormatContext& formats, const WorkFolder& work, const std::vector<OutputFile>& files,
                  const FileFormat* target, const IndexImage& image, const Rectangle& r, const PictureInfo& info,
                  const ConvertOptions& options, std::string& error) {
    const std::string dos = work.dos_path(files[0].work_name);
    if (target)
        return write_with_table(formats, *target, dos, work.host_path(files[0].work_name), image, r,
                                picture_position(info, options), error);
    uint8_t colours[16][3];
    current_colours(colours);
    return write_picture_png(dos, enlarged(image, options.scale, options.aspect_4_3), colours,
                             pc98::sjis_to_utf8(info.comment), error);
}

// Reads the palette file beside a plane or FRM picture whose reader left it.
bool read_companion(FormatContext& formats, const WorkFolder& work, const PictureSources& sources,
                    PictureInfo& info) {
    const PictureSource& palette_file = sources.files.back();
    const FileFormat* palette_format = format_of_extension(sources.companion_extension);
    SaveArea area{0, 0, 639, 399};
    if (!palette_format) return false;
    const std::string path = work.dos_path(palette_file.work_name);
    if (load_format_file(formats, *palette_format, path.c_str(), area, nullptr) != Refusal::none) return false;
    note_picture(&info, info.format, info.x1, info.y1, info.x2, info.y2);
    return true;
}

}  // namespace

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
    const std::string out = options.info ? "" : output_path_for(input, options);
    const bool to_files = !options.info && out != "-";
    const std::vector<OutputFile> outputs =
        options.info ? std::vector<OutputFile>{} : output_files(out, options.target, target);
    if (to_files && !options.overwrite)
        for (const OutputFile& file : outputs)
            if (exists(file.path)) {
                Conversion c;
                c.outcome = Outcome::skipped;
                c.message = tool_format("%s: skipped, %s exists (--overwrite replaces it)", shown_name(input).c_str(),
                                        shown_name(file.path).c_str());
                return c;
            }

    WorkFolder work;
    if (!work.create(to_files ? folder_of(out) : temporary_folder())) {
        const char* reason = std::strerror(errno);
        return failure(input, to_files ? tool_format("cannot write %s: %s", shown_name(out).c_str(), reason)
                                       : tool_format("cannot make a temporary folder: %s", reason));
    }
    const PictureSources sources = picture_sources(input, *format);
    std::vector<std::pair<std::string, std::string>> names;  // work name, host name
    for (const PictureSource& source : sources.files) {
        names.emplace_back(source.work_name, source.host);
        if (source.found && !work.link(source.work_name, source.host))
            return failure(input, tool_format("cannot be read: %s", std::strerror(errno)));
    }
    for (const OutputFile& file : outputs) {
        names.emplace_back(file.work_name, file.path);
        work.expect(file.work_name);
    }

    // The readers' and writers' state of this picture alone.
    FormatContext formats;
    // A picture the machine cannot show whole is read here instead.
    const WholePicture whole = read_whole_picture(input, *format, options, formats);
    if (whole.taken && !whole.failure.empty()) return failure(input, whole.failure);
    PictureInfo info;
    std::string said;
    if (whole.taken) {
        info = whole_picture_info(whole.picture, *format);
    } else {
        SaveArea area{0, 0, 639, 399};
        const std::string picture_path = work.dos_path(sources.files[0].work_name);
        const Refusal refused = load_format_file(formats, *format, picture_path.c_str(), area, &info);
        said = with_host_names(take_system_messages(), work, names);
        // A reader whose data ran out has drawn what there was, even where it
        // counts the file as refused; one that ran out in the header has not.
        const bool partly_drawn = info.data_end.cut && !info.data_end.header_cut;
        if (refused != Refusal::none && !partly_drawn) {
            Conversion c = failure(input, refusal_reason(refused, *format));
            c.system_messages = said;
            return c;
        }
    }
    if (info.data_end.header_cut) {
        Conversion c = failure(input, refusal_reason(Refusal::damaged, *format));
        c.system_messages = said;
        return c;
    }
    if (info.x2 < info.x1 || info.y2 < info.y1) {
        Conversion c = failure(input, _("damaged (it holds no dots)"));
        c.system_messages = said;
        return c;
    }
    // The palette file beside a plane or FRM picture, as LOADB and LOADF
    // read it; without one the machine's palette stands.
    std::string note;
    if (sources.companion.applies && !info.has_palette) {
        bool read = sources.companion.found && read_companion(formats, work, sources, info);
        take_system_messages();
        const std::string shown_input = shown_name(input);
        if (!sources.companion.found)
            note = tool_format("%s: %s is missing, so the machine's palette is used", shown_input.c_str(),
                               sources.companion.name.c_str());
        else if (!read)
            note = tool_format("%s: %s cannot be read, so the machine's palette is used", shown_input.c_str(),
                               sources.companion.name.c_str());
    }
    if (options.info) {
        Conversion c = finished(input, info, said, note);
        c.report =
            options.json ? info_json(input, info, sources.companion) : info_block(input, info, sources.companion);
        return c;
    }

    std::string error;
    bool ok = false;
    if (whole.taken) {
        ok = write_whole_picture(work.host_path(outputs[0].work_name), whole.picture, options, error);
    } else {
        Rectangle r = picture_rectangle(info, options);
        IndexImage image = read_canvas(r.x1, r.y1, r.x2, r.y2, r.row_step);
        ok = write_output(formats, work, outputs, target, image, r, info, options, error);
    }
    std::string writer_said = with_host_names(take_system_messages(), work, names);
    if (ok && !to_files) {
        ok = copy_to_standard_output(work.host_path(outputs[0].work_name));
        if (!ok) error = std::strerror(errno);
    }
    std::string failed_file = to_files ? out : "";
    // All of an output's files, or none: a writer that left one out (a
    // palette file it could not write) leaves the older files as they are.
    if (ok && to_files)
        for (const OutputFile& file : outputs)
            if (!exists(work.host_path(file.work_name))) {
                ok = false;
                failed_file = file.path;
                break;
            }
    if (ok && to_files)
        for (const OutputFile& file : outputs)
            if (!work.move_out(file.work_name, file.path)) {
                ok = false;
                failed_file = file.path;
                error = std::strerror(errno);
                break;
            }
    if (!ok) {
        error = with_host_names(error, work, names);
        std::string where = to_files ? shown_name(failed_file) : std::string(_("standard output"));
        Conversion c = failure(input, error.empty()
                                          ? tool_format("cannot write %s", where.c_str())
                                          : tool_format("cannot write %s (%s)", where.c_str(), error.c_str()));
        c.system_messages = writer_said;
        return c;
    }
    return finished(input, info, said, note);
}
