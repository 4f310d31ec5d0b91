// What the graphics library draws for the drawing operations: the dots set,
// the dots left, clipping, the page drawn on and the calls it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "display/drawing.h"
#include "display/screen.h"
#include "machine/far_heap.h"
#include "machine/graphics_library.h"
#include "machine/graphics_library_shapes.h"
#include "machine/pc98.h"
#include "library_fixture.h"

namespace {

using pc98::machine;

uint8_t dot(int page, int x, int y) {
    const int offset = y * 80 + x / 8, mask = 0x80 >> (x % 8);
    uint8_t colour = 0;
    for (int k = 0; k < 4; ++k)
        if (machine->planes[page][k][offset] & mask) colour |= 1 << k;
    return colour;
}

// The page as 640 x 400 colour indices.
std::vector<uint8_t> screen(int page = 0) {
    std::vector<uint8_t> s(640 * 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) s[y * 640 + x] = dot(page, x, y);
    return s;
}

class DrawingShapes : public LibraryTest {
protected:

    // The dots of the page that are not 0, as "x,y" for readable failures.
    static std::vector<std::pair<int, int>> set_dots(const std::vector<uint8_t>& s) {
        std::vector<std::pair<int, int>> dots;
        for (int i = 0; i < 640 * 400; ++i)
            if (s[i]) dots.emplace_back(i % 640, i / 640);
        return dots;
    }
};

TEST_F(DrawingShapes, FilledBoxCoversItsCornersAndNothingElse) {
    for (auto corners : {std::vector<int16_t>{10, 10, 20, 20}, std::vector<int16_t>{20, 20, 10, 10}}) {
        fill_box(0, 0, 639, 399, 0);
        fill_box(corners[0], corners[1], corners[2], corners[3], 4);
        const auto s = screen();
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) {
                const bool inside = x >= 10 && x <= 20 && y >= 10 && y <= 20;
                ASSERT_EQ(s[y * 640 + x], inside ? 4 : 0) << x << "," << y;
            }
    }
}

TEST_F(DrawingShapes, FilledBoxKeepsTheDotsBesideItInTheSameBytes) {
    fill_box(0, 5, 639, 5, 9);
    fill_box(3, 5, 12, 5, 6);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(dot(0, x, 5), x >= 3 && x <= 12 ? 6 : 9) << x;
}

TEST_F(DrawingShapes, BoxOutlineLeavesTheInside) {
    draw_box(100, 50, 110, 60, 15);
    for (int y = 45; y <= 65; ++y)
        for (int x = 95; x <= 115; ++x) {
            const bool in_box = x >= 100 && x <= 110 && y >= 50 && y <= 60;
            const bool border = in_box && (x == 100 || x == 110 || y == 50 || y == 60);
            ASSERT_EQ(dot(0, x, y), border ? 15 : 0) << x << "," << y;
        }
}

TEST_F(DrawingShapes, LinesJoinTheirEndsWithOneDotPerStep) {
    struct Case { int16_t x1, y1, x2, y2; };
    for (const Case& c : {Case{0, 0, 5, 5}, Case{10, 10, 40, 13}, Case{50, 90, 52, 20}, Case{300, 7, 200, 7}, Case{5, 5, 5, 5}}) {
        fill_box(0, 0, 639, 399, 0);
        draw_line(c.x1, c.y1, c.x2, c.y2, 2);
        const auto dots = set_dots(screen());
        const int steps = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1));
        EXPECT_EQ(dots.size(), size_t(steps + 1)) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
        EXPECT_EQ(dot(0, c.x1, c.y1), 2);
        EXPECT_EQ(dot(0, c.x2, c.y2), 2);
        for (auto [x, y] : dots) {
            // Each dot lies within half a dot of the ideal line, across its major axis.
            const double t = steps ? double(std::abs(c.x2 - c.x1) >= std::abs(c.y2 - c.y1) ? x - c.x1 : y - c.y1) /
                                         (std::abs(c.x2 - c.x1) >= std::abs(c.y2 - c.y1) ? c.x2 - c.x1 : c.y2 - c.y1)
                                   : 0;
            EXPECT_LE(std::abs(c.x1 + t * (c.x2 - c.x1) - x), 0.5 + 1e-9);
            EXPECT_LE(std::abs(c.y1 + t * (c.y2 - c.y1) - y), 0.5 + 1e-9);
        }
    }
}

