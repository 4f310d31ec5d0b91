// Pacing by the display's vertical retrace, and the fade-out through the tone.
#pragma once

#include <cstdint>

void wait_frames(int16_t n);  // n retrace starts; n <= 0 returns at once
void fade_out(int16_t step);  // step 1..10: tone down to 0 a frame a step, then clear
