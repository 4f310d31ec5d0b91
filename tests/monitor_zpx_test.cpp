// zpx and the monitor together under an X server of the test's own: zpx
// starts the monitor, the window shows what zpx draws, and keys pressed in
// the window end PAUSE and move TONE.
#include <fcntl.h>
#include <poll.h>

#include <cstring>
#include <string>

#include "machine/machine_file.h"
#include "host/monitor_launch.h"
#include "test_machine.h"
#include "monitor_xvfb.h"

using monitor_test::Process;
using monitor_test::wait_for;
using monitor_test::Xvfb;

namespace {

// zpx under an X server of the test's own, on a machine of the test's own,
// with the monitor's launch on as a user has it and messages in UTF-8; the
// monitor zpx started ends with the test.
class ZpxUnderXvfb : public monitor_test::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (!xvfb_started()) return;
        unsetenv("ZPX_MONITOR");
        unsetenv("ZPX_CONSOLE");
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("ZPX_MACHINE", dir.file("machine").c_str(), 1);
        own_machine = true;
    }
    void TearDown() override {
        // The monitor outlives zpx, as it should; the test ends it.
        if (own_machine) {
            const int32_t pid = monitor_pid();
            if (pc98::monitor_alive(pid)) kill(pid, SIGTERM);
        }
        unsetenv("ZPX_MACHINE");
        XvfbTest::TearDown();
    }

    // The monitor the machine names, 0 for none.
    int32_t monitor_pid() {
        std::string error;
        if (!pc98::machine_attach(pc98::MachineAccess::shared, error)) return 0;
        const int32_t pid = pc98::machine->monitor.pid;
        pc98::machine_detach();
        return pid;
    }

    TempDir dir;

private:
    bool own_machine = false;
};

class ZpxWithMonitor : public ZpxUnderXvfb {
protected:
    void SetUp() override {
        ZpxUnderXvfb::SetUp();
        if (!xvfb_started()) return;
        if (on_terminal) {
            // Input from a terminal: zpx shows its prompt.
            to_zpx[1] = posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(to_zpx[1], 0);
            ASSERT_EQ(grantpt(to_zpx[1]), 0);
            ASSERT_EQ(unlockpt(to_zpx[1]), 0);
            to_zpx[0] = open(ptsname(to_zpx[1]), O_RDWR | O_NOCTTY);
            ASSERT_GE(to_zpx[0], 0);
        } else {
            ASSERT_EQ(pipe(to_zpx), 0);
        }
        ASSERT_EQ(pipe(from_zpx), 0);
        fcntl(from_zpx[0], F_SETFL, O_NONBLOCK);
        ASSERT_TRUE(zpx.start({ZPX_BINARY}, to_zpx[0], from_zpx[1]));
        close(to_zpx[0]);
        close(from_zpx[1]);
    }
    void TearDown() override {
        if (to_zpx[1] >= 0) close(to_zpx[1]);
        zpx.stop(SIGKILL);
        if (from_zpx[0] >= 0) close(from_zpx[0]);
        ZpxUnderXvfb::TearDown();
    }

