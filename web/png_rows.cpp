// The table's PNG row in the page: the PNG reader and writer need libpng,
// libdeflate and libimagequant, which have no WebAssembly build here. The
// page never reads a PNG file (zpx_read turns them away) and writes its PNG
// files itself; these only give the row something to name.
#include "formats/png.h"
#include "formats/refusal.h"

int load_png(const char*, int16_t&, int16_t&, PictureInfo*) { return refuse_file(Refusal::unsupported_variant, nullptr); }

int save_png(const char*, int16_t, int16_t, int16_t, int16_t, const char*) { return -1; }
