// The window program of zpx-monitor, which runs it for the window with its
// own arguments (the first naming zpx-monitor itself).
#include <string>

#include "console/tool_messages.h"
#include "monitor/file_drop.h"
#include "monitor/monitor_options.h"
#include "monitor/window.h"
#include "monitor/window_title.h"
#include "host/standard_descriptors.h"

// The leak checker of sanitizer builds: the D-Bus library keeps a buffer
// until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
    pc98::open_closed_standard_descriptors();
    choose_tool_language();
    choose_title_character_type();
    MonitorOptions o;
    if (!parse_monitor_options(argc, argv, o)) return 2;
    const std::string monitor = argv[0];
    const size_t slash = monitor.rfind('/');
    if (slash != std::string::npos) set_drop_directory(monitor.substr(0, slash));
    return run_window(o.window);
}
