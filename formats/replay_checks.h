// Checks shared by the fuzz entry points of the readers: what a load may
// change of the machine, and whether it released what it took.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/machine.h"

namespace replay_checks {

std::vector<uint8_t> read_whole_file(const char* path);

std::unique_ptr<pc98::Machine> copy_of_machine();

// The machine with what a reader may change put to a fixed value: plane
// memory, the page selects, the palette registers, the charger and its
// BIOS bytes (mode and tiles).
std::unique_ptr<pc98::Machine> untouchable_state();

// The handle the next open gets: the lowest free one, so a handle left
// open shows as a change.
int16_t next_free_handle(const char* path);

// What every load must leave, whatever the file: "" when all holds. Takes
// the state from before the load.
struct Before {
    std::unique_ptr<pc98::Machine> untouchable;
    uint32_t heap;
    int16_t handle;
};
Before take_before(const char* path);
const char* check_after(const Before& before, const char* path, int result);

}  // namespace replay_checks
