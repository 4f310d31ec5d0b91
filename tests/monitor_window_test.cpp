// zpx-monitor's window under an X server of the test's own: what it shows,
// the keys it passes to the machine, the monitor link, and the launch by the
// display-on hook.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "machine/graphics_library_shapes.h"
#include "machine/keyboard_bios.h"
#include "machine/loaded_picture.h"
#include "machine/machine_file.h"
#include "machine/monitor_hooks.h"
#include "machine/monitor_start.h"
#include "host/monitor_launch.h"
#include "machine/pc98.h"
#include "machine/text_screen.h"
#include "test_machine.h"
#include "monitor_xvfb.h"
#include <X11/Xatom.h>

using namespace pc98;
using monitor_test::compare_scaled;
using monitor_test::Png;
using monitor_test::Process;
using monitor_test::read_png;
using monitor_test::wait_for;
using monitor_test::Xvfb;

namespace {

// A picture that shows every colour index, with a scrolled display so that
// both display areas are on the screen.
void draw_test_picture() {
    for (int i = 0; i < 16; ++i)
        write_palette_register(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(15 - i),
                               static_cast<uint8_t>((i * 7) % 16));
    for (int line = 0; line < screen_height; ++line)
        for (int xb = 0; xb < 80; ++xb) {
            const int colour = (line / 25 + xb) % 16;
            for (int plane = 0; plane < plane_count; ++plane)
                machine->planes[0][plane][line * 80 + xb] =
                    (colour >> plane) & 1 ? static_cast<uint8_t>(0xF0 | (line & 0x0F)) : (line & 3) << 2;
        }
    set_display_start(123, 0);
    set_graphics_display(display_on);
}

class MonitorWindow : public monitor_test::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (!xvfb_started()) return;
        setenv("ZPX_MACHINE", dir.file("machine").c_str(), 1);
        std::string error;
        ASSERT_TRUE(machine_attach(MachineAccess::exclusive, error)) << error;
        // The blinking cursor would keep the window from matching a still picture.
        machine->text_screen.cursor_shown = 0;
    }
    void TearDown() override {
        if (machine && monitor_alive(machine->monitor.pid)) kill(machine->monitor.pid, SIGKILL);
        set_screen_shown_hook(nullptr);
        machine_detach();
        unsetenv("ZPX_MACHINE");
        XvfbTest::TearDown();
    }

    void start_monitor_window(const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {ZPX_MONITOR_BINARY};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_TRUE(monitor.start(argv));
        ASSERT_TRUE(wait_for([&] { return (window = x.find_window(monitor_test::monitor_title)) != 0; }))
            << "no window appeared";
    }

    // Waits until the window shows what zpx-monitor --png writes of the screen.
    void expect_window_shows_screen(int scale = 2) {
        ASSERT_EQ(std::system(("'" ZPX_MONITOR_BINARY "' --png '" + dir.file("screen.png") + "'").c_str()), 0);
        Png png;
        ASSERT_TRUE(read_png(dir.file("screen.png"), png));
        std::string difference;
        bool same = wait_for([&] {
            Xvfb::Capture capture;
            if (!x.capture(window, capture)) return false;
            difference = compare_scaled(capture, png, scale);
            return difference.empty();
        });
        EXPECT_TRUE(same) << difference;
    }

    uint8_t group_bits(uint8_t code) { return read_key_group(code / 8) & (1 << (code % 8)); }

    TempDir dir;
    Process monitor;
    Window window = 0;
};

}  // namespace

TEST_F(MonitorWindow, ShowsTheScreenLiveAndRepaintsOnlyOnChange) {
    draw_test_picture();
    start_monitor_window();
    expect_window_shows_screen();

    // Nothing changes: nothing is drawn again.
    uint32_t frames = machine->monitor.frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(machine->monitor.frames, frames) << "the monitor repainted an unchanged screen";

    write_palette_register(3, 15, 15, 15);
    set_display_start(0, 0);
    expect_window_shows_screen();
    EXPECT_GT(machine->monitor.frames, frames);

    set_graphics_display(display_off);
    expect_window_shows_screen();
}

