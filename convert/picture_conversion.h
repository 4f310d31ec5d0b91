// One file through zpx-convert: read with the picture library, written in
// the output format, or described for --info.
#pragma once

#include <string>

#include <zpx/picture.h>

#include "convert/convert_options.h"

// damaged: the file's data ran out before the picture's last row; what
// there was is written (or described) all the same.
enum class Outcome : char { converted = 'c', damaged = 'd', failed = 'f', skipped = 's' };

struct Conversion {
    Outcome outcome = Outcome::failed;
    std::string message;          // the English line for standard error, without the newline; may be empty
    std::string system_messages;  // what the system said on its console, UTF-8 lines
    std::string report;           // what goes to standard output (--info)
    std::string output;           // with -o -: the picture's bytes, for standard output
};

// Where the picture of input is written: input's name with the output
// format's extension, beside it, in the -o folder, or the -o file ("-":
// standard output).
std::string output_path_for(const std::string& input, const ConvertOptions& options);

// Before anything runs: false with the reason in error when an output would
// be written over a file that is read (the same file by any name), or when
// two inputs would be written to the same output.
bool check_outputs(const ConvertOptions& options, std::string& error);

// Once before the run: removes the work folders that killed runs of the
// converter left in the folders this run writes into.
void remove_killed_runs_work(const ConvertOptions& options);

// Converts one file. Each file is read and written on a machine of its own
// (the library's), so any number may be converted at once on as many
// threads; with -o - the bytes are given back in `output`, not written.
// With a `writer`, the library writes the picture's files into it, to be
// put in place when the caller commits it; without, they are in place when
// the call returns.
Conversion convert_file(const std::string& input, const ConvertOptions& options, zpx::Writer* writer = nullptr);
