// The console's side of text VRAM: what the system writes to its standard
// output and error (Shift_JIS, CR LF, the PC-9801's escape sequences) is put
// into the machine's text screen as the PC-9801's console driver put it, and
// the dots of that screen drawn over a picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/machine.h"
#include "machine/video_output.h"

namespace pc98 {

// Bytes that reach the console, in order. An escape sequence or a
// double-byte character split between two writes is finished by the next.
void text_screen_write(const uint8_t* bytes, size_t count);
// Blank cells in the normal attribute, cursor home (also at switch-on).
void clear_text_vram(TextScreen& t);
// For tests: forget a sequence or character left unfinished by the last write.
void reset_text_stream();

// The 8 digital colours of the text screen: the attribute's G R B bits.
void text_colour(uint8_t attribute, uint8_t (&rgb)[3]);

// Draws the text screen over `image` (its colours; the indices stay those of
// the graphics). Blank dots of a cell let the graphics show; nothing is drawn
// while the text display is off. `blink_on` is the phase of the blinking
// cursor and of cells with the blink attribute.
void overlay_text(const Machine& m, ScreenImage& image, bool blink_on);

}  // namespace pc98
