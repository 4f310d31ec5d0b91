// The command line of zpx-monitor, read alike by the program and by the
// window program it runs.
#pragma once

#include <cstdio>
#include <string>

#include "monitor/window.h"

struct MonitorOptions {
    std::string png_path;
    int page = -1;         // -1: what the screen shows
    bool indices = false;  // colour indices as grey instead of colours
    bool text = false;     // the text screen drawn over the graphics
    WindowOptions window;
};

void monitor_usage(FILE* to);
// False after one line on standard error for a wrong argument; --help prints
// the usage and ends the program.
bool parse_monitor_options(int argc, char** argv, MonitorOptions& o);
