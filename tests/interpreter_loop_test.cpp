// The command loop over scripts and the console, and the command-line arguments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/command_input.h"
#include "interpreter_fixture.h"
#include "host/host_text.h"

namespace {

class Loop : public InterpreterTest {
protected:
    // Opens a script as LOAD does: in text mode, its handle in script_fd.
    void open_script(const std::string& bytes) {
        const std::string path = dir.file("script.txt");
        std::ofstream(path, std::ios::binary) << bytes;
        script_fd = pc98::dos_open(path.c_str(), pc98::DosAccess::read, pc98::DosMode::text);
        ASSERT_GT(script_fd, 0);
    }
    // What the loop wrote, without the prompts (they show only at a terminal).
    std::string output() {
        std::string text = console_capture::take();
        for (size_t at; (at = text.find("ぷろんぷと>")) != std::string::npos;) text.erase(at, std::strlen("ぷろんぷと>"));
        return text;
    }
    TempDir dir;
};

TEST_F(Loop, ScriptLinesRunThenTheConsoleFollows) {
    console_capture::typed = "foo console\n";
    open_script("foo one\r\n\n   \n\t\t\n \t \nFoo two three\n");
    command_loop();
    EXPECT_TRUE(in_command_loop);
    EXPECT_EQ(script_fd, 0);
    EXPECT_EQ(output(), "\x1b[2Jエラー： ONE\nエラー： TWO THREE\nエラー： CONSOLE\n")
        << "blank and tab-only lines run nothing and print nothing";
}

TEST_F(Loop, AScriptEndsAtItsLastLineEvenWithoutALineFeedOrAtCtrlZ) {
    console_capture::typed = "foo console";  // the console's last line runs too
    open_script("foo last");
    command_loop();
    EXPECT_EQ(output(), "\x1b[2Jエラー： LAST\nエラー： CONSOLE\n");

    console_capture::start("foo console\n");
    open_script("foo a\n\x1a" "foo never\n");
    command_loop();
    EXPECT_EQ(output(), "\x1b[2Jエラー： A\nエラー： CONSOLE\n");
}

TEST_F(Loop, EmphasAndSystemKeepTheirArgumentAsTyped) {
    const std::string out = dir.file("out.txt");
    open_script("system echo Mixed Case > " + out + "\nfoo mixed\n");
    command_loop();
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "Mixed Case");
    EXPECT_EQ(output(), "\x1b[2Jエラー： MIXED\n");
}

TEST_F(Loop, ALineUpTo64KibIsOneCommandALongerOneIsRefusedWhole) {
    const std::string tail = "; echo whole > " + dir.file("out.txt");
    const std::string longest = "SYSTEM : " + std::string(command_line_max - 9 - tail.size(), 'a') + tail;
    ASSERT_EQ(longest.size(), command_line_max);
    console_capture::typed = longest + "\nFOO " + std::string(command_line_max, 'a') + "\nFOO next\n";
    command_loop();
    std::ifstream in(dir.file("out.txt"));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "whole") << "the longest line did not reach its command whole";
    EXPECT_EQ(output(), "\x1b[2Jエラー： FOO " + std::string(60, 'a') + "\nエラー： NEXT\n")
        << "the longer line is reported once by its start and skipped whole";
}

// Arguments as main hands them on.
bool run_args(std::vector<std::string> args, bool convert = false) {
    args.insert(args.begin(), "zpx");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return run_arguments(static_cast<int>(argv.size()), argv.data(), convert);
}

class Arguments : public InterpreterTest {};

TEST_F(Arguments, TheSaveOptionSetsTheAreaAndTakesTheNextArgumentAsItsFile) {
    TempDir dir;
    EXPECT_FALSE(run_args({"-s0,0,319,199", dir.file("out.mag"), "-x"}));
    EXPECT_EQ(save_area.tx, 0);
    EXPECT_EQ(save_area.ty, 0);
    EXPECT_EQ(save_area.bx, 319);
    EXPECT_EQ(save_area.by, 199);
    EXPECT_EQ(console_capture::take(), "セーブエリア (0,0)-(319,199)\nエラー： -x\n")
        << "the file name is no argument of its own";
    EXPECT_EQ(access(dir.file("out.mag").c_str(), F_OK), 0) << "saved under the name as typed";

    save_area = {0, 0, 639, 399};
    EXPECT_FALSE(run_args({"/S5,6;7", dir.file("A.MAG")}));
    EXPECT_EQ(save_area.tx, 5);
    EXPECT_EQ(save_area.ty, 6);
    EXPECT_EQ(save_area.bx, 639) << "reading stops at the first field that does not parse";
    EXPECT_EQ(console_capture::take(), "セーブエリア (5,6)-(639,399)\n");

    save_area = {0, 0, 639, 399};
    EXPECT_FALSE(run_args({"-s1,2,3,4", }));
    EXPECT_EQ(save_area.bx, 3);
    EXPECT_FALSE(run_args({"-s"}));
    EXPECT_EQ(console_capture::take(), "");
}