TEST_F(MonitorWindow, SwitchedOnBeforeTheMachineItShowsItOnceThere) {
    machine_detach();
    ASSERT_EQ(unlink(dir.file("machine").c_str()), 0);
    ASSERT_TRUE(monitor.start({ZPX_MONITOR_BINARY}));
    ASSERT_TRUE(wait_for([&] { return x.find_window("zpx \u2014 no machine yet: run zpx") != 0; }));

    std::string error;
    ASSERT_TRUE(machine_attach(MachineAccess::exclusive, error)) << error;
    machine->text_screen.cursor_shown = 0;
    draw_test_picture();
    ASSERT_TRUE(wait_for([&] { return (window = x.find_window(monitor_test::monitor_title)) != 0; }));
    expect_window_shows_screen();
    EXPECT_TRUE(wait_for([&] { return machine->monitor.pid == monitor.pid; })) << "the monitor did not attach";
}

// Desktops read the title where the X server holds it: _NET_WM_NAME in UTF-8,
// and WM_NAME for older ones, whatever the locale the monitor runs in (one
// that this system lacks included).
TEST_F(MonitorWindow, TheTitleReachesTheXServerInUtf8InEveryLocale) {
    record_loaded_picture("\x82\xd3\x82\xad\x82\xeb\x82\xa4.MAG", 0, 0, 639, 399);  // ふくろう.MAG in Shift_JIS
    const std::string expected = "zpx \u2014 ふくろう.MAG (640\u00d7400)";
    for (const char* locale : {"C", "C.UTF-8", "ja_JP.eucJP"}) {
        SCOPED_TRACE(locale);
        setenv("LC_ALL", locale, 1);
        start_monitor_window();
        EXPECT_TRUE(wait_for([&] { return x.window_name(window) == expected; })) << x.window_name(window);
        std::string encoding;
        EXPECT_EQ(x.old_window_name(window, encoding), expected) << "WM_NAME, " << encoding;
        monitor.stop(SIGTERM);
        ASSERT_TRUE(wait_for([&] { return x.find_window(monitor_test::monitor_title) == 0; }));
    }
    unsetenv("LC_ALL");
}

TEST_F(MonitorWindow, FourToThreeAndASnapshotOfExactlyTheScreen) {
    for (int line = 200; line < screen_height; ++line) machine->planes[0][0][line * 80] = 0xFF;
    write_palette_register(1, 15, 0, 0);
    set_graphics_display(display_on);
    start_monitor_window({"--scale", "1", "--aspect", "4:3", "--snapshots", dir.path});

    Xvfb::Capture capture;
    ASSERT_TRUE(wait_for([&] { return x.capture(window, capture) && capture.at(0, 479)[0] == 255; }));
    ASSERT_EQ(capture.width, 640);
    ASSERT_EQ(capture.height, 480);
    for (int row : {0, 237, 242, 479})
        EXPECT_EQ(capture.at(3, row)[0], row < 240 ? 0 : 255) << "window row " << row;

    ASSERT_TRUE(monitor_test::xdotool(x, "windowfocus --sync " + std::to_string(window) + " key F12"));
    std::string snapshot;
    ASSERT_TRUE(wait_for([&] {
        std::unique_ptr<FILE, int (*)(FILE*)> list(popen(("ls '" + dir.path + "' | grep '^zpx-screen-.*\\.png$'").c_str(), "r"), pclose);
        char name[256] = {};
        if (!list || !std::fgets(name, sizeof name, list.get())) return false;
        snapshot = dir.file(std::string(name, std::strcspn(name, "\n")));
        return true;
    }));
    Png png;
    ASSERT_TRUE(wait_for([&] { return read_png(snapshot, png); }));
    EXPECT_EQ(png.width, 640);
    EXPECT_EQ(png.height, 400);
    EXPECT_EQ(png.at(0, 199)[0], 0);
    EXPECT_EQ(png.at(0, 200)[0], 255);
    EXPECT_EQ(read_key_group(0x62 / 8) | read_key_group(0x53 / 8), 0) << "the snapshot key is no machine key";
}

