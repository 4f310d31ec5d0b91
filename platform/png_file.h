// PNG output with libpng.
#pragma once

#include <cstdint>
#include <string>

namespace pc98 {

// Writes an 8-bit RGB (channels 3) or grey (channels 1) PNG. Returns false
// with a message in `error`; a failed write leaves no partial file.
bool write_png(const std::string& path, const uint8_t* pixels, int width, int height, int channels,
               std::string& error);

}  // namespace pc98
