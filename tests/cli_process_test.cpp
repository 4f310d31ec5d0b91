// zpx at the Linux command line: exit statuses, standard error, long
// options, scripts in UTF-8, file names as typed, output to pipes, keys
// without a keyboard, DIR, the double break, runs that wait for their turn
// on one machine and a machine file on a full disk.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "e2e_support.h"
#include "host/host_text.h"
#include "machine/machine.h"
#include "machine/machine_file.h"

namespace {

// Whether the process has a handler of its own for the signal (the SigCgt
// mask of /proc/PID/status, a hexadecimal number with bit N-1 for signal N).
bool catches_signal(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

struct Result {
    int status = -1;
    std::string out, err;
};

class ZpxCli : public ::testing::Test {
protected:
    // zpx in the test's directory on its machine file, standard input from
    // `input`, standard output and error apart. `prefix` goes before the
    // program (env settings, setsid), `env` before its name.
    Result run(const std::string& args, const std::string& input = "", const std::string& env = "",
            const std::string& prefix = "", const std::string& program = ZPX_BINARY) {
        std::ofstream(dir.file("in"), std::ios::binary) << input;
        Result r;
        r.status = e2e::shell("cd '" + dir.path + "' && " + prefix + " env -u ZPX_CONSOLE ZPX_MACHINE='" +
                              dir.file("machine") + "' ZPX_MONITOR=off LC_ALL=C.UTF-8 " + env + " '" + program +
                              "' " + args + " < in > out 2> err");
        r.out = e2e::contents(dir.file("out"));
        r.err = e2e::contents(dir.file("err"));
        return r;
    }
    void put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
    }
    // The names in the directory but the test's own files.
    std::set<std::string> names() {
        std::set<std::string> found;
        DIR* d = opendir(dir.path.c_str());
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && name != "in" && name != "out" && name != "err" && name != "machine")
                found.insert(name);
        }
        closedir(d);
        return found;
    }
    TempDir dir;
};

TEST_F(ZpxCli, StatusThreeWhenAFileNamedCouldNotBeLoadedOrSaved) {
    put("bad.mag", "not a picture at all");
    put("pic.pal", "0 1 2 3\n");
    struct Case {
        const char* args;
        const char* input;
        int status;
    } cases[] = {
        {"", "PSET 1 1 1\nSAVE good.mag\nLOADP pic\nQUIT\n", 0},
        {"", "LOAD missing.mag\n", 3},          // not found
        {"", "LOAD bad.mag\nPSET 1 1 1\n", 3},  // refused by its reader; later commands do not undo it
        {"", "SAVE nodir/x.mag\n", 3},          // not created
        {"", "LOADB missing\n", 3},             // the plane files and their palette
        {"", "LOAD nothing\nQUIT\n", 3},        // a name matching no file, QUIT after it
        {"missing.mag", "", 3},                 // named on the command line
        {"-s nodir/x.bmp", "", 3},
        {"pic.pal", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.args, c.input).status, c.status) << c.args << " / " << c.input;
}

TEST_F(ZpxCli, ANameThatMatchesNoFileIsToldOnStandardErrorWhereverItCameFrom) {
    put("script.txt", "LOAD fromscript\n");
    Result typed = run("", "LOAD typed\nLOAD script.txt\n");
    EXPECT_EQ(typed.out, "") << "standard output stays as it was";
    EXPECT_EQ(typed.err, "zpx: typed: そのファイルはありません\nzpx: fromscript: そのファイルはありません\n");
    Result argument = run("argument");
    EXPECT_EQ(argument.out, "");
    EXPECT_EQ(argument.err, "zpx: argument: そのファイルはありません\n");
    EXPECT_EQ(argument.status, 3);
}

