// The command table, the parsing of command lines and the dispatcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "display/vsync.h"
#include "interpreter/help.h"
#include "formats/format_table.h"
#include "interpreter_fixture.h"
#include "host/host_text.h"
#include "machine/pc98.h"

namespace {

using C = CommandCode;

TEST(CommandTable, RowsInListOrderFoundWithoutRegardToCase) {
    EXPECT_STREQ(command_table[0].name, "LOADM");
    EXPECT_STREQ(command_table[9].name, "LOAD");
    EXPECT_STREQ(command_table[62].name, "QUIT");
    EXPECT_STREQ(command_table[63].name, "SYSTEM");
    EXPECT_STREQ(command_table[command_count].name, "") << "the end row";
    EXPECT_EQ(command_table[command_count].code, C::none);
    EXPECT_EQ(std::string(command_table[39].usage_text), "TY 0~799");
    EXPECT_EQ(std::string(command_table[37].usage_text), "ZOOM 1~10 ");

    struct Case {
        const char* word;
        CommandCode code;
    } cases[] = {{"load", C::load}, {"LoAdM", C::loadm}, {"?", C::list}, {"quit", C::quit},
                 {"system", C::system}, {"LOADX", C::none}, {"LOA", C::none}, {"", C::none}};
    for (const Case& c : cases) EXPECT_EQ(find_command(c.word), c.code) << c.word;
}

TEST(CommandLine, WordAndArgument) {
    struct Case {
        std::string line;
        CommandCode code;
        std::string argument;
    } cases[] = {
        {"load pic", C::load, "pic"},                // file names keep their case
        {"savem Fuku2", C::savem, "Fuku2"},
        {"spal hsv", C::spal, "HSV"},                // keywords are upper-cased
        {"emphas abc", C::emphas, "abc"},            // not upper-cased
        {"SYSTEM ls -l", C::system, "ls -l"},        // neither
        {"VIEW  1", C::view, " 1"},                  // one separator only
        {"TX\t600", C::tx, "600"},
        {"Quit", C::quit, ""},
        {"FOO", C::none, ""},
        {"foo bar", C::none, "BAR"},
        {"\tdraw x", C::draw, "X"},                  // the argument follows the word, wherever it starts
        {pc98::utf8_to_sjis("pause ヂa"), C::pause, pc98::utf8_to_sjis("ヂA")},
    };
    for (const Case& c : cases) {
        CommandRequest request{};
        ASSERT_TRUE(parse_command_line(c.line.c_str(), request)) << c.line;
        EXPECT_EQ(request.code, c.code) << c.line;
        EXPECT_EQ(request.argument, c.argument) << c.line;
    }
    for (const char* blank : {"   ", "\t\t", " \t "}) {
        CommandRequest request{};
        EXPECT_FALSE(parse_command_line(blank, request)) << "a line without a word runs nothing";
    }
}

class Dispatch : public InterpreterTest {};

TEST_F(Dispatch, NumericArgumentsTakeTheirDefaultsAndRanges) {
    struct Case {
        const char* line;
        int16_t* field;
        int16_t expected;
    } cases[] = {
        {"TX 700", &save_area.tx, 639}, {"TY 500", &save_area.ty, 399}, {"BX -5", &save_area.bx, 0},
        {"BY", &save_area.by, 399},     {"BY 799", &save_area.by, 399}, {"TX", &save_area.tx, 0},
        {"TX 65539", &save_area.tx, 3}, {"GOX abc", &text_x, 0},        {"GOY 500", &text_y, 399},
        {"ZOOM abc", &text_zoom, 1},    {"ZOOM 11", &text_zoom, 10},    {"COLOR", &text_color, 15},
        {"COLOR -1", &text_color, 0},
        {"BX  ", &save_area.bx, 639},   {"COLOR \t ", &text_color, 15},  // blanks only: the default
    };
    for (const Case& c : cases) {
        save_area = {0, 0, 639, 399};
        *c.field = 77;
        run(c.line);
        EXPECT_EQ(*c.field, c.expected) << c.line;
    }
    EXPECT_EQ(console_capture::take(), "");
}

TEST_F(Dispatch, YppMovesByTheZoomWithoutALimit) {
    run("ZOOM 2");
    run("GOY 390");
    run("YPP");
    EXPECT_EQ(text_y, 422);
}

TEST_F(Dispatch, TheSaveAreaIsPutInOrderBeforeTheNextCommand) {
    run("TX 600");
    run("BX 100");
    EXPECT_EQ(save_area.tx, 600) << "not before the next command";
    save_area.ty = 300;
    save_area.by = 100;
    run("TCLS");
    EXPECT_EQ(save_area.tx, 100);
    EXPECT_EQ(save_area.bx, 600);
    EXPECT_EQ(save_area.ty, 100);
    EXPECT_EQ(save_area.by, 300);
}

TEST_F(Dispatch, ViewAndDrawSelectTheirPagesAfterEveryCommand) {
    run("VIEW 5");
    EXPECT_EQ(view_page, 1);
    EXPECT_EQ(pc98::machine->view_page, 1);
    run("VIEW");
    EXPECT_EQ(pc98::machine->view_page, 0);
    run("DRAW 1");
    EXPECT_EQ(pc98::machine->access_page, 1);
    EXPECT_EQ(console_capture::take(), "表示画面 1\n表示画面 0\n描画画面 1\n");

    run("PSET 0 400 5");  // canvas line 400 lies on the other page, page 0
    EXPECT_EQ(pc98::machine->access_page, 1) << "the draw page is selected again";
    draw_page = 0;
    EXPECT_EQ(read_pixel(0, 0), 5);
}

TEST_F(Dispatch, PsetRunsOnlyWithItsThreeNumbers) {
    run("PSET 10 20");
    run("PSET 10 X 5");
    EXPECT_EQ(read_pixel(10, 20), 0);
    run("PSET 10 20 5 6");
    EXPECT_EQ(read_pixel(10, 20), 5);
    run("PSET -1 0 3");  // off the canvas: nothing, and no message
    EXPECT_EQ(console_capture::take(), "");
}

TEST_F(Dispatch, WordsThatAreNoCommandReportTheirArgument) {
    run("FOO BAR");
    run("FOO");
    CommandRequest request;
    request.code = static_cast<CommandCode>(0x39);  // a code without a command
    request.argument = "X";
    execute_command(request);
    EXPECT_EQ(console_capture::take(), "エラー： BAR\nエラー： \nエラー： X\n");
}

TEST_F(Dispatch, ViewpAddsPagesAndSaveAreaOnlyInTheCommandLoop) {
    // The palette view of a private default palette.
    const std::string palette_view = "\x1b[2J" "\nTone = 100%\n\n"
                                     " 0  0 12 12  0  0 12  7 12  0 15 15  0  0 15 15 \n"
                                     " 0  0  0  0 12 12 12  7 12  0  0  0 15 15 15 15 \n"
                                     " 0 12  0 12  0 12  0  7 12 15  0 15  0 15  0 15 \n";
    save_area = {100, 0, 600, 399};
    run("VIEWP");
    EXPECT_EQ(console_capture::take(), palette_view);
    in_command_loop = true;
    run("DRAW 1");
    console_capture::take();
    run("VIEWP");
    EXPECT_EQ(console_capture::take(), palette_view + "描画画面 1\n表示画面 0\nセーブエリア (100,0)-(600,399)\n");
}

TEST_F(Dispatch, EchoOffHidesMessagesButNotThePromptSideOfTheConsole) {
    run("ECHOOF");
    run("VIEW 1");
    run("FOO BAR");
    run("TCLS");
    run("HELP LOAD");
    run("CUROFF");
    EXPECT_EQ(console_capture::take(), "LOAD : LOAD  ファイル\n\t拡張子自動判別ロード\n\x1b[>5h");
    run("ECHOON");
    run("VIEW 0");
    EXPECT_EQ(console_capture::take(), "表示画面 0\n");
}

TEST_F(Dispatch, WaitSleepsTheMillisecondsOnTheClock) {
    struct Case {
        const char* line;
        uint64_t ms;
    } cases[] = {{"WAIT", 1000}, {"WAIT 250", 250}, {"WAIT 20000", 10000}, {"WAIT -5", 0}, {"WAIT X", 0}};
    for (const Case& c : cases) {
        const uint64_t before = frames.now;
        run(c.line);
        EXPECT_EQ(frames.now - before, c.ms * 1'000'000) << c.line;
    }
}

TEST_F(Dispatch, WaitFramesWaitsForRetraceStarts) {
    wait_frames(0);
    wait_frames(-1);
    EXPECT_EQ(frames.frames, 0);
    wait_frames(3);
    EXPECT_EQ(frames.frames, 3);
}

TEST_F(Dispatch, FadeStepsTheToneDownAFrameAStepThenClears) {
    struct Case {
        uint8_t tone;
        const char* line;
        int frames;
        int first, last;  // tones of the first and the last frame
    } cases[] = {
        {100, "FADE", 101, 100, 0}, {100, "FADE 3", 34, 100, 1}, {0, "FADE", 1, 0, 0},
        {200, "FADE 10", 21, 200, 0}, {100, "FADE 0", 101, 100, 0}, {100, "FADE 99", 11, 100, 0},
    };
    for (const Case& c : cases) {
        palette->tone = c.tone;
        apply_palette();
        pset(5, 5, 15);
        std::vector<int> tones;
        frames.frames = 0;
        frames.on_frame = [&](int) { tones.push_back(palette->tone); };
        run(c.line);
        frames.on_frame = nullptr;
        ASSERT_EQ(static_cast<int>(tones.size()), c.frames) << c.line << " at tone " << int(c.tone);
        EXPECT_EQ(tones.front(), c.first);
        EXPECT_EQ(tones.back(), c.last);
        EXPECT_EQ(read_pixel(5, 5), 0) << "the screen is cleared";
        EXPECT_EQ(palette->tone, c.tone) << "and the tone is back";
        const uint8_t white = c.tone >= 100 ? 15 : static_cast<uint8_t>(15 * c.tone / 100);
        EXPECT_EQ(pc98::machine->palette.red[15], white) << "the registers too";
    }
}

TEST_F(Dispatch, CommandListAndOptionHelp) {
    show_help(2);
    const std::string list = console_capture::take();
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = list.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(list.substr(start, end - start));
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "ZPX.EXE ver 1.7 コマンド一覧");
    EXPECT_EQ(lines[1], "LOADM\t\tLOADB\t\tLOADF\t\tLOADR\t\tLOADA\t\t");
    EXPECT_EQ(lines[12], "OVAL\t\tOVALF\t\tPAINT\t\tWAIT\t\tDIR\t\t");
    EXPECT_EQ(lines[13], "HELP\t\t?\t\tQUIT\t\tSYSTEM\t\t");
    EXPECT_EQ(lines[14], "       大文字、小文字の区別はしない");

