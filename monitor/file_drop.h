// A picture file dropped onto the window: loaded onto the machine by a run of
// zpx on it, as `zpx FILE` would load it, without waiting for it.
#pragma once

#include <string>

enum class DropOutcome {
    none,     // no run was started, or its outcome was taken
    running,  // the zpx run has not ended yet
    loaded,   // it ended and loaded the file
    busy,     // another program holds the machine: nothing was loaded
    failed,   // zpx could not be started, or it ended with another status
};

// The directory of zpx-monitor, where start_drop looks for zpx first.
void set_drop_directory(const std::string& directory);
// Starts `zpx NAME` in the file's directory (zpx beside zpx-monitor, else on
// PATH), with its output thrown away. False when a run is still going.
bool start_drop(const std::string& path);
// The run's outcome so far; after a run ends, `path` names the file.
DropOutcome poll_drop(std::string& path);
