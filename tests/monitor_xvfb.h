// Test support for the monitor window: an X server of the test's own (Xvfb),
// programs started with a chosen environment, and the dots of a window.
// Include it after the other headers: Xlib's macros (None, Bool, Status)
// would break theirs.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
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

// Every title of the monitor's window begins so.
constexpr const char* monitor_title = "zpx \u2014 ";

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
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that dies leaves nothing running
            if (stdin_fd >= 0) dup2(stdin_fd, 0);
            if (stdout_fd >= 0) dup2(stdout_fd, 1);
            closefrom(3);  // the test's ends of the pipes stay with the test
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
    // Servers starting side by side can collide on a display number; the
    // loser ends, and another try finds a free one.
    bool start() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (start_once()) return true;
            server.stop(SIGKILL);
        }
        return false;
    }
    ~Xvfb() {
        if (connection) XCloseDisplay(connection);
    }

    // The first top-level window whose name (as desktops read it) begins
    // with `title` once it is on the screen (it can take keys then), or 0.
    Window find_window(const char* title) {
        Window root = DefaultRootWindow(connection), parent, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (!XQueryTree(connection, root, &root, &parent, &children, &count)) return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (window_name(children[i]).rfind(title, 0) == 0 &&
                XGetWindowAttributes(connection, children[i], &attributes) && attributes.map_state == IsViewable)
                found = children[i];
        }
        if (children) XFree(children);
        return found;
    }

    // The window's _NET_WM_NAME, when it is UTF8_STRING; else "".
    std::string window_name(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(connection, w, XInternAtom(connection, "_NET_WM_NAME", False), 0, 4096, False,
                               AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
            type == XInternAtom(connection, "UTF8_STRING", False) && format == 8 && data)
            name.assign(reinterpret_cast<const char*>(data), items);
        if (data) XFree(data);
        return name;
    }

    // The window's WM_NAME as UTF-8, read by its encoding (STRING is Latin-1),
    // or "" with none; `encoding` gets the encoding's name.
    std::string old_window_name(Window w, std::string& encoding) {
        XTextProperty text{};
        encoding.clear();
        if (!XGetWMName(connection, w, &text)) return "";
        if (char* atom = XGetAtomName(connection, text.encoding)) {
            encoding = atom;
            XFree(atom);
        }
        // Xlib converts by the character type of the locale: UTF-8 for this call.
        const std::string before = std::setlocale(LC_CTYPE, nullptr);
        std::setlocale(LC_CTYPE, "C.UTF-8");
        char** list = nullptr;
        int count = 0;
        std::string name;
        if (Xutf8TextPropertyToTextList(connection, &text, &list, &count) >= Success && count > 0) name = list[0];
        if (list) XFreeStringList(list);
        std::setlocale(LC_CTYPE, before.c_str());
        XFree(text.value);
        return name;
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
    bool start_once() {
        int ready[2];
        if (pipe(ready) != 0) return false;
        server.pid = fork();
        if (server.pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // and the windows on it go with it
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
        // The number comes in two writes, the digits and then a newline; the
        // server ends when the second finds the pipe closed, so read both.
        char number[16] = {};
        size_t got = 0;
        while (got < sizeof number - 1 && std::memchr(number, '\n', got) == nullptr) {
            ssize_t n = read(ready[0], number + got, sizeof number - 1 - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        close(ready[0]);
        if (std::memchr(number, '\n', got) == nullptr) return false;
        name = ":" + std::to_string(std::atoi(number));
        connection = XOpenDisplay(name.c_str());
        // Windows come and go while a program starts (SDL makes short-lived
        // ones): asking about one that is gone is no reason to end the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        return connection != nullptr;
    }

    Process server;
};

// A test under an X server of its own: skipped where Xvfb is not installed,
// otherwise with the server started and named by DISPLAY (and no Wayland
// display named) for every program the test starts. A fixture's own SetUp
// calls this one first and goes on only when it returns true.
class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x.start()) << "Xvfb did not start";
        setenv("DISPLAY", x.name.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override { unsetenv("DISPLAY"); }
    // The server runs and the test goes on.
    bool xvfb_started() const { return !IsSkipped() && !HasFatalFailure(); }

    Xvfb x;
};

struct Png {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * channels]; }
};

inline bool read_png(const std::string& path, Png& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out.channels = 3;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

// The first place where a window of `scale` times the PNG differs from it,
// or "" when every dot of the window is its dot of the PNG.
inline std::string compare_scaled(const Xvfb::Capture& window, const Png& png, int scale) {
    if (window.width != png.width * scale || window.height != png.height * scale)
        return "window is " + std::to_string(window.width) + "x" + std::to_string(window.height);
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x) {
            const uint8_t* w = window.at(x, y);
            const uint8_t* p = png.at(x / scale, y / scale);
            if (w[0] != p[0] || w[1] != p[1] || w[2] != p[2]) {
                std::ostringstream where;
                where << "window dot (" << x << ", " << y << ") is " << int(w[0]) << "," << int(w[1]) << ","
                      << int(w[2]) << ", screen dot is " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
                return where.str();
            }
        }
    return "";
}

// Drops a file onto a window as a file manager does (XDND, version 5): enter,
// position, and once the window accepts, the drop; then the file's URI goes
// to the window when it asks for the selection. True when the window finished.
inline bool drop_file(Xvfb& x, Window target, const std::string& path) {
    Display* d = x.connection;
    auto atom = [&](const char* name) { return XInternAtom(d, name, False); };
    const Atom enter = atom("XdndEnter"), position = atom("XdndPosition"), status = atom("XdndStatus"),
               drop = atom("XdndDrop"), finished = atom("XdndFinished"), selection = atom("XdndSelection"),
               uri_list = atom("text/uri-list");
    Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, selection, source, CurrentTime);
    auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d, target, False, NoEventMask, &e);
        XFlush(d);
    };
    int root_x = 0, root_y = 0;
    Window child;
    XTranslateCoordinates(d, target, DefaultRootWindow(d), 20, 20, &root_x, &root_y, &child);
    send(enter, 5L << 24, static_cast<long>(uri_list), 0, 0);
    send(position, 0, root_x << 16 | root_y, CurrentTime, static_cast<long>(atom("XdndActionCopy")));
    const std::string uri = "file://" + path + "\r\n";
    bool done = wait_for([&] {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.message_type == status && (e.xclient.data.l[1] & 1))
                send(drop, 0, CurrentTime, 0, 0);
            if (e.type == ClientMessage && e.xclient.message_type == finished) return true;
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.property = r.property;
                reply.xselection.time = r.time;
                XSendEvent(d, r.requestor, False, NoEventMask, &reply);
                XFlush(d);
            }
        }
        return false;
    });
    XDestroyWindow(d, source);
    XFlush(d);
    return done;
}

// What a window manager sends when the user closes the window.
inline void close_window(Xvfb& x, Window w) {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = w;
    close.xclient.message_type = XInternAtom(x.connection, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x.connection, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.connection, w, False, NoEventMask, &close);
    XFlush(x.connection);
}

// The size of a window, "WxH".
inline std::string window_size(Xvfb& x, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(x.connection, w, &a)) return "none";
    return std::to_string(a.width) + "x" + std::to_string(a.height);
}

// Runs xdotool against this display; true when it succeeded.
inline bool xdotool(const Xvfb& x, const std::string& args) {
    std::string command = "DISPLAY=" + x.name + " xdotool " + args + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace monitor_test
