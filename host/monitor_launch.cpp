#include "host/monitor_launch.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pc98 {

namespace {

constexpr char monitor_program[] = "zpx-monitor";

// What /proc says of a process: its name and whether it has ended but not
// yet been reaped. False when /proc cannot tell.
bool process_status(int32_t pid, std::string& name, bool& zombie) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char text[512];
    size_t got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[got] = '\0';
    // "pid (name) state ...": the name may hold spaces and parentheses.
    char* open = std::strchr(text, '(');
    char* close = std::strrchr(text, ')');
    if (!open || !close || close < open || close[1] != ' ') return false;
    name.assign(open + 1, close);
    zombie = close[2] == 'Z' || close[2] == 'X';
    return true;
}

std::string program_directory() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = '\0';
    char* slash = std::strrchr(self, '/');
    if (!slash) return {};
    return std::string(self, slash);
}

bool display_available() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

bool launch_wanted() {
    const char* setting = std::getenv("ZPX_MONITOR");
    return !(setting && std::strcmp(setting, "off") == 0);
}

// In the grandchild, between fork and exec: only calls that are safe there.
[[noreturn]] void exec_monitor(const char* beside_us, int report_fd) {
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        if (null_fd > STDERR_FILENO) close(null_fd);
    }
    // Nothing of ours goes along, above all not the machine file and its lock.
    close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGTSTP, SIGTTOU, SIGTTIN})
        sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    char* const argv[] = {const_cast<char*>(monitor_program), nullptr};
    if (beside_us[0] != '\0') execv(beside_us, argv);
    execvp(monitor_program, argv);
    int32_t error = -errno;  // negative: an error number, told apart from a pid by its sign
    ssize_t ignored = write(report_fd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

bool read_all(int fd, void* buffer, size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool monitor_alive(int32_t pid) {
    if (pid <= 0) return false;
    if (kill(pid, 0) != 0) return false;  // gone, or another user's: not our monitor
    std::string name;
    bool zombie = false;
    if (!process_status(pid, name, zombie)) return true;  // no /proc: trust the signal test
    return !zombie && name == monitor_program;
}

bool monitor_launch_wanted() { return launch_wanted() && display_available(); }

int32_t start_monitor() {
    std::string beside_us = program_directory();
    if (!beside_us.empty()) {
        beside_us += '/';
        beside_us += monitor_program;
        if (access(beside_us.c_str(), X_OK) != 0) beside_us.clear();
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "zpx: cannot start %s: %s\n", monitor_program, std::strerror(errno));
        return -1;
    }
    pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "zpx: cannot start %s: %s\n", monitor_program, std::strerror(errno));
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (child == 0) {
        // A session of its own: the terminal's signals and its hang-up do not
        // reach the monitor, and it outlives this program.
        close(report[0]);
        setsid();
        pid_t monitor = fork();
        if (monitor == 0) exec_monitor(beside_us.c_str(), report[1]);
        int32_t reported = monitor > 0 ? monitor : -errno;
        ssize_t ignored = write(report[1], &reported, sizeof reported);
        (void)ignored;
        _exit(0);
    }
    close(report[1]);
    // The monitor's pid and, when its exec failed, a negated error number
    // arrive in either order; the pipe closes on a successful exec.
    int32_t monitor = 0, error = 0;
    for (int i = 0; i < 2; ++i) {
        int32_t value = 0;
        if (!read_all(report[0], &value, sizeof value)) break;
        if (value > 0) monitor = value;
        else error = value < 0 ? -value : EIO;
    }
    close(report[0]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (monitor <= 0 || error != 0) {
        std::fprintf(stderr, "zpx: cannot start %s: %s (ZPX_MONITOR=off stops trying)\n",
                     monitor_program, std::strerror(error ? error : EIO));
        return -1;
    }
    return monitor;
}

}  // namespace pc98
