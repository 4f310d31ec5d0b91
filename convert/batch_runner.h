// Many files: each converted on a worker thread, at most -j of them at a
// time, with a machine of its own for each file (the picture library's),
// so that a file's result never depends on the files before it or beside
// it. The results are reported in the order of the inputs, so -j N gives
// what -j 1 gives.
//
// Threads, not processes: the readers stay inside their buffers on any
// input (they are fuzzed, and bounded by the file's size and the screen's),
// so there is no fault of a reader for a process to contain, and a thread
// costs a file nothing to start.
#pragma once

#include <cstddef>

#include "convert/convert_options.h"

struct BatchCounts {
    size_t converted = 0;
    size_t damaged = 0;
    size_t failed = 0;
    size_t skipped = 0;
};

// Reports each file's lines as its turn comes, with a progress bar on a
// terminal, and returns the counts.
BatchCounts run_batch(const ConvertOptions& options);
