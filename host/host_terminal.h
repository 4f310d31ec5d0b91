// The host's side of the console: its descriptors and the terminal behind
// them. Writes that reach a descriptor whole, reads a block at a time, where
// the terminal's cursor stands, and the terminal left as found when the
// program ends, also when a signal ends it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pc98 {

// Writes every byte, again after an interruption; a descriptor that fails
// takes nothing more (the console is gone, nothing is left to tell).
void write_host_fully(int fd, std::string_view bytes);
// One block from the descriptor appended to `to`: the count, 0 at its end, -1 on failure.
long read_host_block(int fd, std::string& to);
// Moves the descriptor back over `count` bytes read ahead; false when it cannot seek (a pipe).
bool seek_host_back(int fd, size_t count);

// Follows whether the terminal's cursor is at the start of a line, from what
// reached it: a line feed or the cursor sent home puts it there, text moves
// it on, other sequences leave it.
void note_terminal_output(std::string_view bytes);
// Output that reached the terminal another way (the line editor's prompt).
void note_terminal_line_start(bool at_line_start);

// From now on, at exit and when SIGTERM, SIGHUP or SIGQUIT end the program,
// the terminal of standard output is put back: the cursor shown, the colours
// reset, and the next output (the shell's prompt) at the start of a line; a
// signal also puts back the input modes that the keys and the line editor set.
void restore_terminal_at_end();

// The same, now, from a handler of a signal that ends the program:
// async-signal-safe, and only what restore_terminal_at_end and the input
// modes have armed (output that is no terminal gets no sequences).
void restore_terminal_from_signal();

// The terminal's mode on standard input before the line editor changes it,
// put back when a signal ends the program while a line is being edited.
void remember_input_mode();
void forget_input_mode();

}  // namespace pc98
