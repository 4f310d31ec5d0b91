// The opening the MAG, MAKI and ZPF files share: a signature, then a free
// text that runs to a 1Ah byte and is echoed to the console.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/picture_info.h"

bool read_file_byte(int16_t handle, uint8_t& byte);  // false at the end of the file
// True when the file's next bytes are the signature.
bool read_signature(int16_t handle, const char* signature, size_t size);
// Echoes the free text up to its 1Ah byte and notes it in info; false when
// the file ends first.
bool echo_free_text(int16_t handle, PictureInfo* info);
