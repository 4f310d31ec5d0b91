#include "fuzz/replay_checks.h"

#include <algorithm>
#include <cstring>

#include "machine/dos_files.h"
#include "machine/far_heap.h"
#include "machine/pc98.h"

namespace replay_checks {

std::vector<uint8_t> read_whole_file(const char* path) {
    std::vector<uint8_t> bytes;
    int16_t handle = pc98::dos_open(path, pc98::DosAccess::read, pc98::DosMode::binary);
    if (handle < 0) return bytes;
    uint8_t chunk[4096];
    uint16_t got = 0;
    while (pc98::dos_read(handle, chunk, sizeof chunk, got) == 0 && got > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    pc98::dos_close(handle);
    return bytes;
}

namespace {

// Never destroyed: copies held by static objects come back at exit.
std::vector<pc98::Machine*>& released_copies = *new std::vector<pc98::Machine*>;

}  // namespace

void ReleaseMachineCopy::operator()(pc98::Machine* copy) const {
    released_copies.push_back(copy);
}

MachineCopy copy_of_machine() {
    MachineCopy copy;
    if (released_copies.empty()) {
        copy.reset(new pc98::Machine);
    } else {
        copy.reset(released_copies.back());
        released_copies.pop_back();
    }
    std::memcpy(static_cast<void*>(copy.get()), pc98::machine, sizeof(pc98::Machine));
    return copy;
}

MachineCopy untouchable_state(const MayChange& may) {
    auto copy = copy_of_machine();
    if (may.other_page)
        std::memset(copy->planes, 0, sizeof copy->planes);
    else
        std::memset(copy->planes[draw_page & 1], 0, sizeof copy->planes[0]);
    copy->access_page = 0;
    if (may.view_page) copy->view_page = 0;
    copy->palette = pc98::PaletteRegisters{};
    copy->text_screen = pc98::TextScreen{};  // what the reader prints reaches the text screen
    if (may.charger) copy->charger = pc98::Charger{};
    if (may.charger_bios)
        for (uint32_t a = pc98::bios_charger_mode; a <= pc98::bios_tile_b + 3u; ++a)
            copy->bios_data[a - pc98::bios_data_first] = 0;
    return copy;
}

int16_t next_free_handle(const char* path) {
    int16_t handle = pc98::dos_open(path, pc98::DosAccess::read, pc98::DosMode::binary);
    if (handle >= 0) pc98::dos_close(handle);
    return handle;
}

Before take_before(const char* path, const MayChange& may) {
    return Before{may,       untouchable_state(may),       copy_of_machine(), *palette,
                  save_area, pc98::far_heap_available(), next_free_handle(path)};
}

const char* check_after(const Before& before, const char* path, Refusal result) {
    if (result > Refusal::unreadable) return "the result is no refusal kind";
    if (before.may.charger && pc98::machine->charger.mode != pc98::charger_off) return "the charger was left on";
    if (before.may.charger_bios && pc98::bios_byte(pc98::bios_charger_mode) != pc98::charger_off)
        return "the charger's BIOS byte was left on";
    if (!pc98::interrupts_enabled()) return "interrupts were left off";
    if (pc98::far_heap_available() != before.heap) return "a buffer was not released";
    if (next_free_handle(path) != before.handle) return "the file was left open";
    if (std::memcmp(untouchable_state(before.may).get(), before.untouchable.get(), sizeof(pc98::Machine)) != 0)
        return before.may.other_page ? "machine state outside plane memory and the palette changed"
                                     : "machine state outside the draw page and the palette changed";
    return "";
}

bool planes_kept(const Before& before) {
    return std::memcmp(pc98::machine->planes, before.machine->planes, sizeof before.machine->planes) == 0;
}

bool palette_kept(const Before& before) {
    return std::memcmp(palette->entries, before.palette.entries, sizeof before.palette.entries) == 0;
}

bool save_area_kept(const Before& before) {
    return std::memcmp(&save_area, &before.save_area, sizeof save_area) == 0;
}

namespace {

constexpr int canvas_width = 640;
constexpr int canvas_lines = 800;
constexpr int line_bytes = 80;

const uint8_t* canvas_line(const pc98::Machine& m, int plane, int y) {
    int page = y < 400 ? draw_page : 1 - draw_page;
    return m.planes[page & 1][plane] + (y % 400) * line_bytes;
}

// The bits of byte column c that dots of [left, right) cover.
uint8_t covered_bits(int column, int left, int right) {
    int from = std::max(left, 8 * column) - 8 * column;
    int to = std::min(right, 8 * column + 8) - 8 * column;
    return from >= to ? 0 : uint8_t((0xFF >> from) & ~(0xFF >> to));
}

}  // namespace

bool outside_rectangle_kept(const pc98::Machine& before, int left, int top, int right, int bottom) {
    left = std::clamp(left, 0, canvas_width);
    right = std::clamp(right, left, canvas_width);
    int first = left / 8, end = (right + 7) / 8;  // the byte columns the rectangle touches
    for (int y = 0; y < canvas_lines; ++y) {
        bool crossed = y >= top && y < bottom && left < right;
        for (int plane = 0; plane < 4; ++plane) {
            const uint8_t* now = canvas_line(*pc98::machine, plane, y);
            const uint8_t* was = canvas_line(before, plane, y);
            if (!crossed) {
                if (std::memcmp(now, was, line_bytes) != 0) return false;
                continue;
            }
            if (std::memcmp(now, was, size_t(first)) != 0) return false;
            if (std::memcmp(now + end, was + end, size_t(line_bytes - end)) != 0) return false;
            // Only the columns at the edges can be covered in part.
            for (int column : {first, end - 1})
                if ((now[column] ^ was[column]) & ~covered_bits(column, left, right)) return false;
        }
    }
    return true;
}

const char* check_refused(const Before& before) {
    if (!planes_kept(before)) return "a refused file changed plane memory";
    if (!palette_kept(before)) return "a refused file changed the palette";
    return "";
}

}  // namespace replay_checks