TEST_F(ZpxCli, AFileThatFailedIsToldOnStandardErrorWhateverStandardOutputShows) {
    put("bad.mag", "not a picture at all");
    ASSERT_EQ(mkdir(dir.file("dir.mag").c_str(), 0700), 0);
    ASSERT_EQ(run("", "PSET 1 1 1\nSAVE pic.mag\n").status, 0);
    const std::string missing = ": そのファイルはありません\n";
    struct Case {
        std::string args, input, env;
        const char* out;  // nullptr: what the reader says is its own
        std::string err;
    } cases[] = {
        {"nosuch.mag", "", "", "ファイル nosuch.mag がオープンできません\n", "zpx: nosuch.mag" + missing},
        {"", "ECHOOF\nLOAD nosuch.mag\n", "", "", "zpx: nosuch.mag" + missing},
        {"dir.mag", "", "", "ファイル dir.mag がオープンできません\n", "zpx: dir.mag: 開けません\n"},
        {"", "LOAD bad.mag\n", "", nullptr, "zpx: bad.mag: 読める形式ではありません\n"},
        {"", "LOADM nosuch\nSAVE x.txt\n", "", nullptr,
         "zpx: nosuch.MAG" + missing + "zpx: x.txt: この拡張子ではセーブできません\n"},
        {"", "LOADF nosuch\n", "", nullptr, "zpx: nosuch.FRM" + missing + "zpx: nosuch.PAL" + missing},
        {"-s nodir/y.bmp", "", "", "セーブエリア (0,0)-(639,399)\nファイル nodir/y.bmp がオープンできません\n",
         "zpx: nodir/y.bmp: 作れません\n"},
        {"'\xFF\xFEnone.mag'", "", "", "ファイル \\xFF\\xFEnone.mag がオープンできません\n",
         "zpx: \\xFF\\xFEnone.mag" + missing},
        {"pic.mag", "", "ZPX_FAR_HEAP=20000", nullptr, "zpx: pic.mag: メモリが足りません\n"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args, c.input, c.env);
        EXPECT_EQ(r.status, 3) << c.args << c.input;
        EXPECT_EQ(r.err, c.err) << c.args << c.input;
        if (c.out) {
            EXPECT_EQ(r.out, c.out) << c.args << c.input;
        }
    }
}

TEST_F(ZpxCli, ANameOnTheCommandLineIsTheHostFileAsItIs) {
    // Each file puts a dot of its own colour at (0, 0): pictures, and a
    // script (its extension is "txt "). Typed at the prompt, these names
    // would find none of them, or another: bytes that are no UTF-8, a
    // Shift_JIS name beside the same characters in UTF-8, blanks trimmed, a
    // separator, a drive, a name without a base.
    const std::string given[] = {"\xFF\xFE.mag",     "\x82\xA0.mag", "\xE3\x81\x82.mag", " lead.mag",
                                 "trail.txt ",       "back\\slash.mag", "c:drive.mag",    ".hidden.mag",
                                 "caf\xC3\xA9.mag"};
    std::string saves;
    for (int colour = 1; colour <= int(std::size(given)); ++colour)
        saves += "PSET 0 0 " + std::to_string(colour) + "\nSAVE " + std::to_string(colour) + ".mag\n";
    ASSERT_EQ(run("", saves).status, 0);
    for (int colour = 1; colour <= int(std::size(given)); ++colour)
        ASSERT_EQ(rename(dir.file(std::to_string(colour) + ".mag").c_str(), dir.file(given[colour - 1]).c_str()), 0);
    put("trail.txt ", "PSET 0 0 5\n");
    for (int colour = 1; colour <= int(std::size(given)); ++colour) {
        const std::string& name = given[colour - 1];
        Result r = run("'" + name + "'");
        EXPECT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(e2e::index_at(e2e::monitor_indices(dir, "0"), 0, 0), colour) << name;
    }
    // The option S creates the file of exactly the name given.
    const std::set<std::string> before = names();
    ASSERT_EQ(run("-s ' \xFF\xFE out.mag'").status, 0);
    std::set<std::string> made = names();
    for (const std::string& name : before) made.erase(name);
    EXPECT_EQ(made, (std::set<std::string>{" \xFF\xFE out.mag"}));
}

TEST_F(ZpxCli, LongOptionsAnswerWithoutTheMachine) {
    Result version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "zpx " ZPX_VERSION "\n");
    Result help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("ZPX.EXE ver " ZPX_VERSION " コマンド一覧\nzpx ver " ZPX_VERSION "  使い方:", 0), 0u)
        << help.out;
    EXPECT_EQ(access(dir.file("machine").c_str(), F_OK), -1) << "the machine was switched on";
    Result unknown = run("--colour");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "zpx: --colour というオプションはありません\n");
    Result letter = run("-x");  // the one-letter options keep their own way
    EXPECT_EQ(letter.status, 0);
    EXPECT_EQ(letter.out, "エラー： -x\n");
}

