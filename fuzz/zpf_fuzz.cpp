#include "fuzz/zpf_fuzz.h"

#include <vector>

#include "display/screen.h"
#include "fuzz/replay_checks.h"
#include "formats/zpf.h"
#include "palette/palette.h"
#include "platform/pc98.h"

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

bool outside_kept(const pc98::Machine& before, const ExpectedRectangle& rect) {
    for (int page = 0; page < pc98::page_count; ++page)
        for (int plane = 0; plane < pc98::plane_count; ++plane)
            for (int line = 0; line < pc98::screen_height; ++line)
                for (int column = 0; column < 80; ++column) {
                    int y = line + (page == draw_page ? 0 : 400);
                    if (y >= rect.ty && y < rect.by && column >= rect.tx / 8 && column < rect.bx / 8) continue;
                    int offset = line * 80 + column;
                    if (pc98::machine->planes[page][plane][offset] != before.planes[page][plane][offset])
                        return false;
                }
    return true;
}

}  // namespace

std::string replay_zpf_file(const char* path) {
    ExpectedRectangle rect = header_of(replay_checks::read_whole_file(path));
    auto before = replay_checks::take_before(path, {.view_page = false, .charger = false, .charger_bios = false});

    const int16_t unset = -12345;
    int16_t tx = unset, ty = unset, bx = unset, by = unset;
    int result = load_zpf(path, tx, ty, bx, by);

    if (std::string problem = replay_checks::check_after(before, path, result); !problem.empty()) return problem;
    if (result == -1) {
        if (const char* problem = replay_checks::check_refused(before); *problem) return problem;
        if (tx != unset || ty != unset || bx != unset || by != unset) return "a refused file set the save area";
        return "";
    }
    if (pc98::machine->access_page != draw_page) return "the draw page was not selected again";
    if (tx != rect.tx || ty != rect.ty || bx != rect.bx || by != rect.by)
        return "the save area is not the header's rectangle";
    if (!outside_kept(*before.machine, rect)) return "a byte outside the rectangle changed";
    return "";
}
