#include "fuzz/replay_checks.h"

#include <cstring>

#include "platform/dos_files.h"
#include "platform/far_heap.h"
#include "platform/pc98.h"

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

const char* check_after(const Before& before, const char* path, int result) {
    if (result != 0 && result != -1) return "result is neither 0 nor -1";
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

const char* check_refused(const Before& before) {
    if (!planes_kept(before)) return "a refused file changed plane memory";
    if (!palette_kept(before)) return "a refused file changed the palette";
    return "";
}

}  // namespace replay_checks
