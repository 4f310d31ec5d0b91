// The monitor window: the machine's screen, live, and its keyboard.
#pragma once

#include <string>

struct WindowOptions {
    int scale = 2;               // whole-number scale of the first window size
    bool four_by_three = false;  // stretch the picture to 4:3 instead of square dots
    int page = -1;               // a page to show whatever is displayed, -1 for the screen
    std::string snapshot_dir = ".";
};

// Shows the machine until the window is closed or the program is told to
// end. Returns the exit status: 0, or 1 when no window can be opened or the
// machine cannot be read (with one line on standard error).
int run_window(const WindowOptions& options);
