// The monitor of a machine: whether one is attached, and starting one. When
// a run of zpx shows something (switches the graphics display on, loads or
// draws onto the page on view), the screen should appear as it did on the
// original machine, so zpx starts zpx-monitor in the background when a
// graphical display is there and no monitor shows the machine yet.
#pragma once

#include <cstdint>

namespace pc98 {

// True when pid is a running monitor program. A pid of a process that has
// ended (or that now belongs to another program) counts as none, so a
// monitor that crashed leaves no monitor attached.
bool monitor_alive(int32_t pid);

// Registers bring_up_monitor as the screen-shown hook. zpx's main calls it;
// nothing else does, so tests never start a monitor.
void enable_monitor_launch();

// Starts zpx-monitor when ZPX_MONITOR is not "off", DISPLAY or
// WAYLAND_DISPLAY names a display and no monitor is attached.
void bring_up_monitor();

// Starts zpx-monitor detached from this program (its own session, standard
// streams on /dev/null), found next to this program's binary, else on PATH,
// and records its pid as the machine's monitor. 0, or -1 with a message on
// standard error.
int start_monitor();

}  // namespace pc98
