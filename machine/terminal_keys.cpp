#include "machine/terminal_keys.h"

#include <cstring>

#include "host/monitor_launch.h"
#include "host/terminal_input.h"
#include "machine/key_layout.h"
#include "machine/keyboard_bios.h"
#include "machine/machine.h"

namespace pc98 {

namespace {

constexpr uint8_t esc = 0x1B;
constexpr uint8_t key_shift = 0x70;
constexpr uint8_t key_ctrl = 0x74;
constexpr uint8_t key_f1 = 0x62;
// Stands in for keys the table has no code for (other function keys, kana
// typed through an input method): it has no meaning to any command, but it is
// a key held.
constexpr uint8_t key_other = 0x51;  // NFER

// How long to wait for the rest of an escape sequence before a lone ESC is
// taken as the ESC key.
constexpr int sequence_wait_ms = 25;
constexpr size_t longest_sequence = 16;

TerminalKey plain_key(uint8_t code, uint8_t character) { return {code, character, false, false}; }

// The final byte of "ESC [ ... final" or "ESC O final", with the first number.
bool sequence_key(uint8_t final, int number, TerminalKey& key) {
    switch (final) {
    case 'A': key = plain_key(key::up, 0); return true;
    case 'B': key = plain_key(key::down, 0); return true;
    case 'C': key = plain_key(key::right, 0); return true;
    case 'D': key = plain_key(key::left, 0); return true;
    case 'H': key = plain_key(0x3E, 0); return true;           // HOME
    case 'F': key = plain_key(0x3F, 0); return true;           // End: HELP
    case 'P': case 'Q': case 'R': case 'S':                     // f1..f4 (ESC O P..S)
        key = plain_key(key_f1 + (final - 'P'), 0);
        return true;
    case 'M': key = plain_key(key::ret, 0x0D); return true;     // keypad Enter
    case '~':
        switch (number) {
        case 1: case 7: key = plain_key(0x3E, 0); return true;  // Home
        case 2: key = plain_key(0x38, 0); return true;          // Insert
        case 3: key = plain_key(0x39, 0x7F); return true;       // Delete
        case 4: case 8: key = plain_key(0x3F, 0); return true;  // End: HELP
        case 5: key = plain_key(0x37, 0); return true;          // Page Up: ROLL DOWN
        case 6: key = plain_key(0x36, 0); return true;          // Page Down: ROLL UP
        case 11: case 12: case 13: case 14: case 15:
            key = plain_key(key_f1 + (number - 11), 0);
            return true;
        case 17: case 18: case 19: case 20: case 21:
            key = plain_key(key_f1 + 5 + (number - 17), 0);
            return true;
        }
        return false;
    }
    return false;
}

// The keypad in application mode sends ESC O p..y for 0..9 and ESC O j..o,
// ESC O X for * + , - . / =.
bool keypad_sequence_key(uint8_t final, TerminalKey& key) {
    static constexpr char keypad_finals[] = "pqrstuvwxyjklmnoX";
    static constexpr char keypad_characters[] = "0123456789*+,-./=";
    const char* found = std::strchr(keypad_finals, final);
    if (!found || final == 0) return false;
    uint8_t character = keypad_characters[found - keypad_finals];
    bool shifted;
    key = plain_key(key_for_character(character, shifted), character);
    return true;
}

size_t decode_escape(const uint8_t* bytes, size_t length, bool more_may_follow, TerminalKey& key) {
    key = plain_key(key::esc, esc);
    if (length == 1) return more_may_follow ? 0 : 1;
    uint8_t introducer = bytes[1];
    if (introducer != '[' && introducer != 'O') return 1;  // ESC, then another key
    int number = 0;
    bool have_number = false;
    for (size_t i = 2; i < length; ++i) {
        uint8_t b = bytes[i];
        if (b >= '0' && b <= '9' && introducer == '[') {
            if (!have_number || number < 1000) number = number * 10 + (b - '0');
            have_number = true;
        } else if ((b == ';' || (b >= 0x20 && b <= 0x2F) || b == '<' || b == '=' || b == '>' ||
                    b == '?') && introducer == '[') {
            have_number = true;  // the first number stays; modifiers after it are ignored
        } else if (b >= 0x40 && b <= 0x7E) {
            if (!(introducer == 'O' && keypad_sequence_key(b, key)) &&
                !sequence_key(b, number, key))
                key = plain_key(key_other, 0);
            return i + 1;
        } else {
            return 1;  // not a sequence after all: ESC, then what follows
        }
        if (i + 1 >= longest_sequence) {
            key = plain_key(key_other, 0);
            return i + 1;
        }
    }
    return more_may_follow ? 0 : 1;
}

size_t utf8_length(uint8_t lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

size_t decode_terminal_key(const uint8_t* bytes, size_t length, bool more_may_follow,
                           TerminalKey& key) {
    if (length == 0) return 0;
    uint8_t c = bytes[0];
    if (c == esc) return decode_escape(bytes, length, more_may_follow, key);
    if (c >= 0x80) {
        size_t need = utf8_length(c);
        size_t take = 1;
        while (take < need && take < length && (bytes[take] & 0xC0) == 0x80) ++take;
        if (take < need && take == length && more_may_follow) return 0;
        key = plain_key(key_other, 0);
        return take;
    }
    switch (c) {
    case '\n': case '\r': key = plain_key(key::ret, 0x0D); return 1;
    case 0x7F: case 0x08: key = plain_key(0x0E, 0x08); return 1;  // BS
    case '\t': key = plain_key(0x0F, 0x09); return 1;
    }
    bool shifted;
    int code = key_for_character(c, shifted);
    if (code < 0) {
        key = plain_key(key_other, 0);
        return 1;
    }
    key = {static_cast<uint8_t>(code), c, shifted && c >= 0x20, c < 0x20};
    return 1;
}

namespace {

int depth = 0;           // nesting of terminal_keys_begin
bool keyboard_check = false;  // see enable_keyboard_check

uint8_t pending[longest_sequence * 4];
size_t pending_length = 0;

void feed_key(const TerminalKey& key) {
    hold_key_for(key.code, terminal_key_hold_ns);
    if (key.shift) hold_key_for(key_shift, terminal_key_hold_ns);
    if (key.ctrl) hold_key_for(key_ctrl, terminal_key_hold_ns);
    push_key(static_cast<uint16_t>(key.code << 8 | key.character));
}

// Reads what the terminal has now.
void read_available() {
    while (pending_length < sizeof pending) {
        size_t got = read_terminal_input(pending + pending_length, sizeof pending - pending_length);
        if (got == 0) return;
        pending_length += got;
    }
}

bool more_arrives_soon() {
    return terminal_input_arrives_within(sequence_wait_ms);
}

void poll_terminal() {
    read_available();
    size_t at = 0;
    while (at < pending_length) {
        TerminalKey key;
        size_t used = decode_terminal_key(pending + at, pending_length - at, true, key);
        if (used == 0) {
            // The start of a sequence: wait a moment for the rest, else take what there is.
            std::memmove(pending, pending + at, pending_length - at);
            pending_length -= at;
            at = 0;
            size_t before = pending_length;
            if (more_arrives_soon()) read_available();
            used = decode_terminal_key(pending, pending_length, pending_length > before &&
                                                                   pending_length < sizeof pending,
                                       key);
            if (used == 0) return;  // still coming: the next poll goes on with it
        }
        feed_key(key);
        at += used;
    }
    pending_length = 0;
}

}  // namespace

void enable_keyboard_check() {
    keyboard_check = true;
    use_controlling_terminal();
}

bool keyboard_attached() {
    return !keyboard_check || terminal_input_available() || monitor_alive(machine->monitor.pid);
}

void terminal_keys_begin() {
    if (depth++ > 0) return;
    if (!terminal_input_begin()) return;
    pending_length = 0;
    set_keyboard_poll(poll_terminal);
}

void terminal_keys_end() {
    if (depth == 0 || --depth > 0) return;
    if (!terminal_input_active()) return;
    // What was typed and not yet read belongs to the command, not to the
    // next line: it goes the way of the keys in the buffer.
    read_available();
    pending_length = 0;
    release_held_keys();  // a key the command never looked at is not held for the next one
    set_keyboard_poll(nullptr);
    terminal_input_end();
}

}  // namespace pc98