TEST_F(DrawingShapes, ShapesOffTheScreenAreClipped) {
    draw_line(-10, 5, 10, 5, 3);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(dot(0, x, 5), x <= 10 ? 3 : 0) << x;
    draw_line(-32768, -32768, 32767, 32767, 1);
    for (int i = 0; i < 400; ++i) EXPECT_EQ(dot(0, i, i) & 1, 1) << "the diagonal crosses the screen at " << i;
    fill_box(-5, 390, 700, 900, 7);
    for (int x : {0, 639}) EXPECT_EQ(dot(0, x, 399), 7);
    fill_circle(0, 0, 1000, 5);
    for (uint8_t c : screen()) ASSERT_EQ(c, 5) << "a disc of radius 1000 at a corner covers the screen";
    draw_circle(320, 200, 32767, 6);
    fill_oval(-30000, 200, 32767, 32767, 8);
    fill_oval(320, 200, 32767, 1, 8);
}

TEST_F(DrawingShapes, CircleTouchesTheDotsItsRadiusAwayAndLeavesTheCentre) {
    draw_circle(320, 200, 50, 7);
    for (auto [x, y] : {std::pair{370, 200}, {270, 200}, {320, 150}, {320, 250}}) EXPECT_EQ(dot(0, x, y), 7) << x << "," << y;
    EXPECT_EQ(dot(0, 320, 200), 0);
    EXPECT_EQ(dot(0, 371, 200), 0);
    EXPECT_EQ(dot(0, 320, 149), 0);
}

// The number of 8-connected pieces of the dots that are set.
int pieces(std::vector<uint8_t> s) {
    int count = 0;
    for (int start = 0; start < 640 * 400; ++start) {
        if (!s[start]) continue;
        ++count;
        std::vector<int> stack{start};
        s[start] = 0;
        while (!stack.empty()) {
            const int i = stack.back(), x = i % 640, y = i / 640;
            stack.pop_back();
            for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, 399); ++ny)
                for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, 639); ++nx)
                    if (s[ny * 640 + nx]) {
                        s[ny * 640 + nx] = 0;
                        stack.push_back(ny * 640 + nx);
                    }
        }
    }
    return count;
}

// Outlines of all sizes: inside their box, touching its four sides at the axes,
// symmetric, close to the true ellipse and without gaps; the fill of the same
// radii covers the outline and is one run on every line.
TEST_F(DrawingShapes, EllipsesOfAllProportionsAreClosedAndFilledToTheirOutline) {
    const int cx = 320, cy = 200;
    for (int rx : {0, 1, 2, 3, 7, 20, 50, 150, 319})
        for (int ry : {0, 1, 2, 5, 20, 50, 199}) {
            SCOPED_TRACE("radii " + std::to_string(rx) + "," + std::to_string(ry));
            fill_box(0, 0, 639, 399, 0);
            draw_oval(cx, cy, static_cast<int16_t>(rx), static_cast<int16_t>(ry), 1);
            const auto outline = screen();
            for (auto [x, y] : set_dots(outline)) {
                const int dx = x - cx, dy = y - cy;
                ASSERT_LE(std::abs(dx), rx);
                ASSERT_LE(std::abs(dy), ry);
                ASSERT_EQ(outline[(cy - dy) * 640 + (cx - dx)], 1) << "symmetric";
                if (rx >= 2 && ry >= 2) {
                    const double e = std::hypot(double(dx) / rx, double(dy) / ry);
                    ASSERT_NEAR(e, 1.0, 1.0 / std::min(rx, ry) + 0.02) << "dot " << dx << "," << dy << " off the curve";
                }
            }
            for (auto [x, y] : {std::pair{cx + rx, cy}, {cx - rx, cy}, {cx, cy + ry}, {cx, cy - ry}})
                ASSERT_EQ(outline[y * 640 + x], 1) << x << "," << y;
            ASSERT_EQ(pieces(outline), 1) << "the outline has a gap";

            fill_box(0, 0, 639, 399, 0);
            fill_oval(cx, cy, static_cast<int16_t>(rx), static_cast<int16_t>(ry), 2);
            const auto fill = screen();
            for (int i = 0; i < 640 * 400; ++i)
                ASSERT_TRUE(!outline[i] || fill[i] == 2) << "outline dot " << i % 640 << "," << i / 640 << " unfilled";
            for (int y = 0; y < 400; ++y) {
                int runs = 0;
                for (int x = 0; x < 640; ++x) runs += fill[y * 640 + x] && (x == 0 || !fill[y * 640 + x - 1]);
                ASSERT_LE(runs, 1) << "line " << y;
            }
        }
}

