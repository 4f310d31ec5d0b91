// The terminal as a source of keys: standard input when it is a terminal,
// else the controlling terminal (/dev/tty) once use_controlling_terminal was
// called. Between terminal_input_begin and terminal_input_end it is in
// non-canonical input without echo, so what is typed can be read at once;
// it is put back as it was by terminal_input_end, on exit, and when a signal
// ends or stops the program. Nothing is switched when there is no terminal,
// or when this program is a background job of the terminal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc98 {

// From now on the keys may also come from the controlling terminal.
void use_controlling_terminal();
// Whether a terminal to read keys from is there (see above).
bool terminal_input_available();

// Switches the terminal; false when it was not switched. Calls do not nest.
bool terminal_input_begin();
// Whether the terminal is switched.
bool terminal_input_active();
// Puts the terminal back into its mode and the signals back to their actions.
void terminal_input_end();
// Puts the terminal back into its mode at once (from a signal handler).
void terminal_input_restore_mode();

// What has been typed, up to `room` bytes, without waiting: the count, 0 when nothing.
size_t read_terminal_input(uint8_t* to, size_t room);
// Whether something more is typed within `ms` milliseconds.
bool terminal_input_arrives_within(int ms);

}  // namespace pc98
