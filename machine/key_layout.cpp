#include "machine/key_layout.h"

#include <cstddef>
#include <iterator>

namespace pc98 {

namespace {

struct KeyCharacters {
    uint8_t plain;
    uint8_t shifted;
};

// Indexed by key code. The main block is the JIS arrangement that the
// PC-9801 keyboard has; 5Ch is the yen sign in the machine's character set.
// unverified: the shifted characters of ^ and @ follow the JIS keyboard.
constexpr KeyCharacters layout[0x80] = {
    // 00h..0Fh: ESC, 1..0, - ^ yen, BS, TAB
    {0x1B, 0x1B}, {'1', '!'}, {'2', '"'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '&'},
    {'7', '\''}, {'8', '('}, {'9', ')'}, {'0', 0}, {'-', '='}, {'^', '~'}, {0x5C, '|'},
    {0x08, 0x08}, {0x09, 0x09},
    // 10h..1Fh: Q..P @ [ RETURN A S D
    {'q', 'Q'}, {'w', 'W'}, {'e', 'E'}, {'r', 'R'}, {'t', 'T'}, {'y', 'Y'}, {'u', 'U'},
    {'i', 'I'}, {'o', 'O'}, {'p', 'P'}, {'@', '`'}, {'[', '{'}, {0x0D, 0x0D},
    {'a', 'A'}, {'s', 'S'}, {'d', 'D'},
    // 20h..2Fh: F..L ; : ] Z..M
    {'f', 'F'}, {'g', 'G'}, {'h', 'H'}, {'j', 'J'}, {'k', 'K'}, {'l', 'L'}, {';', '+'},
    {':', '*'}, {']', '}'}, {'z', 'Z'}, {'x', 'X'}, {'c', 'C'}, {'v', 'V'}, {'b', 'B'},
    {'n', 'N'}, {'m', 'M'},
    // 30h..3Fh: , . / _ SPACE XFER ROLLUP ROLLDOWN INS DEL, cursor keys, HOME, HELP
    {',', '<'}, {'.', '>'}, {'/', '?'}, {'_', '_'}, {' ', ' '}, {0, 0}, {0, 0}, {0, 0},
    {0, 0}, {0x7F, 0x7F}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
    // 40h..50h: the keypad - / 7 8 9 * 4 5 6 + 1 2 3 = 0 , .
    {'-', '-'}, {'/', '/'}, {'7', '7'}, {'8', '8'}, {'9', '9'}, {'*', '*'}, {'4', '4'},
    {'5', '5'}, {'6', '6'}, {'+', '+'}, {'1', '1'}, {'2', '2'}, {'3', '3'}, {'=', '='},
    {'0', '0'}, {',', ','}, {'.', '.'},
    // 51h.. NFER, vf1..vf5, STOP, COPY, f1..f10, SHIFT, CAPS, kana, GRPH, CTRL: none
};

constexpr bool is_letter_key(uint8_t plain) { return plain >= 'a' && plain <= 'z'; }

}  // namespace

uint8_t key_character(uint8_t code, bool shift, bool ctrl, bool caps) {
    if (code >= std::size(layout)) return 0;
    const KeyCharacters& key = layout[code];
    if (is_letter_key(key.plain)) {
        if (ctrl) return key.plain - 'a' + 1;
        return shift != caps ? key.shifted : key.plain;
    }
    return shift ? key.shifted : key.plain;
}

int key_for_character(uint8_t c, bool& shifted) {
    shifted = false;
    if (c == 0) return -1;
    // The keypad first, so that digits reach the keys the commands read.
    for (int code = 0x40; code <= 0x50; ++code)
        if (layout[code].plain == c) return code;
    for (int code = 0; code < 0x40; ++code)
        if (layout[code].plain == c) return code;
    for (int code = 0; code < 0x40; ++code) {
        if (layout[code].shifted == c) {
            shifted = true;
            return code;
        }
    }
    if (c >= 1 && c <= 26) return key_for_character(c - 1 + 'a', shifted);  // ctrl and a letter
    return -1;
}

}  // namespace pc98
