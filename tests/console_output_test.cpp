// Message output, the console sequences, the keyboard helpers and PAUSE.
#include <gtest/gtest.h>

#include <string>

#include "console/output.h"
#include "console_capture.h"
#include "console_frame_clock.h"
#include "machine/dos_files.h"
#include "machine/keyboard_bios.h"
#include "test_machine.h"

namespace {

class Output : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        pc98::set_clock(&frames);
        nul_fd = pc98::dos_open("NUL", pc98::DosAccess::write, pc98::DosMode::text);
        echo_fd = 1;
        console_capture::start();
    }
    void TearDown() override {
        console_capture::stop();
        echo_fd = 1;
        pc98::dos_close(nul_fd);
        nul_fd = -1;
        MachineTest::TearDown();
    }
    FrameClock frames;
};

TEST_F(Output, FdPrintfFormatsTheConversionsTheSystemUses) {
    struct Case {
        std::string expected;
        void (*print)();
    } cases[] = {
        {"-5|42|00042|-0042|  7|7  |", [] { fd_printf(1, "%d|%d|%05d|%05d|%3d|%-3d|", -5, 42, 42, -42, 7, 7); }},
        {"BEEF|00FF|ff|65535", [] { fd_printf(1, "%X|%04X|%x|%u", 0xBEEF, 0xFF, 0xFF, 65535u); }},
        {"491520|4294967295", [] { fd_printf(1, "%lu|%lu", 491520UL, 4294967295UL); }},
        {"[ab][  ab][ab  ][x]", [] { fd_printf(1, "[%s][%4s][%-4s][%c]", "ab", "ab", "ab", 'x'); }},
        {"100%y 5%% 50%", [] { fd_printf(1, "100%y %d%% 50%", 5); }},  // "%%" is no conversion either
        {"-32768", [] { fd_printf(1, "%d", static_cast<int16_t>(-32768)); }},
    };
    for (const Case& c : cases) {
        c.print();
        EXPECT_EQ(console_capture::written, c.expected);
        console_capture::written.clear();
    }
}

TEST_F(Output, TextHandlesGetCarriageReturnsAndLongMessagesAreCut) {
    fd_printf(1, "a\nb\n");
    EXPECT_EQ(console_capture::written, "a\r\nb\r\n");
    console_capture::written.clear();
    std::string long_text(3000, 'x');
    fd_printf(1, "%s", long_text.c_str());
    EXPECT_EQ(console_capture::written, std::string(1023, 'x'));
}

TEST_F(Output, ConsoleSequences) {
    clear_text_screen();
    set_cursor_visible(false);
    set_cursor_visible(true);
    set_text_colour(33);
    move_cursor(1, 1);
    move_cursor(5, 9);
    error_line("X");
    EXPECT_EQ(console_capture::take(), "\x1b[2J\x1b[>5h\x1b[>5l\x1b[33m\x1b[1;1H\x1b[9;5Hエラー： X\n");
}

TEST_F(Output, EchoOffDropsTheErrorLineAndTheScreenClearButNotTheCursor) {
    echo_fd = nul_fd;
    error_line("X");
    clear_text_screen();
    set_cursor_visible(false);
    set_text_colour(31);
    EXPECT_EQ(console_capture::take(), "\x1b[>5h\x1b[31m");
}

TEST_F(Output, KeysHeldAndKeysWaiting) {
    EXPECT_FALSE(any_key_down());
    pc98::press_key(0x7F);  // the last key of the last group
    EXPECT_TRUE(any_key_down());
    pc98::release_key(0x7F);
    EXPECT_FALSE(any_key_down());

    pc98::push_key(0x1C0D);
    pc98::push_key(0x2061);
    EXPECT_TRUE(pc98::key_waiting());
    flush_keys();
    EXPECT_FALSE(pc98::key_waiting());
}

TEST_F(Output, PauseEndsAfterTheFirstWriteWhenAKeyIsHeld) {
    pc98::press_key(pc98::key::space);
    pc98::push_key(0x3420);
    EXPECT_EQ(pause_for_key(""), 0);
    EXPECT_EQ(console_capture::take(),
              "\x1b[2J\x1b[>5h\x1b[31m\x1b[1;1H何かキーを押してね\n\x1b[>5l\x1b[37m");
    EXPECT_EQ(frames.frames, 6) << "three frames before the first write, three after it";
    EXPECT_FALSE(pc98::key_waiting()) << "keys typed during the pause are thrown away";
}

TEST_F(Output, PauseBlinksThroughSevenColoursUntilAKeyIsHeld) {
    // Eight writes: 31 to 37 and 31 again; the key comes during the wait after the eighth.
    frames.on_frame = [](int frame) {
        if (frame == 3 + 8 * 3) pc98::press_key(pc98::key::esc);
    };
    echo_fd = nul_fd;  // the screen clear goes, the message stays
    pause_for_key("HELLO");
    std::string expected = "\x1b[>5h";
    for (int colour : {31, 32, 33, 34, 35, 36, 37, 31})
        expected += "\x1b[" + std::to_string(colour) + "m\x1b[1;1HHELLO\n";
    expected += "\x1b[>5l\x1b[37m";
    EXPECT_EQ(console_capture::take(), expected);
}

}  // namespace
