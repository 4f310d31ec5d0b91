#include "formats/quantizer_library.h"

#include <dlfcn.h>

namespace {

// The library's file name of version 2.x, as the package installs it.
constexpr char library_file[] = "libimagequant.so.0";

template <typename Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

bool load(QuantizerLibrary& q) {
    void* library = dlopen(library_file, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    // dlsym looks in the library's own dependencies too: omp_set_num_threads is OpenMP's.
    if (find(library, "liq_attr_create", q.attr_create) && find(library, "liq_attr_destroy", q.attr_destroy) &&
        find(library, "liq_set_max_colors", q.set_max_colors) &&
        find(library, "liq_set_min_posterization", q.set_min_posterization) &&
        find(library, "liq_image_create_rgba", q.image_create_rgba) &&
        find(library, "liq_image_destroy", q.image_destroy) &&
        find(library, "liq_image_quantize", q.image_quantize) &&
        find(library, "liq_set_dithering_level", q.set_dithering_level) &&
        find(library, "liq_write_remapped_image", q.write_remapped_image) &&
        find(library, "liq_get_palette", q.get_palette) && find(library, "liq_result_destroy", q.result_destroy) &&
        find(library, "omp_set_num_threads", q.set_num_threads))
        return true;
    dlclose(library);
    return false;
}

}  // namespace

const QuantizerLibrary* quantizer_library() {
    static QuantizerLibrary functions;
    static const bool loaded = load(functions);
    return loaded ? &functions : nullptr;
}
