// The language of the messages: the locale of the environment chooses the
// English catalog or the system's Japanese, as zpx runs as a program.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "bmp_test_support.h"
#include "e2e_support.h"
#include "test_machine.h"

namespace {

// The text without its escape sequences (ESC [ parameters and a final letter).
std::string without_sequences(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// zpx in `dir` with exactly the locale variables given (the others unset),
// reading `input`; standard output and error without the escape sequences.
std::string run_in_locale(const TempDir& dir, const std::string& locale, const std::string& args,
                          const std::string& input) {
    std::ofstream(dir.file("in"), std::ios::binary) << input;
    e2e::shell("cd '" + dir.path + "' && env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG -u ZPX_CONSOLE " + locale +
               " USER=tester ZPX_MACHINE='" + dir.file("machine") + "' ZPX_MONITOR=off '" ZPX_BINARY "' " + args +
               " < in > out 2>&1");
    return without_sequences(e2e::contents(dir.file("out")));
}

// A MAG and a ZPF picture of 100 x 50 dots, saved by a Japanese run.
void save_pictures(const TempDir& dir) {
    run_in_locale(dir, "LC_ALL=C.UTF-8", "", "BOXF 0 0 99 49 4\nBX 99\nBY 49\nSAVE PIC.MAG\nSAVEG PIC\n");
}

TEST(MessagesLanguage, AnEnglishRunReadsCorrectly) {
    TempDir dir;
    save_pictures(dir);
    BmpFixture flat;
    flat.width = 2;
    write_file(dir.file("FLAT.BMP"), flat.bytes());
    std::string out = run_in_locale(dir, "LANG=en_US.UTF-8", "",
                                    "HELP LOAD\nHELP TX\nHELP NONE\nFOO bar\nLOAD none.mag\nLOADM PIC\n"
                                    "LOADG PIC\nLOAD FLAT.BMP\nRMP\nVIEW 1\n");
    EXPECT_EQ(out,
              "LOAD : LOAD  file\n"
              "\tload, the format by the extension\n"
              "File extensions that can be shown\n"
              " .MAG .B1 .FRM .BMP .MKI .PI .RGB .ALG .PAL .BLK .RLE .ZPF .PNG\n"
              "TX : TX 0~639\n"
              "\tset a corner of the save area\n"
              "Command NONE not found\n"
              "Error: BAR\n"
              "Cannot open file none.mag\n"
              "zpx: none.mag: no such file\n"
              "Loading MAG file PIC.MAG\n"
              "PC98 tester             ZPX.EXE ver 1.7\n"
              "Loading ZPF file PIC.ZPF\n"
              "tester         ZPX.EXE ver 1.7\n"
              "Cannot read file FLAT.BMP (its width or height is 0 or less)\n"
              "zpx: FLAT.BMP: not in a form it reads\n"
              "Not resident\n"
              "View page 1\n");
}

TEST(MessagesLanguage, TheHelpScreensKeepTheirColumnsInEnglish) {
    TempDir dir;
    std::string options = run_in_locale(dir, "LANG=en_US.UTF-8", "-h", "");
    EXPECT_EQ(options,
              "ZPX.EXE ver 1.7 command list\n"
              "zpx ver " ZPX_VERSION "  usage: zpx [-option ...] [filename ...]\n"
              "  _                           make the palette resident\n"
              "  !                           release the resident palette\n"
              "  P                           show the resident palette\n"
              "  S[x1,y1,x2,y2] filename     save, the format by the extension\n"
              "  T[n]                        set the tone\n"
              "  R[line]                     scroll the graphics\n"
              "  C                           clear the graphics\n"
              "  ?/H                         this screen\n"
              "     each option follows - or /\n"
              "  filename                    load, the format by the extension\n"
              "\n"
              "       upper and lower case are the same\n");
    std::string list = run_in_locale(dir, "LANG=en_US.UTF-8", "", "?\n");
    EXPECT_EQ(list.substr(0, list.find('\n') + 1), "ZPX.EXE ver 1.7 command list\n");
    EXPECT_NE(list.find("LOADM\t\tLOADB\t\tLOADF\t\tLOADR\t\tLOADA\t\t\n"), std::string::npos) << list;
    EXPECT_NE(list.find("\n       upper and lower case are the same\n"), std::string::npos) << list;
}

TEST(MessagesLanguage, TheLocaleChoosesTheLanguage) {
    struct Case {
        const char* locale;
        bool english;
    };
    const Case cases[] = {
        {"LANG=en_US.UTF-8", true},
        {"LANG=en_GB", true},
        {"LC_MESSAGES=en_US.UTF-8 LANG=ja_JP.UTF-8", true},
        {"LC_ALL=en_US.UTF-8 LC_MESSAGES=ja_JP.UTF-8", true},
        {"LANG=de_DE.UTF-8 LANGUAGE=en", true},
        {"LANG=ja_JP.UTF-8", false},
        {"LANG=ja_JP.UTF-8 LC_MESSAGES=ja_JP.UTF-8", false},
        {"LC_ALL=C.UTF-8 LANG=en_US.UTF-8", false},
        {"LC_ALL=C", false},
        {"LC_ALL=POSIX LANGUAGE=en", false},
        {"LC_ALL=C.UTF-8 LANGUAGE=en", false},
        {"", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string out = run_in_locale(dir, c.locale, "", "FOO x\n");
        EXPECT_EQ(out, c.english ? "Error: X\n" : "エラー： X\n") << c.locale;
    }
}

TEST(MessagesLanguage, ThePc98ConsoleAlwaysGetsTheSystemsOwnBytes) {
    TempDir dir;
    std::ofstream(dir.file("in"), std::ios::binary) << "FOO x\n";
    e2e::shell("cd '" + dir.path + "' && env -u LC_ALL LANG=en_US.UTF-8 ZPX_CONSOLE=pc98 ZPX_MACHINE='" +
               dir.file("machine") + "' ZPX_MONITOR=off '" ZPX_BINARY "' < in > out 2>&1");
    std::string out = e2e::contents(dir.file("out"));
    const std::string error_in_sjis = "\x83G\x83\x89\x81[\x81" "F X\r\n";  // エラー： X
    EXPECT_NE(out.find(error_in_sjis), std::string::npos) << out;
}

}  // namespace

// zpx-convert's texts are its English ids: a translator's catalog of the
// domain zpx-tools (here beside a copy of the program, as in the build tree)
// gives another language, chosen by the locale as zpx chooses its own.
TEST(MessagesLanguage, TheConverterTakesACatalogOfItsOwn) {
    TempDir dir;
    std::ofstream(dir.file("de.po"), std::ios::binary)
        << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
           "msgid \"no file given\"\nmsgstr \"keine Datei angegeben\"\n\n"
           "#, c-format\nmsgid \"unknown option %s\"\nmsgstr \"unbekannte Option %s\"\n";
    e2e::shell("cd '" + dir.path + "' && mkdir -p locale/de/LC_MESSAGES && msgfmt -o "
               "locale/de/LC_MESSAGES/zpx-tools.mo de.po && cp '" ZPX_CONVERT_BINARY "' zpx-convert");
    auto first_line = [&](const std::string& locale, const std::string& args) {
        e2e::shell("cd '" + dir.path + "' && env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG " + locale +
                   " ./zpx-convert " + args + " > out 2>&1");
        const std::string out = e2e::contents(dir.file("out"));
        return out.substr(0, out.find('\n'));
    };
    EXPECT_EQ(first_line("LANG=de_DE.UTF-8", ""), "zpx-convert: keine Datei angegeben");
    EXPECT_EQ(first_line("LC_MESSAGES=de_DE.UTF-8", "--frob"), "zpx-convert: unbekannte Option --frob");
    EXPECT_EQ(first_line("LANG=de_DE.UTF-8 LC_ALL=C.UTF-8", ""), "zpx-convert: no file given");
    EXPECT_EQ(first_line("LANG=en_US.UTF-8", "--frob"), "zpx-convert: unknown option --frob");
}