    // Returns once the bytes are written, not once zpx has acted on them. A failure leaves only
    // this function, and the calling test goes on.
    void send(const std::string& lines) {
        ASSERT_EQ(write(to_zpx[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    }
    // Waits until zpx's output (from the start) contains the text.
    bool output_has(const std::string& text) {
        // Text found earlier still counts, so a test that needs a new occurrence notes
        // output.size() and searches from there. An empty text matches at once, which makes
        // output_has("") a way to collect what has arrived without waiting.
        return wait_for([&] {
            char buffer[4096];
            ssize_t n;
            while ((n = read(from_zpx[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
            return output.find(text) != std::string::npos;
        });
    }
    Window monitor_window() {
        Window w = 0;
        EXPECT_TRUE(wait_for([&] { return (w = x.find_window(monitor_test::monitor_title)) != 0; }))
            << "zpx did not start the monitor";
        return w;
    }
    // The PNG is made once and then the window is polled until it equals it at twice the size. The
    // last difference is kept for the failure message.
    bool window_shows_screen(Window w) {
        if (std::system(("'" ZPX_MONITOR_BINARY "' --png '" + dir.file("screen.png") + "' --text").c_str()) != 0)
            return false;
        monitor_test::Png png;
        if (!monitor_test::read_png(dir.file("screen.png"), png)) return false;
        std::string difference;
        bool same = wait_for([&] {
            Xvfb::Capture capture;
            if (!x.capture(w, capture)) return false;
            difference = monitor_test::compare_scaled(capture, png, 2);
            return difference.empty();
        });
        EXPECT_TRUE(same) << difference;
        return same;
    }

    // The dots of the window at x2 against a PNG of the screen, in a rectangle of screen dots.
    bool window_matches(Window w, const monitor_test::Png& png, int x1, int y1, int x2, int y2) {
        // Both corners belong to the rectangle. One window dot stands for each 2x2 block: screen
        // dot (639, 399) is looked up at (1278, 798). The width check keeps a window of another
        // width from being indexed as if it were doubled.
        return wait_for([&] {
            Xvfb::Capture capture;
            if (!x.capture(w, capture) || capture.width != 1280) return false;
            for (int y = y1; y <= y2; ++y)
                for (int xd = x1; xd <= x2; ++xd)
                    if (std::memcmp(capture.at(xd * 2, y * 2), png.at(xd, y), 3) != 0) return false;
            return true;
        });
    }
    bool screen_png(const std::string& name, const std::string& options, monitor_test::Png& png) {
        return std::system(("'" ZPX_MONITOR_BINARY "' --png '" + dir.file(name) + "' " + options).c_str()) == 0 &&
               monitor_test::read_png(dir.file(name), png);
    }

    bool on_terminal = false;
    Process zpx;
    int to_zpx[2] = {-1, -1};
    int from_zpx[2] = {-1, -1};
    std::string output;
};

}  // namespace

TEST_F(ZpxWithMonitor, ZpxStartsTheMonitorAndTheWindowShowsWhatItDraws) {
    Window w = monitor_window();
    std::string script = "RGB 1 15 0 0\nRGB 2 0 15 8\nBOXF 10 10 300 200 1\nCIRF 400 250 90 2\nLINE 0 399 639 0 7\n";
    // A diagonal of dots through all 16 colours: the last, i = 39, is at (624, 390) in colour 7.
    for (int i = 0; i < 40; ++i)
        script += "PSET " + std::to_string(i * 16) + " " + std::to_string(i * 10) + " " + std::to_string(i % 16) + "\n";
    send(script + "VIEW 0\n");
    ASSERT_TRUE(output_has("表示画面 0"));  // every line before it has run
    EXPECT_TRUE(window_shows_screen(w));

    close(to_zpx[1]);  // end of input: zpx switches the display off and ends
    to_zpx[1] = -1;
    EXPECT_EQ(zpx.wait(), 0);
    EXPECT_TRUE(window_shows_screen(w)) << "the monitor did not follow the end of the run";
    EXPECT_NE(x.find_window(monitor_test::monitor_title), 0u) << "the monitor ended with zpx";
}

TEST_F(ZpxWithMonitor, KeysInTheWindowEndPauseAndMoveTone) {
    Window w = monitor_window();
    // No window manager is started on this server, so the focus has to be given before keys can
    // reach the window.
    ASSERT_TRUE(monitor_test::xdotool(x, "windowfocus --sync " + std::to_string(w)));
    send("PAUSE\nTONE\nECHOON\nVIEW 1\n");
    ASSERT_TRUE(output_has("何かキーを押してね"));
    // Held until PAUSE has seen it: TONE's display shows that PAUSE ended.
    ASSERT_TRUE(monitor_test::xdotool(x, "keydown space"));
    ASSERT_TRUE(output_has("tone = 100"));
    ASSERT_TRUE(monitor_test::xdotool(x, "keyup space"));

    ASSERT_TRUE(monitor_test::xdotool(x, "keydown Up"));
    EXPECT_TRUE(output_has("tone = 103")) << "cursor up did not raise the tone";
    ASSERT_TRUE(monitor_test::xdotool(x, "keyup Up"));
    ASSERT_TRUE(monitor_test::xdotool(x, "keydown KP_2"));
    // The output grows only when output_has reads it, so nothing caused by the key just pressed
    // can already lie before this mark.
    const size_t after_up = output.size();
    EXPECT_TRUE(wait_for([&] {
        output_has("");
        return output.find("tone = 099", after_up) != std::string::npos;
    })) << "keypad 2 did not lower the tone";
    ASSERT_TRUE(monitor_test::xdotool(x, "keyup KP_2"));

    ASSERT_TRUE(monitor_test::xdotool(x, "keydown Escape"));
    EXPECT_TRUE(output_has("表示画面 1")) << "ESC did not end TONE";
    ASSERT_TRUE(monitor_test::xdotool(x, "keyup Escape"));
}

TEST_F(ZpxWithMonitor, TheTitleNamesTheLoadedPictureAndADroppedFileIsLoaded) {
    Window w = monitor_window();
    EXPECT_TRUE(wait_for([&] { return x.find_window("zpx \u2014 machine") != 0; })) << "no picture: the machine's name";
    const std::string d = dir.file("D.MAG"), e = dir.file("E.MAG");
    // The corners are inclusive: 127 and 49 give 128×50. BY stays at 49 for the second picture, so
    // BX 63 makes it 64×50. D is loaded last, so its name is the one expected in the title.
    send("BOXF 0 0 127 49 3\nBX 127\nBY 49\nSAVE " + d + "\nBOXF 0 0 63 49 5\nBX 63\nSAVE " + e + "\nLOAD " + d +
         "\nVIEW 0\n");
    ASSERT_TRUE(output_has("表示画面 0"));
    EXPECT_TRUE(wait_for([&] { return x.find_window("zpx \u2014 D.MAG (128\u00d750)") != 0; }));

    // zpx still runs on the machine: a dropped file waits for nobody.
    ASSERT_TRUE(monitor_test::drop_file(x, w, dir.file("E.MAG")));
    EXPECT_TRUE(wait_for([&] { return x.find_window("zpx \u2014 busy: E.MAG not loaded") != 0; }));

    close(to_zpx[1]);
    to_zpx[1] = -1;
    ASSERT_EQ(zpx.wait(), 0);
    ASSERT_TRUE(monitor_test::drop_file(x, w, dir.file("E.MAG")));
    EXPECT_TRUE(wait_for([&] { return x.find_window("zpx \u2014 E.MAG (64\u00d750)") != 0; }));
    EXPECT_TRUE(window_shows_screen(w));
    monitor_test::Png png;
    ASSERT_TRUE(screen_png("e.png", "", png));
    // The first dot lies inside the 64×50 picture, the second to the right of every box drawn.
    EXPECT_NE(std::memcmp(png.at(10, 10), png.at(200, 10), 3), 0) << "the dropped picture is not on the screen";
}

class ZpxAtATerminalWithMonitor : public ZpxWithMonitor {
protected:
    ZpxAtATerminalWithMonitor() { on_terminal = true; }
};

TEST_F(ZpxAtATerminalWithMonitor, TheTextLayerShowsThePromptAndPauseOverThePictureAndATapEndsPause) {
    Window w = monitor_window();
    send("RGB 1 0 0 15\nBOXF 0 0 639 399 1\nCUROFF\n");
    // One prompt comes before each of the three commands and one after the last, so the fourth
    // shows that all have run.
    ASSERT_TRUE(wait_for([&] {
        output_has("");
        size_t prompts = 0;
        for (size_t at = output.find("ぷろんぷと>"); at != std::string::npos; at = output.find("ぷろんぷと>", at + 1))
            ++prompts;
        return prompts >= 4;
    }));
    monitor_test::Png text, graphics;
    ASSERT_TRUE(screen_png("text.png", "--text", text));
    ASSERT_TRUE(screen_png("graphics.png", "", graphics));
    int white = 0;
    for (int y = 0; y < 400; ++y)
        for (int xd = 0; xd < 640; ++xd)
            if (std::memcmp(text.at(xd, y), "\xff\xff\xff", 3) == 0) ++white;
    EXPECT_GT(white, 50) << "no prompt in white";
    EXPECT_EQ(std::memcmp(text.at(600, 390), graphics.at(600, 390), 3), 0) << "a blank cell hides the graphics";
    // Colour 1 was set to full blue and fills the screen, so this rules out that the two dots
    // above agree merely because both are black.
    EXPECT_EQ(std::memcmp(graphics.at(600, 390), "\x00\x00\xff", 3), 0);
    EXPECT_TRUE(window_matches(w, text, 0, 0, 639, 399)) << "the window does not show the prompt";

    send("PAUSE \xe3\x81\xbe\xe3\x81\xa3\xe3\x81\xa6\n");  // まって
    ASSERT_TRUE(output_has("まって"));
    // The message on the top line in a colour of the text; below it, the picture alone.
    EXPECT_TRUE(window_matches(w, graphics, 0, 16, 639, 399)) << "PAUSE's clear left text below its line";
    // These are window dots: 96 by 32 of them cover the first 48 by 16 screen dots. Any dot that
    // is not the blue of the box must come from the message.
    EXPECT_TRUE(wait_for([&] {
        Xvfb::Capture capture;
        if (!x.capture(w, capture)) return false;
        for (int y = 0; y < 32; ++y)
            for (int xd = 0; xd < 96; ++xd)
                if (std::memcmp(capture.at(xd, y), "\x00\x00\xff", 3) != 0) return true;
        return false;
    })) << "PAUSE's message is not drawn";

    // A key pressed and released within a millisecond, as a key-sending program does.
    // A tap that no program looked at for half a second is withdrawn, so on a
    // machine too busy to let zpx look in time the tap is sent again.
    const size_t before = output.size();
    bool ended = false;
    for (int attempt = 0; attempt < 5 && !ended; ++attempt) {
        ASSERT_TRUE(monitor_test::xdotool(x, "windowfocus --sync " + std::to_string(w) + " keydown space sleep 0.001 keyup space"));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        // A short wait of its own, because output_has would spend its whole 30 seconds on a lost
        // tap before another could be sent. The search starts at the mark, as earlier prompts are
        // already in the output.
        while (!ended && std::chrono::steady_clock::now() < give_up) {
            output_has("");
            ended = output.find("ぷろんぷと>", before) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_TRUE(ended) << "the tap did not end PAUSE";
}

namespace {

// Runs of zpx one after another, each to its end, on a machine of the test's
// own under an X server of its own.
class ZpxRunsWithMonitor : public ZpxUnderXvfb {
protected:
    // The exit status of a shell command run in the test's directory.
    int run(const std::string& command) {
        const int status = std::system(("cd '" + dir.path + "' && (" + command + ") </dev/null >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace

// The machine keeps its display on from one run to the next: a monitor comes
// up with each run that loads or draws onto the page on view while none is
// there, also after its window was closed.
TEST_F(ZpxRunsWithMonitor, AClosedWindowComesBackWithTheNextRunThatShowsSomething) {
    const std::string zpx = "'" ZPX_BINARY "'";
    ASSERT_EQ(run("printf 'BOXF 0 0 99 49 4\\nBX 99\\nBY 49\\nSAVE PIC.MAG\\n' | ZPX_MONITOR=off " + zpx), 0);
    ASSERT_EQ(run("ZPX_MONITOR=off " + zpx + " PIC.MAG"), 0);  // it leaves the display on
    EXPECT_FALSE(pc98::monitor_alive(monitor_pid())) << "ZPX_MONITOR=off started a monitor";
    for (const std::string& shows : {zpx + " PIC.MAG", zpx + " PIC.MAG", "echo 'BOXF 0 0 9 9 2' | " + zpx}) {
        SCOPED_TRACE(shows);
        ASSERT_EQ(run(shows), 0);
        Window w = 0;
        ASSERT_TRUE(wait_for([&] { return (w = x.find_window("zpx \u2014 PIC.MAG (100\u00d750)")) != 0; }))
            << "no window came up";
        const int32_t pid = monitor_pid();
        EXPECT_TRUE(pc98::monitor_alive(pid));
        monitor_test::close_window(x, w);
        ASSERT_TRUE(wait_for([&] { return !pc98::monitor_alive(pid) && x.find_window(monitor_test::monitor_title) == 0; }))
            << "the window did not close";
    }
}