TEST_F(DrawingShapes, FilledCircleDrawsItsOutlineInTheSameColour) {
    fill_circle(100, 100, 10, 12);
    EXPECT_EQ(dot(0, 100, 100), 12);
    EXPECT_EQ(dot(0, 110, 100), 12);
    EXPECT_EQ(dot(0, 111, 100), 0);
}

TEST_F(DrawingShapes, TheLibraryDrawsOnThePageSelectedForPlaneMemory) {
    view_page = 0;
    pc98::select_view_page(0);
    pc98::select_draw_page(1);
    fill_box(0, 0, 7, 0, 3);
    draw_circle(50, 50, 5, 3);
    EXPECT_EQ(machine->planes[1][0][0], 0xFF);
    EXPECT_EQ(dot(1, 55, 50), 3);
    for (uint8_t c : screen(0)) ASSERT_EQ(c, 0) << "page 0 untouched";
}

TEST_F(DrawingShapes, RefusedCallsDrawNothing) {
    draw_line(0, 0, 10, 10, 16);
    fill_box(0, 0, 10, 10, -1);
    draw_circle(50, 50, -5, 3);
    fill_oval(50, 50, 5, -1, 3);
    paint(5, 5, 16, 15);
    for (uint8_t c : screen()) ASSERT_EQ(c, 0);

    // A paint block whose work area runs past the end or over the block itself.
    auto paint_block = [](uint16_t last, uint16_t first) {
        std::memset(lio_work, 0, 10);
        lio_work[4] = 2;
        lio_work[5] = 15;
        lio_work[6] = last & 0xFF, lio_work[7] = last >> 8;
        lio_work[8] = first & 0xFF, lio_work[9] = first >> 8;
        return pc98::graphics_library_call(0xA9, lio_work, lio_work_size, 0);
    };
    EXPECT_EQ(paint_block(5120 + 511, 5120), pc98::library_bad_parameter);
    EXPECT_EQ(paint_block(5375, 0), pc98::library_bad_parameter);
    EXPECT_EQ(paint_block(5122, 5120), pc98::library_bad_parameter) << "no room for one seed";
    EXPECT_EQ(paint_block(5119, 5120), pc98::library_bad_parameter);
    for (uint8_t c : screen()) ASSERT_EQ(c, 0);
    EXPECT_EQ(paint_block(5375, 5120), pc98::library_ok);
    EXPECT_EQ(dot(0, 639, 399), 2);
    EXPECT_EQ(pc98::graphics_library_call(0xA7, lio_work, 10, 0), pc98::library_bad_parameter) << "block past the end";
}

