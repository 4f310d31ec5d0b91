// Checks shared by the fuzz entry points of the readers: what a load may
// change of the machine, and whether it released what it took.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "display/screen.h"
#include "formats/refusal.h"
#include "palette/palette.h"
#include "machine/machine.h"

namespace replay_checks {

std::vector<uint8_t> read_whole_file(const char* path);

// Copies of the machine come from a pool of released ones: a copy is
// larger than a sanitizer's allocator reuses, and a fuzz target takes
// several for every input.
struct ReleaseMachineCopy {
    void operator()(pc98::Machine* copy) const;
};
using MachineCopy = std::unique_ptr<pc98::Machine, ReleaseMachineCopy>;

MachineCopy copy_of_machine();

// What a reader may change of the machine besides the draw page's planes,
// the access page and the palette registers.
struct MayChange {
    bool other_page = true;    // the planes of the page that is not the draw page
    bool view_page = true;
    bool charger = true;       // the charger; it must be off again afterwards
    bool charger_bios = true;  // the charger's BIOS bytes (mode and tiles); the mode must be off again
};

// The machine with what a reader may change put to a fixed value.
MachineCopy untouchable_state(const MayChange& may);

// The handle the next open gets: the lowest free one, so a handle left
// open shows as a change.
int16_t next_free_handle(const char* path);

// The state from before the load that check_after and the helpers below
// compare with.
struct Before {
    MayChange may;
    MachineCopy untouchable;
    MachineCopy machine;
    PaletteBlock palette;
    SaveArea save_area;
    uint32_t heap;
    int16_t handle;
};
Before take_before(const char* path, const MayChange& may = {});

// What every load must leave, whatever the file: "" when all holds.
const char* check_after(const Before& before, const char* path, Refusal result);

bool planes_kept(const Before& before);
bool palette_kept(const Before& before);
bool save_area_kept(const Before& before);

// Every dot outside [left, right) x [top, bottom) of the canvas (lines
// 400..799 on the page that is not the draw page) as it was before. Lines
// are compared whole, so that a sweep's many replays stay quick.
bool outside_rectangle_kept(const pc98::Machine& before, int left, int top, int right, int bottom);

// A refused file leaves plane memory and the palette as they were: "" when
// it did.
const char* check_refused(const Before& before);

}  // namespace replay_checks
