#include "fuzz/png_fuzz.h"

#include <algorithm>
#include <vector>

#include "display/screen.h"
#include "formats/png.h"
#include "fuzz/replay_checks.h"
#include "machine/pc98.h"

namespace {

// The size in the header, or 0 x 0 where the file has none.
struct HeaderSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

HeaderSize header_size(const std::vector<uint8_t>& file) {
    if (file.size() < 24) return {};
    auto dword = [&](size_t at) {
        return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
    };
    return {dword(16), dword(20)};
}

}  // namespace

std::string replay_png_file(const char* path) {
    HeaderSize size = header_size(replay_checks::read_whole_file(path));
    auto before = replay_checks::take_before(path, {.view_page = false, .charger = false, .charger_bios = false});

    const int16_t unset = -12345;
    FormatContext formats;
    SaveArea area{unset, unset, unset, unset};
    Refusal result = load_png(formats, path, area);

    if (std::string problem = replay_checks::check_after(before, path, result); !problem.empty()) return problem;
    if (result != Refusal::none) {
        if (std::string problem = replay_checks::check_refused(before); !problem.empty()) return problem;
        if (area.tx != unset || area.ty != unset || area.bx != unset || area.by != unset)
            return "a refused file set the save area";
        return "";
    }
    if (size.width < 1 || size.width > 640 || size.height < 1 || size.height > 800)
        return "a picture of a refused size was loaded";
    if (area.tx != 0 || area.ty != 0 || area.bx != int(size.width) - 1 || area.by != int(size.height) - 1)
        return "the save area is not the picture's size";
    if (!replay_checks::outside_rectangle_kept(*before.machine, 0, 0, int(size.width), int(size.height)))
        return "a dot outside the picture changed";
    if (pc98::machine->access_page != draw_page) return "the draw page is not selected";
    return "";
}
