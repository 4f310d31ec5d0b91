// What the readers keep on a thread from one picture to the next: MAG's
// history of decoded rows, BMP's colour table and the kind of the last
// refusal. The interpreter carries it from LOAD to LOAD, as the system
// does; a run on a machine of its own (the picture library) puts it aside,
// starts from the state of a fresh start and puts it back afterwards.
#pragma once

#include <cstdint>

#include "formats/bmp.h"
#include "formats/mag.h"
#include "formats/refusal.h"

struct ReaderState {
    uint16_t mag_history[mag_history_slots];
    BmpColour bmp_colour_table[bmp_colour_entries];
    Refusal last_refusal;
};

ReaderState reader_state();
void set_reader_state(const ReaderState& state);
// The state of a fresh start: nothing read yet.
void reset_reader_state();
