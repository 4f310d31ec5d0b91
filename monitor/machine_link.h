// The monitor's hold on the machine: the mapping of the machine file, and the
// monitor link in it that tells zpx a monitor is there.
#pragma once

#include <string>

// Maps the machine file for reading the screen and writing keys. When the
// file is not there yet, `waiting` is set and the caller tries again later;
// other failures return false with the machine model's message.
bool link_attach(bool& waiting, std::string& error);

// True when the machine file at the machine's path is no longer the one mapped
// (removed, or replaced by another file): the monitor attaches again.
bool link_file_replaced();

// Records this process as the machine's monitor unless another live monitor
// is attached; called again from time to time to take over from one that ended.
void link_claim();

// Clears the monitor link if it names this process, and unmaps the machine.
void link_detach();
