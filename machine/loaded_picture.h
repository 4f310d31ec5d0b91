// The name and rectangle of the picture a reader last loaded, kept in the
// machine so that the monitor can title its window with them.
#pragma once

namespace pc98 {

// `path` is the file as loaded (Shift_JIS); its last component is kept.
void record_loaded_picture(const char* path, int x1, int y1, int x2, int y2);

}  // namespace pc98
