#include "convert/convert_options.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "console/tool_messages.h"
#include "convert/info_report.h"
#include "convert/output_format.h"
#include "formats/format_table.h"

const char convert_usage[] = N_(
    "usage: zpx-convert [options] FILE...\n"
    "Converts PC-9801 pictures, each at its own size with its own palette.\n"
    "  -t FORMAT      the output format: png (default), or any format with a writer:\n"
    "                 mag, pi, mki (the whole page), bmp, zpf, frm (with its .PAL),\n"
    "                 b1 (the four plane files and .ALG)\n"
    "  -o DIR/        write into the folder DIR (created); -o FILE for one input,\n"
    "                 its extension choosing the format; -o - to standard output;\n"
    "                 default: beside each input\n"
    "  --doubled      a 200-line picture as the 400 lines the screen shows\n"
    "  --screen       the whole 640 x 400 screen (640 x 800 for a taller picture)\n"
    "  --scale N      PNG: each dot N x N (1 to 8)\n"
    "  --aspect 4:3   PNG: the picture stretched to 4:3, as a monitor showed it\n"
    "  --info         print each file's format, size, position, comment, palette\n"
    "  --json         with --info: one JSON object a line\n"
    "  -j N           convert N files at a time (default: the number of cores)\n"
    "  --overwrite    replace outputs that exist (otherwise they are skipped)\n"
    "  -v             show the system's own message after a failure\n"
    "  --help, --version\n"
    "Exit status: 0 all converted, 1 some failed or damaged, 2 usage error.\n");

namespace {

bool parse_count(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (!*text || *end || n < low || n > high) return false;
    value = int(n);
    return true;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The format the extension of -o FILE names: false with the reason where it
// names one zpx-convert does not write, or another than -t asked for. A name
// of another plane file (.R1, .G1, .E1) stands for the four, by the .B1 file's
// name, as SAVE takes it. Extensions the table does not know leave -t's format.
bool take_output_extension(ConvertOptions& options, bool target_given, std::string& error) {
    std::string& out = options.output;
    const size_t slash = out.find_last_of('/');
    const size_t dot = out.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2) || dot == 0) return true;
    const std::string extension = out.substr(dot);
    std::string named = extension.substr(1);
    for (char& c : named) c = char(std::tolower((unsigned char)c));
    const FileFormat* format = format_of_extension(extension.c_str());
    if (named != "png" && !format) return true;
    if (format && format->kind == FormatKind::picture && !format->searched) {
        // .R1, .G1, .E1: the .B1 name in the same case.
        const bool lower_case = extension[1] >= 'a' && extension[1] <= 'z';
        out = out.substr(0, dot) + (lower_case ? ".b1" : ".B1");
        named = "b1";
    }
    std::string why;
    if (!output_format_known(named, why)) {
        error = tool_format("-o %s: %s", shown_name(out).c_str(), why.c_str());
        return false;
    }
    if (target_given && named != options.target) {
        error = tool_format("-o %s names a %s file, but -t asks for %s", shown_name(out).c_str(), named.c_str(),
                            options.target.c_str());
        return false;
    }
    options.target = named;
    return true;
}

}  // namespace

bool parse_convert_options(int argc, char** argv, ConvertOptions& options, std::string& error) {
    bool only_files = false;
    bool target_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 < argc) return argv[++i];
            error = tool_format("%s needs a value", name);
            return nullptr;
        };
        if (only_files || a.empty() || a[0] != '-' || a == "-") {
            options.files.push_back(a);
        } else if (a == "--") {
            only_files = true;
        } else if (a == "-t") {
            const char* v = value("-t");
            if (!v) return false;
            options.target = v;
            target_given = true;
            for (char& c : options.target) c = char(std::tolower((unsigned char)c));
            if (!output_format_known(options.target, error)) return false;
        } else if (a == "-o") {
            const char* v = value("-o");
            if (!v) return false;
            options.output = v;
        } else if (a == "-j") {
            const char* v = value("-j");
            if (!v) return false;
            if (!parse_count(v, 1, 1024, options.jobs)) {
                error = _("-j takes a number from 1 to 1024");
                return false;
            }
        } else if (a == "--scale") {
            const char* v = value("--scale");
            if (!v) return false;
            if (!parse_count(v, 1, 8, options.scale)) {
                error = _("--scale takes a number from 1 to 8");
                return false;
            }
        } else if (a == "--aspect") {
            const char* v = value("--aspect");
            if (!v) return false;
            if (std::strcmp(v, "4:3") != 0 && std::strcmp(v, "16:10") != 0) {
                error = _("--aspect takes 4:3 or 16:10");
                return false;
            }
            options.aspect_4_3 = std::strcmp(v, "4:3") == 0;
        } else if (a == "--doubled") {
            options.doubled = true;
        } else if (a == "--screen") {
            options.screen = true;
        } else if (a == "--info") {
            options.info = true;
        } else if (a == "--json") {
            options.json = options.info = true;
        } else if (a == "--overwrite") {
            options.overwrite = true;
        } else if (a == "-v") {
            options.verbose = true;
        } else if (a == "--help" || a == "-h") {
            options.help = true;
            return true;
        } else if (a == "--version") {
            options.version = true;
            return true;
        } else {
            error = tool_format("unknown option %s", shown_name(a).c_str());
            return false;
        }
    }
    if (options.files.empty()) {
        error = _("no file given");
        return false;
    }
    const std::string& out = options.output;
    options.output_is_folder = !out.empty() && out != "-" && (out.back() == '/' || is_directory(out));
    if (!out.empty() && !options.output_is_folder && out != "-" && !options.info &&
        !take_output_extension(options, target_given, error))
        return false;
    if ((options.scale != 1 || options.aspect_4_3) && options.target != "png") {
        error = _("--scale and --aspect are for PNG output");
        return false;
    }
    if (!out.empty() && !options.output_is_folder && options.files.size() > 1 && !options.info) {
        error = out == "-" ? _("-o - takes a single input") : _("-o FILE takes a single input (-o DIR/ for a folder)");
        return false;
    }
    if (out == "-" && !writes_single_file(options.target)) {
        error = tool_format("-o - cannot take %s, which writes several files", options.target.c_str());
        return false;
    }
    return true;
}
