// EMPHAS: bold, enlarged glyphs of the font drawn through the charger.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "display/graphic_text.h"
#include "display/screen.h"
#include "machine/font_rom.h"
#include "machine/pc98.h"
#include "test_machine.h"

namespace {

// A font of three glyphs: "A" has dots 0 and 7 on its first row; the kanji
// 亜 (JIS 3021, U+4E9C) has dots 0 and 15 on its first row, 唖 (JIS 3022,
// U+5516) dot 7, the last of its left half.
class GraphicText : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::ofstream(dir.file("font.hex")) << "0041:81" << std::string(30, '0') << "\n"
                                            << "4E9C:8001" << std::string(60, '0') << "\n"
                                            << "5516:0100" << std::string(60, '0') << "\n";
        setenv("ZPX_FONT", dir.file("font.hex").c_str(), 1);
        pc98::reset_font();
        draw_page = view_page = 0;
        text_x = 0;
        text_y = 0;
        text_zoom = 1;
    }
    void TearDown() override {
        unsetenv("ZPX_FONT");
        pc98::reset_font();
        MachineTest::TearDown();
    }
    // The dots of one line that are not 0.
    std::string dots(int y) {
        std::string s;
        for (int x = 0; x < 640; ++x)
            if (read_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y))) s += std::to_string(x) + " ";
        return s;
    }
    int dots_on_page() {
        int n = 0;
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 640; ++x) n += read_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y)) != 0;
        pc98::select_draw_page(draw_page);  // as the dispatcher does after every command
        return n;
    }
    TempDir dir;
};

const char kanji[] = "\x88\x9F";  // 亜 in Shift_JIS

TEST_F(GraphicText, OneByteGlyphsAreBoldAndNineDotsApart) {
    draw_text("AA", &text_x, 0, 12, 0);
    EXPECT_EQ(text_x, 18);
    EXPECT_EQ(dots(0), "0 1 7 8 9 10 16 17 ") << "each dot paints its right neighbour too";
    EXPECT_EQ(read_pixel(0, 0), 12);
    EXPECT_EQ(dots(1), "");
}

TEST_F(GraphicText, ATwoByteGlyphAtZoomTwoCoversThirtyFourDots) {
    text_zoom = 2;
    draw_text(kanji, &text_x, 10, 7, 0);
    EXPECT_EQ(text_x, 34);
    EXPECT_EQ(dots(10), "0 1 2 3 30 31 32 33 ");
    EXPECT_EQ(dots(11), dots(10)) << "every row twice";
    EXPECT_EQ(dots(12), "");

    // The bold dot of the left half's last column lands in the right half.
    text_zoom = 3;
    text_x = 5;
    draw_text("\x88\xA0", &text_x, 20, 7, 0);
    EXPECT_EQ(text_x, 5 + 51);
    EXPECT_EQ(dots(20), "26 27 28 29 30 31 ");
    EXPECT_EQ(dots(22), dots(20));
    EXPECT_EQ(dots(23), "");
}

TEST_F(GraphicText, GlyphsAtTheEdgesAreClippedOrSkipped) {
    text_x = -5;
    draw_text("A", &text_x, 0, 15, 0);
    EXPECT_EQ(text_x, 4) << "a glyph left of the screen still advances";
    text_x = 640;
    draw_text("A", &text_x, 0, 15, 0);
    EXPECT_EQ(dots_on_page(), 0);

    text_x = 624;
    draw_text(kanji, &text_x, 0, 15, 0);
    EXPECT_EQ(dots(0), "624 625 639 ") << "the 17th column falls off the line";
    EXPECT_EQ(dots(1), "") << "nothing reaches the next line";

    // Rows below line 399 are dropped, not drawn on the other page.
    draw_page = 1;
    pc98::select_draw_page(1);
    std::ofstream(dir.file("font.hex")) << "0042:" << std::string(32, 'F') << "\n";
    pc98::reset_font();
    text_x = 0;
    draw_text("B", &text_x, 390, 15, 0);
    int lines = 0;
    for (int y = 0; y < 400; ++y) lines += pc98::machine->planes[1][0][y * 80] != 0;
    EXPECT_EQ(lines, 10) << "lines 390..399 of the draw page only";
    EXPECT_EQ(pc98::machine->planes[0][0][0], 0);
}

TEST_F(GraphicText, EmptyTextDrawsNothing) {
    text_x = 33;
    draw_text("", &text_x, 0, 15, 0);
    EXPECT_EQ(text_x, 33);
    EXPECT_EQ(dots_on_page(), 0);
}

// Whatever the font file holds, only well-formed glyph lines are taken; the
// lines around a damaged or overlong one still count.
TEST_F(GraphicText, ADamagedFontGivesBlankGlyphsAndKeepsTheGoodOnes) {
    const std::string first_dot = "80" + std::string(30, '0');
    std::ofstream(dir.file("font.hex")) << "0041:" << std::string(31, '8') << "G\n"   // not a hex digit
                                        << ":" << first_dot << "\n"                      // no code
                                        << "0000041:" << first_dot << "\n"               // code too long
                                        << "0042:" << first_dot.substr(1) << "\n"        // a digit short
                                        << "0043:" << std::string(200000, 'F') << "\n"   // far too long
                                        << "0044:" << first_dot << "\r\n"
                                        << "0045:" << first_dot;  // no line feed at the end
    pc98::reset_font();
    draw_text("ABCDE", &text_x, 0, 15, 0);
    EXPECT_EQ(dots(0), "27 28 36 37 ") << "only D and E have a glyph";
    EXPECT_EQ(dots(1), "");
}

TEST_F(GraphicText, WithoutAFontTextIsBlankAndSaysWhy) {
    for (const std::string& path : {dir.file("none.hex"), dir.path, std::string("/dev/zero")}) {
        setenv("ZPX_FONT", path.c_str(), 1);
        pc98::reset_font();
        testing::internal::CaptureStderr();
        text_x = 0;
        draw_text("AA", &text_x, 0, 15, 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("cannot read the font " + path), std::string::npos) << path;
        EXPECT_EQ(text_x, 18) << "blank glyphs still advance";
        EXPECT_EQ(dots_on_page(), 0) << path;
    }
}

TEST(ShiftJisToJis, PairsAndTheirCodes) {
    struct Case { uint8_t first, second; uint16_t jis; };
    for (Case c : {Case{0x81, 0x40, 0x2121}, Case{0x88, 0x9F, 0x3021}, Case{0x81, 0x80, 0x2160}, Case{0x9F, 0xFC, 0x5E7E},
                   Case{0xE0, 0x40, 0x5F21}, Case{0xEF, 0xFC, 0x7E7E}, Case{0x81, 0x7F, 0}, Case{0xF0, 0x40, 0},
                   Case{0x81, 0x3F, 0}, Case{0xA0, 0x40, 0}})
        EXPECT_EQ(sjis_to_jis(c.first, c.second), c.jis) << std::hex << int(c.first) << " " << int(c.second);
}

TEST(FontCharacters, TheOneByteSetOfThePc98AndJisThroughShiftJis) {
    struct Case { uint16_t code; uint32_t character; };
    for (Case c : {Case{0x8041, 0x41}, Case{0x805C, 0xA5}, Case{0x80B1, 0xFF71}, Case{0x80DF, 0xFF9F}, Case{0x8000, 0},
                   Case{0x3021, 0x4E9C}, Case{0x2121, 0x3000}, Case{0x2422, 0x3042}, Case{0x0000, 0}, Case{0x7F7F, 0}})
        EXPECT_EQ(pc98::font_character(c.code), c.character) << std::hex << c.code;
}

}  // namespace
