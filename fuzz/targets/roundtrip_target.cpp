// The writers' fuzz target, driven by the format table: the input is read
// by one of the table's picture readers (its first byte picks which, the
// rest is the file); a picture that loads is saved with every writer of the
// table and read back by that row's reader. What comes back must be what
// was saved: the dots the reader placed are those of the first picture, and
// the palette the file gives is the first picture's, each component exact
// or, where the format keeps colours in another model (.ALG: hue,
// saturation and value in whole numbers), one step off. A writer added to
// the table is covered by its row alone.
//
// Where a writer's file puts its picture is the format's affair: a reader
// places the dots where they were taken (MAG, ZPF, the whole-page formats),
// or at the canvas's top-left corner (BMP, Pi), and the dots saved start at
// the save area's top-left corner, which is the first picture's.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "display/screen.h"
#include "formats/format_table.h"
#include "fuzz/replay_checks.h"
#include "fuzz/targets/format_rows.h"
#include "fuzz/targets/fuzz_machine.h"
#include "fuzz/targets/fuzz_target.h"
#include "palette/palette.h"
#include "machine/pc98.h"

namespace {

const std::vector<const FileFormat*> readers = picture_reader_rows();
const std::vector<const FileFormat*> writers = writer_rows();

// The state after the first picture loaded, which every writer starts from.
struct Loaded {
    replay_checks::MachineCopy machine;
    PaletteBlock palette;
    SaveArea area;
};

Loaded take_loaded() {
    return Loaded{replay_checks::copy_of_machine(), *palette, save_area};
}

void restore(const Loaded& loaded) {
    std::memcpy(static_cast<void*>(pc98::machine), loaded.machine.get(), sizeof(pc98::Machine));
    *palette = loaded.palette;
    save_area = loaded.area;
    view_page = draw_page = 0;
    pc98::select_view_page(0);
    pc98::select_draw_page(0);
}

// Dot (x, y) of the 800-line canvas over pages 0 (draw and view page) and 1.
int canvas_dot(const pc98::Machine& m, int x, int y) {
    int page = y < 400 ? 0 : 1;
    int offset = (y % 400) * 80 + x / 8, shift = 7 - x % 8, colour = 0;
    for (int p = 0; p < pc98::plane_count; ++p) colour |= ((m.planes[page][p][offset] >> shift) & 1) << p;
    return colour;
}

// Byte `column` of line y of the 800-line canvas, plane p.
uint8_t canvas_byte(const pc98::Machine& m, int p, int column, int y) {
    return m.planes[y < 400 ? 0 : 1][p][(y % 400) * 80 + column];
}

// The dots the reader placed, in `placed`, against the first picture's
// from (from_x, from_y) on; byte by byte where the two start at the same
// dot of a byte, as every format but a moved picture of odd position does.
bool dots_match(const PictureInfo& placed, const pc98::Machine& first, int from_x, int from_y) {
    int dx = from_x - placed.x1, dy = from_y - placed.y1;
    if (placed.x1 + dx < 0 || placed.x2 + dx > 639 || placed.y1 + dy < 0 || placed.y2 + dy >= canvas_lines)
        return false;
    for (int y = placed.y1; y <= placed.y2; ++y) {
        if (dx % 8 == 0) {
            for (int column = placed.x1 / 8; column <= placed.x2 / 8; ++column) {
                int left = std::max(placed.x1 - column * 8, 0), right = std::min(placed.x2 - column * 8, 7);
                uint8_t mask = uint8_t((0xFF >> left) & (0xFF << (7 - right)));
                for (int p = 0; p < pc98::plane_count; ++p)
                    if ((canvas_byte(*pc98::machine, p, column, y) ^ canvas_byte(first, p, column + dx / 8, y + dy)) & mask)
                        return false;
            }
            continue;
        }
        for (int x = placed.x1; x <= placed.x2; ++x)
            if (canvas_dot(*pc98::machine, x, y) != canvas_dot(first, x + dx, y + dy)) return false;
    }
    return true;
}

// 0 when the palette is the first one; else the largest difference of a
// component.
int palette_difference(const PaletteBlock& first) {
    int largest = 0;
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry &a = palette->entries[i], &b = first.entries[i];
        for (int d : {a.red - b.red, a.green - b.green, a.blue - b.blue}) largest = std::max(largest, std::abs(d));
    }
    return largest;
}