TEST_F(MonitorWindow, KeysInTheWindowAreHeldAndBuffered) {
    set_graphics_display(display_on);
    start_monitor_window();
    ASSERT_TRUE(monitor_test::xdotool(x, "windowfocus --sync " + std::to_string(window)));
    init_keyboard();
    struct Case {
        const char* host_key;
        uint8_t code;
        uint8_t character;
    };
    const Case cases[] = {
        {"Escape", key::esc, 0x1B}, {"Up", key::up, 0},        {"Down", key::down, 0},
        {"KP_8", key::keypad_8, '8'}, {"KP_2", key::keypad_2, '2'}, {"Return", key::ret, 0x0D},
        {"space", key::space, ' '},   {"a", 0x1D, 'a'},          {"1", 0x01, '1'},
        {"bracketright", 0x1B, '['},  // US ] sits where the PC-9801 has [
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host_key);
        init_keyboard();  // the X server's autorepeat may have buffered more of the last key
        ASSERT_TRUE(monitor_test::xdotool(x, std::string("keydown ") + c.host_key));
        EXPECT_TRUE(wait_for([&] { return group_bits(c.code) != 0; })) << "not held";
        ASSERT_TRUE(wait_for([&] { return key_waiting(); }));
        EXPECT_EQ(read_key(), c.code << 8 | c.character);
        ASSERT_TRUE(monitor_test::xdotool(x, std::string("keyup ") + c.host_key));
        EXPECT_TRUE(wait_for([&] { return group_bits(c.code) == 0; })) << "not released";
    }
    // Shift, pressed first, is held but not buffered, and changes the character.
    init_keyboard();
    ASSERT_TRUE(monitor_test::xdotool(x, "keydown shift+2"));
    EXPECT_TRUE(wait_for([&] { return group_bits(0x70) && group_bits(0x02); }));
    ASSERT_TRUE(wait_for([&] { return key_waiting(); }));
    EXPECT_EQ(read_key(), 0x02 << 8 | '"');
    ASSERT_TRUE(monitor_test::xdotool(x, "keyup shift+2"));
}

TEST_F(MonitorWindow, ClosingTheWindowLeavesTheMachineAsItWas) {
    draw_test_picture();
    start_monitor_window();
    ASSERT_TRUE(wait_for([&] { return machine->monitor.pid == monitor.pid; })) << "the monitor did not attach";
    ASSERT_TRUE(monitor_test::xdotool(x, "windowfocus --sync " + std::to_string(window) + " keydown a"));
    ASSERT_TRUE(wait_for([&] { return group_bits(0x1D) != 0; }));
    auto before = std::make_unique<Machine>(*machine);

    monitor_test::close_window(x, window);
    EXPECT_EQ(monitor.wait(), 0);
    monitor_test::xdotool(x, "keyup a");

    EXPECT_EQ(machine->monitor.pid, 0) << "the monitor did not detach";
    EXPECT_EQ(group_bits(0x1D), 0) << "a key the window held stays held";
    // The key went into the buffer while held (autorepeat may add more): all
    // else is as it was before the window closed.
    before->monitor = machine->monitor;
    before->keyboard = machine->keyboard;
    EXPECT_EQ(std::memcmp(before.get(), machine, sizeof(Machine)), 0) << "closing the window changed the machine";
}

TEST_F(MonitorWindow, ACrashedMonitorCountsAsNoneAndTheNextTakesOver) {
    set_graphics_display(display_on);
    start_monitor_window();
    ASSERT_TRUE(wait_for([&] { return machine->monitor.pid == monitor.pid; }));
    EXPECT_TRUE(monitor_alive(machine->monitor.pid));
    EXPECT_FALSE(monitor_alive(getpid())) << "a process that is no monitor";

    const pid_t crashed = monitor.pid;
    monitor.stop(SIGKILL);
    EXPECT_EQ(machine->monitor.pid, crashed);
    EXPECT_FALSE(monitor_alive(machine->monitor.pid));

    Process next;
    ASSERT_TRUE(next.start({ZPX_MONITOR_BINARY}));
    EXPECT_TRUE(wait_for([&] { return machine->monitor.pid == next.pid; }));
    kill(next.pid, SIGTERM);
    EXPECT_EQ(next.wait(), 0);
    EXPECT_EQ(machine->monitor.pid, 0);
}