    echo_fd = nul_fd;  // the help screens ignore ECHOOF
    show_help(1);
    EXPECT_EQ(console_capture::take(),
              "ZPX.EXE ver 1.7 コマンド一覧\n"
              "zpx ver " ZPX_VERSION "  使い方: zpx [-オプション ...] [ファイル名 ...]\n"
              "  _                           常駐パレットの作成\n"
              "  !                           常駐パレットの解放\n"
              "  P                           常駐パレットの表示\n"
              "  S[x1,y1,x2,y2] filename     拡張子自動判別セーブ\n"
              "  T[n]                        トーンのセット\n"
              "  R[line]                     グラフィックスクロール\n"
              "  C                           グラフィック消去\n"
              "  ?/H                         この画面\n"
              "     - もしくは / をつけて指定する\n"
              "  filename                    拡張子自動判別ロード\n"
              "\n"
              "       大文字、小文字の区別はしない\n");
}

TEST_F(Dispatch, HelpForOneCommand) {
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"HELP LOAD",
         "LOAD : LOAD  ファイル\n\t拡張子自動判別ロード\n表示できるファイルの拡張子\n"
         " .MAG .B1 .FRM .BMP .MKI .PI .RGB .ALG .PAL .BLK .RLE .ZPF .PNG\n"},
        {"HELP", "HELP : HELP コマンド名\n\tコマンドヘルプ\n"},
        {"help zoom", "ZOOM : ZOOM 1~10 \n\tグラフィック文字の拡大率設定\n"},
        {"HELP ?", "? : ?\n\tコマンド一覧\n"},
        {"HELP foo", "コマンド FOO が見つかりません\n"},
    };
    for (const Case& c : cases) {
        run(c.line);
        EXPECT_EQ(console_capture::take(), c.expected) << c.line;
    }
    EXPECT_EQ(help_command("FOO"), -1);
    EXPECT_EQ(help_command("LOAD"), 0);
}

}  // namespace

