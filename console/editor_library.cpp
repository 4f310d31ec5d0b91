#include "console/editor_library.h"

#include <dlfcn.h>

namespace {

// The library's file name, as the package installs it.
constexpr char library_file[] = "libedit.so.2";

template <typename Pointer>
bool find(void* library, const char* name, Pointer& pointer) {
    pointer = reinterpret_cast<Pointer>(dlsym(library, name));
    return pointer != nullptr;
}

bool load(EditorLibrary& e) {
    void* library = dlopen(library_file, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    if (find(library, "using_history", e.start_history) && find(library, "add_history", e.add_to_history) &&
        find(library, "read_history", e.read_history_file) && find(library, "write_history", e.write_history_file) &&
        find(library, "rl_completion_matches", e.completion_matches) &&
        find(library, "rl_callback_handler_install", e.callback_handler_install) &&
        find(library, "rl_callback_handler_remove", e.callback_handler_remove) &&
        find(library, "rl_callback_read_char", e.callback_read_char) &&
        find(library, "rl_readline_name", e.readline_name) && find(library, "rl_line_buffer", e.line_buffer) &&
        find(library, "rl_attempted_completion_function", e.attempted_completion_function) &&
        find(library, "rl_catch_signals", e.catch_signals))
        return true;
    dlclose(library);
    return false;
}

}  // namespace

const EditorLibrary* editor_library() {
    static EditorLibrary functions;
    static const bool loaded = load(functions);
    return loaded ? &functions : nullptr;
}
