#include "host/zlib_library.h"

#include "host/library_symbols.h"

namespace pc98 {

namespace {

constexpr char library_file[] = "libz.so.1";

bool find_all(void* library, ZlibLibrary& z) {
    bool found = true;
#define ZPX_ZLIB_FIND(name) found = found && find_symbol(library, #name, z.name);
    ZPX_ZLIB_FUNCTIONS(ZPX_ZLIB_FIND)
#undef ZPX_ZLIB_FIND
    return found;
}

}  // namespace

const ZlibLibrary* zlib_library() {
    return library_functions<ZlibLibrary, find_all>(library_file);
}

}  // namespace pc98
