#include "host/png_library.h"

#include "host/library_symbols.h"

namespace pc98 {

namespace {

// The library's file name of version 1.6, as the package installs it.
constexpr char library_file[] = "libpng16.so.16";

bool find_all(void* library, PngLibrary& p) {
    bool found = true;
#define ZPX_PNG_FIND(name) found = found && find_symbol(library, "png_" #name, p.name);
    ZPX_PNG_FUNCTIONS(ZPX_PNG_FIND)
#undef ZPX_PNG_FIND
    return found;
}

}  // namespace

const PngLibrary* png_library() {
    return library_functions<PngLibrary, find_all>(library_file);
}

}  // namespace pc98
