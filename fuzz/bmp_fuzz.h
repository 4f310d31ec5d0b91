// The fuzz entry point of the BMP reader: replays one file and checks what
// must hold whatever the file holds.
#pragma once

#include <string>

// Loads the file at `path` (a DOS path name) into the attached machine with
// load_bmp. Returns an empty text when every check held, else what failed:
// the result is 0 or -1; the charger is off and interrupts are on again;
// every buffer was released and the file closed; nothing of the machine but
// plane memory, the palette registers, the page selects and the charger's
// tiles changed; a refused file changed neither the screen nor the save
// area, nor the palette unless its header was read whole; a loaded file set
// the save area to its header's size, wrote no byte column and no line
// outside its own, left the dots right of its width in its last byte column
// at 0 and left the draw page selected.
std::string replay_bmp_file(const char* path);
