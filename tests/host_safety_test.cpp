// How zpx, zpx-monitor and zpx-convert sit on Linux, run as programs: closed standard
// descriptors, control bytes in pictures and scripts, FIFOs and devices where
// files are read, a user's file named as the machine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "e2e_support.h"
#include "mag_test_support.h"
#include "machine/machine.h"

namespace {

// The environment of a zpx run on the machine in `dir`.
std::string zpx_env(const TempDir& dir) {
    return "cd '" + dir.path + "' && env -u ZPX_CONSOLE ZPX_MACHINE='" + dir.file("machine") +
           "' ZPX_MONITOR=off LC_ALL=C.UTF-8 ";
}

bool machine_intact(const TempDir& dir) {
    std::string head = e2e::contents(dir.file("machine")).substr(0, sizeof pc98::machine_magic);
    return head == std::string(pc98::machine_magic, sizeof pc98::machine_magic);
}

}  // namespace

TEST(ClosedStandardDescriptors, NeverBecomeTheMachineFile) {
    TempDir dir;
    ASSERT_EQ(e2e::run_zpx(dir, "-c", "").status, 0);  // switch the machine on
    const std::string zpx = zpx_env(dir) + "'" ZPX_BINARY "' ";

    // Output: the console text would go over the machine's header.
    EXPECT_EQ(e2e::shell("echo 'VIEW 1' | " + zpx + ">&- 2>/dev/null"), 0);
    EXPECT_TRUE(machine_intact(dir)) << "standard output closed";

    // Error: the font's complaint would go there.
    EXPECT_EQ(e2e::shell("echo 'EMPHAS A' | ZPX_FONT=/nonexistent " + zpx + ">/dev/null 2>&-"), 0);
    EXPECT_TRUE(machine_intact(dir)) << "standard error closed";

    // Input: the machine file would be read as the command script.
    EXPECT_EQ(e2e::shell(zpx + "<&- > '" + dir.file("out") + "' 2>&1"), 0);
    EXPECT_EQ(e2e::contents(dir.file("out")).find("\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC"), std::string::npos)
        << "an error line: something was read as commands";
    EXPECT_TRUE(machine_intact(dir));

    // The monitor: its PNG and its messages are where they belong.
    EXPECT_EQ(e2e::shell("ZPX_MACHINE='" + dir.file("machine") + "' '" ZPX_MONITOR_BINARY "' --png '" +
                         dir.file("s.png") + "' <&- >&- 2>&-"),
              0);
    EXPECT_TRUE(machine_intact(dir)) << "the monitor";
    EXPECT_EQ(e2e::run_zpx(dir, "-c", "").out.find("did not match"), std::string::npos);

    // The converter: its temporary file never stands in for standard output.
    e2e::run_zpx(dir, "", "BOXF 0 0 9 9 3\nBX 9\nBY 9\nSAVE P.MAG\n");
    EXPECT_EQ(e2e::shell("cd '" + dir.path + "' && '" ZPX_CONVERT_BINARY "' -o - P.MAG > out.png && '" ZPX_CONVERT_BINARY
                         "' -o closed.png P.MAG <&- >&- 2>&- && '" ZPX_CONVERT_BINARY "' -o - P.MAG >&- 2>&-"),
              0);
    EXPECT_EQ(e2e::contents(dir.file("closed.png")), e2e::contents(dir.file("out.png")));
    EXPECT_EQ(e2e::contents(dir.file("out.png")).rfind("\x89PNG", 0), 0u);
}

TEST(ControlBytesFromFiles, NeverReachTheTerminalRaw) {
    TempDir dir;
    MagFixture mag;
    mag.text = "PC98 tester    \x1b]0;owned\x07\x1b]52;c;cm0gLXJmIH4=\x07\x1b[6n";
    mag.x2 = 7;
    mag.encode({{dots(1, 2, 3, 4), dots(5, 6, 7, 8)}});
    write_file(dir.file("TRAP.MAG"), mag.bytes());

    e2e::Outcome r = e2e::run_zpx(dir, "", "LOAD TRAP.MAG\nFOO \x1b[2J\n");
    EXPECT_EQ(r.out.find('\x1b', 7), std::string::npos) << "only the system's own clear-screen at the start";
    EXPECT_NE(r.out.find("PC98 tester    ^[]0;owned^G^[]52;c;cm0gLXJmIH4=^G^[[6n\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("^[[2J"), std::string::npos) << "a script's text too";

    // For a real PC-98 terminal the bytes still pass as they are.
    EXPECT_EQ(e2e::shell("cd '" + dir.path + "' && ZPX_CONSOLE=pc98 ZPX_MACHINE='" + dir.file("machine") +
                         "' ZPX_MONITOR=off '" ZPX_BINARY "' TRAP.MAG > raw"),
              0);
    EXPECT_NE(e2e::contents(dir.file("raw")).find("\x1b]0;owned\x07"), std::string::npos);
}

TEST(FifosAndDevices, NeverHoldALoadUp) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string open_error = "がオープンできません\n";
    for (const std::string& target : {dir.file("fifo"), std::string("/dev/zero")}) {
        for (const char* name : {"P.MAG", "P.RGB", "P.TXT"}) std::remove(dir.file(name).c_str());
        for (const char* name : {"P.MAG", "P.RGB", "P.TXT"}) ASSERT_EQ(symlink(target.c_str(), dir.file(name).c_str()), 0);
        // A picture, a palette file and a script (whose LOAD says nothing when
        // it cannot open one): each refused at once.
        e2e::Outcome r = e2e::run_zpx(dir, "", "LOAD P.MAG\nLOADR P\nLOAD P.TXT\n");
        EXPECT_EQ(r.status, 3) << target << ": files that could not be loaded";
        // Standard error tells each: there, but no file that can be read.
        const std::string expected = "ファイル P.MAG " + open_error + "zpx: P.MAG: 開けません\n" +
                                     ".RGBファイルロード P.RGB\nファイル P.RGB " + open_error + "zpx: P.RGB: 開けません\n" +
                                     "zpx: P.TXT: 開けません\n";
        EXPECT_TRUE(r.out.size() >= expected.size() && r.out.ends_with(expected)) << target << "\n" << r.out;

        // The font: its one line on standard error, and the text drawn blank.
        EXPECT_EQ(e2e::shell(zpx_env(dir) + "ZPX_FONT='" + target + "' timeout 20 '" ZPX_BINARY "' > out 2>&1 <<'END'\nEMPHAS A\nEND"), 0) << target;
        EXPECT_NE(e2e::contents(dir.file("out")).find("cannot read the font " + target), std::string::npos) << target;
    }
}

TEST(MachineFileOfZpx, AFileOfTheUsersIsRefusedWithStatusTwo) {
    TempDir dir;
    std::ofstream(dir.file("notes.txt")) << "my notes\n";
    const std::string run = "cd '" + dir.path + "' && ZPX_MACHINE='" + dir.file("notes.txt") +
                            "' ZPX_MONITOR=off '" ZPX_BINARY "' -c > out 2>&1";
    EXPECT_EQ(e2e::shell(run), 2);
    EXPECT_EQ(e2e::contents(dir.file("out")),
              "zpx: the file " + dir.file("notes.txt") +
                  " is not a machine of zpx; refusing to replace it (set ZPX_MACHINE to another file)\n");
    EXPECT_EQ(e2e::contents(dir.file("notes.txt")), "my notes\n");
}
