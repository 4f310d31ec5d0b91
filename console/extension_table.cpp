#include "console/format_selection.h"

// The order is the order LOAD searches for a name given without extension.
const char* const extension_table[extension_count] = {
    ".MAG", ".B1", ".FRM", ".BMP", ".MKI", ".PI", ".RGB", ".ALG", ".PAL", ".BLK", ".RLE", ".ZPF",
};

const char* const plane_extensions[4] = {".B1", ".R1", ".G1", ".E1"};