TEST_F(ZpxCli, AHelpRequestStartsNoMonitor) {
    // A display is named and the monitor launch is on; a copy of zpx without
    // a monitor beside it or on the path says when it tries to start one.
    ASSERT_EQ(e2e::shell("cp '" ZPX_BINARY "' '" + dir.file("zpx") + "'"), 0);
    const std::string env = "ZPX_MONITOR=on DISPLAY=:31999 PATH=/nonexistent";
    int machine = 0;  // a new machine each run: only a display that comes on starts a monitor
    for (const char* request : {"-h", "-?", "/H", "-c -h"}) {
        Result help = run(request, "", env + " ZPX_MACHINE=" + dir.file(std::to_string(++machine)), "", dir.file("zpx"));
        EXPECT_EQ(help.status, 0) << request;
        EXPECT_EQ(help.err, "") << request << ": a monitor was started";
    }
    Result picture = run("-c", "", env + " ZPX_MACHINE=" + dir.file("last"), "", dir.file("zpx"));
    EXPECT_NE(picture.err.find("cannot start"), std::string::npos) << "the check sees no start: " << picture.err;
}

TEST_F(ZpxCli, AUtf8ScriptDrawsWhatTheSameShiftJisScriptDraws) {
    const std::string script = "GCLS\nGOX 8\nGOY 8\nCOLOR 14\nEMPHAS 表示テスト ｱ¥\nPSET 0 0 1\n";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"utf8.txt", script},
        {"bom.txt", "\xEF\xBB\xBF" + script},
        {"bomascii.txt", "\xEF\xBB\xBFGCLS\nPSET 0 0 1\n"},
    };
    put("sjis.txt", pc98::utf8_to_sjis(script));
    ASSERT_EQ(run("sjis.txt").status, 0);
    const std::vector<uint8_t> sjis_screen = e2e::monitor_indices(dir, "0");
    ASSERT_EQ(e2e::index_at(sjis_screen, 0, 0), 1);
    int text_dots = 0;
    for (uint8_t index : sjis_screen) text_dots += index == 14;
    ASSERT_GT(text_dots, 100) << "the Shift_JIS script drew no text";
    for (const Case& c : cases) {
        put(c.name, c.bytes);
        Result r = run(c.name);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out + r.err, "") << c.name;
        const std::vector<uint8_t> screen = e2e::monitor_indices(dir, "0");
        if (std::string(c.name) == "bomascii.txt") {
            EXPECT_EQ(e2e::index_at(screen, 0, 0), 1) << "the first line after the mark did not run";
        } else {
            EXPECT_EQ(screen, sjis_screen) << c.name;
        }
    }
}

