// Many files: each converted in a process of its own, forked from the
// freshly set-up machine, at most -j of them at a time. A file's result
// therefore never depends on the files before it, and the results are
// reported in the order of the inputs, so -j N gives what -j 1 gives.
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
