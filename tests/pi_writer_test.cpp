// save_pi: exact round trips through load_pi for pictures of every kind and
// rectangles of every shape, the header and comment it writes, the bytes of
// fixed pictures, and the saves that fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "formats/pi.h"
#include "pi_test_support.h"
#include "machine/far_heap.h"
#include "host/host_text.h"
#include "writer_test_support.h"

namespace {

// A reader that keeps 32 bits of the stream ahead of each code reads the
// whole picture of every file written: the codes end with 0 bits to the
// byte and four bytes of 0, never more.
void expect_whole_for_reader_ahead(const std::vector<uint8_t>& file, const std::string& what) {
    const long after = pi_bits_after_picture(file);
    EXPECT_GE(after, 32) << what;
    EXPECT_LE(after, 39) << what;
}

class PiWriter : public WriterTest {
protected:
    std::vector<uint8_t> save(int16_t tx, int16_t ty, int16_t bx, int16_t by) {
        EXPECT_EQ(save_pi(formats, path("OUT.PI").c_str(), SaveArea{tx, ty, bx, by}), 0);
        std::vector<uint8_t> file = read_file(path("OUT.PI"));
        expect_whole_for_reader_ahead(file, std::to_string(bx - tx + 1) + "x" + std::to_string(by - ty + 1));
        return file;
    }
    // save_pi to `name`, the file checked as save() checks it.
    int save_checked(const std::string& name, int16_t tx, int16_t ty, int16_t bx, int16_t by,
                     const std::string& what) {
        const int result = save_pi(formats, path(name).c_str(), SaveArea{tx, ty, bx, by});
        if (result == 0) expect_whole_for_reader_ahead(read_file(path(name)), what);
        return result;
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
    // ("00", the two dots before are equal) with 2 pairs ("100"), 0 bits to
    // the byte and four bytes of 0.
    std::vector<uint8_t> file = save(0, 0, 3, 0);
    std::vector<uint8_t> expected = expected_header(pc98::utf8_to_sjis(">謎<"), 4, 1);
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& e = palette->entries[i];
        expected.insert(expected.end(), {uint8_t(e.red << 4), uint8_t(e.green << 4), uint8_t(e.blue << 4)});
    }
    expected.insert(expected.end(), {0xA2, 0x00, 0, 0, 0, 0});
    EXPECT_EQ(file, expected);
}

TEST_F(PiWriter, EveryStreamEndsFourBytesPastItsLastByteOfCodes) {
    // Rectangles of every size up to 24 x 3 on noise: the last code ends at
    // each place of a byte, and every file still ends with four bytes of 0
    // after the byte the codes end in.
    paint_canvas(Canvas::random, 5);
    bool ends_at[8] = {};
    for (int16_t width = 1; width <= 24; ++width)
        for (int16_t height = 1; height <= 3; ++height) {
            const std::string what = std::to_string(width) + "x" + std::to_string(height);
            const std::vector<uint8_t> file = save(10, 20, int16_t(10 + width - 1), int16_t(20 + height - 1));
            ASSERT_GE(file.size(), 4u);
            EXPECT_EQ(std::vector<uint8_t>(file.end() - 4, file.end()), std::vector<uint8_t>(4, 0)) << what;
            const long after = pi_bits_after_picture(file);
            if (after >= 32 && after < 40) ends_at[after - 32] = true;
        }
    for (int padding = 0; padding < 8; ++padding) EXPECT_TRUE(ends_at[padding]) << padding << " bits to the byte";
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
            ASSERT_EQ(save_checked("RT.PI", r.tx, r.ty, r.bx, r.by, what), 0) << what;

            paint_canvas(Canvas::random, 2);
            std::vector<uint8_t> before = canvas_dots();
            palette->entries[5] = PaletteEntry{9, 9, 9};
            ASSERT_EQ(load_pi(formats, path("RT.PI").c_str()), Refusal::none) << what;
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
        ASSERT_EQ(save_checked("RT.PI", int16_t(left), int16_t(top), int16_t(left + width - 1),
                               int16_t(top + height - 1), what), 0) << what;
        ASSERT_EQ(load_pi(formats, path("RT.PI").c_str()), Refusal::none) << what;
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
        ASSERT_EQ(save_checked("RT.PI", int16_t(left), 0, 639, int16_t(c.height - 1), what), 0) << what;
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 640; ++x) set_canvas_dot(x, y, 0);
        ASSERT_EQ(load_pi(formats, path("RT.PI").c_str()), Refusal::none) << what;
        int wrong = 0;
        for (int i = 0; i < c.width * c.height; ++i)
            if (canvas_dot(i % c.width, i / c.width) != (i == c.odd_dot ? 13 : 6) && wrong++ < 3)
                ADD_FAILURE() << what << ": dot " << i;
    }
}

TEST_F(PiWriter, TheFilesOfFixedPicturesStayTheSame) {
    // The sizes are what the encoder reaches on these pictures, with the
    // four bytes of 0 that end each stream.
    expect_fixed_files(
        {
            {Canvas::random, 170809, 5804850324548602303u},
            {Canvas::flat, 110, 8146149905011801115u},
            {Canvas::striped, 794, 6685005682118117012u},
            {Canvas::dithered, 2944, 17920403885013276296u},
            {Canvas::scene, 700, 12528182615915710362u},
        },
        [&] { return save(0, 0, 639, 399); });
    // An odd number of dots: the last pair is half a pair (the random
    // picture ends in colour pairs: its half pair has a second colour).
    expect_fixed_files(
        {
            {Canvas::random, 2851, 17144866004670674006u},
            {Canvas::striped, 182, 5243558927934551964u},
        },
        [&] { return save(3, 5, 103, 45); });
}

TEST_F(PiWriter, AFailedSaveLeavesTheOlderFileAsItWas) {
    paint_canvas(Canvas::random, 3);
    expect_failed_saves_keep_the_older_file(
        "OUT.PI", 2, [&](const std::string& path) { return save_pi(formats, path.c_str(), SaveArea{0, 0, 639, 799}); });
}
