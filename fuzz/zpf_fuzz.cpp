#include "fuzz/zpf_fuzz.h"

#include <vector>

#include "display/screen.h"
#include "fuzz/replay_checks.h"
#include "formats/zpf.h"
#include "palette/palette.h"
#include "machine/pc98.h"

namespace {

// The header's rectangle as the file holds it, bytes past its end read as 0.
struct ExpectedRectangle {
    int16_t tx = 0, ty = 0, bx = 0, by = 0;
};

ExpectedRectangle header_of(const std::vector<uint8_t>& file) {
    size_t start = 5;
    while (start < file.size() && file[start] != 0x1A) ++start;
    ++start;  // the header follows the 1Ah byte
    auto byte = [&](size_t offset) -> uint16_t { return start + offset < file.size() ? file[start + offset] : 0; };
    auto word = [&](size_t offset) { return int16_t(uint16_t(byte(offset) | byte(offset + 1) << 8)); };
    return ExpectedRectangle{word(0), word(2), word(4), word(6)};
}

}  // namespace

std::string replay_zpf_file(const char* path) {
    ExpectedRectangle rect = header_of(replay_checks::read_whole_file(path));
    auto before = replay_checks::take_before(path, {.view_page = false, .charger = false, .charger_bios = false});

    const int16_t unset = -12345;
    FormatContext formats;
    SaveArea area{unset, unset, unset, unset};
    Refusal result = load_zpf(formats, path, area);
    const int16_t tx = area.tx, ty = area.ty, bx = area.bx, by = area.by;

    if (std::string problem = replay_checks::check_after(before, path, result); !problem.empty()) return problem;
    if (result != Refusal::none) {
        if (const char* problem = replay_checks::check_refused(before); *problem) return problem;
        if (tx != unset || ty != unset || bx != unset || by != unset) return "a refused file set the save area";
        return "";
    }
    if (pc98::machine->access_page != draw_page) return "the draw page was not selected again";
    if (tx != rect.tx || ty != rect.ty || bx != rect.bx || by != rect.by)
        return "the save area is not the header's rectangle";
    if (!replay_checks::outside_rectangle_kept(*before.machine, rect.tx / 8 * 8, rect.ty, rect.bx / 8 * 8, rect.by))
        return "a byte outside the rectangle changed";
    return "";
}
