#include "platform/png_library.h"

#include "platform/library_symbols.h"

namespace pc98 {

namespace {

// The library's file name of version 1.6, as the package installs it.
constexpr char library_file[] = "libpng16.so.16";

bool load(PngLibrary& p) {
    void* library = dlopen(library_file, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    bool found = true;
#define ZPX_PNG_FIND(name) found = found && find_symbol(library, "png_" #name, p.name);
    ZPX_PNG_FUNCTIONS(ZPX_PNG_FIND)
#undef ZPX_PNG_FIND
    if (found) return true;
    dlclose(library);
    return false;
}

}  // namespace

const PngLibrary* png_library() {
    static PngLibrary functions;
    static const bool loaded = load(functions);
    return loaded ? &functions : nullptr;
}

}  // namespace pc98