TEST_F(DrawingShapes, PaintFillsTheInsideOfABoxUpToItsBorder) {
    draw_box(100, 100, 200, 150, 15);
    pset(150, 120, 3);  // a dot of another colour inside is painted over
    paint(150, 125, 4, 15);
    for (int y = 90; y <= 160; ++y)
        for (int x = 90; x <= 210; ++x) {
            const bool border = ((x == 100 || x == 200) && y >= 100 && y <= 150) ||
                                ((y == 100 || y == 150) && x >= 100 && x <= 200);
            const bool inside = x > 100 && x < 200 && y > 100 && y < 150;
            ASSERT_EQ(dot(0, x, y), border ? 15 : inside ? 4 : 0) << x << "," << y;
        }
}

TEST_F(DrawingShapes, PaintStartingOnTheBorderOrOffTheScreenDoesNothing) {
    draw_box(10, 10, 20, 20, 15);
    paint(10, 15, 4, 15);
    paint(-1, 15, 4, 15);
    paint(15, 400, 4, 15);
    const auto s = screen();
    EXPECT_EQ(s[15 * 640 + 15], 0);
    EXPECT_EQ(s[0], 0);
}

TEST_F(DrawingShapes, PaintInTheBorderColourFillsTheArea) {
    draw_circle(300, 200, 30, 6);
    paint(300, 200, 6, 6);
    EXPECT_EQ(dot(0, 300, 200), 6);
    EXPECT_EQ(dot(0, 320, 200), 6);
    EXPECT_EQ(dot(0, 340, 200), 0);
}

// Reference: every dot 4-connected to the start through dots not of the border colour.
std::vector<uint8_t> flood(std::vector<uint8_t> s, int x0, int y0, uint8_t paint_colour, uint8_t border) {
    std::vector<bool> seen(s.size());
    std::deque<std::pair<int, int>> queue{{x0, y0}};
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        if (x < 0 || x > 639 || y < 0 || y > 399 || seen[y * 640 + x] || s[y * 640 + x] == border) continue;
        seen[y * 640 + x] = true;
        s[y * 640 + x] = paint_colour;
        queue.insert(queue.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
    }
    return s;
}

std::string first_difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected) {
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            return std::to_string(i % 640) + "," + std::to_string(i / 640) + ": " + std::to_string(got[i]) +
                   " instead of " + std::to_string(expected[i]);
    return "";
}

TEST_F(DrawingShapes, PaintReachesEveryDotOfAComplexArea) {
    // Random walls of the border colour and dots of the paint colour: far more
    // seeds than the work area holds, and areas already of the paint colour.
    std::mt19937 random(4);
    for (int i = 0; i < 3000; ++i) {
        const int16_t x = random() % 640, y = random() % 400;
        if (i % 3 == 0)
            pset(x, y, 4);
        else
            draw_line(x, y, static_cast<int16_t>(x + random() % 9 - 4), static_cast<int16_t>(y + random() % 9 - 4), 15);
    }
    pset(320, 200, 0);
    const auto before = screen();
    const auto expected = flood(before, 320, 200, 4, 15);
    int changed = 0;
    for (int i = 0; i < 640 * 400; ++i) changed += expected[i] != before[i];
    ASSERT_GT(changed, 100000) << "the area reaches most of the screen";
    std::vector<uint8_t> picture(sizeof machine->planes[0]);
    std::memcpy(picture.data(), machine->planes[0], picture.size());

    paint(320, 200, 4, 15);
    EXPECT_EQ(first_difference(screen(), expected), "");

    // The same with room for a single seed: the fill is as complete.
    std::memcpy(machine->planes[0], picture.data(), picture.size());
    paint(320, 200, 4, 15);  // writes the block; then narrow its work area
    std::memcpy(machine->planes[0], picture.data(), picture.size());
    const uint16_t last = lio_paint_start + pc98::paint_seed_size - 1;
    lio_work[6] = last & 0xFF, lio_work[7] = last >> 8;
    ASSERT_EQ(pc98::graphics_library_call(0xA9, lio_work, lio_work_size, 0), pc98::library_ok);
    EXPECT_EQ(first_difference(screen(), expected), "");
}

}  // namespace
