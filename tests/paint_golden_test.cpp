// Paint on a few fixed screens: the checksums of both pages and of the work
// area it leaves (the seeds it pushed stay there), taken from the fill that
// tested every dot on its own, so that filling by plane bytes is proven to
// leave the very same machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "display/drawing.h"
#include "golden_checksum.h"
#include "library_fixture.h"
#include "machine/graphics_library.h"

namespace {

// A paint call with a work area of `room` bytes at its end, so that a small
// one drops seeds and the fill has to sweep for what it missed.
void paint_with_room(int16_t x, int16_t y, uint8_t colour, uint8_t border, uint16_t room) {
    const uint16_t last = lio_paint_end, first = uint16_t(last + 1 - room);
    const uint8_t block[10] = {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), colour, border,
                               uint8_t(last), uint8_t(last >> 8), uint8_t(first), uint8_t(first >> 8)};
    std::memcpy(lio_work, block, sizeof block);
    pc98::graphics_library_call(0xA9, lio_work, lio_work_size, 0);
}

struct Case {
    const char* shape;
    uint16_t room;
    uint64_t state;
};

}  // namespace

class PaintGolden : public LibraryTest {};

TEST_F(PaintGolden, PagesAndWorkAreaStayAsTheyWere) {
    const Case cases[] = {
        {"open", 256, 0xa6cf8b9527ba2228ull},
        {"frame", 256, 0x8f089c47720eaeacull},
        {"frame", 8, 0x20e951c6da7f2671ull},
        {"noise", 256, 0x2aa4df632621d8f9ull},
        {"noise", 12, 0x37475172a5ee8ed0ull},
        {"maze", 256, 0xfdd46a2309947126ull},
        {"maze", 16, 0x9af9f49c4bdf7de6ull},
        {"border colour", 256, 0x20cee1203e40eaf3ull},
    };
    for (const Case& c : cases) {
        std::mt19937 random(4);
        for (auto& page : pc98::machine->planes)
            for (auto& plane : page)
                for (uint8_t& byte : plane) byte = uint8_t(random() % 7 == 0 ? random() : 0);
        std::memset(lio_work + lio_paint_start, 0xA5, lio_work_size - lio_paint_start);
        const std::string shape = c.shape;
        uint8_t colour = 4, border = 15;
        int16_t x = 320, y = 100;
        if (shape == "open") {
            fill_box(0, 0, 639, 399, 2);
        } else if (shape == "frame") {
            fill_box(0, 0, 639, 399, 0);
            draw_box(4, 4, 635, 395, 15);
            for (int16_t i = 0; i < 8; ++i) draw_circle(int16_t(60 + 70 * i), 200, 25, 15);
        } else if (shape == "noise") {
            // The random bytes above: a fill round dots of every colour.
            border = 3;
        } else if (shape == "maze") {
            fill_box(0, 0, 639, 399, 1);
            for (int16_t i = 0; i < 40; ++i) {
                draw_line(int16_t(16 * i), int16_t(i % 2 ? 0 : 20), int16_t(16 * i + 3), int16_t(i % 2 ? 380 : 399), 15);
                const int16_t cx = int16_t(random() % 640), cy = int16_t(random() % 400);
                draw_circle(cx, cy, int16_t(random() % 30), 15);
            }
            x = 8, y = 200;
        } else {
            fill_box(0, 0, 639, 399, 0);
            fill_circle(300, 200, 150, 6);
            colour = border = 6;
            x = 300, y = 200;
        }
        paint_with_room(x, y, colour, border, c.room);
        uint64_t state = fnv1a(pc98::machine->planes, sizeof pc98::machine->planes);
        state = fnv1a(lio_work + lio_paint_start, lio_work_size - lio_paint_start, state);
        if (std::getenv("ZPX_PRINT_GOLDEN")) std::printf("{\"%s\", %d, 0x%016llxull},\n", c.shape, c.room, (unsigned long long)state);
        EXPECT_EQ(state, c.state) << c.shape << " with " << c.room << " bytes of room";
    }
}
