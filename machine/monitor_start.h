// The machine's monitor, started when the screen comes to show something.
// When a run of zpx shows something (switches the graphics display on, loads
// or draws onto the page on view), the screen should appear as it did on the
// original machine, so zpx starts zpx-monitor in the background when a
// graphical display is there and no monitor shows the machine yet.
#pragma once

namespace pc98 {

// Registers bring_up_monitor as the screen-shown hook. zpx's main calls it;
// nothing else does, so tests never start a monitor.
void enable_monitor_launch();

// Starts zpx-monitor (host/monitor_launch.h) when ZPX_MONITOR is not "off",
// DISPLAY or WAYLAND_DISPLAY names a display and no monitor is attached,
// and records its pid as the machine's monitor.
void bring_up_monitor();

}  // namespace pc98
