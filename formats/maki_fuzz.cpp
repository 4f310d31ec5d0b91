/*
 * Replays one file through load_maki and returns an empty string when the load kept the rules,
 * else the first broken one. The machine, palette and save area are copied before the load and
 * compared after it, so the copies must stay ahead of the call.
 */
#include "formats/maki_fuzz.h"

#include <cstring>

#include "display/screen.h"
#include "formats/maki.h"
#include "formats/replay_checks.h"
#include "palette/palette.h"
#include "platform/pc98.h"

namespace {

bool has_signature(const std::vector<uint8_t>& file) {
    // The size test comes first so that memcmp and file[6] stay inside the data; six bytes
    // "MAKI01" alone do not count.
    return file.size() >= 7 && std::memcmp(file.data(), "MAKI01", 6) == 0 && (file[6] == 'A' || file[6] == 'B');
}

}  // namespace

std::string replay_maki_file(const char* path) {
    bool accepted = has_signature(replay_checks::read_whole_file(path));
    auto before = replay_checks::copy_of_machine();
    auto checks = replay_checks::take_before(path);
    PaletteBlock palette_before = *palette;
    SaveArea area_before = save_area;

    int result = load_maki(path);

    if (std::string problem = replay_checks::check_after(checks, path, result); !problem.empty()) return problem;
    if (std::memcmp(&save_area, &area_before, sizeof save_area) != 0) return "the save area changed";
    // The first seven bytes alone decide the expected result: "MAKI01A" with nothing after it must
    // still give 0.
    if (result != (accepted ? 0 : -1)) return accepted ? "a file with the signature was refused" : "a file without the signature was loaded";
    if (!accepted) {
        if (std::memcmp(pc98::machine->planes, before->planes, sizeof before->planes) != 0)
            return "a refused file changed plane memory";
        if (std::memcmp(palette->entries, palette_before.entries, sizeof palette_before.entries) != 0)
            return "a refused file changed the palette";
        return "";
    }
    // Page 0 gives 1 and page 1 gives 0; the drawn page itself is not compared here.
    int other = 1 - draw_page;
    if (std::memcmp(pc98::machine->planes[other], before->planes[other], sizeof before->planes[other]) != 0)
        return "the other page changed";
    return "";
}
