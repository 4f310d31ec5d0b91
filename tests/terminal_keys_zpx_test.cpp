// PAUSE in zpx at a terminal (a pseudo-terminal that is zpx's controlling
// terminal): a key typed there ends it, and the terminal is left in its mode.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "test_machine.h"

namespace {

class ZpxAtATerminal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        const std::string machine = dir.file("machine");
        zpx = fork();
        if (zpx == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            closefrom(3);
            setenv("ZPX_MACHINE", machine.c_str(), 1);
            setenv("ZPX_MONITOR", "off", 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            unsetenv("ZPX_CONSOLE");
            execl(ZPX_BINARY, ZPX_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(zpx, 0);
    }
    void TearDown() override {
        if (zpx > 0) {
            kill(zpx, SIGKILL);
            waitpid(zpx, nullptr, 0);
        }
        close(master);
        close(slave);
    }

    // Reads the terminal's output until the text has come after `from`.
    bool shows(const std::string& text, size_t from = 0) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (screen.find(text, from) == std::string::npos) {
            pollfd p{master, POLLIN, 0};
            if (std::chrono::steady_clock::now() > give_up) return false;
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[512];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return false;
            screen.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    // Whether TONE, which shows its value a few times a second, comes to show
    // a value that passes the test after `from`; that value in `shown`.
    template <class Test>
    bool tone_comes_to(size_t from, Test passes, int& shown) {
        for (int looks = 0; looks < 200; ++looks) {
            for (size_t at = screen.find("tone = ", from); at != std::string::npos && at + 10 <= screen.size();
                 at = screen.find("tone = ", at + 1)) {
                shown = std::stoi(screen.substr(at + 7, 3));
                if (passes(shown)) return true;
            }
            if (!shows("tone = ", screen.size())) return false;
        }
        return false;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    termios now() {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    void expect_mode_as_before() {
        const termios t = now();
        EXPECT_EQ(t.c_lflag, before.c_lflag) << "local modes not restored";
        EXPECT_EQ(t.c_iflag, before.c_iflag);
        EXPECT_EQ(t.c_cc[VMIN], before.c_cc[VMIN]);
        EXPECT_EQ(t.c_cc[VTIME], before.c_cc[VTIME]);
    }
    int exit_status() {
        int status = 0;
        waitpid(zpx, &status, 0);
        zpx = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    TempDir dir;
    int master = -1, slave = -1;
    termios before;
    pid_t zpx = -1;
    std::string screen;
};

}  // namespace

TEST_F(ZpxAtATerminal, PauseEndsOnAKeyTypedThereAndTheModeIsRestored) {
    ASSERT_TRUE(shows("ぷろんぷと>"));
    type("pause\n");
    ASSERT_TRUE(shows("何かキーを押してね"));
    EXPECT_EQ(now().c_lflag & (ICANON | ECHO), 0u) << "PAUSE reads whole lines, or echoes the keys";
    const size_t paused = screen.size();
    type("x");
    ASSERT_TRUE(shows("ぷろんぷと>", paused)) << "the typed key did not end PAUSE";
    type("quit\n");
    EXPECT_EQ(exit_status(), 0) << "the key that ended PAUSE reached the next line";
    expect_mode_as_before();
}

TEST_F(ZpxAtATerminal, AnEndingSignalDuringPauseRestoresTheMode) {
    ASSERT_TRUE(shows("ぷろんぷと>"));
    type("pause\n");
    ASSERT_TRUE(shows("何かキーを押してね"));
    kill(zpx, SIGTERM);
    EXPECT_EQ(exit_status(), 128 + SIGTERM);
    expect_mode_as_before();
}

TEST_F(ZpxAtATerminal, ToneAloneMovesWithArrowsTypedThereAndEndsOnEscape) {
    ASSERT_TRUE(shows("ぷろんぷと>"));
    type("tone\n");
    ASSERT_TRUE(shows("tone = 100"));
    size_t from = screen.size();
    type("\x1b[A");  // cursor up
    int raised = 0;
    ASSERT_TRUE(tone_comes_to(from, [](int t) { return t > 100; }, raised))
        << "the arrow typed at the terminal did not reach TONE";
    from = screen.size();
    type("\x1b[B");  // cursor down
    int lowered = 0;
    ASSERT_TRUE(tone_comes_to(from, [raised](int t) { return t < raised; }, lowered));
    from = screen.size();
    type("\x1b");  // a lone ESC
    ASSERT_TRUE(shows("ぷろんぷと>", from)) << "ESC did not end TONE";
    type("quit\n");
    EXPECT_EQ(exit_status(), 0);
    expect_mode_as_before();
}
