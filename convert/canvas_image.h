// A picture as colour indices, taken from the 800-line canvas of the
// converter's machine and put back on it.
#pragma once

#include <cstdint>
#include <vector>

struct IndexImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> dots;  // width x height indices 0..15, rows top first
};

// The canvas rectangle (x1, y1)-(x2, y2), inclusive and inside the canvas,
// every row_step-th line from y1 (2 takes one line of each doubled pair).
IndexImage read_canvas(int x1, int y1, int x2, int y2, int row_step);

// Clears both pages and puts the image with its top-left dot at (x, y);
// dots past the canvas are dropped.
void place_on_canvas(const IndexImage& image, int x, int y);

// Each dot scale x scale; with aspect_4_3 the rows are also stretched by
// 6/5, as a monitor of 4:3 shows the 640 x 400 screen at 640 x 480.
IndexImage enlarged(const IndexImage& image, int scale, bool aspect_4_3);
