// The prompt at a terminal: line editing, a history kept between runs and
// completion of command words and file names, through libedit.
#pragma once

#include <csignal>
#include <string>

#include "console/command_input.h"

// Counted by the program's break (Ctrl-C) handler; a break at the prompt
// drops the line being typed.
extern volatile sig_atomic_t console_break_count;

// Lets the prompt be edited when standard input and output are terminals and
// the console translates (zpx's main calls it once the console is installed;
// tests that feed input do not). `words` (ending in nullptr) are what the
// first word of a line completes to.
void enable_line_editor(const char* const* words);
bool line_editor_available();

// One line typed at the prompt (Shift_JIS, the prompt too), added to the
// history. At Ctrl-C: an empty line, the one typed dropped. At Ctrl-D on an
// empty line: ended, after a line feed.
LineStatus read_edited_line(const char* prompt, std::string& line);

// Where the history is kept: $XDG_STATE_HOME/zpx/history, else
// ~/.local/state/zpx/history; empty when neither can be told.
std::string history_path();
