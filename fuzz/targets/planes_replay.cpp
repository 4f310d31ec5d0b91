#include "fuzz/targets/planes_replay.h"

#include <cstring>
#include <vector>

#include "console/paths.h"
#include "display/screen.h"
#include "formats/planes.h"
#include "fuzz/replay_checks.h"
#include "fuzz/targets/fuzz_machine.h"
#include "machine/pc98.h"

std::string write_plane_files(const uint8_t* data, size_t size) {
    uint8_t present = size > 0 ? data[0] : 0;
    const uint8_t* rest = size > 0 ? data + 1 : data;
    size_t rest_size = size > 0 ? size - 1 : 0;
    size_t part = rest_size / 4;
    std::string b_file;
    for (int plane = 0; plane < 4; ++plane) {
        std::string name = std::string("F") + plane_extensions[plane];
        std::string path = scratch_folder() + "/" + name;
        if (plane == 0) b_file = path;
        size_t length = plane == 3 ? rest_size - 3 * part : part;
        if (present & (1 << plane)) write_scratch_file(name, rest + plane * part, length);
    }
    return b_file;
}

std::string replay_plane_files(const char* path) {
    std::vector<uint8_t> files[4];
    bool exists[4];
    for (int plane = 0; plane < 4; ++plane) {
        char name[with_extension_size];
        std::strcpy(name, with_extension(path, plane_extensions[plane]));
        exists[plane] = replay_checks::next_free_handle(name) >= 0;
        files[plane] = replay_checks::read_whole_file(name);
    }
    auto before = replay_checks::take_before(path, {.other_page = false, .charger = false, .charger_bios = false});

    FormatContext formats;
    Refusal result = load_planes(formats, path);

    if (std::string problem = replay_checks::check_after(before, path, result); !problem.empty()) return problem;
    if (!replay_checks::palette_kept(before)) return "the plane files changed the palette";
    int page = draw_page & 1;
    for (int plane = 0; plane < 4; ++plane)
        for (size_t offset = 0; offset < plane_image_size; ++offset) {
            uint8_t now = pc98::machine->planes[page][plane][offset];
            uint8_t expected = !exists[plane]                  ? before.machine->planes[page][plane][offset]
                               : offset < files[plane].size() ? files[plane][offset]
                                                               : 0;
            if (now != expected)
                return "plane " + std::to_string(plane) + " is not its file's at " + std::to_string(offset);
        }
    return "";
}
