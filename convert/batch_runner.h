// Many files: each converted on a worker thread, at most -j of them at a
// time, with a machine of its own for each file (the picture library's),
// so that a file's result never depends on the files before it or beside
// it. The results are reported in the order of the inputs, so -j N gives
// what -j 1 gives.
//
// The outputs land in groups: a group's files are written under their
// temporary names, flushed to the disk together and only then put in place,
// in the order of the inputs (zpx::Writer), so that the disk's flush is paid
// once a group, not once a file. A file's lines are reported when its group
// has landed, with what became of its output.
//
// Threads, not processes: the readers stay inside their buffers on any
// input (they are fuzzed, and bounded by the file's size and the screen's),
// so there is no fault of a reader for a process to contain, and a thread
// costs a file nothing to start.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "convert/convert_options.h"

struct BatchCounts {
    size_t converted = 0;
    size_t damaged = 0;
    size_t failed = 0;
    size_t skipped = 0;
};

// A group lands when it holds this many files or bytes, when its first
// output has waited this long (so that a batch of large pictures still
// lands, and reports, as it goes), and at the end.
struct GroupLimits {
    size_t files = 256;
    uint64_t bytes = uint64_t(64) << 20;
    std::chrono::milliseconds wait{500};
};

// Reports each file's lines as its turn comes, with a progress bar on a
// terminal, and returns the counts.
BatchCounts run_batch(const ConvertOptions& options, const GroupLimits& limits = {});
