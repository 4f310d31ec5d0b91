// The fuzz entry point of the MAKI reader: replays one file and checks what
// must hold whatever the file holds.
#pragma once

#include <string>

// Loads the file at `path` (a DOS path name) into the attached machine with
// load_maki. Returns an empty text when every check held, else what failed:
// the result is 0 or -1, -1 exactly when the file lacks the signature or
// the variant letter; every buffer was released and the file closed;
// nothing of the machine but plane memory, the palette registers and the
// page selects changed; the save area is as it was; a refused file changed
// neither the screen nor the palette; a loaded one left the page that is
// not the draw page as it was.
std::string replay_maki_file(const char* path);
