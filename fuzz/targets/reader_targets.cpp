// The fuzz targets of the readers: each input becomes a file of the row's
// extension, replayed by the reader's entry point, whose checks are the
// target's. One table; the build makes a target of each row, chosen by
// ZPX_FUZZ_READER, so a reader is added by one row here.
#include <cstring>

#include "formats/format_table.h"
#include "fuzz/bmp_fuzz.h"
#include "fuzz/mag_fuzz.h"
#include "fuzz/maki_fuzz.h"
#include "fuzz/pi_fuzz.h"
#include "fuzz/planes_fuzz.h"
#include "fuzz/png_fuzz.h"
#include "fuzz/targets/fuzz_machine.h"
#include "fuzz/targets/fuzz_target.h"
#include "fuzz/targets/planes_replay.h"
#include "fuzz/zpf_fuzz.h"

namespace {

struct ReaderTarget {
    const char* name;
    const char* extension;  // the format table's row, which gives the load's result
    std::string (*replay)(const char* path);
};

template <RawFileKind kind>
std::string replay_raw(const char* path) {
    return replay_raw_file(path, kind);
}

// The rows; the build reads the names from the lines that open with "    {\"".
const ReaderTarget reader_targets[] = {
    {"mag", ".MAG", replay_mag_file},
    {"maki", ".MKI", replay_maki_file},
    {"pi", ".PI", replay_pi_file},
    {"bmp", ".BMP", replay_bmp_file},
    {"zpf", ".ZPF", replay_zpf_file},
    {"planes", ".B1", replay_plane_files},
    {"frm", ".FRM", replay_raw<RawFileKind::frm>},
    {"blk", ".BLK", replay_raw<RawFileKind::blk>},
    {"rgb", ".RGB", replay_raw<RawFileKind::rgb>},
    {"alg", ".ALG", replay_raw<RawFileKind::alg>},
    {"pal", ".PAL", replay_raw<RawFileKind::pal>},
    {"png", ".PNG", replay_png_file},
};

const ReaderTarget& chosen() {
    for (const ReaderTarget& target : reader_targets)
        if (std::strcmp(target.name, ZPX_FUZZ_READER) == 0) return target;
    return reader_targets[0];
}

const ReaderTarget& target = chosen();

std::string write_input(const uint8_t* data, size_t size) {
    clear_scratch_folder();
    if (std::strcmp(target.extension, ".B1") == 0) return write_plane_files(data, size);
    return write_scratch_file(std::string("F") + target.extension, data, size);
}

}  // namespace

const char* const fuzz_target_name = ZPX_FUZZ_READER;

void fuzz_target_set_up() {
    set_up_fuzz_machine();
}

FuzzVerdict fuzz_target_run(const uint8_t* data, size_t size, bool with_result) {
    FuzzVerdict verdict;
    std::string path = write_input(data, size);
    reset_fuzz_machine();
    verdict.problem = target.replay(path.c_str());
    if (!verdict.problem.empty() || !with_result) return verdict;
    // The result as LOAD sees it, on a machine as fresh as the replay's.
    reset_fuzz_machine();
    FormatContext formats;
    SaveArea area{0, 0, 639, 399};
    const Refusal kind = load_format_file(formats, *format_of_extension(target.extension), path.c_str(), area, nullptr);
    verdict.result = kind == Refusal::none ? 0 : -1;
    return verdict;
}
