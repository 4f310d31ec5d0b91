// The text screen: what the console writes lands in text VRAM as the
// PC-9801's console put it, and its dots are drawn over the graphics.
#include <fstream>
#include <memory>
#include <string>

#include "console/output.h"
#include "console_capture.h"
#include "machine/dos_files.h"
#include "machine/font_rom.h"
#include "machine/text_screen.h"
#include "test_machine.h"

using namespace pc98;

namespace {

class TextScreenTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        reset_text_stream();
    }
    void write(const std::string& bytes) {
        text_screen_write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // The one-byte characters of a row, "." for anything else.
    std::string row_text(int row, int columns = 12) {
        std::string s;
        for (int c = 0; c < columns; ++c) {
            const uint16_t code = screen().codes[row][c];
            s += code >= 0x20 && code < 0x7F ? static_cast<char>(code) : '.';
        }
        return s;
    }
    TextScreen& screen() { return machine->text_screen; }
};

TEST_F(TextScreenTest, CharactersLineEndsWrappingAndScrolling) {
    write("AB\r\nC");
    EXPECT_EQ(row_text(0, 3), "AB ");
    EXPECT_EQ(row_text(1, 3), "C  ");
    EXPECT_EQ(screen().cursor_row, 1);
    EXPECT_EQ(screen().cursor_column, 1);

    // A full line, then CR LF: no empty line in between.
    write("\r\n" + std::string(80, 'x') + "\r\ny");
    EXPECT_EQ(screen().codes[2][79], 'x');
    EXPECT_EQ(row_text(3, 2), "y ");
    // 81 characters: the last wraps onto the next line.
    write("\r\n" + std::string(81, 'z'));
    EXPECT_EQ(row_text(5, 2), "z ");

    // At the bottom a line feed scrolls: the top line goes, a blank line comes.
    write("\x1b[25;1Hbottom\r\n");
    EXPECT_EQ(row_text(23, 6), "bottom");
    EXPECT_EQ(row_text(24, 6), "      ");
    EXPECT_EQ(row_text(0, 3), "C  ");
    EXPECT_EQ(screen().attributes[24][0], text_white);

    // A cursor off the screen (another program changed the machine file) is put back on it.
    screen().cursor_row = 200;
    screen().cursor_column = 250;
    write("w");
    EXPECT_EQ(screen().codes[24][0], 'w');
}

TEST_F(TextScreenTest, ShiftJisIsDoubleWidthAlsoWhenSplitBetweenWrites) {
    write("\x88");  // 亜, JIS 3021h, split between two writes
    write("\x9f" "A");
    EXPECT_EQ(screen().codes[0][0], 0x2110);
    EXPECT_EQ(screen().codes[0][1], 0x2110 | text_right_half);
    EXPECT_EQ(screen().codes[0][2], 'A');
    // A wide character does not fit in the last column: it goes to the next line.
    write("\x1b[1;80H\x82\xa0");  // あ, JIS 2422h
    EXPECT_EQ(screen().codes[0][79], 0x20);
    EXPECT_EQ(screen().codes[1][0], 0x2204);
    EXPECT_EQ(screen().codes[1][1], 0x2204 | text_right_half);
}

TEST_F(TextScreenTest, TheSequencesTheSystemWrites) {
    write("hello\x1b[>5h");
    EXPECT_EQ(screen().cursor_shown, 0);
    write("\x1b[>5l");
    EXPECT_EQ(screen().cursor_shown, 1);

    write("\x1b[2J");
    EXPECT_EQ(row_text(0, 5), "     ");
    EXPECT_EQ(screen().cursor_column, 0);
    write("gone\x1b*");  // the other clear
    EXPECT_EQ(row_text(0, 4), "    ");

    struct Case {
        const char* sequence;
        uint8_t attribute;
    } cases[] = {
        {"\x1b[31m", 0x41}, {"\x1b[32m", 0x81}, {"\x1b[33m", 0xC1}, {"\x1b[34m", 0x21},
        {"\x1b[35m", 0x61}, {"\x1b[36m", 0xA1}, {"\x1b[37m", 0xE1}, {"\x1b[30m", 0x01},
        {"\x1b[0;7m", 0xE5}, {"\x1b[0;5m", 0xE3}, {"\x1b[0;8m", 0xE0}, {"\x1b[m", 0xE1},
    };
    for (const Case& c : cases) {
        write(std::string(c.sequence) + "\x1b[3;10HQ");
        EXPECT_EQ(screen().attributes[2][9], c.attribute) << (c.sequence + 1);
        EXPECT_EQ(screen().codes[2][9], 'Q');
    }
    // An unfinished sequence waits for the rest; an unknown one prints nothing.
    write("\x1b[1");
    write(";1HX\x1b[?9zY");
    EXPECT_EQ(row_text(0, 2), "XY");
}

