// The fuzz entry point of the Pi reader: replays one file and checks what
// must hold whatever the file holds.
#pragma once

#include <string>

// Loads the file at `path` (a DOS path name) into the attached machine with
// load_pi. Returns an empty text when every check held, else what failed:
// the result is 0 or -1; the charger is off and interrupts are on again;
// every buffer was released and the file closed; nothing of the machine but
// plane memory, the palette registers, the page selects and the charger
// changed; the save area is as it was; a file refused in its header changed
// neither the screen nor the palette; no dot outside the picture's
// rectangle from the canvas's top-left corner changed.
std::string replay_pi_file(const char* path);
