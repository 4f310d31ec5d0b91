#include "console/editor_library.h"

#include "host/library_symbols.h"

namespace {

using pc98::find_symbol;

// The library's file name, as the package installs it.
constexpr char library_file[] = "libedit.so.2";

bool find_all(void* library, EditorLibrary& e) {
    return find_symbol(library, "using_history", e.start_history) &&
        find_symbol(library, "add_history", e.add_to_history) &&
        find_symbol(library, "read_history", e.read_history_file) &&
        find_symbol(library, "write_history", e.write_history_file) &&
        find_symbol(library, "rl_completion_matches", e.completion_matches) &&
        find_symbol(library, "rl_callback_handler_install", e.callback_handler_install) &&
        find_symbol(library, "rl_callback_handler_remove", e.callback_handler_remove) &&
        find_symbol(library, "rl_callback_read_char", e.callback_read_char) &&
        find_symbol(library, "rl_readline_name", e.readline_name) &&
        find_symbol(library, "rl_line_buffer", e.line_buffer) &&
        find_symbol(library, "rl_attempted_completion_function", e.attempted_completion_function) &&
        find_symbol(library, "rl_catch_signals", e.catch_signals);
}

}  // namespace

const EditorLibrary* editor_library() {
    return pc98::library_functions<EditorLibrary, find_all>(library_file);
}