// A canvas and palette unlike any picture's, so that what the reader left
// alone cannot pass for what it read.
void scramble_canvas_and_palette(FormatContext& formats) {
    for (int page = 0; page < pc98::page_count; ++page)
        for (int p = 0; p < pc98::plane_count; ++p)
            for (int o = 0; o < 32000; ++o) pc98::machine->planes[page][p][o] = uint8_t(o * 7 + p * 85 + page);
    for (int i = 0; i < 16; ++i) set_palette_entry(int16_t(i), int16_t(i % 3), 7, int16_t(15 - i));
    std::memset(formats.mag.history, 0, sizeof formats.mag.history);
}

// Saves with the writer, scrambles the machine and reads the file back into
// `back`; false when the reader refused it.
bool save_and_read_back(FormatContext& formats, const FileFormat& writer, const SaveArea& area, PictureInfo& back,
                        bool& saved) {
    std::string path = scratch_folder() + "/R" + writer.extension;
    saved = save_format_file(formats, writer, path.c_str(), area) == 0;
    if (!saved) return true;  // a writer may refuse a picture
    scramble_canvas_and_palette(formats);
    SaveArea read_area{0, 0, 639, 399};
    return load_format_file(formats, *format_of_extension(writer.extension), path.c_str(), read_area, &back) ==
           Refusal::none;
}

std::string check_writer(FormatContext& formats, const FileFormat& writer, const Loaded& loaded) {
    restore(loaded);
    const SaveArea area = save_area;
    PictureInfo back;
    bool saved = false;
    if (!save_and_read_back(formats, writer, area, back, saved)) return std::string(writer.name) + ": the reader refused what the writer wrote";
    if (!saved) return "";
    bool picture = writer.kind == FormatKind::picture;
    if ((!picture || back.has_palette) && palette_difference(loaded.palette) > 1)
        return std::string(writer.name) + ": the palette did not come back";
    if (!picture || back.x2 < back.x1) return "";
    if (!dots_match(back, *loaded.machine, back.x1, back.y1) && !dots_match(back, *loaded.machine, area.tx, area.ty))
        return std::string(writer.name) + ": the dots did not come back";
    return "";
}

}  // namespace

const char* const fuzz_target_name = "roundtrip";

void fuzz_target_set_up() {
    set_up_fuzz_machine();
}

FuzzVerdict fuzz_target_run(const uint8_t* data, size_t size, bool) {
    FuzzVerdict verdict;
    if (size == 0) return verdict;
    const FileFormat& reader = *readers[data[0] % readers.size()];
    clear_scratch_folder();
    std::string path = write_scratch_file(std::string("F") + reader.extension, data + 1, size - 1);
    reset_fuzz_machine();
    // The readers' and writers' state of this input alone.
    FormatContext formats;
    PictureInfo first;
    SaveArea area{0, 0, 639, 399};
    verdict.result = load_format_file(formats, reader, path.c_str(), area, &first) == Refusal::none ? 0 : -1;
    if (verdict.result != 0 || first.x2 < first.x1) return verdict;
    save_area = SaveArea{int16_t(first.x1), int16_t(first.y1), int16_t(first.x2), int16_t(first.y2)};
    Loaded loaded = take_loaded();
    for (const FileFormat* writer : writers) {
        verdict.problem = check_writer(formats, *writer, loaded);
        if (!verdict.problem.empty()) break;
    }
    return verdict;
}
