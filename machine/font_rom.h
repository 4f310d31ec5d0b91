// The font behind the keyboard and display BIOS's pattern call: 8 x 16
// patterns of the one-byte characters and 16 x 16 patterns of the JIS
// characters, from a bitmap font file in the hex format of GNU Unifont
// ($ZPX_FONT, else Debian's unifont_jp.hex), read once, when first needed.
#pragma once

#include <cstdint>

namespace pc98 {

constexpr const char* default_font_path = "/usr/share/unifont/unifont_jp.hex";
constexpr int font_pattern_bytes = 34;  // 2 size bytes and 16 rows of up to 2 bytes

// Call 18h, AH 14h. `code` is 8000h + c for the one-byte character c, else a
// JIS code. Byte 1 of the buffer becomes the width in bytes (1 or 2); rows
// follow from byte 2, left byte first. A character the font lacks is blank.
void read_font_pattern(uint16_t code, uint8_t (&buffer)[font_pattern_bytes]);

// The Unicode character the PC-9801 shows for a code as above, 0 for none.
uint32_t font_character(uint16_t code);

// For tests: forget the loaded font so the next call reads ZPX_FONT again.
void reset_font();

}  // namespace pc98