TEST_F(MonitorWindow, DisplayOnStartsOneDetachedMonitorUnlessSwitchedOff) {
    enable_monitor_launch();
    setenv("ZPX_MONITOR", "off", 1);
    set_graphics_display(display_on);
    set_graphics_display(display_off);
    EXPECT_EQ(machine->monitor.pid, 0) << "ZPX_MONITOR=off started a monitor";

    unsetenv("ZPX_MONITOR");
    set_graphics_display(display_on);
    const int32_t started = machine->monitor.pid;
    ASSERT_TRUE(monitor_alive(started));
    EXPECT_NE(getsid(started), getsid(0)) << "the monitor is not in a session of its own";
    ASSERT_TRUE(wait_for([&] { return x.find_window(monitor_test::monitor_title) != 0; }));

    set_graphics_display(display_off);
    set_graphics_display(display_on);
    EXPECT_EQ(machine->monitor.pid, started) << "a second monitor was started";

    // The monitor took nothing of ours along: the machine's lock is free again.
    machine_detach();
    std::string error;
    ASSERT_TRUE(machine_attach(MachineAccess::exclusive, error)) << error;
    EXPECT_EQ(machine->monitor.pid, started);
}

int screen_shown_calls = 0;
void count_screen_shown() { ++screen_shown_calls; }

