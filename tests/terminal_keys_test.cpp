// Keys typed at a terminal (a pseudo-terminal here) as held keys and
// buffered keys, and the terminal's mode around it.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "machine/keyboard_bios.h"
#include "machine/terminal_keys.h"
#include "test_machine.h"

using namespace pc98;

namespace {

struct DecodeCase {
    const char* bytes;
    size_t length;
    bool more_may_follow;
    size_t used;  // 0: waits for more
    uint8_t code;
    uint8_t character;
};

const DecodeCase decode_cases[] = {
    {"\x1b", 1, true, 0, 0, 0},                    // ESC: maybe a sequence begins
    {"\x1b", 1, false, 1, key::esc, 0x1B},         // nothing followed: the ESC key
    {"\x1bx", 2, true, 1, key::esc, 0x1B},         // ESC, then another key
    {"\x1b[A", 3, true, 3, key::up, 0},
    {"\x1b[B", 3, true, 3, key::down, 0},
    {"\x1bOA", 3, true, 3, key::up, 0},            // application cursor mode
    {"\x1b[1;5B", 6, true, 6, key::down, 0},       // with a modifier
    {"\x1b[1;5", 5, true, 0, 0, 0},                // unfinished
    {"\x1b[1;5", 5, false, 1, key::esc, 0x1B},
    {"\x1b[5~", 4, true, 4, 0x37, 0},              // Page Up: ROLL DOWN
    {"\x1b[24~", 5, true, 5, 0x51, 0},             // a key without a PC-9801 place: still a key
    {"\x1bOx", 3, true, 3, key::keypad_8, '8'},    // application keypad
    {"8", 1, true, 1, key::keypad_8, '8'},         // digits are the keypad's
    {"2", 1, true, 1, key::keypad_2, '2'},
    {"q", 1, true, 1, 0x10, 'q'},
    {"\n", 1, true, 1, key::ret, 0x0D},
    {"\x7f", 1, true, 1, 0x0E, 0x08},              // the terminal's backspace
    {" ", 1, true, 1, key::space, ' '},
    {"\xe3\x81\x82", 3, true, 3, 0x51, 0},         // a character from an input method
    {"\xe3\x81", 2, true, 0, 0, 0},
    {"\xe3\x81", 2, false, 2, 0x51, 0},
};

TEST(TerminalKeyDecoding, CharactersAndSequencesBecomeKeys) {
    for (const DecodeCase& c : decode_cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes, c.length)) +
                     (c.more_may_follow ? " (more may follow)" : ""));
        TerminalKey key{0xFF, 0xFF, false, false};
        size_t used = decode_terminal_key(reinterpret_cast<const uint8_t*>(c.bytes), c.length,
                                          c.more_may_follow, key);
        ASSERT_EQ(used, c.used);
        if (used == 0) continue;
        EXPECT_EQ(key.code, c.code);
        EXPECT_EQ(key.character, c.character);
    }
}

TEST(TerminalKeyDecoding, ShiftAndCtrlGoWithTheKeysThatNeedThem) {
    TerminalKey key;
    ASSERT_EQ(decode_terminal_key(reinterpret_cast<const uint8_t*>("!"), 1, true, key), 1u);
    EXPECT_EQ(key.code, 0x01);
    EXPECT_TRUE(key.shift);
    ASSERT_EQ(decode_terminal_key(reinterpret_cast<const uint8_t*>("Q"), 1, true, key), 1u);
    EXPECT_EQ(key.code, 0x10);
    EXPECT_TRUE(key.shift);
    ASSERT_EQ(decode_terminal_key(reinterpret_cast<const uint8_t*>("\x01"), 1, true, key), 1u);
    EXPECT_EQ(key.code, 0x1D) << "ctrl-A is A";
    EXPECT_TRUE(key.ctrl);
    EXPECT_FALSE(key.shift);
}

// Standard input is a pseudo-terminal for the length of a test; the test
// types at its other side.
class TerminalKeys : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        saved_stdin = dup(0);
        dup2(slave, 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
    }
    void TearDown() override {
        terminal_keys_end();
        dup2(saved_stdin, 0);
        close(saved_stdin);
        close(slave);
        close(master);
        MachineTest::TearDown();
    }
    void type(const char* text) { ASSERT_EQ(write(master, text, std::strlen(text)), ssize_t(std::strlen(text))); }
    bool held(uint8_t code) { return read_key_group(code / 8) & (1 << (code % 8)); }
    tcflag_t local_flags() {
        termios now;
        tcgetattr(slave, &now);
        return now.c_lflag;
    }

    int master = -1, slave = -1, saved_stdin = -1;
    termios before;
};

