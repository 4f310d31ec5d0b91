// The zpx program as a user runs it: its output, its exit status and the
// state it leaves the machine in.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "host/host_text.h"
#include "machine/machine_file.h"
#include "test_machine.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Zpx : public ::testing::Test {
protected:
    Outcome run(const std::string& args, const std::string& input = "", const std::string& env = "") {
        std::ofstream(dir.file("in"), std::ios::binary) << input;
        const std::string command = "cd '" + dir.path + "' && env -u ZPX_CONSOLE ZPX_MACHINE='" + machine_file() +
                                    "' ZPX_MONITOR=off LC_ALL=C.UTF-8 " + env + " '" ZPX_BINARY "' " + args +
                                    " < in > out 2> err";
        Outcome r;
        const int wait_status = std::system(command.c_str());
        r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        r.out = read_file(dir.file("out"));
        r.err = read_file(dir.file("err"));
        return r;
    }
    std::string machine_file() const { return dir.file("machine"); }
    // Whether the graphics display was left on.
    bool display_on() {
        setenv("ZPX_MACHINE", machine_file().c_str(), 1);
        std::string error;
        EXPECT_TRUE(pc98::machine_attach(pc98::MachineAccess::exclusive, error)) << error;
        unsetenv("ZPX_MACHINE");
        const bool on = pc98::machine && pc98::machine->gdc.display_on;
        pc98::machine_detach();
        return on;
    }
    TempDir dir;
};

TEST_F(Zpx, ANewUsersFirstCommands) {
    Outcome r = run("", "HELP LOAD\n?\nFOO BAR\nTX 600\nBX 100\nVIEWP\nQUIT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "LOAD : LOAD  ファイル\n\t拡張子自動判別ロード\n"
              "表示できるファイルの拡張子\n .MAG .B1 .FRM .BMP .MKI .PI .RGB .ALG .PAL .BLK .RLE .ZPF .PNG\n"
              "ZPX.EXE ver 1.7 コマンド一覧\n"
              "LOADM\t\tLOADB\t\tLOADF\t\tLOADR\t\tLOADA\t\t\n"
              "LOADP\t\tLOADK\t\tLOADW\t\tLOADG\t\tLOAD\t\t\n"
              "SAVEM\t\tSAVEB\t\tSAVEF\t\tSAVER\t\tSAVEA\t\t\n"
              "SAVEP\t\tSAVEW\t\tSAVEG\t\tSAVE\t\tMAKEP\t\t\n"
              "RMP\t\tVIEWP\t\tTONE\t\tSPAL\t\tMONO\t\t\n"
              "NEGA\t\tVIEW\t\tDRAW\t\tGCLS\t\tTCLS\t\t\n"
              "FADE\t\tSCROLL\t\tEMPHAS\t\tCOLOR\t\tGOX\t\t\n"
              "GOY\t\tYPP\t\tZOOM\t\tTX\t\tTY\t\t\n"
              "BX\t\tBY\t\tECHOOF\t\tECHOON\t\tCURON\t\t\n"
              "CUROFF\t\tPAUSE\t\tRGB\t\tHSV\t\tPSET\t\t\n"
              "LINE\t\tBOX\t\tBOXF\t\tCIR\t\tCIRF\t\t\n"
              "OVAL\t\tOVALF\t\tPAINT\t\tWAIT\t\tDIR\t\t\n"
              "HELP\t\t?\t\tQUIT\t\tSYSTEM\t\t\n"
              "       大文字、小文字の区別はしない\n"
              "エラー： BAR\n"
              "\nTone = 100%\n\n"
              " 0  0 12 12  0  0 12  7 12  0 15 15  0  0 15 15 \n"
              " 0  0  0  0 12 12 12  7 12  0  0  0 15 15 15 15 \n"
              " 0 12  0 12  0 12  0  7 12 15  0 15  0 15  0 15 \n"
              "描画画面 0\n表示画面 0\nセーブエリア (100,0)-(600,399)\n");
    EXPECT_FALSE(display_on()) << "QUIT turns the display off";
}

