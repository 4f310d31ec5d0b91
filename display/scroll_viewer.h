// SCROLL: the 800-line picture over both pages, scrolled with the keys
// (target 0) or one line a frame to a target line (1..799).
#pragma once

#include <cstdint>

void scroll_viewer(int16_t target);
