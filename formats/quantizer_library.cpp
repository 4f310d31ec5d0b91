#include "formats/quantizer_library.h"

#include "host/library_symbols.h"

namespace {

using pc98::find_symbol;

// The library's file name of version 2.x, as the package installs it.
constexpr char library_file[] = "libimagequant.so.0";

// dlsym looks in the library's own dependencies too: omp_set_num_threads is OpenMP's.
bool find_all(void* library, QuantizerLibrary& q) {
    return find_symbol(library, "liq_attr_create", q.attr_create) &&
        find_symbol(library, "liq_attr_destroy", q.attr_destroy) &&
        find_symbol(library, "liq_set_max_colors", q.set_max_colors) &&
        find_symbol(library, "liq_set_min_posterization", q.set_min_posterization) &&
        find_symbol(library, "liq_image_create_rgba", q.image_create_rgba) &&
        find_symbol(library, "liq_image_destroy", q.image_destroy) &&
        find_symbol(library, "liq_image_quantize", q.image_quantize) &&
        find_symbol(library, "liq_set_dithering_level", q.set_dithering_level) &&
        find_symbol(library, "liq_write_remapped_image", q.write_remapped_image) &&
        find_symbol(library, "liq_get_palette", q.get_palette) &&
        find_symbol(library, "liq_result_destroy", q.result_destroy) &&
        find_symbol(library, "omp_set_num_threads", q.set_num_threads);
}

}  // namespace

const QuantizerLibrary* quantizer_library() {
    return pc98::library_functions<QuantizerLibrary, find_all>(library_file);
}
