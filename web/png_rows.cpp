// The table's PNG row in the page: the PNG reader and writer need libpng,
// libdeflate and libimagequant, which have no WebAssembly build here. The
// page never reads a PNG file (zpx_read turns them away) and writes its PNG
// files itself; these only give the row, and the library's reading of
// whole pictures, something to name.
#include "formats/png.h"
#include "formats/png_picture.h"

Refusal load_png(FormatContext&, const char*, SaveArea&, PictureInfo*) { return Refusal::unsupported_variant; }

int save_png(FormatContext&, const char*, const SaveArea&, const char*) { return -1; }

bool png_dithering(const FormatContext&) { return true; }

Refusal decode_png_picture(const uint8_t*, size_t, DecodedPicture&, bool) { return Refusal::unsupported_variant; }
