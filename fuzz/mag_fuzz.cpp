#include "fuzz/mag_fuzz.h"

#include <algorithm>
#include <cstring>

#include <vector>

#include "formats/mag.h"
#include "fuzz/replay_checks.h"
#include "palette/palette.h"
#include "machine/pc98.h"

namespace {

// The header's numbers as the file holds them, bytes past its end read as 0.
struct ExpectedRectangle {
    uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    uint8_t screen_mode = 0;
};

ExpectedRectangle header_of(const std::vector<uint8_t>& file) {
    ExpectedRectangle rect;
    size_t start = 8;
    while (start < file.size() && file[start] != 0x1A) ++start;
    ++start;  // the header follows the 1Ah byte
    auto byte = [&](size_t offset) -> uint16_t {
        return start + offset < file.size() ? file[start + offset] : 0;
    };
    auto word = [&](size_t offset) { return uint16_t(byte(offset) | byte(offset + 1) << 8); };
    rect.screen_mode = uint8_t(byte(3));
    rect.x1 = word(4);
    rect.y1 = word(6);
    rect.x2 = word(8);
    rect.y2 = word(10);
    return rect;
}

// A 200-line picture copies whole lines down, so a byte outside its columns
// may also have become the byte above it.
bool line_outside_kept(const uint8_t* now, const uint8_t* was, int line, int first, int last, bool doubling) {
    int end = std::min(last + 1, 80);
    int left = std::min(first, 80);
    if (std::memcmp(now, was, size_t(left)) == 0 && std::memcmp(now + end, was + end, size_t(80 - end)) == 0)
        return true;
    for (int column = 0; column < 80; ++column) {
        if (column >= first && column <= last) continue;
        if (now[column] == was[column]) continue;
        if (!(doubling && line > 0 && now[column] == now[column - 80])) return false;
    }
    return true;
}

bool outside_columns_kept(const pc98::Machine& before, const ExpectedRectangle& rect) {
    int first = rect.x1 / 8;
    int last = rect.x2 / 8;
    for (int page = 0; page < pc98::page_count; ++page)
        for (int plane = 0; plane < pc98::plane_count; ++plane)
            for (int line = 0; line < pc98::screen_height; ++line) {
                int offset = line * 80;
                if (!line_outside_kept(pc98::machine->planes[page][plane] + offset, before.planes[page][plane] + offset,
                                       line, first, last, rect.screen_mode & 1))
                    return false;
            }
    return true;
}

}  // namespace

std::string replay_mag_file(const char* path) {
    ExpectedRectangle rect = header_of(replay_checks::read_whole_file(path));
    auto before = replay_checks::take_before(path, {.charger_bios = false});

    const int16_t unset = -12345;
    FormatContext formats;
    SaveArea area{unset, unset, unset, unset};
    Refusal result = load_mag(formats, path, area);
    const int16_t tx = area.tx, ty = area.ty, bx = area.bx, by = area.by;

    if (std::string problem = replay_checks::check_after(before, path, result); !problem.empty()) return problem;
    if (result != Refusal::none) {
        if (const char* problem = replay_checks::check_refused(before); *problem) return problem;
        if (tx != unset || ty != unset || bx != unset || by != unset)
            return "a refused file set the save area";
        return "";
    }
    if (tx != int16_t(rect.x1) || ty != int16_t(rect.y1) || bx != int16_t(rect.x2) ||
        by != int16_t(rect.y2))
        return "the save area is not the header's rectangle";
    if (!outside_columns_kept(*before.machine, rect)) return "a byte column outside the picture changed";
    return "";
}