TEST_F(TerminalKeys, TypedKeysAreHeldForAWhileAndBuffered) {
    terminal_keys_begin();
    EXPECT_EQ(local_flags() & (ICANON | ECHO), 0u) << "the terminal still waits for lines or echoes";
    type("\x1b[A8");
    // The terminal's bytes arrive at their own pace: the first reading that
    // sees them holds the keys.
    for (int tries = 0; tries < 1000 && !held(key::up); ++tries) usleep(1000);
    EXPECT_TRUE(held(key::up));
    EXPECT_TRUE(held(key::keypad_8));
    EXPECT_FALSE(held(key::down));
    ASSERT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), key::up << 8);
    EXPECT_EQ(read_key(), key::keypad_8 << 8 | '8');

    clock.now += terminal_key_hold_ns - 1;
    EXPECT_TRUE(held(key::up));
    clock.now += 1;
    EXPECT_FALSE(held(key::up)) << "a terminal key is held for a short while only";
    EXPECT_FALSE(held(key::keypad_8));

    terminal_keys_end();
    EXPECT_EQ(local_flags(), before.c_lflag) << "the terminal's mode is not restored";
}

TEST_F(TerminalKeys, ALoneEscIsTheEscKey) {
    terminal_keys_begin();
    type("\x1b");
    for (int tries = 0; tries < 1000 && !held(key::esc); ++tries) usleep(1000);
    EXPECT_TRUE(held(key::esc));
}

TEST_F(TerminalKeys, NestedCallsSwitchTheTerminalOnce) {
    terminal_keys_begin();
    terminal_keys_begin();
    terminal_keys_end();
    EXPECT_EQ(local_flags() & ICANON, 0u) << "the inner end restored the terminal";
    type("q");  // typed, never read: it goes with the command
    pollfd arrived{slave, POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 10'000), 1);
    terminal_keys_end();
    EXPECT_EQ(local_flags(), before.c_lflag);
    char left;
    termios poll_mode = before;
    poll_mode.c_lflag &= ~ICANON;
    poll_mode.c_cc[VMIN] = 0;
    poll_mode.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &poll_mode);
    EXPECT_EQ(read(slave, &left, 1), 0) << "a key typed during the command reaches the next line";
    tcsetattr(slave, TCSANOW, &before);
}

// A signal that ends or stops the program finds the terminal in its old
// mode; after a stop, the command gets its mode back.
TEST_F(TerminalKeys, SignalsLeaveTheTerminalInItsOldMode) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        pid_t child = fork();
        if (child == 0) {
            signal(sig, SIG_DFL);
            terminal_keys_begin();
            raise(sig);
            _exit(0);
        }
        int status;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(local_flags(), before.c_lflag);
    }

    int resumed[2];
    ASSERT_EQ(pipe(resumed), 0);
    pid_t child = fork();
    if (child == 0) {
        signal(SIGTSTP, SIG_DFL);
        terminal_keys_begin();
        raise(SIGTSTP);
        char done = 1;
        ssize_t ignored = write(resumed[1], &done, 1);
        (void)ignored;
        pause();
        _exit(0);
    }
    // Where the test's process group has no terminal to be stopped for (an
    // orphaned group, as under a CI runner), the kernel drops the stop signal
    // and the child runs on: then there is no stop to test.
    int status = 0;
    bool stopped = false;
    for (int waited = 0; waited < 10000 && !stopped; waited += 10) {
        if (waitpid(child, &status, WUNTRACED | WNOHANG) == child && WIFSTOPPED(status)) stopped = true;
        pollfd ran_on{resumed[0], POLLIN, 0};
        if (!stopped && poll(&ran_on, 1, 10) > 0) break;
    }
    if (!stopped) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        close(resumed[0]);
        close(resumed[1]);
        GTEST_SKIP() << "stop signals are dropped for this process group";
    }
    EXPECT_EQ(local_flags(), before.c_lflag) << "stopped with the terminal switched";
    kill(child, SIGCONT);
    char done;
    ASSERT_EQ(read(resumed[0], &done, 1), 1);
    EXPECT_EQ(local_flags() & ICANON, 0u) << "the command lost its mode after a stop";
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    close(resumed[0]);
    close(resumed[1]);
}

}  // namespace
