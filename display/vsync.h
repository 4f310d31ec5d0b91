// Pacing by the display's vertical retrace.
#pragma once

#include <cstdint>

void wait_frames(int16_t n);  // n retrace starts; n <= 0 returns at once
