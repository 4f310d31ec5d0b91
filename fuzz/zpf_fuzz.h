// The fuzz entry point of the ZPF reader: replays one file and checks what
// must hold whatever the file holds.
#pragma once

#include <string>

// Loads the file at `path` (a DOS path name) into the attached machine with
// load_zpf. Returns an empty text when every check held, else what failed:
// the result is 0 or -1; every buffer was released and the file closed;
// nothing of the machine but plane memory, the palette registers and the
// page selects changed; a refused file changed neither the screen, the
// palette nor the save area; a loaded file set the save area to its header's
// rectangle and changed no byte outside that rectangle's byte columns and
// lines, and the draw page is selected again.
std::string replay_zpf_file(const char* path);
