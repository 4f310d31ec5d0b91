#include "fuzz/pi_fuzz.h"

#include <algorithm>
#include <cstring>

#include "display/screen.h"
#include "formats/pi.h"
#include "fuzz/replay_checks.h"
#include "palette/palette.h"
#include "machine/pc98.h"

namespace {

// The header as the file holds it; `whole` is false when the file ends
// before its palette or is refused in it.
struct ExpectedPicture {
    bool whole = false;
    uint32_t width = 0, height = 0;
};

ExpectedPicture header_of(const std::vector<uint8_t>& file) {
    ExpectedPicture pic;
    size_t at = 0;
    auto byte = [&]() -> int { return at < file.size() ? file[at++] : -1; };
    if (byte() != 'P' || byte() != 'i') return pic;
    for (int b = byte(); b != 0x1A; b = byte())
        if (b < 0) return pic;
    for (int b = byte(); b != 0; b = byte())
        if (b < 0) return pic;
    if (byte() != 0) return pic;
    at += 2;
    if (byte() != 4) return pic;
    at += 4;
    if (at + 2 > file.size()) return pic;
    at += 2 + size_t(file[at] << 8 | file[at + 1]);
    if (at + 4 + 48 > file.size()) return pic;
    pic.width = uint32_t(file[at] << 8 | file[at + 1]);
    pic.height = uint32_t(file[at + 2] << 8 | file[at + 3]);
    pic.whole = true;
    return pic;
}

}  // namespace

std::string replay_pi_file(const char* path) {
    ExpectedPicture pic = header_of(replay_checks::read_whole_file(path));
    auto before = replay_checks::take_before(path);

    FormatContext formats;
    Refusal result = load_pi(formats, path);

    if (std::string problem = replay_checks::check_after(before, path, result); !problem.empty()) return problem;
    if (!replay_checks::save_area_kept(before)) return "the save area changed";
    if (!pic.whole) {
        if (result == Refusal::none) return "a file refused in its header was loaded";
        return replay_checks::check_refused(before);
    }
    int width = int(std::min<uint32_t>(pic.width, 640)), height = int(std::min<uint32_t>(pic.height, 800));
    if (!replay_checks::outside_rectangle_kept(*before.machine, 0, 0, width, height))
        return "a dot outside the picture changed";
    return "";
}
