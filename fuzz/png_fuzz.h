// The fuzz entry point of the PNG reader: replays one file and checks what
// must hold whatever the file holds.
#pragma once

#include <string>

// Loads the file at `path` (a DOS path name) into the attached machine with
// load_png. Returns an empty text when every check held, else what failed:
// the result is 0 or -1; every buffer was released and the file closed;
// nothing of the machine but plane memory, the access page and the palette
// registers changed; a refused file changed neither the screen, the palette
// nor the save area; a loaded file set the save area to its header's size,
// changed no dot outside it and left the draw page selected.
std::string replay_png_file(const char* path);
