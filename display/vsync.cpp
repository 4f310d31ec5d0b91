#include "display/vsync.h"

#include "display/screen.h"
#include "palette/palette.h"
#include "machine/pc98.h"

void wait_frames(int16_t n) {
    for (int16_t i = 0; i < n; ++i) pc98::wait_vsync();
}

void fade_out(int16_t step) {
    if (step < 1) step = 1;  // a step of 0 would never reach the end
    const uint8_t saved = palette->tone;
    // Tones saved, saved - step, ... down to the last that is not negative.
    for (int t = saved; t >= 0; t -= step) {
        palette->tone = static_cast<uint8_t>(t);
        apply_palette();
        wait_frames(1);
    }
    clear_graphics();
    palette->tone = saved;
    apply_palette();
}