TEST_F(Arguments, OptionLettersInEitherCaseAfterEitherLeadCharacter) {
    pset(1, 1, 7);
    EXPECT_FALSE(run_args({"-x", "/C", "-"}));
    EXPECT_EQ(read_pixel(1, 1), 0) << "/C clears the graphics screen";
    EXPECT_EQ(console_capture::take(), "エラー： -x\nエラー： -\n");

    EXPECT_FALSE(run_args({"-h", "/?"}));
    const std::string help = console_capture::take();
    EXPECT_EQ(help.find("ZPX.EXE ver 1.7 コマンド一覧\nzpx ver"), 0u);
    EXPECT_NE(help.find("ZPX.EXE", 10), std::string::npos) << "twice";
}

TEST_F(Arguments, ToneAndClearFromOptions) {
    pset(1, 1, 7);
    EXPECT_FALSE(run_args({"-T50", "/c"}));
    EXPECT_EQ(palette->tone, 50);
    EXPECT_EQ(read_pixel(1, 1), 0);
}

// Scripts named on the command line or loaded by a script.
class Scripts : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(old_dir), 0);
        InterpreterTest::TearDown();
    }
    void write(const std::string& name, const std::string& bytes) { std::ofstream(dir.file(name), std::ios::binary) << bytes; }
    TempDir dir;
    char old_dir[4096];
};

TEST_F(Scripts, AScriptArgumentStopsTheRemainingArguments) {
    write("demo.txt", "foo one\n");
    EXPECT_TRUE(run_args({"DEMO.TXT", "-x"})) << "the command loop follows";
    EXPECT_NE(script_fd, 0);
    EXPECT_EQ(console_capture::take(), "") << "-x is never looked at";
    command_loop();
    EXPECT_EQ(console_capture::take(), "\x1b[2Jエラー： ONE\n");
}

TEST_F(Scripts, AScriptLoadedByAScriptReplacesIt) {
    write("first.txt", "foo a\nload second.txt\nfoo never\n");
    write("second.txt", "foo b\n");
    console_capture::typed = "foo console\n";
    EXPECT_TRUE(run_args({"first.txt"}));
    command_loop();
    EXPECT_EQ(console_capture::take(), "\x1b[2Jエラー： A\nエラー： B\nエラー： CONSOLE\n");
}

TEST_F(Scripts, AScriptOpenedByTheConsolesUnfinishedLastLineStillRuns) {
    write("second.txt", "foo b\n");
    console_capture::typed = "foo a\nload second.txt";
    command_loop();
    EXPECT_EQ(script_fd, 0);
    EXPECT_EQ(console_capture::take(), "\x1b[2Jエラー： A\nエラー： B\n");
}

TEST_F(Arguments, AnArgumentBeginningWithASlashIsAnOptionOnlyWhenItIsNoPath) {
    TempDir dir;
    struct Case {
        std::string argument;
        bool option;
    };
    const Case cases[] = {
        {"-x", true},         {"-c", true},       {"/s0,0,639,399", true}, {"/_", true},
        {"/!", true},         {"/p", true},       {"/c", true},            {"/t50", true},
        {"/r100", true},      {"/?", true},       {"/h", true},            {"a.mag", false},
        {"/srv/pics/a.mag", false},               {"/cdrom/x.mag", false}, {"/tmp", false},
        {"/", false},         {dir.path, false},  {dir.path + "/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_option_argument(c.argument.c_str()), c.option) << c.argument;
}

TEST_F(Scripts, AbsoluteAndLongNamesOnTheCommandLineAreUsedWhole) {
    // A folder deep enough that its path is longer than any DOS argument.
    std::string deep = dir.path;
    for (int i = 0; i < 12; ++i) deep += "/folder-with-a-long-name-" + std::to_string(i);
    ASSERT_EQ(std::system(("mkdir -p '" + deep + "'").c_str()), 0);
    std::ofstream(deep + "/script.txt") << "foo deep\n";
    ASSERT_GT(deep.size(), 300u);  // past the old 127-byte argument and 255-byte path

    EXPECT_TRUE(run_args({deep + "/script.txt", "-x"})) << "an absolute path is a name";
    command_loop();
    EXPECT_EQ(console_capture::take(), "\x1b[2Jエラー： DEEP\n");
}

TEST_F(Arguments, HostTextBecomesShiftJisFirst) {
    EXPECT_FALSE(run_args({"-写真"}, true));
    EXPECT_EQ(console_capture::take(), "エラー： -写真\n");
}

TEST_F(Arguments, ViewpFromTheOptionPrintsNoPages) {
    EXPECT_FALSE(run_args({"-p"}));
    EXPECT_EQ(console_capture::take(), "\x1b[2J" "\nTone = 100%\n\n"
              " 0  0 12 12  0  0 12  7 12  0 15 15  0  0 15 15 \n"
              " 0  0  0  0 12 12 12  7 12  0  0  0 15 15 15 15 \n"
              " 0 12  0 12  0 12  0  7 12 15  0 15  0 15  0 15 \n") << "the palette view only";
}

}  // namespace
