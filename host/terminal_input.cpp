#include "host/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace pc98 {

namespace {

int keys_fd = -1;        // the terminal keys are read from
bool controlling_terminal = false;  // see use_controlling_terminal
bool active = false;     // the terminal is switched
termios saved_mode;      // the mode to put back
termios keys_mode;       // non-canonical, no echo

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

// Standard input when it is a terminal, else (once the program asked for the
// controlling terminal) the controlling terminal, kept open once found; -1
// when there is neither.
int terminal_fd() {
    if (keys_fd >= 0 && isatty(keys_fd)) return keys_fd;
    if (isatty(0)) return keys_fd = 0;
    if (!controlling_terminal) return -1;
    static int controlling = -2;
    if (controlling == -2) controlling = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return keys_fd = controlling;
}

}  // namespace

void use_controlling_terminal() {
    controlling_terminal = true;
}

bool terminal_input_available() {
    return terminal_fd() >= 0;
}

bool terminal_input_begin() {
    if (terminal_fd() < 0) return false;
    pid_t foreground = tcgetpgrp(keys_fd);
    if (foreground != -1 && foreground != getpgrp()) return false;  // a background job leaves it alone
    if (tcgetattr(keys_fd, &saved_mode) != 0) return false;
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
        return false;
    }
    return true;
}

bool terminal_input_active() {
    return active;
}

void terminal_input_end() {
    if (!active) return;
    tcsetattr(keys_fd, TCSANOW, &saved_mode);
    active = false;
    sigaction(SIGCONT, &saved_cont_action, nullptr);
    remove_signal_handlers();
}

void terminal_input_restore_mode() {
    if (active) tcsetattr(keys_fd, TCSANOW, &saved_mode);
}

// VMIN 0 and VTIME 0 make the read return at once.
size_t read_terminal_input(uint8_t* to, size_t room) {
    ssize_t got = read(keys_fd, to, room);
    return got > 0 ? static_cast<size_t>(got) : 0;
}

bool terminal_input_arrives_within(int ms) {
    pollfd p{keys_fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

}  // namespace pc98
