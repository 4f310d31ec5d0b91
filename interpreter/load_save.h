// LOAD and SAVE: the file name's extension chooses the reader or the writer
// from the table of formats.
#pragma once

#include <cstdint>

#include "console/files.h"

// A name without an extension is looked for with each searched extension in
// table order; a file whose extension names no format is a command script.
int load_by_extension(const char* name, int16_t& tx, int16_t& ty, int16_t& bx, int16_t& by);
// SAVE of a name without an extension, or of a format without a writer,
// does nothing: the result is -1 and nothing is printed on echo_fd.
int save_by_extension(const char* name, int16_t tx, int16_t ty, int16_t bx, int16_t by);

// A file that LOAD, SAVE or a fixed-format command named and that failed is
// told on standard error, one line a file, whatever echo_fd is and whatever
// the reader or writer printed: "zpx: NAME: reason". Around one operation
// on `path`: forget what failed before, then tell what failed in it; an
// operation that failed (result not 0) without a failure kept is told for
// `path` with `otherwise`.
void forget_file_failures();
void tell_file_failures(const char* path, int result, FileFailure otherwise);
