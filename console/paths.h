// DOS path names in the system's Shift_JIS: extensions and upper case.
#pragma once

#include <cstddef>

// The path with its extension replaced, in one shared buffer that the next call
// overwrites. Directory and name are kept whole (host file names are longer
// than DOS ones); a result longer than the buffer is cut.
constexpr size_t with_extension_size = 4096 + 16;  // the host's longest path and an extension
const char* with_extension(const char* path, const char* extension);
// Upper-cases the letters a..z; the second byte of a Shift_JIS double-byte
// character is left alone, so Japanese text keeps its characters.
void upper_case_letters(char* text);
