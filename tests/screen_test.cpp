#include <gtest/gtest.h>

#include <random>

#include "display/plane_dots.h"
#include "display/screen.h"
#include "machine/pc98.h"
#include "test_machine.h"

using namespace pc98;

class Screen : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        draw_page = 0;
        view_page = 0;
    }
};

TEST_F(Screen, CanvasLinesFromFourHundredLieOnTheOtherPage) {
    pset(0, 400, 15);
    pset(639, 799, 3);
    EXPECT_EQ(machine->planes[1][0][0], 0x80);
    EXPECT_EQ(machine->planes[1][3][0], 0x80);
    EXPECT_EQ(machine->planes[1][0][31999], 0x01);
    EXPECT_EQ(machine->planes[1][1][31999], 0x01);
    EXPECT_EQ(machine->planes[1][2][31999], 0x00);
    EXPECT_EQ(read_pixel(0, 400), 15);
    EXPECT_EQ(read_pixel(639, 799), 3);
    EXPECT_EQ(read_pixel(0, 0), 0) << "page 0 untouched";

    draw_page = 1;
    EXPECT_EQ(read_pixel(0, 0), 15) << "with draw page 1, canvas line 0 is page 1";
    pset(1, 400, 6);
    EXPECT_EQ(machine->planes[0][1][0], 0x40) << "and canvas line 400 is page 0";
}

TEST_F(Screen, OutOfRangeDotsAndColoursChangeNothing) {
    struct Case { int16_t x, y, colour; };
    for (Case c : {Case{640, 0, 1}, Case{0, 800, 1}, Case{-1, 0, 1}, Case{0, -1, 1}, Case{0, 0, 16}, Case{0, 0, -1}})
        pset(c.x, c.y, c.colour);
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 32000; ++i) ASSERT_EQ(machine->planes[p][k][i], 0) << "page " << p << " plane " << k;
    EXPECT_EQ(read_pixel(-1, 0), 16);
    EXPECT_EQ(read_pixel(0, 800), 16);
    EXPECT_EQ(read_pixel(640, 0), 16);
}

TEST_F(Screen, ColourNineLeavesTheNeighboursOfItsByte) {
    const uint8_t colours[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int x = 0; x < 8; ++x) pset(static_cast<int16_t>(16 + x), 10, colours[x]);
    pset(19, 10, 9);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(read_pixel(static_cast<int16_t>(16 + x), 10), x == 3 ? 9 : colours[x]);
    const uint8_t byte_b = machine->planes[0][0][10 * 80 + 2], byte_r = machine->planes[0][1][10 * 80 + 2];
    EXPECT_EQ(byte_b & 0x10, 0x10);
    EXPECT_EQ(byte_r & 0x10, 0x00);
    EXPECT_EQ(bios_byte(bios_tile_b), 0xFF);
    EXPECT_EQ(bios_byte(bios_tile_b + 1), 0x00);
    EXPECT_EQ(bios_byte(bios_tile_b + 3), 0xFF);
    EXPECT_EQ(bios_byte(bios_charger_mode), 0x00) << "the charger is off again";
    EXPECT_EQ(machine->charger.mode, 0x00);
    EXPECT_TRUE(interrupts_enabled());
}

// Whole lines read through the table give what read_pixel gives dot by dot,
// and leave the same page selected; eight dots packed back give the planes.
TEST_F(Screen, CanvasLinesReadWholeMatchReadPixel) {
    std::mt19937 random(5);
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < plane_bytes; ++i) machine->planes[p][k][i] = uint8_t(random());
    for (uint8_t page : {0, 1}) {
        draw_page = page;
        for (int16_t y : {0, 1, 213, 399, 400, 617, 799}) {
            uint8_t dots[640];
            read_canvas_line(y, dots);
            const uint8_t selected = machine->access_page;
            for (int16_t x = 0; x < 640; ++x) ASSERT_EQ(dots[x], read_pixel(x, y)) << x << "," << y;
            EXPECT_EQ(machine->access_page, selected) << y;
            for (int c = 0; c < 80; ++c) {
                uint8_t planes[4];
                dots_to_plane_bytes(dots + 8 * c, planes);
                for (int k = 0; k < 4; ++k) ASSERT_EQ(planes[k], machine->planes[selected][k][(y % 400) * 80 + c]);
            }
        }
    }
}