// The monitor launch hears of a run that shows something: each time the
// display comes on, and at the first write to the page on view.
TEST(ScreenShownHook, HearsOfEachDisplayOnAndOfTheFirstWriteToThePageOnView) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    uint8_t box[line_block_size] = {0, 0, 0, 0, 99, 0, 49, 0, 4, 2, 0};  // 0,0 to 99,49 filled in colour 4
    struct Case {
        const char* what;
        std::function<void()> run;
        int calls;
    };
    const Case cases[] = {
        {"a palette register", [] { write_palette_register(1, 15, 0, 0); }, 0},
        {"a byte past plane memory", [] { plane_write(plane_segment_b, plane_bytes, 0xFF); }, 0},
        {"a byte of the page not on view", [] { select_draw_page(1); plane_write(plane_segment_b, 0, 0xFF); }, 0},
        {"a box on the page not on view", [&] { select_draw_page(1); library_line(box, sizeof box, 0); }, 0},
        {"a byte of the page on view", [] { plane_write(plane_segment_r, 80, 0xFF); }, 1},
        {"page 1 on view and drawn on", [] { select_view_page(1); select_draw_page(1); plane_write(plane_segment_e, 0, 1); }, 1},
        {"a block", [&] { plane_write_block(plane_segment_g, 0, bytes, sizeof bytes); }, 1},
        {"a tiled run", [&] { plane_write_tiled_run(plane_segment_b, 0, bytes, bytes, 1, false); }, 1},
        {"a box", [&] { library_line(box, sizeof box, 0); }, 1},
        {"a hundred bytes", [] { for (uint16_t i = 0; i < 100; ++i) plane_write(plane_segment_b, i, 1); }, 1},
        {"the display on twice",
         [] {
             for (uint8_t command : {display_off, display_on, display_off, display_on}) set_graphics_display(command);
         },
         2},
        {"the display on, then a byte on view",
         [] {
             set_graphics_display(display_off);
             set_graphics_display(display_on);
             plane_write(plane_segment_b, 0, 1);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine_attach_anonymous();
        screen_shown_calls = 0;
        set_screen_shown_hook(count_screen_shown);
        c.run();
        EXPECT_EQ(screen_shown_calls, c.calls);
        set_screen_shown_hook(nullptr);
        machine_detach();
    }
}

TEST(MonitorWithoutDisplay, SaysSoInOneLineThatPointsToPng) {
    TempDir dir;
    setenv("ZPX_MACHINE", dir.file("machine").c_str(), 1);
    std::string error;
    ASSERT_TRUE(machine_attach(MachineAccess::exclusive, error)) << error;
    machine_detach();
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" ZPX_MONITOR_BINARY "' 2>'" +
                          dir.file("err") + "'";
    int status = std::system(command.c_str());
    unsetenv("ZPX_MACHINE");
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream err(dir.file("err"));
    std::string first, second;
    std::getline(err, first);
    EXPECT_NE(first.find("no display"), std::string::npos) << first;
    EXPECT_NE(first.find("--png"), std::string::npos) << first;
    EXPECT_FALSE(std::getline(err, second)) << "more than one line: " << second;
}

TEST(MonitorLaunch, AMonitorThatCannotBeStartedIsReportedWithItsReason) {
    // A zpx with no zpx-monitor beside it and none on PATH.
    TempDir dir;
    const std::string zpx = dir.file("zpx");
    ASSERT_EQ(std::system(("cp '" ZPX_BINARY "' '" + zpx + "'").c_str()), 0);
    const std::string command = "printf 'QUIT\\n' | env -u ZPX_MONITOR PATH='" + dir.path + "/none' DISPLAY=:97 ZPX_MACHINE='" +
                                dir.file("machine") + "' '" + zpx + "' >/dev/null 2>'" + dir.file("err") + "'";
    int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a missing monitor does not stop zpx";
    std::ifstream err(dir.file("err"));
    std::string line;
    std::getline(err, line);
    EXPECT_NE(line.find("cannot start zpx-monitor: No such file or directory"), std::string::npos) << line;
}

// The least of a window manager: it does what windows ask for, and makes a
// window that asks for fullscreen (_NET_WM_STATE) cover the screen.
class FullscreenManager {
public:
    explicit FullscreenManager(const std::string& display) {
        d = XOpenDisplay(display.c_str());
        if (!d) return;
        XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(d, False);
        worker = std::thread([this] { serve(); });
    }
    ~FullscreenManager() {
        stop = true;
        if (worker.joinable()) worker.join();
        if (d) XCloseDisplay(d);
    }

private:
    void serve() {
        const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
        const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
        while (!stop) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == MapRequest) {
                    XMapWindow(d, e.xmaprequest.window);
                } else if (e.type == ConfigureRequest) {
                    const XConfigureRequestEvent& r = e.xconfigurerequest;
                    XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
                    XConfigureWindow(d, r.window, static_cast<unsigned>(r.value_mask), &c);
                } else if (e.type == ClientMessage && e.xclient.message_type == state &&
                           static_cast<Atom>(e.xclient.data.l[1]) == full) {
                    const bool on = e.xclient.data.l[0] == 1;
                    const Window w = e.xclient.window;
                    if (on) {
                        XGetWindowAttributes(d, w, &before);
                        XMoveResizeWindow(d, w, 0, 0, 1600, 1000);
                        XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(&full), 1);
                    } else {
                        XMoveResizeWindow(d, w, before.x, before.y, static_cast<unsigned>(before.width),
                                          static_cast<unsigned>(before.height));
                        XDeleteProperty(d, w, state);
                    }
                }
                XFlush(d);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    Display* d = nullptr;
    XWindowAttributes before{};
    std::atomic<bool> stop{false};
    std::thread worker;
};

