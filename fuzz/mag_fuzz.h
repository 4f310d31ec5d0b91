// The fuzz entry point of the MAG reader: replays one file and checks what
// must hold whatever the file holds.
#pragma once

#include <string>

// Loads the file at `path` (a DOS path name) into the attached machine with
// load_mag. Returns an empty text when every check held, else what failed:
// the result is 0 or -1; the charger is off and interrupts are on again;
// every buffer was released and the file closed; nothing of the machine but plane memory, the
// palette registers, the page selects and the charger's tiles changed; a
// refused file changed neither the screen, the palette nor the save area;
// a loaded file set the save area to its header's rectangle and left every
// byte column outside its own as it was (a 200-line picture may copy a line
// whole into the line below).
std::string replay_mag_file(const char* path);
