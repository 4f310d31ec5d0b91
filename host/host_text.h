// Character conversion between the system's Shift_JIS (CP932) and the host's UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pc98 {

// Convert as much as can be converted; a byte sequence with no counterpart
// becomes "?" (UTF-8 to Shift_JIS) or U+FFFD (Shift_JIS to UTF-8).
std::string sjis_to_utf8(std::string_view sjis);
std::string utf8_to_sjis(std::string_view utf8);

// True for the first byte of a Shift_JIS double-byte character.
inline bool sjis_lead_byte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
inline bool sjis_trail_byte(unsigned char c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// The length of the well-formed UTF-8 character at bytes[i] (no overlong
// forms, no surrogates), 0 when there is none; 1 for ASCII.
size_t utf8_character_at(std::string_view bytes, size_t i);

// Host bytes in Shift_JIS without loss, for the names of host files. Where
// the bytes are UTF-8 characters that Shift_JIS has, and that convert back
// to the same bytes, they become those characters. Every other byte b
// becomes a stand-in: the b-th character of the user-defined area from F040h
// on (the trail bytes 40h..7Eh and 80h..FCh in order, so row F0h holds the
// bytes 00h..BBh and row F1h the rest). A byte whose `literal` flag is set
// (the flags run beside the bytes; fewer flags leave the rest clear) becomes
// a stand-in whatever it is. The user-defined characters that stand-ins use
// therefore never stand for themselves.
std::string host_bytes_to_sjis(std::string_view bytes, const std::vector<bool>& literal = {});
// The host bytes of such Shift_JIS text: its text as UTF-8 and each stand-in
// as its byte. For text without stand-ins, the same as sjis_to_utf8.
std::string sjis_to_host_bytes(std::string_view sjis);
// The byte that the double-byte character stands for, if it is a stand-in.
bool stand_in_byte(unsigned char lead, unsigned char trail, unsigned char& byte);

// Shift_JIS text as a UTF-8 terminal shows it: sjis_to_utf8, except that
// each run of stand-ins shows the bytes it stands for where they are
// printable UTF-8 characters, and "\xNN" for every other byte.
std::string sjis_to_shown_utf8(std::string_view sjis);
// The same for a Shift_JIS terminal: the text unchanged, and the stand-ins
// the bytes they stand for where these are printable Shift_JIS characters,
// else "\xNN".
std::string sjis_shown(std::string_view sjis);

}  // namespace pc98
