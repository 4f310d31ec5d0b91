// LOAD and SAVE: the file name's extension chooses the reader or the writer
// from the table of formats.
#pragma once

#include <cstdint>

// A name without an extension is looked for with each searched extension in
// table order; a file whose extension names no format is a command script.
int load_by_extension(const char* name, int16_t& tx, int16_t& ty, int16_t& bx, int16_t& by);
// SAVE of a name without an extension, or of a format without a writer,
// does nothing: the result is -1 and nothing is printed.
int save_by_extension(const char* name, int16_t tx, int16_t ty, int16_t bx, int16_t by);
