// Keys typed at the terminal, for the interactive commands (PAUSE, TONE
// without an argument, SCROLL 0). A terminal reports characters, never
// presses and releases, so while such a command runs every key typed at the
// terminal counts as held for a short while and goes into the key buffer,
// beside whatever the monitor window feeds in.
//
// The terminal is switched to non-canonical input without echo between
// terminal_keys_begin and terminal_keys_end, and put back as it was by
// terminal_keys_end, on exit, and when a signal ends or stops the program
// (host/terminal_input.h does that for the terminal of the keys).
// The keys come from standard input when it is a terminal, else from the
// controlling terminal (/dev/tty) once enable_keyboard_check was called.
// Nothing happens when there is neither, or
// when this program is a background job of the terminal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc98 {

// A key typed counts as held from the program's next look at its group, for
// less than the shortest pass of the loops that look (three frame waits can
// end just over two frames after they begin, 35 ms), so one key typed counts
// once; the terminal's autorepeat makes a key kept down read as held throughout.
constexpr uint64_t terminal_key_hold_ns = 30'000'000;

// Whether any keyboard can answer a command that waits for keys: a terminal,
// or a monitor attached to the machine. Always true until the program calls
// enable_keyboard_check (zpx's main does; tests that feed keys do not), which
// also lets the keys come from the controlling terminal.
bool keyboard_attached();
void enable_keyboard_check();

// Calls nest; only the outermost pair switches the terminal.
void terminal_keys_begin();
void terminal_keys_end();

struct TerminalKey {
    uint8_t code;       // PC-9801 key code
    uint8_t character;  // what goes into the key buffer beside it
    bool shift;         // the character needs shift (or ctrl) held with the key
    bool ctrl;
};

// Decodes the key at the start of bytes[0..length): a character, an escape
// sequence of the cursor, editing or function keys, or a UTF-8 character.
// Returns the number of bytes it took (at least 1), or 0 when the bytes are
// the start of a sequence that may go on and `more_may_follow` is set.
// Unknown sequences and characters give a key all the same, so that "any
// key" means any key.
size_t decode_terminal_key(const uint8_t* bytes, size_t length, bool more_may_follow,
                           TerminalKey& key);

}  // namespace pc98
