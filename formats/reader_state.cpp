#include "formats/reader_state.h"

#include <cstring>

ReaderState reader_state() {
    ReaderState state;
    std::memcpy(state.mag_history, mag_history, sizeof mag_history);
    std::memcpy(state.bmp_colour_table, bmp_colour_table, sizeof bmp_colour_table);
    state.last_refusal = last_refusal();
    return state;
}

void set_reader_state(const ReaderState& state) {
    std::memcpy(mag_history, state.mag_history, sizeof mag_history);
    std::memcpy(bmp_colour_table, state.bmp_colour_table, sizeof bmp_colour_table);
    clear_last_refusal();
    if (state.last_refusal != Refusal::none) refuse_file(state.last_refusal, nullptr);
}

void reset_reader_state() {
    std::memset(mag_history, 0, sizeof mag_history);
    std::memset(bmp_colour_table, 0, sizeof bmp_colour_table);
    clear_last_refusal();
}
