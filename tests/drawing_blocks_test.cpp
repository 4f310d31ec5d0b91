// The parameter blocks that the drawing operations leave in lio_work, byte
// for byte, including what one call leaves for the next.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/drawing.h"
#include "display/screen.h"
#include "machine/far_heap.h"
#include "machine/pc98.h"
#include "library_fixture.h"

namespace {

class DrawingBlocks : public LibraryTest {
protected:
    std::vector<uint8_t> bytes(size_t from, size_t count) const { return {lio_work + from, lio_work + from + count}; }
};

using Bytes = std::vector<uint8_t>;

TEST_F(DrawingBlocks, LineBlockHoldsCornersColourAndKind) {
    struct Case {
        void (*draw)(int16_t, int16_t, int16_t, int16_t, int16_t);
        uint8_t kind;
    };
    for (Case c : {Case{draw_line, 0}, Case{draw_box, 1}, Case{fill_box, 2}}) {
        lio_work[10] = 0x55;
        c.draw(10, 10, 20, 20, 15);
        EXPECT_EQ(bytes(0, 11), (Bytes{10, 0, 10, 0, 20, 0, 20, 0, 15, c.kind, 0})) << "kind " << int(c.kind);
    }
}

TEST_F(DrawingBlocks, ValuesGoToTheLibraryUnchanged) {
    draw_line(-1, -300, 700, 32767, 300);
    EXPECT_EQ(bytes(0, 10), (Bytes{0xFF, 0xFF, 0xD4, 0xFE, 0xBC, 0x02, 0xFF, 0x7F, 0x2C, 0}))
        << "words little-endian and signed, the colour's low byte";
}

TEST_F(DrawingBlocks, CircleBlockHoldsBothRadii) {
    draw_circle(320, 200, 50, 7);
    EXPECT_EQ(bytes(0, 10), (Bytes{0x40, 0x01, 200, 0, 50, 0, 50, 0, 7, 0}));
    draw_oval(320, 200, 50, 30, 7);
    EXPECT_EQ(bytes(0, 10), (Bytes{0x40, 0x01, 200, 0, 50, 0, 30, 0, 7, 0}));
}

TEST_F(DrawingBlocks, FillsSetTheFlagAndByteEighteenWhichALaterOutlineLeaves) {
    std::memset(lio_work, 0x5A, 19);
    draw_circle(100, 100, 10, 3);
    EXPECT_EQ(lio_work[9], 0x00);
    EXPECT_EQ(lio_work[18], 0x5A) << "an outline does not write byte 18";
    EXPECT_EQ(bytes(10, 8), Bytes(8, 0x5A)) << "nor bytes 10..17";

    fill_circle(100, 100, 10, 3);
    EXPECT_EQ(lio_work[9], 0x20);
    EXPECT_EQ(lio_work[18], 0xFF);
    EXPECT_EQ(bytes(10, 8), Bytes(8, 0x5A));

    draw_circle(100, 100, 10, 3);
    EXPECT_EQ(lio_work[9], 0x00);
    EXPECT_EQ(lio_work[18], 0xFF) << "left as the fill left it";

    fill_oval(100, 100, 12, 6, 4);
    EXPECT_EQ(bytes(0, 10), (Bytes{100, 0, 100, 0, 12, 0, 6, 0, 4, 0x20}));
    EXPECT_EQ(lio_work[18], 0xFF);
}

TEST_F(DrawingBlocks, PaintBlockNamesAWorkAreaInsideLioWork) {
    paint(5, 6, 2, 15);
    EXPECT_EQ(bytes(0, 10), (Bytes{5, 0, 6, 0, 2, 15, 0xFF, 0x14, 0x00, 0x14}));
    const unsigned end = lio_work[6] | lio_work[7] << 8, start = lio_work[8] | lio_work[9] << 8;
    EXPECT_EQ(start, 5120u);
    EXPECT_LT(end, lio_work_size) << "the last byte of the work area lies in lio_work";
}

TEST_F(DrawingBlocks, PaintKeepsItsSeedsInsideItsWorkArea) {
    // A comb of border-coloured teeth needs many seeds at once.
    fill_box(0, 0, 639, 399, 0);
    for (int16_t x = 1; x < 639; x += 2) draw_line(x, 1, x, 398, 15);
    std::memset(lio_work + 10, 0xC3, lio_paint_start - 10);
    paint(0, 0, 4, 15);
    for (size_t i = 10; i < lio_paint_start; ++i) ASSERT_EQ(lio_work[i], 0xC3) << "byte " << i;
}

}  // namespace
