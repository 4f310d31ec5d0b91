#include "display/vsync.h"

#include "machine/pc98.h"

void wait_frames(int16_t n) {
    for (int16_t i = 0; i < n; ++i) pc98::wait_vsync();
}
