// save_maki: exact round trips of the page on view through load_maki, the
// header it writes, the bytes of fixed pictures, and the saves that fail.
#include <gtest/gtest.h>

#include <cstdlib>

#include "formats/maki.h"
#include "machine/far_heap.h"
#include "host/host_text.h"
#include "writer_test_support.h"

namespace {

class MakiWriter : public WriterTest {
protected:
    std::vector<uint8_t> save() {
        EXPECT_EQ(save_maki(formats, path("OUT.MKI").c_str()), 0);
        return read_file(path("OUT.MKI"));
    }
    static std::vector<uint8_t> page_bytes(int page) {
        const uint8_t* planes = &pc98::machine->planes[page][0][0];
        return std::vector<uint8_t>(planes, planes + 4 * pc98::plane_bytes);
    }
};

uint16_t word_at(const std::vector<uint8_t>& file, size_t at) { return uint16_t(file[at] << 8 | file[at + 1]); }

}  // namespace

TEST_F(MakiWriter, TheHeaderHoldsTheNameTheSizesTheCornersAndThePaletteAsStored) {
    palette->tone = 50;  // not applied
    palette->entries[1] = PaletteEntry{15, 1, 8};
    palette->entries[2] = PaletteEntry{20, 0, 3};  // more than 15 is written as 15
    // Line 0 changes one byte and line 2, two rows down, changes it back;
    // lines 300 and 302 (the lower half) do so for two bytes of one block.
    set_page_dot(0, 0, 0, 5);
    set_page_dot(0, 8, 300, 1);
    set_page_dot(0, 10, 300, 2);
    struct Case {
        const char* user;  // nullptr: USER is not set
        std::string name;
    };
    const Case cases[] = {
        {nullptr, pc98::utf8_to_sjis(">謎<")},
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqr"},
        {"ab\x1A" "cd", "abcd"},
    };
    for (const Case& c : cases) {
        if (c.user) setenv("USER", c.user, 1);
        else unsetenv("USER");
        std::vector<uint8_t> file = save();
        std::string text = "MAKI01A PC98 " + c.name;
        text.resize(31, ' ');
        text += '\x1A';
        ASSERT_EQ(file.size(), 96u + 1000 + 4 + 6) << c.name;
        EXPECT_EQ(std::string(file.begin(), file.begin() + 32), text) << c.name;
        // Flag B: two blocks, 2 bytes each; pixel data: 2 bytes above line 200, 4 below.
        EXPECT_EQ(word_at(file, 32), 4) << c.name;
        EXPECT_EQ(word_at(file, 34), 2) << c.name;
        EXPECT_EQ(word_at(file, 36), 4) << c.name;
        const uint16_t rest[] = {0, 0, 0, 640, 400};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(word_at(file, 38 + 2 * size_t(i)), rest[i]) << c.name;
        for (int i = 0; i < 16; ++i) {
            const PaletteEntry& e = palette->entries[i];
            const uint8_t components[3] = {e.green, e.red, e.blue};
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(file[48 + 3 * size_t(i) + size_t(k)], std::min<int>(components[k], 15) << 4) << c.name;
        }
    }
}

TEST_F(MakiWriter, ThePageOnViewComesBackByteForByte) {
    for (int page = 0; page < 2; ++page) {
        for (Canvas canvas : all_canvases) {
            std::string what = std::string(canvas_name(canvas)) + " page " + std::to_string(page);
            view_page = uint8_t(page);
            draw_page = uint8_t(1 - page);  // the page read is the one on view
            paint_canvas(canvas, 1);
            palette->entries[5] = PaletteEntry{1, 2, 3};
            PaletteBlock saved_palette = *palette;
            std::vector<uint8_t> saved = page_bytes(page);
            ASSERT_EQ(save_maki(formats, path("RT.MKI").c_str()), 0) << what;

            paint_canvas(Canvas::random, 2);
            palette->entries[5] = PaletteEntry{9, 9, 9};
            draw_page = uint8_t(page);
            ASSERT_EQ(load_maki(formats, path("RT.MKI").c_str()), Refusal::none) << what;
            EXPECT_EQ(page_bytes(page), saved) << what;
            EXPECT_EQ(std::memcmp(palette->entries, saved_palette.entries, sizeof saved_palette.entries), 0) << what;
        }
    }
}

TEST_F(MakiWriter, TheFilesOfFixedPicturesStayTheSame) {
    expect_fixed_files(
        {
            {Canvas::random, 144568, 14237574927510630863u},
            {Canvas::flat, 1896, 17460957170601983097u},
            {Canvas::striped, 51416, 16261498674961436797u},
            {Canvas::dithered, 6832, 2491871129430878359u},
            {Canvas::scene, 4506, 1053261288930761385u},
        },
        [&] { return save(); });
}

TEST_F(MakiWriter, AFailedSaveLeavesTheOlderFileAsItWas) {
    paint_canvas(Canvas::random, 3);
    expect_failed_saves_keep_the_older_file(
        "OUT.MKI", 3, [&](const std::string& path) { return save_maki(formats, path.c_str()); });
}
