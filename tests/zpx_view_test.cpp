// zpx-view, the desktop's viewer: it shows a picture on the machine and runs
// nothing else; the monitor window comes up with it, and what it cannot
// show it names on standard error and in the window's title.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"
#include "machine/machine_file.h"
#include "host/monitor_launch.h"
#include "machine/text_screen.h"
#include "test_machine.h"
#include "monitor_xvfb.h"

namespace {

// zpx-view's status; its standard output in `out`, its errors in `err`.
int run_view(const TempDir& dir, const std::string& arguments, const std::string& monitor = "off") {
    return e2e::shell("cd / && env -u ZPX_CONSOLE LC_ALL=C.UTF-8 ZPX_MACHINE='" + dir.file("machine") +
                      "' ZPX_MONITOR=" + monitor + " '" ZPX_VIEW_BINARY "' " + arguments + " > '" +
                      dir.file("out") + "' 2> '" + dir.file("err") + "'");
}

// PIC.MAG in the directory: 100 x 50 dots of colour 4.
void save_picture(const TempDir& dir) {
    std::ofstream(dir.file("in"), std::ios::binary) << "BOXF 0 0 99 49 4\nBX 99\nBY 49\nSAVE PIC.MAG\nGCLS\n";
    ASSERT_EQ(e2e::shell("cd '" + dir.path + "' && LC_ALL=C.UTF-8 ZPX_MACHINE='" + dir.file("machine") +
                         "' ZPX_MONITOR=off '" ZPX_BINARY "' < in > /dev/null"),
              0);
}

TEST(ZpxView, ShowsAPictureGivenByItsFullPath) {
    TempDir dir;
    save_picture(dir);
    ASSERT_EQ(run_view(dir, "'" + dir.file("PIC.MAG") + "'"), 0) << e2e::contents(dir.file("err"));
    std::vector<uint8_t> screen = e2e::monitor_indices(dir);
    EXPECT_EQ(e2e::index_at(screen, 50, 25), 4);
    EXPECT_EQ(e2e::index_at(screen, 150, 25), 0);
}

TEST(ZpxView, RunsNoScriptAndNamesWhatItRefuses) {
    TempDir dir;
    std::ofstream(dir.file("show.txt")) << "SYSTEM touch ran\n";
    EXPECT_EQ(run_view(dir, "'" + dir.file("show.txt") + "'"), 2);
    EXPECT_NE(e2e::contents(dir.file("err")).find("show.txt: not a picture"), std::string::npos);
    EXPECT_NE(e2e::shell("test -e '" + dir.file("ran") + "'"), 0) << "the script ran";
    EXPECT_EQ(run_view(dir, "'" + dir.file("NONE.MAG") + "'"), 3);
    EXPECT_NE(e2e::contents(dir.file("err")).find("NONE.MAG: no such file"), std::string::npos);
}

TEST(ZpxView, TellsItsUseWhenAskedOrGivenNoSingleFile) {
    TempDir dir;
    struct Case {
        const char* arguments;
        int status;
        const char* stream;  // where the usage goes
    } const cases[] = {{"--help", 0, "out"}, {"-h", 0, "out"}, {"", 2, "err"}, {"A.MAG B.MAG", 2, "err"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run_view(dir, c.arguments), c.status);
        EXPECT_EQ(e2e::contents(dir.file(c.stream)).rfind("usage: zpx-view FILE\n", 0), 0u);
    }
}

TEST(ZpxView, ClearsTheTextScreenBeforeThePictureComes) {
    TempDir dir;
    save_picture(dir);
    setenv("ZPX_MACHINE", dir.file("machine").c_str(), 1);
    std::string error;
    ASSERT_TRUE(pc98::machine_attach(pc98::MachineAccess::exclusive, error)) << error;
    const std::string old = "\x1b[12;30HAN OLD MESSAGE";
    pc98::text_screen_write(reinterpret_cast<const uint8_t*>(old.data()), old.size());
    pc98::machine_detach();

    ASSERT_EQ(run_view(dir, "'" + dir.file("PIC.MAG") + "'"), 0) << e2e::contents(dir.file("err"));
    ASSERT_TRUE(pc98::machine_attach(pc98::MachineAccess::shared, error)) << error;
    const pc98::TextScreen& text = pc98::machine->text_screen;
    for (int row = 1; row < pc98::text_rows; ++row)  // the first holds the picture's comment
        for (int column = 0; column < pc98::text_columns; ++column)
            ASSERT_EQ(text.codes[row][column], ' ') << "row " << row << ", column " << column;
    pc98::machine_detach();
    unsetenv("ZPX_MACHINE");
    EXPECT_EQ(e2e::index_at(e2e::monitor_indices(dir), 50, 25), 4);
}

// With the test's own X server: the window comes up with the picture, and
// what zpx-view cannot show is named in its title.
TEST(ZpxViewWindow, AlwaysShowsAWindowAndTitlesItWithWhatItCouldNotShow) {
    if (!monitor_test::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
    monitor_test::Xvfb x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    setenv("DISPLAY", x.name.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    TempDir dir;
    save_picture(dir);
    std::ofstream(dir.file("JUNK.MAG")) << "no picture";
    std::ofstream(dir.file("note.txt")) << "GCLS\n";
    // A run before left the display on and brought up no monitor.
    ASSERT_EQ(e2e::shell("cd '" + dir.path + "' && ZPX_MACHINE='" + dir.file("machine") +
                         "' ZPX_MONITOR=off '" ZPX_BINARY "' PIC.MAG > /dev/null"),
              0);
    auto monitor_pid = [&] {
        setenv("ZPX_MACHINE", dir.file("machine").c_str(), 1);
        std::string error;
        int32_t pid = 0;
        if (pc98::machine_attach(pc98::MachineAccess::shared, error)) pid = pc98::machine->monitor.pid;
        pc98::machine_detach();
        unsetenv("ZPX_MACHINE");
        return pid;
    };

    struct Case {
        std::string file;
        int status;
        std::string title;
        bool closed_first;  // no monitor is there when zpx-view starts
    } const cases[] = {
        {"PIC.MAG", 0, "zpx \u2014 PIC.MAG (100\u00d750)", true},
        {"note.txt", 2, "zpx \u2014 note.txt: not a picture of a format zpx shows", false},
        {"NONE.MAG", 3, "zpx \u2014 NONE.MAG: no such file", true},
        {"JUNK.MAG", 3, "zpx \u2014 JUNK.MAG: MAGファイルではありません", false},
        {"PIC.MAG", 0, "zpx \u2014 PIC.MAG (100\u00d750)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int32_t before = monitor_pid();
        if (c.closed_first && pc98::monitor_alive(before)) {
            monitor_test::close_window(x, x.find_window(monitor_test::monitor_title));
            ASSERT_TRUE(monitor_test::wait_for([&] { return !pc98::monitor_alive(before); }));
        }
        EXPECT_EQ(run_view(dir, "'" + dir.file(c.file) + "'", "on"), c.status);
        Window w = 0;
        EXPECT_TRUE(monitor_test::wait_for([&] { return (w = x.find_window(c.title.c_str())) != 0; }))
            << "no window titled " << c.title;
        if (c.status != 0) {
            const std::string said = c.title.substr(std::string("zpx \u2014 ").size());
            EXPECT_EQ(e2e::contents(dir.file("err")), "zpx-view: " + dir.path + "/" + said + "\n");
        }
    }
    // On a machine not made yet, the window still comes up to say why.
    const int32_t running = monitor_pid();
    if (pc98::monitor_alive(running)) {
        kill(running, SIGTERM);
        ASSERT_TRUE(monitor_test::wait_for([&] { return !pc98::monitor_alive(running); }));
    }
    unlink(dir.file("machine").c_str());
    EXPECT_EQ(run_view(dir, "'" + dir.file("note.txt") + "'", "on"), 2);
    EXPECT_TRUE(monitor_test::wait_for(
        [&] { return x.find_window("zpx \u2014 note.txt: not a picture of a format zpx shows") != 0; }));
    const int32_t pid = monitor_pid();
    if (pc98::monitor_alive(pid)) kill(pid, SIGTERM);
    unsetenv("DISPLAY");
}

}  // namespace
