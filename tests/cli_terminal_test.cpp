// zpx with a pseudo-terminal as its controlling terminal: the terminal left
// as found, keys from the terminal when standard input is a file, and the
// prompt's line editing, history, completion and Ctrl-C.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "e2e_support.h"

namespace {

class ZpxTerminal : public ::testing::Test {
protected:
    void TearDown() override { finish(SIGKILL); }

    // zpx in the test's directory at a new pseudo-terminal; standard input
    // is the terminal, or the file when one is named.
    void start(const std::string& stdin_file = "", const std::string& args = "") {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        screen.clear();
        const std::string machine = dir.file("machine"), state = dir.file("state");
        const std::string input = stdin_file.empty() ? "" : dir.file(stdin_file);
        zpx = fork();
        if (zpx == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            const int in = input.empty() ? slave : open(input.c_str(), O_RDONLY);
            dup2(in, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            closefrom(3);
            if (chdir(dir.path.c_str()) != 0) _exit(126);
            setenv("ZPX_MACHINE", machine.c_str(), 1);
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            setenv("ZPX_MONITOR", "off", 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            setenv("TERM", "xterm", 1);
            unsetenv("ZPX_CONSOLE");
            if (args.empty())
                execl(ZPX_BINARY, ZPX_BINARY, static_cast<char*>(nullptr));
            else
                execl(ZPX_BINARY, ZPX_BINARY, args.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(zpx, 0);
    }
    // Reads the terminal until the text has come after `from`.
    bool shows(const std::string& text, size_t from = 0) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (screen.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > give_up || !read_some()) return false;
        }
        return true;
    }
    bool read_some() {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) return true;
        char buffer[512];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return false;  // every writer closed: zpx has ended
        screen.append(buffer, static_cast<size_t>(n));
        return true;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // The exit status (128 + signal when a signal ended it), after reading
    // what zpx still wrote; -1 when it does not end within 30 seconds.
    int exit_status() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        while (waitpid(zpx, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > give_up) return -1;
            read_some();
        }
        zpx = -1;
        tcgetattr(slave, &mode_after);
        close(slave);
        slave = -1;
        while (read_some() && poll_once()) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool poll_once() {
        pollfd p{master, POLLIN, 0};
        return poll(&p, 1, 50) > 0;
    }
    void finish(int sig) {
        if (zpx > 0) {
            kill(zpx, sig);
            waitpid(zpx, nullptr, 0);
            zpx = -1;
        }
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        master = slave = -1;
    }
    // The terminal's output after the last time `text` was written.
    std::string after_last(const std::string& text) {
        const size_t at = screen.rfind(text);
        return at == std::string::npos ? "" : screen.substr(at + text.size());
    }

    TempDir dir;
    int master = -1, slave = -1;
    pid_t zpx = -1;
    std::string screen;
    termios before{}, mode_after{};  // the terminal's mode at the start, and when zpx had ended
};

TEST_F(ZpxTerminal, KeysComeFromTheTerminalWhenStandardInputIsAFile) {
    std::ofstream(dir.file("show.txt")) << "PAUSE\nVIEW 1\n";
    start("show.txt");
    ASSERT_TRUE(shows("何かキーを押してね"));
    type("x");
    ASSERT_TRUE(shows("表示画面 1")) << "the key typed at the terminal did not end PAUSE";
    EXPECT_EQ(exit_status(), 0);
}

TEST_F(ZpxTerminal, TheCursorAndColoursAreLeftAsFoundAtTheEnd) {
    std::ofstream(dir.file("show.txt")) << "PAUSE\nCUROFF\n";
    start("show.txt");
    ASSERT_TRUE(shows("何かキーを押してね"));
    type("x");
    EXPECT_EQ(exit_status(), 0);
    EXPECT_EQ(after_last("\x1b[?25l"), "\x1b[?25h\x1b[0m") << "the cursor left hidden or the colour set";
}

TEST_F(ZpxTerminal, AnEndingSignalAtThePromptLeavesTheCursorShownOnANewLine) {
    start();
    ASSERT_TRUE(shows("ぷろんぷと>"));
    const size_t from = screen.size();
    type("CUROFF\n");
    ASSERT_TRUE(shows("ぷろんぷと>", from));
    kill(zpx, SIGTERM);
    EXPECT_EQ(exit_status(), 128 + SIGTERM);
    const std::string tail = after_last("\x1b[?25l");
    EXPECT_NE(tail.find("\x1b[?25h\x1b[0m"), std::string::npos) << "the cursor left hidden";
    EXPECT_EQ(tail.back(), '\n') << "the shell's prompt would follow zpx's";
    EXPECT_EQ(mode_after.c_lflag, before.c_lflag) << "the line editor's mode was left behind";
    EXPECT_EQ(mode_after.c_iflag, before.c_iflag);
}

TEST_F(ZpxTerminal, AMachineFileCutShortByAnotherProgramEndsTheRunWithOneLineAndTheTerminalAsFound) {
    start();
    ASSERT_TRUE(shows("ぷろんぷと>"));
    const size_t from = screen.size();
    type("CUROFF\n");
    ASSERT_TRUE(shows("ぷろんぷと>", from));
    ASSERT_EQ(truncate(dir.file("machine").c_str(), 4096), 0);
    type("GCLS\n");
    EXPECT_EQ(exit_status(), 2) << "not a clear end (128 + 7: a bus error)";
    const std::string tail = after_last("\x1b[?25l");
    const std::string line =
        "zpx: the machine file " + dir.file("machine") + " was cut short by another program; cannot go on\r\n";
    EXPECT_NE(tail.find("\x1b[?25h\x1b[0m"), std::string::npos) << "the cursor left hidden: " << tail;
    EXPECT_TRUE(tail.ends_with(line)) << tail;
    EXPECT_EQ(mode_after.c_lflag, before.c_lflag) << "the line editor's mode was left behind";
    EXPECT_EQ(mode_after.c_iflag, before.c_iflag);
}

TEST_F(ZpxTerminal, ThePromptKeepsAHistoryBetweenRuns) {
    start();
    ASSERT_TRUE(shows("ぷろんぷと>"));
    type("VIEW 1\n");
    ASSERT_TRUE(shows("表示画面 1"));
    ASSERT_TRUE(shows("ぷろんぷと>", screen.find("表示画面 1")));
    type("\x04");  // Ctrl-D: the end of input
    EXPECT_EQ(exit_status(), 0);
    EXPECT_NE(after_last("ぷろんぷと>").find('\n'), std::string::npos) << "Ctrl-D left the shell's prompt after zpx's";
    EXPECT_NE(e2e::contents(dir.file("state/zpx/history")).find("VIEW"), std::string::npos);
    finish(SIGKILL);

    start();
    ASSERT_TRUE(shows("ぷろんぷと>"));
    type("\x1b[A\n");  // the line before, from the history
    EXPECT_TRUE(shows("表示画面 1")) << "the line of the last run is not in the history";
    type("QUIT\n");
    EXPECT_EQ(exit_status(), 0);
}

TEST_F(ZpxTerminal, CommandWordsAndFileNamesAreCompleted) {
    std::ofstream(dir.file("picture-script.txt")) << "VIEW 1\n";
    start();
    ASSERT_TRUE(shows("ぷろんぷと>"));
    type("LOAD pictu\t");
    ASSERT_TRUE(shows("re-script.txt"));
    type("\n");
    ASSERT_TRUE(shows("表示画面 1")) << "the completed file name did not load";
    const size_t from = screen.size();
    type("VIE\t 0\n");
    EXPECT_TRUE(shows("表示画面 0", from)) << "the command word was not completed";
    type("QUIT\n");
    EXPECT_EQ(exit_status(), 0);
}

TEST_F(ZpxTerminal, ADirectoryIsCompletedWithASlashSoThePathGoesOn) {
    // The name is the whole argument, blanks and all.
    ASSERT_EQ(mkdir(dir.file("my pictures").c_str(), 0700), 0);
    std::ofstream(dir.file("my pictures/inner script.txt")) << "VIEW 1\n";
    start();
    ASSERT_TRUE(shows("ぷろんぷと>"));
    type("LOAD my pict\t");
    ASSERT_TRUE(shows("ures/")) << "the directory took no slash: " << screen;
    type("inner s\t");
    ASSERT_TRUE(shows("cript.txt")) << "the completion did not go on inside the directory: " << screen;
    type("\n");
    EXPECT_TRUE(shows("表示画面 1")) << "the completed path did not load";
    type("QUIT\n");
    EXPECT_EQ(exit_status(), 0);
}

TEST_F(ZpxTerminal, CtrlCDropsTheLineTypedTwiceItEndsTheRun) {
    start();
    ASSERT_TRUE(shows("ぷろんぷと>"));
    type("VIEW 1");
    ASSERT_TRUE(shows("VIEW 1"));
    size_t from = screen.size();
    type("\x03");
    ASSERT_TRUE(shows("ぷろんぷと>", from)) << "no fresh prompt after Ctrl-C";
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // not a double break
    from = screen.size();
    type("FOO ぷ\n");
    ASSERT_TRUE(shows("エラー： ぷ", from)) << "typed UTF-8 did not come back as the same text";
    EXPECT_EQ(screen.find("表示画面 1"), std::string::npos) << "the line dropped by Ctrl-C ran";
    from = screen.size();
    type("\x03");
    ASSERT_TRUE(shows("ぷろんぷと>", from));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    type("\x03");
    EXPECT_EQ(exit_status(), 130) << "two breaks within two seconds did not end the run";
}

TEST_F(ZpxTerminal, TwoBreaksEndACommandThatWaitsForKeysAndTheRun) {
    start();
    ASSERT_TRUE(shows("ぷろんぷと>"));
    type("PAUSE\n");
    ASSERT_TRUE(shows("何かキーを押してね"));
    type("\x03");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // two presses, not one signal
    type("\x03");
    EXPECT_EQ(exit_status(), 130);
}

}  // namespace
