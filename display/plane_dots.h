// Dots and plane bytes: a byte column of the four planes B, R, G, E as eight
// colour indices, and whole canvas lines read that way.
#pragma once

#include <cstdint>

// The eight dots of one byte column, leftmost first, from its plane bytes.
void plane_bytes_to_dots(uint8_t b, uint8_t r, uint8_t g, uint8_t e, uint8_t* dots);

// Four plane bytes (B, R, G, E) from eight dots, leftmost first; only the
// low four bits of each dot count.
void dots_to_plane_bytes(const uint8_t* dots, uint8_t* planes);

// The 640 dots of canvas line y (0..799) into `dots`, selecting that line's
// page for plane memory as read_pixel does.
void read_canvas_line(int16_t y, uint8_t* dots);
