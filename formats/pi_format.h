// What the Pi reader and writer share: the format's marks and the canvas
// they read and write a line at a time.
#pragma once

#include <cstdint>

namespace pi_format {

constexpr uint8_t end_of_comment = 0x1A;  // ends the comment; a 00h byte ends the dummy text after it
constexpr int no_position = -1;           // before the first copy: no position was copied from
constexpr int canvas_width = 640;         // dots of a canvas line
constexpr int line_bytes = 80;            // bytes of a line of one plane

}  // namespace pi_format
