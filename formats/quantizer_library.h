// libimagequant, loaded the first time a picture's colours must be chosen.
// It brings the OpenMP runtime, whose start-up alone would cost every run of
// zpx more than the rest of a short run.
#pragma once

#include <libimagequant.h>

struct QuantizerLibrary {
    decltype(&liq_attr_create) attr_create;
    decltype(&liq_attr_destroy) attr_destroy;
    decltype(&liq_set_max_colors) set_max_colors;
    decltype(&liq_set_min_posterization) set_min_posterization;
    decltype(&liq_image_create_rgba) image_create_rgba;
    decltype(&liq_image_destroy) image_destroy;
    decltype(&liq_image_quantize) image_quantize;
    decltype(&liq_set_dithering_level) set_dithering_level;
    decltype(&liq_write_remapped_image) write_remapped_image;
    decltype(&liq_get_palette) get_palette;
    decltype(&liq_result_destroy) result_destroy;
    void (*set_num_threads)(int);  // OpenMP's, for the library's threads
};

// The library's functions, or null when it is not installed.
const QuantizerLibrary* quantizer_library();