TEST_F(Dispatch, FixedFormatCommandsTakeTheExtensionLabelAndCompanionOfTheirFormat) {
    TempDir dir;
    const std::string p = dir.path + "/P", q = dir.path + "/Q";
    // The reader's message, then the line of standard error.
    auto not_opened = [](const std::string& file) { return "ファイル " + file + " がオープンできません\n"; };
    auto missing = [](const std::string& file) { return "zpx: " + file + ": そのファイルはありません\n"; };
    auto absent = [&](const std::string& file) { return not_opened(file) + missing(file); };
    const std::string area = "セーブエリア (0,0)-(639,399)\n";
    struct Case {
        std::string line;
        std::string output;
    } cases[] = {
        {"SAVEM " + p, "MAGファイルセーブ " + p + ".MAG\n" + area},
        {"SAVEB " + p, "セーブファイル " + p + ".B1\nセーブファイル " + p + ".R1\nセーブファイル " + p +
                           ".G1\nセーブファイル " + p + ".E1\n.ALGファイルセーブ " + p + ".ALG\n"},
        {"SAVEF " + p, "FRMファイルセーブ " + p + ".FRM\n.PALファイルセーブ " + p + ".PAL\n"},
        {"SAVER " + p, ".RGBファイルセーブ " + p + ".RGB\n"},
        {"SAVEA " + p, ".ALGファイルセーブ " + p + ".ALG\n"},
        {"SAVEP " + p, ".PALファイルセーブ " + p + ".PAL\n"},
        {"SAVEW " + p, "BMPファイルセーブ " + p + ".BMP\n" + area},
        {"SAVEG " + p, "ZPFファイルセーブ " + p + ".ZPF\n" + area},
        {"LOADM " + q, "MAGファイルロード " + q + ".MAG\n" + absent(q + ".MAG")},
        {"LOADB " + q, not_opened(q + ".B1") + not_opened(q + ".R1") + not_opened(q + ".G1") + not_opened(q + ".E1") +
                           missing(q + ".B1") + missing(q + ".R1") + missing(q + ".G1") + missing(q + ".E1") +
                           ".ALGファイルロード " + q + ".ALG\n" + absent(q + ".ALG")},
        {"LOADF " + q, "FRMファイルロード " + q + ".FRM\n" + absent(q + ".FRM") + ".PALファイルロード " + q + ".PAL\n" +
                           absent(q + ".PAL")},
        {"LOADR " + q, ".RGBファイルロード " + q + ".RGB\n" + absent(q + ".RGB")},
        {"LOADA " + q, ".ALGファイルロード " + q + ".ALG\n" + absent(q + ".ALG")},
        {"LOADP " + q, ".PALファイルロード " + q + ".PAL\n" + absent(q + ".PAL")},
        {"LOADK " + q, "MKIファイルロード " + q + ".MKI\n" + absent(q + ".MKI")},
        {"LOADW " + q, "BMPファイルロード " + q + ".BMP\n" + absent(q + ".BMP")},
        {"LOADG " + q, "ZPFファイルロード " + q + ".ZPF\n" + absent(q + ".ZPF")},
        // The argument's extension gives way to the command's.
        {"LOADM " + q + ".BMP", "MAGファイルロード " + q + ".MAG\n" + absent(q + ".MAG")},
    };
    for (const Case& c : cases) {
        console_capture::take();
        run(c.line.c_str());
        EXPECT_EQ(console_capture::take(), c.output) << c.line;
    }
    // Files of another format under the command's extension: the reader's
    // refusal in the words of the command's format.
    const std::string r = dir.path + "/R";
    std::filesystem::copy_file(p + ".BMP", r + ".MAG");
    std::filesystem::copy_file(p + ".MAG", r + ".BMP");
    std::filesystem::copy_file(p + ".MAG", r + ".ZPF");
    auto not_read = [](const std::string& file) { return "zpx: " + file + ": 読める形式ではありません\n"; };
    const Case refused[] = {
        {"LOADM " + r, "MAGファイルロード " + r + ".MAG\nMAGファイルではありません\n" + not_read(r + ".MAG")},
        {"LOADW " + r, "BMPファイルロード " + r + ".BMP\nこの形式の BMP ファイルは読めません\n" + not_read(r + ".BMP")},
        {"LOADG " + r, "ZPFファイルロード " + r + ".ZPF\nZPFファイルではありません\n" + not_read(r + ".ZPF")},
    };
    for (const Case& c : refused) {
        console_capture::take();
        run(c.line.c_str());
        EXPECT_EQ(console_capture::take(), c.output) << c.line;
    }
    // Every fixed load and save command of the command table has its format.
    for (const CommandEntry* row = command_table; row->name[0] != '\0'; ++row) {
        const std::string name = row->name;
        if (name.size() != 5 || (name.rfind("LOAD", 0) != 0 && name.rfind("SAVE", 0) != 0)) continue;
        const FileFormat* format =
            name[0] == 'L' ? format_of_load_command(row->name) : format_of_save_command(row->name);
        EXPECT_NE(format, nullptr) << name;
    }
}