TEST_F(Zpx, TheEndOfInputEndsTheRunWithTheDisplayOff) {
    Outcome r = run("", "PSET 1 1 7\nVIEW 1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "表示画面 1\n");
    EXPECT_FALSE(display_on());
}

TEST_F(Zpx, ArgumentsAloneLeaveTheDisplayOn) {
    Outcome r = run("-x /c", "QUIT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "エラー： -x\n") << "the command loop never runs";
    EXPECT_TRUE(display_on());

    r = run("-s1,2,3,4");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(display_on());
}

TEST_F(Zpx, StatusOneWhenTheGraphicsLibraryOrThePaletteCannotBeHad) {
    Outcome r = run("", "QUIT\n", "ZPX_FAR_HEAP=1000");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "メモリが確保できません\n要求サイズ 5376バイト\n残りメモリ 936バイト\n");
    EXPECT_FALSE(display_on()) << "never turned on";

    r = run("", "QUIT\n", "ZPX_FAR_HEAP=10");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "メモリが確保できません\n要求サイズ 64バイト\n残りメモリ 10バイト\n");
}

TEST_F(Zpx, StatusTwoWhenTheMachineCannotBeUsed) {
    ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), machine_file().c_str()), 0);
    Outcome r = run("", "QUIT\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
}

TEST_F(Zpx, TheConsoleSpeaksUtf8OrThePc98sOwnBytes) {
    Outcome r = run("", "FOO ぷろんぷと\n");
    EXPECT_EQ(r.out, "エラー： ぷろんぷと\n");

    r = run("-x", "", "ZPX_CONSOLE=pc98");
    EXPECT_EQ(r.out, pc98::utf8_to_sjis("エラー： -x\r\n"));
    r = run("", pc98::utf8_to_sjis("FOO 表\r\nCUROFF\n"), "ZPX_CONSOLE=pc98");
    EXPECT_EQ(r.out, "\x1b[2J" + pc98::utf8_to_sjis("エラー： 表\r\n") + "\x1b[>5h");
}

// A child with its standard input and output on the descriptors given.
pid_t start_zpx(const std::string& machine, int in, int out) {
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        setenv("ZPX_MACHINE", machine.c_str(), 1);
        setenv("ZPX_MONITOR", "off", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("ZPX_CONSOLE");
        execl(ZPX_BINARY, ZPX_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Reads from fd until the text has come (or the other end closed).
std::string read_until(int fd, const std::string& wanted, std::string& so_far) {
    char buffer[256];
    while (so_far.find(wanted) == std::string::npos) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        so_far.append(buffer, static_cast<size_t>(n));
    }
    return so_far;
}

int exit_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Zpx, AConsoleBreakDoesNotEndTheRun) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = start_zpx(machine_file(), in[0], out[1]);
    close(in[0]);
    close(out[1]);
    std::string output;
    ASSERT_EQ(write(in[1], "FOO A\n", 6), 6);
    read_until(out[0], "エラー： A\n", output);  // the loop is running, the handler is in place
    kill(pid, SIGINT);
    ASSERT_EQ(write(in[1], "FOO B\nQUIT\n", 11), 11);
    close(in[1]);
    read_until(out[0], "never", output);
    close(out[0]);
    EXPECT_EQ(exit_status(pid), 0);
    EXPECT_EQ(output, "エラー： A\nエラー： B\n");
}

TEST_F(Zpx, AConsoleThatHasGoneAwayDoesNotEndTheRun) {
    std::ofstream(dir.file("in"), std::ios::binary) << "?\nFOO A\nQUIT\n";
    const int in = open(dir.file("in").c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);  // nobody reads: every write to standard output fails
    pid_t pid = start_zpx(machine_file(), in, out[1]);
    close(in);
    close(out[1]);
    EXPECT_EQ(exit_status(pid), 0) << "the commands after the failed writes still ran, QUIT too";
    EXPECT_FALSE(display_on());
}

TEST_F(Zpx, ThePromptShowsOnlyAtATerminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = start_zpx(machine_file(), slave, out[1]);
    close(slave);
    close(out[1]);
    std::string output;
    read_until(out[0], "ぷろんぷと>", output);
    ASSERT_EQ(write(master, "quit\n", 5), 5);
    read_until(out[0], "never", output);
    EXPECT_EQ(exit_status(pid), 0);
    close(out[0]);
    close(master);
    EXPECT_EQ(output, "ぷろんぷと>");
}

}  // namespace
