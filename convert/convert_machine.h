// The converter's machine: switched on in memory for the run alone, so it
// never touches the user's machine file, takes no lock and starts no monitor.
#pragma once

#include <string>

void set_up_convert_machine();

// What the readers and writers said on the console since the last call,
// as UTF-8; the record is emptied.
std::string take_system_messages();
