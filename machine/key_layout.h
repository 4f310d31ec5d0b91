// The PC-9801 keyboard: what each key code types. The window and the terminal
// both feed the keyboard BIOS through this one table, so a key reads the same
// whichever way it arrives.
#pragma once

#include <cstdint>

namespace pc98 {

// The character a key puts into the key buffer with its code, or 0 for keys
// that type none (shift keys, cursor keys, function keys). Letters follow
// shift and caps lock; ctrl with a letter gives 01h..1Ah.
uint8_t key_character(uint8_t code, bool shift, bool ctrl, bool caps);

// The key that types the character c, or -1 for none. Digits and the
// characters that the keypad has too come from the keypad, where the
// interactive commands look for them. `shifted` tells whether the character
// needs shift on that key.
int key_for_character(uint8_t c, bool& shifted);

}  // namespace pc98
