// zpx-monitor's libpng, linked in rather than loaded when first needed, in
// the statically linked monitor (ZPX_STATIC_MONITOR), which cannot load a
// library. Given to the linker before the core library, this definition
// stands in place of the one there, which loads it.
#include "host/png_library.h"

namespace pc98 {

const PngLibrary* png_library() {
    static constexpr PngLibrary functions = {
#define ZPX_PNG_ADDRESS(name) &::png_##name,
        ZPX_PNG_FUNCTIONS(ZPX_PNG_ADDRESS)
#undef ZPX_PNG_ADDRESS
    };
    return &functions;
}

}  // namespace pc98
