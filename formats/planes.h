// Raw pictures of whole pages, plane by plane: the four plane files .B1,
// .R1, .G1 and .E1, FRM (the four planes in one file) and BLK (a palette,
// then the four planes; read only). Read into the draw page, written from
// the page on view, always 640 x 400 dots; the save area plays no part.
#pragma once

#include <cstdint>

#include "formats/format_context.h"
#include "formats/picture_info.h"
#include "formats/refusal.h"

constexpr uint16_t plane_image_size = 32000;  // one plane of one page

// The plane files' extensions, in the order B, R, G, E.
extern const char* const plane_extensions[4];

// A given info gets the whole page; its palette counts only for BLK (the
// plane files' palette is the caller's .ALG file). The readers refuse
// nothing of a file that opens: a shortage of memory, a file that does not
// open and a failed read have been reported where they were found.

// For the plane files, path names any one of the four; the extension is
// replaced. A plane file that cannot be opened leaves its plane as it was
// and is reported; the result is still none.
Refusal load_planes(FormatContext& context, const char* path, PictureInfo* info = nullptr);
// 0, or -1 after a message: the four files are saved as one set, so a file
// that cannot be created, a failed write or a failed flush leaves all four
// older files as they were.
int save_planes(FormatContext& context, const char* path);
Refusal load_frm(FormatContext& context, const char* path, PictureInfo* info = nullptr);
int save_frm(FormatContext& context, const char* path);
Refusal load_blk(FormatContext& context, const char* path, PictureInfo* info = nullptr);
