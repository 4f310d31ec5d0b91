// The name and rectangle of the picture a reader last loaded, kept in the
// machine so that the monitor can title its window with them, or in their
// place a note of a file that could not be shown.
#pragma once

#include <string_view>

namespace pc98 {

// `path` is the file as loaded (Shift_JIS); its last component is kept. The
// title's note is cleared.
void record_loaded_picture(const char* path, int x1, int y1, int x2, int y2);

// The title's note (UTF-8), cut at a character to what the machine holds;
// empty clears it.
void record_title_note(std::string_view text);

}  // namespace pc98
