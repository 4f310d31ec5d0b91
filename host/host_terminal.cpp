#include "host/host_terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>

#include "host/terminal_input.h"

namespace pc98 {

namespace {

constexpr char esc = '\x1b';
constexpr size_t input_block_size = 4096;

// Whether what was written to the terminal ends at the start of a line.
volatile sig_atomic_t terminal_at_line_start = 1;

termios input_mode_before;  // the terminal's mode before the line editor changed it
volatile sig_atomic_t input_mode_remembered = 0;
volatile sig_atomic_t restore_armed = 0;  // restore_terminal_at_end was called

void restore_terminal() {
    static const char shown_and_reset[] = "\x1b[?25h\x1b[0m";
    ssize_t ignored = ::write(1, shown_and_reset, sizeof shown_and_reset - 1);
    if (!terminal_at_line_start) ignored = ::write(1, "\n", 1);
    terminal_at_line_start = 1;
    (void)ignored;
}

// Signals that end the program: the terminal is put back first.
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGQUIT};
struct sigaction earlier_actions[std::size(ending_signals)];

void restore_then_end(int sig) {
    restore_terminal_from_signal();
    for (size_t i = 0; i < std::size(ending_signals); ++i) {
        if (ending_signals[i] != sig) continue;
        const struct sigaction& earlier = earlier_actions[i];
        if (!(earlier.sa_flags & SA_SIGINFO) && earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN &&
            earlier.sa_handler != restore_then_end) {
            earlier.sa_handler(sig);  // another part's clean-up, which ends the program itself
            return;
        }
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void write_host_fully(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

long read_host_block(int fd, std::string& to) {
    char block[input_block_size];
    for (;;) {
        ssize_t got = ::read(fd, block, sizeof block);
        if (got > 0) to.append(block, static_cast<size_t>(got));
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

bool seek_host_back(int fd, size_t count) {
    return lseek(fd, -static_cast<off_t>(count), SEEK_CUR) >= 0;
}

void note_terminal_output(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            terminal_at_line_start = 1;
        } else if (bytes[i] == esc && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t j = i + 2;
            while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
            if (j < bytes.size() && bytes[j] == 'H') terminal_at_line_start = 1;
            i = j;
        } else {
            terminal_at_line_start = 0;
        }
    }
}

void note_terminal_line_start(bool at_line_start) {
    terminal_at_line_start = at_line_start;
}

void restore_terminal_at_end() {
    restore_armed = 1;
    std::atexit(restore_terminal);
    for (size_t i = 0; i < std::size(ending_signals); ++i) {
        struct sigaction action {};
        action.sa_handler = restore_then_end;
        sigemptyset(&action.sa_mask);
        sigaction(ending_signals[i], &action, &earlier_actions[i]);
    }
}

void restore_terminal_from_signal() {
    if (restore_armed) restore_terminal();
    terminal_input_restore_mode();
    if (input_mode_remembered) tcsetattr(0, TCSANOW, &input_mode_before);
}

void remember_input_mode() {
    input_mode_remembered = tcgetattr(0, &input_mode_before) == 0;
}

void forget_input_mode() {
    input_mode_remembered = 0;
}

}  // namespace pc98
