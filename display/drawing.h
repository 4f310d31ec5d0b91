// The graphics library's set-up and its work area, and the drawing operations
// that turn commands into parameter blocks and library calls.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t lio_work_size = 5376;
constexpr uint16_t lio_paint_start = 5120;

// The library's work area, from init_graphics_library to release_graphics_library.
extern uint8_t* lio_work;

int init_graphics_library();  // 0, or -1 (no work area, or the library refused)
void release_graphics_library();
