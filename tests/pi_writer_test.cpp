// save_pi: exact round trips through load_pi for pictures of every kind and
// rectangles of every shape, the header and comment it writes, the bytes of
// fixed pictures, and the saves that fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "formats/pi.h"
#include "machine/far_heap.h"
#include "host/host_text.h"
#include "writer_test_support.h"

namespace {

class PiWriter : public WriterTest {
protected:
    std::vector<uint8_t> save(int16_t tx, int16_t ty, int16_t bx, int16_t by) {
        EXPECT_EQ(save_pi(path("OUT.PI").c_str(), tx, ty, bx, by), 0);
        return read_file(path("OUT.PI"));
    }
};

// The file's bytes up to the palette, for a picture of width x height.
std::vector<uint8_t> expected_header(const std::string& name, int width, int height) {
    std::string comment = name;
    comment.resize(19, ' ');
    std::string text = "Pi" + comment + "ZPX.EXE ver 1.7";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.insert(bytes.end(), {0x1A, 0, 0, 0, 0, 4, 'P', 'C', '9', '8', 0, 0});
    bytes.insert(bytes.end(), {uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8), uint8_t(height)});
    return bytes;
}

}  // namespace

TEST_F(PiWriter, TheHeaderNamesTheUserAndHoldsThePaletteAsStored) {
    palette->tone = 50;  // not applied
    palette->entries[1] = PaletteEntry{15, 1, 8};
    palette->entries[2] = PaletteEntry{20, 0, 3};  // more than 15 is written as 15
    struct Case {
        const char* user;  // nullptr: USER is not set
        std::string name;
    };
    const Case cases[] = {
        {nullptr, pc98::utf8_to_sjis(">謎<")},
        {"", ""},
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqr"},
        {"ab\x1A" "cd", "abcd"},
    };
    for (const Case& c : cases) {
        if (c.user) setenv("USER", c.user, 1);
        else unsetenv("USER");
        std::vector<uint8_t> file = save(0, 0, 639, 399);
        std::vector<uint8_t> expected = expected_header(c.name, 640, 400);
        for (int i = 0; i < 16; ++i) {
            const PaletteEntry& e = palette->entries[i];
            for (uint8_t component : {e.red, e.green, e.blue}) expected.push_back(uint8_t(std::min<int>(component, 15) << 4));
        }
        ASSERT_GE(file.size(), expected.size()) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + long(expected.size())), expected) << c.name;
    }
}

TEST_F(PiWriter, AFlatPictureIsTwoColoursAndOneCopy) {
    // Colour 0 after colour 0 is "10" twice (the history), then position 0
    // ("00", the two dots before are equal) with 2 pairs ("100").
    std::vector<uint8_t> file = save(0, 0, 3, 0);
    std::vector<uint8_t> expected = expected_header(pc98::utf8_to_sjis(">謎<"), 4, 1);
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& e = palette->entries[i];
        expected.insert(expected.end(), {uint8_t(e.red << 4), uint8_t(e.green << 4), uint8_t(e.blue << 4)});
    }
    expected.insert(expected.end(), {0xA2, 0x00});
    EXPECT_EQ(file, expected);
}

TEST_F(PiWriter, PicturesComeBackDotForDot) {
    struct Rectangle {
        int16_t tx, ty, bx, by;
        int x, y, width, height;  // what the file holds
    };
    const Rectangle rectangles[] = {
        {0, 0, 639, 399, 0, 0, 640, 400},
        {0, 0, 639, 799, 0, 0, 640, 800},    // both pages
        {17, 23, 17, 23, 17, 23, 1, 1},      // one dot
        {3, 5, 103, 44, 3, 5, 101, 40},      // odd width, odd number of dots
        {9, 380, 21, 430, 9, 380, 13, 51},   // across the pages
        {600, 0, 600, 799, 600, 0, 1, 800},  // one dot wide
        {50, 60, 51, 300, 50, 60, 2, 241},   // two dots wide
        {700, 900, -5, 790, 0, 790, 640, 10},  // cut to the canvas, put in order
    };
    for (Canvas canvas : all_canvases) {
        for (const Rectangle& r : rectangles) {
            std::string what = std::string(canvas_name(canvas)) + " " + std::to_string(r.x) + "," +
                               std::to_string(r.y) + " " + std::to_string(r.width) + "x" + std::to_string(r.height);
            paint_canvas(canvas, 1);
            palette->entries[5] = PaletteEntry{1, 2, 3};
            PaletteBlock saved_palette = *palette;
            std::vector<uint8_t> saved = canvas_dots();
            ASSERT_EQ(save_pi(path("RT.PI").c_str(), r.tx, r.ty, r.bx, r.by), 0) << what;

            paint_canvas(Canvas::random, 2);
            std::vector<uint8_t> before = canvas_dots();
            palette->entries[5] = PaletteEntry{9, 9, 9};
            ASSERT_EQ(load_pi(path("RT.PI").c_str()), 0) << what;
            EXPECT_EQ(std::memcmp(palette->entries, saved_palette.entries, sizeof saved_palette.entries), 0) << what;
            std::vector<uint8_t> after = canvas_dots();
            int wrong = 0;
            for (int y = 0; y < 800; ++y)
                for (int x = 0; x < 640; ++x) {
                    bool inside = x < r.width && y < r.height;
                    uint8_t expected = inside ? saved[size_t(r.y + y) * 640 + size_t(r.x + x)] : before[size_t(y) * 640 + x];
                    if (after[size_t(y) * 640 + x] != expected && wrong++ < 3)
                        ADD_FAILURE() << what << ": dot " << x << ", " << y;
                }
        }
    }
}

