// zpx-monitor's zlib, linked in rather than loaded when first needed: the
// indexed PNG of --png, which takes nothing else of it, then spares the run
// a dlopen of its own. Given to the
// linker before the core library, this definition stands in place of the
// one there, which loads it.
#include "host/zlib_library.h"

namespace pc98 {

const ZlibLibrary* zlib_library() {
    static constexpr ZlibLibrary functions = {
#define ZPX_ZLIB_ADDRESS(name) &::name,
        ZPX_ZLIB_FUNCTIONS(ZPX_ZLIB_ADDRESS)
#undef ZPX_ZLIB_ADDRESS
    };
    return &functions;
}

}  // namespace pc98
