#include "fuzz/maki_fuzz.h"

#include <cstring>

#include "display/screen.h"
#include "formats/maki.h"
#include "fuzz/replay_checks.h"
#include "palette/palette.h"
#include "machine/pc98.h"

namespace {

bool has_signature(const std::vector<uint8_t>& file) {
    return file.size() >= 7 && std::memcmp(file.data(), "MAKI01", 6) == 0 && (file[6] == 'A' || file[6] == 'B');
}

}  // namespace

std::string replay_maki_file(const char* path) {
    bool accepted = has_signature(replay_checks::read_whole_file(path));
    auto before = replay_checks::take_before(path);

    FormatContext formats;
    Refusal result = load_maki(formats, path);

    if (std::string problem = replay_checks::check_after(before, path, result); !problem.empty()) return problem;
    if (!replay_checks::save_area_kept(before)) return "the save area changed";
    if ((result == Refusal::none) != accepted) return accepted ? "a file with the signature was refused" : "a file without the signature was loaded";
    if (!accepted) {
        return replay_checks::check_refused(before);
    }
    int other = 1 - draw_page;
    if (std::memcmp(pc98::machine->planes[other], before.machine->planes[other], sizeof before.machine->planes[other]) != 0)
        return "the other page changed";
    return "";
}