TEST_F(PiWriter, SmallPicturesOfFewColoursComeBackDotForDot) {
    // Dots that repeat one of the copy sources or take one of a few
    // colours, so that every kind of code meets every other at every width.
    std::mt19937 random(11);
    for (int trial = 0; trial < 300; ++trial) {
        int width = 1 + int(random() % 40), height = 1 + int(random() % 30);
        int left = int(random() % uint32_t(640 - width + 1)), top = int(random() % uint32_t(800 - height + 1));
        int colours = 1 + int(random() % 4);
        std::vector<uint8_t> dots(size_t(width * height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int i = y * width + x, source = int(random() % 8);
                const int back[5] = {1, 2, 4, width, width + 1};
                int colour = int(random() % uint32_t(colours)) * 5;
                if (source < 5 && i >= back[source]) colour = dots[size_t(i - back[source])];
                dots[size_t(i)] = uint8_t(colour);
                set_canvas_dot(left + x, top + y, colour);
            }
        std::string what = std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(left) +
                           "," + std::to_string(top);
        ASSERT_EQ(save_pi(path("RT.PI").c_str(), int16_t(left), int16_t(top), int16_t(left + width - 1),
                          int16_t(top + height - 1)), 0) << what;
        ASSERT_EQ(load_pi(path("RT.PI").c_str()), 0) << what;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(canvas_dot(x, y), dots[size_t(y * width + x)]) << what << ": dot " << x << ", " << y;
    }
}

TEST_F(PiWriter, RunsThatCrossManyWindowsEndWhereTheyShould) {
    // One colour with a single other dot: the runs at every distance go on
    // through many windows of the search and break at that dot, which
    // stands at several places among the pairs compared at once, at the
    // last dot (half a pair when the number of dots is odd) or just before it.
    struct Case {
        int width, height;
        int odd_dot;  // from the rectangle's first dot
    };
    const Case cases[] = {
        {640, 400, 100000}, {640, 400, 100003}, {640, 400, 100014}, {639, 399, 639 * 399 - 1},
        {639, 399, 639 * 399 - 2}, {640, 800, 640 * 800 - 1}, {1, 800, 799}, {1, 800, 517}, {3, 777, 2330},
    };
    for (const Case& c : cases) {
        const int left = 640 - c.width;
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 640; ++x) set_canvas_dot(x, y, 6);
        set_canvas_dot(left + c.odd_dot % c.width, c.odd_dot / c.width, 13);
        std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " dot " + std::to_string(c.odd_dot);
        ASSERT_EQ(save_pi(path("RT.PI").c_str(), int16_t(left), 0, 639, int16_t(c.height - 1)), 0) << what;
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 640; ++x) set_canvas_dot(x, y, 0);
        ASSERT_EQ(load_pi(path("RT.PI").c_str()), 0) << what;
        int wrong = 0;
        for (int i = 0; i < c.width * c.height; ++i)
            if (canvas_dot(i % c.width, i / c.width) != (i == c.odd_dot ? 13 : 6) && wrong++ < 3)
                ADD_FAILURE() << what << ": dot " << i;
    }
}

TEST_F(PiWriter, TheFilesOfFixedPicturesStayTheSame) {
    // The sizes are what the encoder reaches on these pictures.
    expect_fixed_files(
        {
            {Canvas::random, 170805, 13334721877323123023u},
            {Canvas::flat, 106, 6741534992419173355u},
            {Canvas::striped, 790, 14615821222588806996u},
            {Canvas::dithered, 2940, 5081767933904884232u},
            {Canvas::scene, 696, 9174590250000712442u},
        },
        [&] { return save(0, 0, 639, 399); });
    // An odd number of dots: the last pair is half a pair.
    expect_fixed_files(
        {
            {Canvas::random, 2847, 4195498196446097040u},
            {Canvas::striped, 178, 9466974340602051548u},
        },
        [&] { return save(3, 5, 103, 45); });
}

TEST_F(PiWriter, AFailedSaveLeavesTheOlderFileAsItWas) {
    paint_canvas(Canvas::random, 3);
    expect_failed_saves_keep_the_older_file(
        "OUT.PI", 2, [](const std::string& path) { return save_pi(path.c_str(), 0, 0, 639, 799); });
}
