// The monitor program: whether a process is one, and starting one in the
// background (machine/monitor_start.h starts it when the display comes on).
#pragma once

#include <cstdint>

namespace pc98 {

// True when pid is a running monitor program. A pid of a process that has
// ended (or that now belongs to another program) counts as none, so a
// monitor that crashed leaves no monitor attached.
bool monitor_alive(int32_t pid);

// Whether a monitor should be started: ZPX_MONITOR is not "off" and
// DISPLAY or WAYLAND_DISPLAY names a display.
bool monitor_launch_wanted();

// Starts zpx-monitor detached from this program (its own session, standard
// streams on /dev/null), found next to this program's binary, else on PATH.
// Its pid, or -1 with a message on standard error.
int32_t start_monitor();

}  // namespace pc98