TEST_F(TextScreenTest, EverythingWrittenToStandardOutputAndErrorReachesIt) {
    console_capture::start();
    fd_printf(1, "one\n");
    fd_printf(2, "two\n");
    console_capture::stop();
    EXPECT_EQ(row_text(0, 4), "one ");
    EXPECT_EQ(row_text(1, 4), "two ");
    EXPECT_EQ(screen().cursor_row, 2) << "LF became CR LF";

    // Another handle is no console.
    const int16_t nul = dos_open("NUL", DosAccess::write, DosMode::text);
    fd_printf(nul, "three\n");
    dos_close(nul);
    EXPECT_EQ(row_text(2, 5), "     ");
}

class TextOverlay : public TextScreenTest {
protected:
    void SetUp() override {
        TextScreenTest::SetUp();
        // "A" is a bar in the leftmost column; 亜 has its top row full.
        std::ofstream font(dir.file("font.hex"));
        font << "0041:";
        for (int r = 0; r < 16; ++r) font << "80";
        font << "\n4E9C:FFFF" << std::string(60, '0') << "\n";
        font.close();
        setenv("ZPX_FONT", dir.file("font.hex").c_str(), 1);
        reset_font();
        image = std::make_unique<ScreenImage>();
        for (auto& line : image->rgb)
            for (auto& dot : line) dot[0] = dot[1] = dot[2] = 0x55;  // the graphics: grey
    }
    void TearDown() override {
        unsetenv("ZPX_FONT");
        reset_font();
        TextScreenTest::TearDown();
    }
    std::string dot(int x, int y) {
        const uint8_t* d = image->rgb[y][x];
        return std::to_string(d[0]) + "," + std::to_string(d[1]) + "," + std::to_string(d[2]);
    }
    TempDir dir;
    std::unique_ptr<ScreenImage> image;
};

TEST_F(TextOverlay, GlyphsInTheirColourWithTheGraphicsThroughBlankDots) {
    write("\x1b[>5h\x1b[31mA\x1b[32m\x88\x9f\x1b[0;7mA\x1b[0;8mA\x1b[0;5mA");
    overlay_text(*machine, *image, true);
    EXPECT_EQ(dot(0, 0), "255,0,0") << "the glyph's dot in red";
    EXPECT_EQ(dot(1, 0), "85,85,85") << "a blank dot of the cell";
    EXPECT_EQ(dot(8, 0), "0,255,0") << "the wide glyph's left half";
    EXPECT_EQ(dot(23, 0), "0,255,0") << "its right half";
    EXPECT_EQ(dot(8, 1), "85,85,85");
    EXPECT_EQ(dot(24, 5), "85,85,85") << "reverse: the glyph's dot lets the graphics through";
    EXPECT_EQ(dot(25, 5), "255,255,255") << "reverse: the rest of the cell in the colour";
    EXPECT_EQ(dot(32, 3), "85,85,85") << "a secret cell is not shown";
    EXPECT_EQ(dot(40, 3), "255,255,255") << "blink, shown phase";
    EXPECT_EQ(dot(100, 100), "85,85,85") << "a blank cell";

    auto hidden = std::make_unique<ScreenImage>(*image);
    for (auto& line : image->rgb)
        for (auto& d : line) d[0] = d[1] = d[2] = 0x55;
    overlay_text(*machine, *image, false);
    EXPECT_EQ(dot(40, 3), "85,85,85") << "blink, hidden phase";
    EXPECT_EQ(dot(0, 0), "255,0,0");

    machine->text.display_on = 0;
    for (auto& line : image->rgb)
        for (auto& d : line) d[0] = d[1] = d[2] = 0x55;
    overlay_text(*machine, *image, true);
    EXPECT_EQ(dot(0, 0), "85,85,85") << "the text display is off";
}

TEST_F(TextOverlay, TheCursorBlinksAsABlockWhereTheNextCharacterGoes) {
    write("\x1b[2;3H");
    overlay_text(*machine, *image, true);
    EXPECT_EQ(dot(16, 16), "255,255,255");
    EXPECT_EQ(dot(23, 31), "255,255,255");
    EXPECT_EQ(dot(24, 16), "85,85,85");
    for (auto& line : image->rgb)
        for (auto& d : line) d[0] = d[1] = d[2] = 0x55;
    overlay_text(*machine, *image, false);
    EXPECT_EQ(dot(16, 16), "85,85,85");
}

}  // namespace
