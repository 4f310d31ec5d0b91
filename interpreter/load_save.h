// LOAD and SAVE: the file name's extension chooses the reader or the writer
// from the table of formats.
#pragma once

#include <cstdint>

#include "console/files.h"
#include "display/screen.h"
#include "formats/format_context.h"

// The readers' and writers' state of the run (the MAG history, the BMP
// colour table, their work buffers), carried from picture to picture by
// LOAD, SAVE and the fixed-format commands alike.
FormatContext& run_formats();
// A fresh one in its place, as a run starts with; tests begin each case so.
void renew_run_formats();

// A name without an extension is looked for with each searched extension in
// table order; a file whose extension names no format is a command script.
// The reader the format chooses sets the area where its row says so.
int load_by_extension(const char* name, SaveArea& area);
// SAVE of a name without an extension, or of a format without a writer,
// does nothing: the result is -1 and nothing is printed on echo_fd.
int save_by_extension(const char* name, const SaveArea& area);

// A file that LOAD, SAVE or a fixed-format command named and that failed is
// told on standard error, one line a file, whatever echo_fd is and whatever
// the reader or writer printed: "zpx: NAME: reason". Around one operation
// on `path`: forget what failed before, then tell what failed in it; an
// operation that failed (result not 0) without a failure kept is told for
// `path` with `otherwise`.
void forget_file_failures();
void tell_file_failures(const char* path, int result, FileFailure otherwise);