TEST_F(ZpxCli, CommentLinesRunNothingInScriptsAndAtThePrompt) {
    put("script.txt", "# PSET 1 1 3\n   ; GCLS\nPSET 2 2 4\n");
    Result r = run("", "#QUIT\n\t; foo\nLOAD script.txt\n# BX 10\nSAVE area.bmp\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "セーブエリア (0,0)-(639,399)\n") << "a comment printed something or ran";
}

TEST_F(ZpxCli, FileNamesAsTypedWithoutTheBlanksAroundThem) {
    put("OLD.MAG", "old");
    Result r = run("", "PSET 1 1 5\nSAVE fuku2.bmp \nSAVE  Out.mag\t\nSAVE old.mag\nSAVEM\nSAVE .MAG\nSAVEW \nQUIT\n");
    EXPECT_EQ(r.status, 3) << "the names without a base failed";
    EXPECT_EQ(names(), (std::set<std::string>{"fuku2.bmp", "Out.mag", "OLD.MAG"}))
        << "a name was not as typed, or a name without a base made a hidden file";
    EXPECT_GT(e2e::contents(dir.file("OLD.MAG")).size(), 3u) << "the case variant there was not replaced";
    size_t refused = 0;
    for (size_t at = 0; (at = r.out.find("ファイル .MAG がオープンできません\n", at)) != std::string::npos; ++at) ++refused;
    EXPECT_EQ(refused, 2u) << r.out;
    EXPECT_NE(r.out.find("ファイル .BMP がオープンできません\n"), std::string::npos) << r.out;

    Result loaded = run("", "LOAD  fuku2.BMP \nLOADM out \n");
    EXPECT_EQ(loaded.status, 0) << loaded.out;
    EXPECT_EQ(loaded.out.find("オープンできません"), std::string::npos) << loaded.out;
    EXPECT_NE(loaded.out.find("MAGファイルロード out.MAG\n"), std::string::npos) << loaded.out;
}

TEST_F(ZpxCli, AShiftJisNameOnDiskIsFound) {
    ASSERT_EQ(run("", "PSET 3 3 7\nSAVE made.mag\n").status, 0);
    const std::string sjis_dir = pc98::utf8_to_sjis("絵"), sjis_name = pc98::utf8_to_sjis("表示.MAG");
    ASSERT_EQ(mkdir(dir.file(sjis_dir).c_str(), 0700), 0);
    ASSERT_EQ(rename(dir.file("made.mag").c_str(), (dir.file(sjis_dir) + "/" + sjis_name).c_str()), 0);
    Result r = run("", "GCLS\nLOAD 絵/表示.mag\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(e2e::index_at(e2e::monitor_indices(dir, "0"), 3, 3), 7);
}

TEST_F(ZpxCli, SequencesReachOnlyATerminalInTheUtf8Console) {
    const std::string input = "CUROFF\nTCLS\nCURON\nVIEW 1\n";
    Result piped = run("", input);
    EXPECT_EQ(piped.out, "表示画面 1\n") << "a pipe got control sequences";
    Result pc98 = run("", input, "ZPX_CONSOLE=pc98");
    EXPECT_EQ(pc98.out, "\x1b[2J\x1b[>5h\x1b[2J\x1b[>5l" + pc98::utf8_to_sjis("表示画面 1\r\n"));
}

TEST_F(ZpxCli, WithoutAKeyboardTheKeyCommandsDoNotWait) {
    // setsid: no controlling terminal; no monitor is attached; timeout: a wait fails the test.
    Result r = run("", "TONE 50\nPAUSE\nTONE\nSCROLL 0\nVIEWP\n", "", "timeout 20 setsid -w");
    EXPECT_EQ(r.status, 0);
    const std::string line = "キーボードがつながっていないので、キーを待ちません\n";
    EXPECT_EQ(r.err, line + line + line);
    EXPECT_NE(r.out.find("Tone = 50%"), std::string::npos) << "TONE did not keep the tone: " << r.out;
}

TEST_F(ZpxCli, DirListsTheDirectoryWideWhateverComspecSays) {
    put("first.mag", "");
    put("second.bmp", "");
    Result r = run("", "DIR\nSYSTEM x\n", "COMSPEC=/bin/echo");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("first.mag"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("second.bmp"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("DIR"), std::string::npos) << "DIR went to COMSPEC: " << r.out;
    EXPECT_NE(r.out.find("-c x\n"), std::string::npos) << "SYSTEM no longer uses COMSPEC: " << r.out;
}

TEST_F(ZpxCli, ASecondBreakWithinTwoSecondsEndsARunawayScript) {
    put("self.txt", "PSET 1 1 1\nLOAD self.txt\n");
    const std::string command = "cd '" + dir.path + "' && exec env -u ZPX_CONSOLE ZPX_MACHINE='" +
                                dir.file("machine") + "' ZPX_MONITOR=off '" ZPX_BINARY "' self.txt </dev/null >out 2>&1";
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // A break sent before zpx has put its handler in place would end any program.
    const auto started_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!catches_signal(pid, SIGINT) && std::chrono::steady_clock::now() < started_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the script runs and runs
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "one break ended the run";
    kill(pid, SIGINT);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!WIFEXITED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the second break did not end the run";
    }
    EXPECT_EQ(WEXITSTATUS(status), 130) << e2e::contents(dir.file("out"));
    setenv("ZPX_MACHINE", dir.file("machine").c_str(), 1);
    std::string error;
    ASSERT_TRUE(pc98::machine_attach(pc98::MachineAccess::exclusive, error)) << error;
    unsetenv("ZPX_MACHINE");
    EXPECT_FALSE(pc98::machine->gdc.display_on) << "the display was left on, unlike QUIT";
    pc98::machine_detach();
}

TEST_F(ZpxCli, BufferedScriptsKeepTheirOrderAndTheConsoleTakesOver) {
    put("first.txt", "FOO one\nLOAD second.txt\nFOO never\n");
    put("second.txt", "FOO two\r\nFOO three");
    // The console is read a block at a time; what a child process reads
    // comes after the line that started it all the same.
    Result r = run("first.txt", "FOO four\nSYSTEM read line; echo got $line\nhello\nFOO five\n", "SHELL=/bin/sh");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "エラー： ONE\nエラー： TWO\nエラー： THREE\nエラー： FOUR\ngot hello\nエラー： FIVE\n");
}

// The line a run writes when it has to wait for the machine.
std::string waiting_line(const std::string& machine, const std::string& whom, int seconds) {
    return "zpx: the machine " + machine + " is in use by " + whom + "; waiting for it to end (at most " +
           std::to_string(seconds) + " s, see ZPX_WAIT)\n";
}

std::string in_use_line(const std::string& machine) {
    return "zpx: the machine " + machine +
           " is in use by another program; wait for it to end, or set ZPX_MACHINE to the file of another machine\n";
}

TEST_F(ZpxCli, RunsStartedTogetherOnANewMachineAllDrawInTurn) {
    const std::string machine = dir.file("machine");
    constexpr int runs = 8;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t pids[runs];
    for (int i = 0; i < runs; ++i) {
        const std::string n = std::to_string(i);
        put("in" + n, "BOXF " + std::to_string(i * 20) + " 0 " + std::to_string(i * 20 + 9) + " 9 " +
                          std::to_string(i + 1) + "\nPSET " + std::to_string(i) + " 399 15\n");
        const std::string command = "cd '" + dir.path + "' && exec env -u ZPX_CONSOLE -u ZPX_WAIT ZPX_MACHINE='" +
                                    machine + "' ZPX_MONITOR=off LC_ALL=C.UTF-8 '" ZPX_BINARY "' <in" + n +
                                    " >out" + n + " 2>err" + n;
        pids[i] = fork();
        if (pids[i] == 0) {
            close(go[1]);
            char byte;
            if (read(go[0], &byte, 1) != 0) _exit(126);  // every run starts when the pipe closes
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pids[i], 0);
    }
    close(go[0]);
    close(go[1]);
    for (int i = 0; i < runs; ++i) {
        int status = 0;
        waitpid(pids[i], &status, 0);
        const std::string n = std::to_string(i), err = e2e::contents(dir.file("err" + n));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << i << ": " << status << "\n" << err;
        // Standard error: nothing, or the one line of a run that waited.
        if (!err.empty()) {
            const std::string head = "zpx: the machine " + machine + " is in use by ";
            const std::string tail = waiting_line(machine, "", 30).substr(head.size());
            EXPECT_EQ(err.rfind(head, 0), 0u) << err;
            EXPECT_TRUE(err.size() > head.size() + tail.size() && err.ends_with(tail)) << err;
            EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        }
        EXPECT_EQ(e2e::contents(dir.file("out" + n)), "") << "run " << i;
    }
    const std::vector<uint8_t> page = e2e::monitor_indices(dir, "0");
    ASSERT_FALSE(page.empty()) << "the machine cannot be read";
    for (int i = 0; i < runs; ++i) {
        EXPECT_EQ(e2e::index_at(page, i * 20 + 5, 5), i + 1) << "the box of run " << i;
        EXPECT_EQ(e2e::index_at(page, i, 399), 15) << "the dot of run " << i;
    }
    Result after = run("", "PSET 0 0 1\n");
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.err, "") << "the machine was left damaged";
}

