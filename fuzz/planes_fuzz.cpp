#include "fuzz/planes_fuzz.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/screen.h"
#include "formats/planes.h"
#include "fuzz/replay_checks.h"
#include "palette/palette.h"
#include "palette/palette_files.h"
#include "machine/pc98.h"

namespace {

// The palette files' readers give 0 or -1; -1 is a file that did not open.
Refusal run_reader(const char* path, RawFileKind kind) {
    FormatContext formats;
    auto palette_file = [](int result) { return result == 0 ? Refusal::none : Refusal::unreadable; };
    switch (kind) {
    case RawFileKind::frm: return load_frm(formats, path);
    case RawFileKind::blk: return load_blk(formats, path);
    case RawFileKind::rgb: return palette_file(load_rgb_file(path));
    case RawFileKind::alg: return palette_file(load_alg_file(path));
    case RawFileKind::pal: return palette_file(load_pal_file(path));
    }
    return Refusal::unreadable;
}

uint8_t file_byte(const std::vector<uint8_t>& file, size_t at) {
    return at < file.size() ? file[at] : 0;
}

uint8_t shown(uint8_t component) {
    return component > 15 ? 15 : component;
}

// Each plane is the file's image, zeros where the file ends; compared whole
// first, byte by byte only to name where it differs.
std::string check_planes(const std::vector<uint8_t>& file, size_t start) {
    static const uint8_t zeros[plane_image_size] = {};
    for (int plane = 0; plane < pc98::plane_count; ++plane) {
        const uint8_t* now = pc98::machine->planes[draw_page & 1][plane];
        size_t from = start + plane * plane_image_size;
        size_t held = from < file.size() ? std::min<size_t>(file.size() - from, plane_image_size) : 0;
        if ((held == 0 || std::memcmp(now, file.data() + from, held) == 0) &&
            std::memcmp(now + held, zeros, plane_image_size - held) == 0)
            continue;
        for (size_t offset = 0; offset < plane_image_size; ++offset)
            if (now[offset] != file_byte(file, from + offset))
                return "plane " + std::to_string(plane) + " differs from the file at " + std::to_string(offset);
    }
    return "";
}

std::string check_palette(const std::vector<uint8_t>& file, RawFileKind kind, const PaletteBlock& before) {
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& e = palette->entries[i];
        if (e.red > 15 || e.green > 15 || e.blue > 15) return "a component above 15";
        uint8_t r = e.red, g = e.green, b = e.blue;
        if (kind == RawFileKind::blk) {
            r = shown(file_byte(file, 3 * i + 1)), g = shown(file_byte(file, 3 * i + 2)), b = shown(file_byte(file, 3 * i));
        } else if (kind == RawFileKind::rgb) {
            r = shown(file_byte(file, 3 * i)), g = shown(file_byte(file, 3 * i + 1)), b = shown(file_byte(file, 3 * i + 2));
        } else if (kind == RawFileKind::frm) {
            r = before.entries[i].red, g = before.entries[i].green, b = before.entries[i].blue;
        }
        if (e.red != r || e.green != g || e.blue != b) return "entry " + std::to_string(i) + " is not the file's";
    }
    if (palette->tone != before.tone) return "the tone changed";
    return "";
}

}  // namespace

std::string replay_raw_file(const char* path, RawFileKind kind) {
    std::vector<uint8_t> file = replay_checks::read_whole_file(path);
    auto before = replay_checks::take_before(path, {.other_page = false, .charger = false, .charger_bios = false});

    Refusal result = run_reader(path, kind);

    if (std::string problem = replay_checks::check_after(before, path, result); !problem.empty()) return problem;
    bool picture = kind == RawFileKind::frm || kind == RawFileKind::blk;
    if (result != Refusal::none) return "a file that opened was refused";
    if (!picture && !replay_checks::planes_kept(before))
        return "a palette file changed plane memory";
    if (picture) {
        std::string problem = check_planes(file, kind == RawFileKind::blk ? 48 : 0);
        if (!problem.empty()) return problem;
    }
    return check_palette(file, kind, before.palette);
}
