#include "machine/terminal_keys.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "machine/key_layout.h"
#include "machine/keyboard_bios.h"
#include "machine/machine.h"
#include "host/monitor_launch.h"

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
int keys_fd = -1;        // the terminal keys are read from
bool keyboard_check = false;  // see enable_keyboard_check
bool active = false;     // the terminal is switched
termios saved_mode;      // the mode to put back
termios keys_mode;       // non-canonical, no echo

uint8_t pending[longest_sequence * 4];
size_t pending_length = 0;

// Signals whose default action ends or stops the program: the terminal goes
// back to its mode before that happens. Signals the program handles itself
// (the break key) are left alone: the program goes on and ends the command.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction saved_actions[std::size(ending_signals)];
bool signal_taken[std::size(ending_signals)];
struct sigaction saved_cont_action;

void install_signal_handlers();

void restore_and_raise(int sig) {
    int saved_errno = errno;
    tcsetattr(keys_fd, TCSANOW, &saved_mode);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);  // delivered once this handler returns
    errno = saved_errno;
}

// After a stop: back to the mode the command needs, if still in the foreground.
void resume_keys_mode(int) {
    int saved_errno = errno;
    pid_t foreground = tcgetpgrp(keys_fd);
    if (active && (foreground == -1 || foreground == getpgrp())) {
        tcsetattr(keys_fd, TCSANOW, &keys_mode);
        install_signal_handlers();  // SIGTSTP went back to its default action
    }
    errno = saved_errno;
}

void install_signal_handlers() {
    for (size_t i = 0; i < std::size(ending_signals); ++i) {
        struct sigaction current;
        sigaction(ending_signals[i], nullptr, &current);
        if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) continue;
        if (!signal_taken[i]) saved_actions[i] = current;
        struct sigaction ours {};
        ours.sa_handler = restore_and_raise;
        sigemptyset(&ours.sa_mask);
        ours.sa_flags = SA_RESTART;
        sigaction(ending_signals[i], &ours, nullptr);
        signal_taken[i] = true;
    }
}

void remove_signal_handlers() {
    for (size_t i = 0; i < std::size(ending_signals); ++i) {
        if (!signal_taken[i]) continue;
        sigaction(ending_signals[i], &saved_actions[i], nullptr);
        signal_taken[i] = false;
    }
}

void restore_at_exit() {
    if (active) tcsetattr(keys_fd, TCSANOW, &saved_mode);
}

void feed_key(const TerminalKey& key) {
    hold_key_for(key.code, terminal_key_hold_ns);
    if (key.shift) hold_key_for(key_shift, terminal_key_hold_ns);
    if (key.ctrl) hold_key_for(key_ctrl, terminal_key_hold_ns);
    push_key(static_cast<uint16_t>(key.code << 8 | key.character));
}

// Reads what the terminal has now; VMIN 0 and VTIME 0 make the read return at once.
void read_available() {
    while (pending_length < sizeof pending) {
        ssize_t got = read(keys_fd, pending + pending_length, sizeof pending - pending_length);
        if (got <= 0) return;
        pending_length += static_cast<size_t>(got);
    }
}

bool more_arrives_soon() {
    pollfd p{keys_fd, POLLIN, 0};
    return poll(&p, 1, sequence_wait_ms) > 0;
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

// Standard input when it is a terminal, else (once the program asked for the
// keyboard check) the controlling terminal, kept open once found; -1 when
// there is neither.
int terminal_fd() {
    if (keys_fd >= 0 && isatty(keys_fd)) return keys_fd;
    if (isatty(0)) return keys_fd = 0;
    if (!keyboard_check) return -1;
    static int controlling = -2;
    if (controlling == -2) controlling = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return keys_fd = controlling;
}

}  // namespace

bool terminal_keys_available() {
    return terminal_fd() >= 0;
}

void enable_keyboard_check() {
    keyboard_check = true;
}

bool keyboard_attached() {
    return !keyboard_check || terminal_keys_available() || monitor_alive(machine->monitor.pid);
}

void terminal_keys_restore_mode() {
    if (active) tcsetattr(keys_fd, TCSANOW, &saved_mode);
}

void terminal_keys_begin() {
    if (depth++ > 0) return;
    if (terminal_fd() < 0) return;
    pid_t foreground = tcgetpgrp(keys_fd);
    if (foreground != -1 && foreground != getpgrp()) return;  // a background job leaves it alone
    if (tcgetattr(keys_fd, &saved_mode) != 0) return;
    keys_mode = saved_mode;
    keys_mode.c_lflag &= ~(ICANON | ECHO);
    keys_mode.c_cc[VMIN] = 0;
    keys_mode.c_cc[VTIME] = 0;

    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(restore_at_exit) == 0;
    install_signal_handlers();
    struct sigaction cont {};
    cont.sa_handler = resume_keys_mode;
    sigemptyset(&cont.sa_mask);
    cont.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &cont, &saved_cont_action);

    active = true;
    if (tcsetattr(keys_fd, TCSANOW, &keys_mode) != 0) {
        active = false;
        sigaction(SIGCONT, &saved_cont_action, nullptr);
        remove_signal_handlers();
        return;
    }
    pending_length = 0;
    set_keyboard_poll(poll_terminal);
}

void terminal_keys_end() {
    if (depth == 0 || --depth > 0) return;
    if (!active) return;
    // What was typed and not yet read belongs to the command, not to the
    // next line: it goes the way of the keys in the buffer.
    read_available();
    pending_length = 0;
    release_held_keys();  // a key the command never looked at is not held for the next one
    set_keyboard_poll(nullptr);
    tcsetattr(keys_fd, TCSANOW, &saved_mode);
    active = false;
    sigaction(SIGCONT, &saved_cont_action, nullptr);
    remove_signal_handlers();
}

}  // namespace pc98