TEST_F(ZpxCli, ARunWaitsForTheProgramThatHoldsTheMachineAsLongAsZpxWaitSays) {
    ASSERT_EQ(run("", "PSET 0 0 1\n").status, 0);
    const std::string machine = dir.file("machine");
    const int held = open(machine.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string me = "process " + std::to_string(getpid());

    Result at_once = run("", "PSET 1 1 2\n", "ZPX_WAIT=0");
    EXPECT_EQ(at_once.status, 2);
    EXPECT_EQ(at_once.err, in_use_line(machine));
    Result gave_up = run("", "PSET 1 1 2\n", "ZPX_WAIT=1");
    EXPECT_EQ(gave_up.status, 2);
    EXPECT_EQ(gave_up.err, waiting_line(machine, me, 1) + in_use_line(machine));

    // The holder lets go while the run waits: the run goes on.
    put("in", "PSET 1 1 2\n");
    const std::string command = "cd '" + dir.path + "' && exec env -u ZPX_CONSOLE -u ZPX_WAIT ZPX_MACHINE='" +
                                machine + "' ZPX_MONITOR=off LC_ALL=C.UTF-8 '" ZPX_BINARY "' <in >out 2>waited";
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (e2e::contents(dir.file("waited")).empty() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    close(held);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(e2e::contents(dir.file("waited")), waiting_line(machine, me, 30));
    EXPECT_EQ(e2e::index_at(e2e::monitor_indices(dir, "0"), 1, 1), 2) << "the run that waited did not draw";
}

// The way to mount a file system of our own here, "" when there is none:
// a mount namespace of our own as root, else a user namespace as well.
std::string mount_namespace(const TempDir& dir) {
    for (const char* unshare : {"unshare -m", "unshare -rm"}) {
        const std::string probe = std::string(unshare) + " sh -c \"mount -t tmpfs -o size=64k tmpfs '" + dir.path +
                                  "'\" >/dev/null 2>&1";
        if (e2e::shell(probe) == 0) return unshare;
    }
    return "";
}

TEST_F(ZpxCli, AMachineFileOnAFullDiskIsRefusedAtTheStartNotABusError) {
    const std::string unshare = mount_namespace(dir);
    if (unshare.empty()) GTEST_SKIP() << "no file system of the test's own can be mounted here";
    // A header of a machine that matches, from a machine switched on here.
    ASSERT_EQ(run("", "").status, 0);
    const std::string header = e2e::contents(dir.file("machine")).substr(0, 16);
    put("header", header);
    const std::string size = std::to_string(sizeof(pc98::Machine));
    const std::string no_room = "zpx: there is no room for the machine file DISK/machine: No space left on device\n";
    struct Case {
        const char* name;
        const char* disk;     // the size of the file system
        std::string prepare;  // shell commands in it before zpx runs
        int status;
        std::string err;
        std::string left;  // the files left in it afterwards
    } cases[] = {
        {"a new machine", "64k", "", 2, no_room, ""},
        {"a sparse machine", "64k", "cp ../header machine && truncate -s " + size + " machine", 2, no_room, "machine\n"},
        {"a new machine with room", "1m", "", 0, "", "machine\n"},
    };
    ASSERT_EQ(mkdir(dir.file("disk").c_str(), 0700), 0);
    for (const Case& c : cases) {
        const std::string disk = dir.file("disk");
        const std::string script = "mount -t tmpfs -o size=" + std::string(c.disk) + ",mode=0700 tmpfs '" + disk +
                                   "' && cd '" + disk + "' && { " + (c.prepare.empty() ? ":" : c.prepare) +
                                   "; } && { env -u ZPX_CONSOLE ZPX_MACHINE='" + disk +
                                   "/machine' ZPX_MONITOR=off ZPX_WAIT=0 LC_ALL=C.UTF-8 '" ZPX_BINARY
                                   "' <../in >../out 2>../err; echo \\$? >../status; ls -A >../left; }";
        put("in", "PSET 639 399 4\nGCLS\n");
        ASSERT_EQ(e2e::shell(unshare + " sh -c \"" + script + "\""), 0) << c.name;
        EXPECT_EQ(e2e::contents(dir.file("status")), std::to_string(c.status) + "\n") << c.name;
        std::string err = c.err;
        if (const size_t at = err.find("DISK"); at != std::string::npos) err.replace(at, 4, disk);
        EXPECT_EQ(e2e::contents(dir.file("err")), err) << c.name;
        EXPECT_EQ(e2e::contents(dir.file("left")), c.left) << c.name;
    }
}

}  // namespace