TEST_F(MonitorWindow, FullscreenZoomAndAspectKeysChangeTheWindow) {
    draw_test_picture();
    start_monitor_window();
    FullscreenManager manager(x.name);
    const std::string id = std::to_string(window);
    auto key = [&](const std::string& k) {
        return monitor_test::xdotool(x, "windowfocus --sync " + id + " key " + k);
    };
    auto size_becomes = [&](const std::string& size) {
        std::string now;
        bool reached = wait_for([&] { return (now = monitor_test::window_size(x, window)) == size; });
        EXPECT_TRUE(reached) << "the window is " << now << ", not " << size;
        return reached;
    };
    ASSERT_TRUE(size_becomes("1280x800"));
    ASSERT_TRUE(key("ctrl+minus"));
    size_becomes("640x400");
    expect_window_shows_screen(1);
    ASSERT_TRUE(key("ctrl+plus"));
    size_becomes("1280x800");
    ASSERT_TRUE(key("ctrl+plus"));  // x3 does not fit the 1600 x 1000 screen
    ASSERT_TRUE(key("ctrl+minus ctrl+0"));
    size_becomes("1280x800");
    ASSERT_TRUE(key("ctrl+a"));
    size_becomes("1280x960");
    ASSERT_TRUE(key("ctrl+a"));
    size_becomes("1280x800");
    EXPECT_EQ(read_key_group(0x0B / 8) & (1 << (0x0B % 8)), 0) << "a window key reached the machine";

    // Fullscreen: the whole screen, the picture at x2 in the middle, black around it.
    ASSERT_TRUE(key("F11"));
    ASSERT_TRUE(size_becomes("1600x1000"));
    ASSERT_EQ(std::system(("'" ZPX_MONITOR_BINARY "' --png '" + dir.file("screen.png") + "'").c_str()), 0);
    Png png;
    ASSERT_TRUE(read_png(dir.file("screen.png"), png));
    Xvfb::Capture capture;
    EXPECT_TRUE(wait_for([&] {
        if (!x.capture(window, capture)) return false;
        for (int y : {0, 199, 399})
            for (int xd : {0, 320, 639}) {
                const uint8_t* w = capture.at(160 + xd * 2, 100 + y * 2);
                const uint8_t* p = png.at(xd, y);
                if (w[0] != p[0] || w[1] != p[1] || w[2] != p[2]) return false;
            }
        const uint8_t* corner = capture.at(5, 5);
        return corner[0] == 0 && corner[1] == 0 && corner[2] == 0;
    })) << "the picture is not centred at x2 on black";
    ASSERT_TRUE(key("alt+Return"));
    size_becomes("1280x800");
}

TEST_F(MonitorWindow, TheTextLayerOverTheGraphicsAndItsKey) {
    draw_test_picture();
    const std::string text = "\x1b[33mHELLO \x93\xfa\x96\x7b\x1b[0m\r\n\x1b[5;10H\x1b[36mworld";
    text_screen_write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    start_monitor_window({"--snapshots", dir.path});
    // The window shows what --png --text writes; without the layer, the graphics alone.
    ASSERT_EQ(std::system(("'" ZPX_MONITOR_BINARY "' --png '" + dir.file("text.png") + "' --text").c_str()), 0);
    Png with_text, graphics;
    ASSERT_TRUE(read_png(dir.file("text.png"), with_text));
    ASSERT_EQ(std::system(("'" ZPX_MONITOR_BINARY "' --png '" + dir.file("screen.png") + "'").c_str()), 0);
    ASSERT_TRUE(read_png(dir.file("screen.png"), graphics));
    int text_dots = 0, other = 0;
    for (int y = 0; y < 400; ++y)
        for (int xd = 0; xd < 640; ++xd) {
            const bool differs = std::memcmp(with_text.at(xd, y), graphics.at(xd, y), 3) != 0;
            const bool in_text = (y < 16 && xd < 12 * 8) || (y >= 64 && y < 80 && xd >= 72 && xd < 72 + 5 * 8);
            if (differs) (in_text ? text_dots : other)++;
        }
    EXPECT_GT(text_dots, 100) << "the text is not drawn";
    EXPECT_EQ(other, 0) << "dots outside the text changed: blank cells must show the graphics";
    bool yellow = false;
    for (int xd = 0; xd < 8; ++xd) yellow |= std::memcmp(with_text.at(xd, 8), "\xff\xff\x00", 3) == 0;
    EXPECT_TRUE(yellow) << "H is not yellow";
    std::string difference;
    EXPECT_TRUE(wait_for([&] {
        Xvfb::Capture capture;
        return x.capture(window, capture) && (difference = compare_scaled(capture, with_text, 2)).empty();
    })) << difference;

    ASSERT_TRUE(monitor_test::xdotool(x, "windowfocus --sync " + std::to_string(window) + " key ctrl+t"));
    expect_window_shows_screen();

    // F12 says in the title what it saved, for a while.
    ASSERT_TRUE(monitor_test::xdotool(x, "key F12"));
    EXPECT_TRUE(wait_for([&] { return x.find_window("zpx \u2014 saved zpx-screen-") != 0; }));
    EXPECT_TRUE(wait_for([&] { return x.find_window("zpx \u2014 machine") != 0; })) << "the message stayed";
}
