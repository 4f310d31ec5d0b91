// Test support for the monitor window: an X server of the test's own (Xvfb),
// programs started with a chosen environment, and the dots of a window.
// Include it after the other headers: Xlib's macros (None, Bool, Status)
// would break theirs.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace monitor_test {

// Conditions are waited for, never timed: the limit only ends a test that
// would otherwise hang, and a slow machine just waits longer.
constexpr auto patience = std::chrono::seconds(30);

inline bool wait_for(const std::function<bool()>& condition) {
    auto give_up = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline bool xvfb_installed() { return access("/usr/bin/Xvfb", X_OK) == 0; }

// A program running in the background; killed when the object goes.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { stop(SIGKILL); }

    // argv[0] is the program; stdout_fd, when not -1, receives its output.
    bool start(const std::vector<std::string>& argv, int stdin_fd = -1, int stdout_fd = -1) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            if (stdin_fd >= 0) dup2(stdin_fd, 0);
            if (stdout_fd >= 0) dup2(stdout_fd, 1);
            execvp(args[0], args.data());
            _exit(127);
        }
        return pid > 0;
    }

    // Waits for the end; the exit status, or 128 + signal, or -1 when it does not end.
    int wait() {
        if (pid <= 0) return status;
        bool ended = wait_for([&] { return waitpid(pid, &raw, WNOHANG) == pid; });
        if (!ended) return -1;
        pid = -1;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status;
    }

    void stop(int sig) {
        if (pid <= 0) return;
        kill(pid, sig);
        waitpid(pid, &raw, 0);
        pid = -1;
    }

    pid_t pid = -1;

private:
    int raw = 0;
    int status = -1;
};

// An X server on a display number it chooses itself, so tests run side by side.
class Xvfb {
public:
    bool start() {
        int ready[2];
        if (pipe(ready) != 0) return false;
        server.pid = fork();
        if (server.pid == 0) {
            close(ready[0]);
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            std::string fd = std::to_string(ready[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24",
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        char number[16] = {};
        ssize_t got = read(ready[0], number, sizeof number - 1);
        close(ready[0]);
        if (got <= 0) return false;
        name = ":" + std::to_string(std::atoi(number));
        connection = XOpenDisplay(name.c_str());
        return connection != nullptr;
    }
    ~Xvfb() {
        if (connection) XCloseDisplay(connection);
    }

    // The first top-level window whose name is `title`, or 0.
    Window find_window(const char* title) {
        Window root = DefaultRootWindow(connection), parent, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (!XQueryTree(connection, root, &root, &parent, &children, &count)) return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* window_name = nullptr;
            if (XFetchName(connection, children[i], &window_name) && window_name) {
                if (std::strcmp(window_name, title) == 0) found = children[i];
                XFree(window_name);
            }
        }
        if (children) XFree(children);
        return found;
    }

    struct Capture {
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
        const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    };

    // The dots of a mapped window, as the X server has them.
    bool capture(Window w, Capture& out) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(connection, w, &attributes) || attributes.map_state != IsViewable)
            return false;
        XImage* image = XGetImage(connection, w, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image) return false;
        out.width = attributes.width;
        out.height = attributes.height;
        out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                unsigned long p = XGetPixel(image, x, y);
                uint8_t* d = &out.rgb[(static_cast<size_t>(y) * out.width + x) * 3];
                d[0] = static_cast<uint8_t>((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
                d[1] = static_cast<uint8_t>((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
                d[2] = static_cast<uint8_t>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
            }
        XDestroyImage(image);
        return true;
    }

    std::string name;  // ":N"
    Display* connection = nullptr;

private:
    Process server;
};

// Runs xdotool against this display; true when it succeeded.
inline bool xdotool(const Xvfb& x, const std::string& args) {
    std::string command = "DISPLAY=" + x.name + " xdotool " + args + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace monitor_test
