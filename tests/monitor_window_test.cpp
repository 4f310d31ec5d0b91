// zpx-monitor's window under an X server of the test's own: what it shows,
// the keys it passes to the machine, the monitor link, and the launch by the
// display-on hook.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/keyboard_bios.h"
#include "platform/machine_file.h"
#include "platform/monitor_hooks.h"
#include "platform/monitor_launch.h"
#include "platform/pc98.h"
#include "test_machine.h"
#include "monitor_xvfb.h"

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

class MonitorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!monitor_test::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x.start()) << "Xvfb did not start";
        setenv("DISPLAY", x.name.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("ZPX_MACHINE", dir.file("machine").c_str(), 1);
        std::string error;
        ASSERT_TRUE(machine_attach(MachineAccess::exclusive, error)) << error;
        // The blinking cursor would keep the window from matching a still picture.
        machine->text_screen.cursor_shown = 0;
    }
    void TearDown() override {
        if (machine && monitor_alive(machine->monitor.pid)) kill(machine->monitor.pid, SIGKILL);
        set_display_on_hook(nullptr);
        machine_detach();
        unsetenv("ZPX_MACHINE");
        unsetenv("DISPLAY");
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
    Xvfb x;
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

    // What a window manager sends when the user closes the window.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(x.connection, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x.connection, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.connection, window, False, NoEventMask, &close);
    XFlush(x.connection);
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
