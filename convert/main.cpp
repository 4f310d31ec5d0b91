// zpx-convert: PC-9801 pictures to PNG and between the system's formats.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/tool_messages.h"
#include "convert/batch_runner.h"
#include "convert/convert_options.h"
#include "convert/info_report.h"
#include "convert/picture_conversion.h"
#include "host/standard_descriptors.h"
#include "machine/dos_files.h"

namespace {

// The -o folder and the folders above it.
bool make_folder(const std::string& path, std::string& error) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = tool_format("cannot create %s: %s", shown_name(part).c_str(), std::strerror(errno));
            return false;
        }
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = tool_format("%s is not a folder", shown_name(path).c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    pc98::open_closed_standard_descriptors();
    choose_tool_language();
    ConvertOptions options;
    std::string error;
    if (!parse_convert_options(argc, argv, options, error)) {
        std::fprintf(stderr, "zpx-convert: %s\n", error.c_str());
        std::fputs(_("Try 'zpx-convert --help'.\n"), stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(_(convert_usage), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zpx-convert %s\n", ZPX_VERSION);
        return 0;
    }
    if (options.jobs == 0) {
        long cores = sysconf(_SC_NPROCESSORS_ONLN);
        options.jobs = cores > 0 ? int(cores) : 1;
    }
    if (options.output == "-" && !options.info && isatty(1)) {
        std::fprintf(stderr, "zpx-convert: %s\n",
                     _("-o - would write the picture onto the terminal; send standard output to a file or a pipe"));
        return 2;
    }
    // Before anything is written: no output over an input, no two inputs to one output.
    if (!check_outputs(options, error)) {
        std::fprintf(stderr, "zpx-convert: %s\n", error.c_str());
        return 2;
    }
    if (options.output_is_folder && !options.info && !make_folder(options.output, error)) {
        std::fprintf(stderr, "zpx-convert: %s\n", error.c_str());
        return 2;
    }
    remove_killed_runs_work(options);
    signal(SIGPIPE, SIG_IGN);  // a closed standard output is a failed write, not the end
    pc98::dos_ending_signals_settled();  // no handler of the converter's own comes later
    BatchCounts counts = run_batch(options);
    // The damaged count is shown when there are damaged pictures.
    if (options.info && counts.damaged)
        std::fprintf(stderr, _("zpx-convert: %zu described, %zu damaged, %zu failed\n"), counts.converted,
                     counts.damaged, counts.failed);
    else if (options.info)
        std::fprintf(stderr, _("zpx-convert: %zu described, %zu failed\n"), counts.converted, counts.failed);
    else if (counts.damaged)
        std::fprintf(stderr, _("zpx-convert: %zu converted, %zu damaged, %zu failed, %zu skipped\n"),
                     counts.converted, counts.damaged, counts.failed, counts.skipped);
    else
        std::fprintf(stderr, _("zpx-convert: %zu converted, %zu failed, %zu skipped\n"), counts.converted,
                     counts.failed, counts.skipped);
    return counts.failed || counts.damaged ? 1 : 0;
}
