// The thumbnail written as an 8-bit RGB PNG: into a temporary file in the
// output's folder, renamed over the output when it is whole, so that a
// failed or killed run leaves no output (and an output that was there as
// it was). The temporary file is removed by remove_unfinished_output,
// which a signal handler may call.
#pragma once

#include <string>

#include "thumbnailer/thumbnail.h"

namespace thumbnailer {

// The image as a PNG; empty when libpng cannot encode it.
std::vector<uint8_t> encode_png(const Image& image);

// Writes `png` to `path`; false with `error` set when it cannot. From the
// renaming on, the signals that end a run early are held off for the rest
// of the run.
bool write_output(const std::string& path, const std::vector<uint8_t>& png, std::string& error);

// Removes the temporary file of a write under way, if there is one.
// Async-signal-safe.
void remove_unfinished_output();

}  // namespace thumbnailer
