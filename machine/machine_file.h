// Where the machine lives: a per-user memory-mapped file, locked while a
// program runs on it, or an anonymous mapping for tests.
#pragma once

#include <string>

#include "machine/machine.h"

namespace pc98 {

enum class MachineAccess {
    exclusive,  // a program that runs on the machine: takes the lock
    shared,     // the monitor: reads the screen and writes keys, no lock
};

// The machine file's path: $ZPX_MACHINE, else $XDG_RUNTIME_DIR/zpx/machine,
// else a private directory under the temporary directory. Creates the default
// directory (0700) when it is missing. Returns false with a message in `error`
// when the directory is unsafe (a link, another user's, open to others).
bool machine_path(std::string& path, std::string& error);

// Maps the machine file (creating it 0600, or replacing one that does not
// match with a freshly switched-on machine, saying so on standard error) and
// sets `machine`. Exclusive access waits for the lock while another program
// holds it, up to $ZPX_WAIT seconds (default 30), saying so in one line on
// standard error; it judges the file only under the lock and reserves all of
// its blocks on the disk. Returns false with a message in `error` when the
// file is unsafe (and then writes nothing), there is no room for it or, for
// exclusive access, it is still locked. From then on, a fault in the mapping
// (another program cut the file short) ends the program with one line on
// standard error and status 2.
bool machine_attach(MachineAccess access, std::string& error);

// Unmaps the machine and releases the lock.
void machine_detach();

// A private, freshly switched-on machine that lives only in this process.
void machine_attach_anonymous();

}  // namespace pc98
