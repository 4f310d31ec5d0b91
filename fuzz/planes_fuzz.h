// The fuzz entry points of the raw picture and palette file readers: each
// replays one file and checks what must hold whatever the file holds.
#pragma once

#include <string>

enum class RawFileKind { frm, blk, rgb, alg, pal };

// Loads the file at `path` (a DOS path name) into the attached machine with
// the reader of `kind`. Returns an empty text when every check held, else
// what failed: the result is 0 or -1; every buffer was released and the file
// closed; nothing of the machine but the draw page's planes, the palette
// registers and the page selects changed; the palette stays within 0..15 and
// keeps its tone. FRM and BLK: the draw page holds the file's plane bytes,
// 0 where the file has none, and BLK's palette is its first 48 bytes (blue,
// red, green, 0 where missing); FRM leaves the palette alone. Palette files
// leave plane memory alone, and .RGB gives its bytes (above 15 as 15).
std::string replay_raw_file(const char* path, RawFileKind kind);
