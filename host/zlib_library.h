// zlib's checksums, loaded the first time a PNG is written: an empty run,
// or one of other formats, does not load the library.
#pragma once

#include <zlib.h>

namespace pc98 {

#define ZPX_ZLIB_FUNCTIONS(X) X(crc32) X(adler32)

struct ZlibLibrary {
#define ZPX_ZLIB_POINTER(name) decltype(&::name) name;
    ZPX_ZLIB_FUNCTIONS(ZPX_ZLIB_POINTER)
#undef ZPX_ZLIB_POINTER
};

// The library's functions, or null when it is not installed.
const ZlibLibrary* zlib_library();

}  // namespace pc98
