// libedit, loaded the first time a line is edited at a terminal: with the
// libraries it brings it would cost every run its loading, and a script or
// piped input never edits a line.
#pragma once

#include <cstdio>

#include <editline/readline.h>

struct EditorLibrary {
    decltype(&::using_history) start_history;
    decltype(&::add_history) add_to_history;
    decltype(&::read_history) read_history_file;
    decltype(&::write_history) write_history_file;
    decltype(&rl_completion_matches) completion_matches;
    decltype(&rl_filename_completion_function) filename_completion;
    decltype(&rl_callback_handler_install) callback_handler_install;
    decltype(&rl_callback_handler_remove) callback_handler_remove;
    decltype(&rl_callback_read_char) callback_read_char;
    // The library's variables.
    const char** readline_name;
    char** line_buffer;
    rl_completion_func_t** attempted_completion_function;
    int* completion_append_character;
    int* catch_signals;
};

// The library's functions and variables, or null when it is not installed.
const EditorLibrary* editor_library();
