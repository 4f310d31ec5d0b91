// Character conversion between the system's Shift_JIS (CP932) and the host's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pc98 {

// Convert as much as can be converted; a byte sequence with no counterpart
// becomes "?" (UTF-8 to Shift_JIS) or U+FFFD (Shift_JIS to UTF-8).
std::string sjis_to_utf8(std::string_view sjis);
std::string utf8_to_sjis(std::string_view utf8);

// True for the first byte of a Shift_JIS double-byte character.
inline bool sjis_lead_byte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace pc98
