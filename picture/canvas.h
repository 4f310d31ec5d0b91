// The dots of the 800-line canvas of the run's machine (page 0 and page 1
// below it, as the readers and writers use them), taken off it and put on it.
#pragma once

#include <cstdint>
#include <vector>

// The rectangle (x1, y1)-(x2, y2), inclusive and inside the canvas, every
// row_step-th line from y1 (2 takes one line of each doubled pair), one
// index a dot, rows top first; no dots for a rectangle that is not.
std::vector<uint8_t> canvas_dots(int x1, int y1, int x2, int y2, int row_step);

// Clears both pages and puts the dots (width x height) with the top-left one
// at (x, y), each row row_repeat times; dots past the canvas are dropped.
void place_on_canvas(const uint8_t* dots, int width, int height, int x, int y, int row_repeat);
