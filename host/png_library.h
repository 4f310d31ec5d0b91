// libpng (with zlib and libm), loaded the first time a PNG is read, or
// written in true colour or grey: an empty run, or one of other formats,
// does not load them.
#pragma once

#include <png.h>

namespace pc98 {

// The functions the reader and the writer call, by their names without "png_".
#define ZPX_PNG_FUNCTIONS(X)                                                                                      \
    X(create_read_struct_2) X(create_write_struct) X(create_info_struct) X(destroy_read_struct)   \
    X(destroy_write_struct) X(set_longjmp_fn) X(longjmp) X(error) X(get_io_ptr) X(set_read_fn) \
    X(set_sig_bytes) X(set_user_limits) X(set_chunk_cache_max) X(read_info) X(read_update_info) X(read_image) X(read_end)              \
    X(get_IHDR) X(get_PLTE) X(get_tRNS) X(get_text) X(get_rowbytes) X(set_expand)               \
    X(set_scale_16) X(set_gray_to_rgb) X(set_filler) X(set_interlace_handling) X(init_io) X(set_IHDR)          \
    X(write_info) X(write_row) X(write_end)

struct PngLibrary {
#define ZPX_PNG_POINTER(name) decltype(&::png_##name) name;
    ZPX_PNG_FUNCTIONS(ZPX_PNG_POINTER)
#undef ZPX_PNG_POINTER
};

// The library's functions, or null when it is not installed.
const PngLibrary* png_library();

}  // namespace pc98

// Where libpng's error handler jumps to, as png_jmpbuf gives it.
#define ZPX_PNG_JMPBUF(library, png) (*(library)->set_longjmp_fn((png), longjmp, sizeof(jmp_buf)))
