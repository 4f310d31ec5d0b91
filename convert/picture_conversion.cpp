#include "convert/picture_conversion.h"

#include <sys/stat.h>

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

using host_path::NameParts;
using host_path::split_name;

// The folder the outputs of path go into, "" for the current one.
std::string folder_of(const std::string& path) {
    std::string folder = split_name(path).folder;
    if (folder.size() > 1) folder.pop_back();
    return folder;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

constexpr int screen_width = 640;
constexpr int canvas_rows = 800;

// The targets that hold a picture as its file holds it.
bool writes_whole(const ConvertOptions& options) {
    return options.target == "png" || options.target == "mag" || options.target == "pi";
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
    // one's case.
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
    std::map<FileId, std::string> read;  // each file read, and the input it is read for
    for (const std::string& input : options.files)
        for (const std::string& path : zpx::files_read(input)) {
            FileId id;
            if (file_id(path, id)) read.emplace(id, path);
        }
    std::map<OutputKey, size_t> written;  // each output, and its input
    for (size_t i = 0; i < options.files.size(); ++i) {
        const std::string& input = options.files[i];
        for (const std::string& file : zpx::files_written(output_path_for(input, options), target_extension(options))) {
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

    // PNG, MAG and Pi take a picture as its file holds it where the screen
    // cannot show it; the formats of the screen's 16 colours take it as LOAD
    // shows it.
    zpx::PictureResult read = writes_whole(options) ? zpx::read_file(input) : zpx::read_file_as_loaded(input);
    if (!read && failed_before_reading(read)) return failure(input, read);
    const std::string out = output_path_for(input, options);
    const bool to_files = out != "-";
    if (to_files && !options.overwrite)
        for (const std::string& file : zpx::files_written(out, target_extension(options)))
            if (exists(file)) {
                Conversion c;
                c.outcome = Outcome::skipped;
                c.message = tool_format("%s: skipped, %s exists (--overwrite replaces it)", shown_name(input).c_str(),
                                        shown_name(file).c_str());
                return c;
            }
    if (!read) return failure(input, read);

    // Where the file places the picture, where the reader put it elsewhere:
    // MAG and Pi keep it, ZPF where the screen holds the picture there.
    const zpx::Description& d = read.picture;
    const bool fits_there =
        d.origin_x + d.width <= screen_width && d.origin_y + d.height * (d.doubled ? 2 : 1) <= canvas_rows;
    if (d.has_origin && !options.screen && (options.target == "mag" || options.target == "pi" ||
                                            (options.target == "zpf" && fits_there))) {
        read.picture.x = d.origin_x;
        read.picture.y = d.origin_y;
    }
    const zpx::Picture picture = shown_picture(std::move(read.picture), options);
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
