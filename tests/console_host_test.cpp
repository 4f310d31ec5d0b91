// The host console: Shift_JIS, CR LF and PC-9801 sequences out, UTF-8 in.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include <string>

#include "console/host_console.h"
#include "host/host_text.h"

namespace {

std::string feed_whole(ConsoleOutputStream& stream, const std::string& bytes) {
    std::string out = stream.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return out + stream.finish();
}

// The same bytes written one at a time, as a reader that echoes a file byte by byte writes them.
std::string feed_bytewise(ConsoleOutputStream& stream, const std::string& bytes) {
    std::string out;
    for (char c : bytes) out += stream.feed(reinterpret_cast<const uint8_t*>(&c), 1);
    return out + stream.finish();
}

TEST(HostConsole, OutputBecomesUtf8WithLineFeedsAndAnsiSequences) {
    struct Case {
        std::string system_bytes, host_text;
    } cases[] = {
        {pc98::utf8_to_sjis("ぷろんぷと>"), "ぷろんぷと>"},
        {pc98::utf8_to_sjis("エラー： X\r\n表示画面 1\r\n"), "エラー： X\n表示画面 1\n"},
        {"\x1b[>5h", "\x1b[?25l"},                    // cursor hidden
        {"\x1b[>5l", "\x1b[?25h"},                    // cursor shown
        {"\x1b[2J", "\x1b[2J\x1b[H"},                 // the PC-9801 clear also homes
        {"\x1b*", "\x1b[2J\x1b[H"},
        {"\x1b[>1h\x1b[>1lA", "A"},                   // private sequences with no meaning here
        {"\x1b[31m\x1b[1;1H", "\x1b[31m\x1b[1;1H"},  // colours and positions are ANSI already
        {"A\rB\r", "A\rB\r"},                         // a CR alone stays
        {pc98::utf8_to_sjis("ソ表\\") + "\r\n", "ソ表\\\n"},  // second bytes 5Ch are no backslash
        {"\x1bX", "\x1bX"},
        // A host file's name: its bytes, escaped where they are no text
        {pc98::host_bytes_to_sjis("caf\xC3\xA9 \xFF") + "\r\n", "caf\xC3\xA9 \\xFF\n"},
    };
    for (const Case& c : cases) {
        ConsoleOutputStream whole, bytewise;
        EXPECT_EQ(feed_whole(whole, c.system_bytes), c.host_text);
        EXPECT_EQ(feed_bytewise(bytewise, c.system_bytes), c.host_text) << "written byte by byte";
    }
}

TEST(HostConsole, AShiftJisHostKeepsTheCharactersButStillGetsLineFeedsAndSequences) {
    ConsoleOutputStream stream;
    stream.to_utf8 = false;
    const std::string sjis = pc98::utf8_to_sjis("何かキーを押してね");
    EXPECT_EQ(feed_bytewise(stream, "\x1b[>5h" + sjis + "\r\n"), "\x1b[?25l" + sjis + "\n");
}

TEST(HostConsole, ControlBytesFromFilesAreShownAsPlaceholders) {
    struct Case {
        std::string file_text, shown;
    } cases[] = {
        {pc98::utf8_to_sjis("表示 ｱｲ\tabc\n"), pc98::utf8_to_sjis("表示 ｱｲ\tabc\n")},  // text, tab, line end
        {"line\r\nnext", "line\nnext"},                                          // CR LF is a line end
        {"\x1b]0;title\x07", "^[]0;title^G"},                                      // window title
        {"\x1b]52;c;ZXZpbA==\x07", "^[]52;c;ZXZpbA==^G"},                          // clipboard
        {"\x1b[6n\x1b[2J\x1b*", "^[[6n^[[2J^[*"},                                  // even the system's own
        {std::string("a\rb\x7f\0", 5), "a^Mb^?^@"},
        {"\x9b" "6n", "<9B>6n"},             // a lead byte without its second byte
        {"\x81\x1b[A", "<81>^[[A"},          // nor is an ESC one
        {"\x80\xa0\xfd", "<80><A0><FD>"},    // bytes that begin no character
    };
    for (const Case& c : cases) EXPECT_EQ(visible_file_text(c.file_text), c.shown) << c.file_text;
}

TEST(HostConsole, WhatIsHeldAtTheEndIsWrittenAsItStands) {
    ConsoleOutputStream stream;
    const std::string cut = pc98::utf8_to_sjis("表").substr(0, 1);
    EXPECT_EQ(stream.feed(reinterpret_cast<const uint8_t*>(cut.data()), 1), "");
    EXPECT_EQ(stream.finish(), "\xEF\xBF\xBD") << "a lone first byte is no character";
    std::string esc = "\x1b[>";
    EXPECT_EQ(stream.feed(reinterpret_cast<const uint8_t*>(esc.data()), esc.size()), "");
    EXPECT_EQ(stream.finish(), esc);
}

class HostInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe(fds), 0); }
    void TearDown() override {
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    void type(const std::string& text) { ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    std::string read_all(ConsoleInputStream& stream, size_t count_per_read) {
        close(fds[1]);
        fds[1] = -1;
        std::string got;
        uint8_t buffer[16];
        long n;
        while ((n = stream.read(fds[0], buffer, count_per_read)) > 0) got.append(reinterpret_cast<char*>(buffer), n);
        return got;
    }
    int fds[2] = {-1, -1};
};

TEST_F(HostInput, TypedUtf8ReachesTheSystemAsShiftJis) {
    type("pause ぷろんぷと ｱ\n");
    ConsoleInputStream stream;
    EXPECT_EQ(read_all(stream, 1), pc98::utf8_to_sjis("pause ぷろんぷと ｱ\n"));
}

TEST_F(HostInput, BytesThatAreNoUtf8PassUnchanged) {
    type("A\x95\x5C\xE3\x81\n");  // Shift_JIS 表, then a character cut short by the line end
    ConsoleInputStream stream;
    EXPECT_EQ(read_all(stream, 8), "A\x95\x5C\xE3\x81\n");
}

TEST_F(HostInput, HandsOnALineACallAndGivesWhatFollowsBackToAFile) {
    type("A\nSYSTEM\n");
    ConsoleInputStream piped;
    uint8_t buffer[16];
    ASSERT_EQ(piped.read(fds[0], buffer, sizeof buffer), 2) << "one line a call";
    ASSERT_EQ(piped.read(fds[0], buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 7), "SYSTEM\n");

    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("A\nSYSTEM\n", file);
    std::fflush(file);
    std::rewind(file);
    ConsoleInputStream from_file;
    ASSERT_EQ(from_file.read(fileno(file), buffer, sizeof buffer), 2);
    from_file.give_back(fileno(file));
    char rest[16] = {};
    EXPECT_EQ(read(fileno(file), rest, sizeof rest), 7) << "a child process would find the rest";
    EXPECT_STREQ(rest, "SYSTEM\n");
    std::fclose(file);
}

TEST(HostConsoleMode, ChosenByTheEnvironment) {
    setenv("ZPX_CONSOLE", "pc98", 1);
    EXPECT_EQ(host_console_mode(), HostConsoleMode::pc98);
    setenv("ZPX_CONSOLE", "utf8", 1);
    EXPECT_EQ(host_console_mode(), HostConsoleMode::utf8);
    unsetenv("ZPX_CONSOLE");
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(host_console_mode(), HostConsoleMode::utf8);
    unsetenv("LC_ALL");
}

}  // namespace
