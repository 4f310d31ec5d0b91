// load_pi on hand-made files: the codes, the placement of the dots on the
// canvas, the palette and the files it refuses.
#include <gtest/gtest.h>

#include <random>

#include "formats/pi.h"
#include "mag_test_support.h"
#include "pi_test_support.h"

namespace {

class PiReader : public MagMachineTest {
protected:
    Refusal load(const PiFixture& file) { return load_bytes(file.bytes()); }
    Refusal load_bytes(const std::vector<uint8_t>& bytes) {
        write_file(path("PIC.PI"), bytes);
        SaveArea area = save_area;
        return read_as(".PI", path("PIC.PI"), area);
    }
    void fill_pages(int colour) {
        for (int page = 0; page < 2; ++page)
            for (int p = 0; p < 4; ++p)
                std::memset(pc98::machine->planes[page][p], (colour >> p) & 1 ? 0xFF : 0, pc98::plane_bytes);
    }
    void expect_picture(const PiFixture& file) {
        for (int y = 0; y < file.height; ++y)
            for (int x = 0; x < file.width; ++x)
                ASSERT_EQ(page_dot(0, x, y), file.dot(x, y)) << "dot " << x << ", " << y;
    }
};

}  // namespace

TEST_F(PiReader, DecodesEveryPositionAndColourPairsWithPaletteAndComment) {
    PiFixture file;
    file.width = 12;
    file.height = 5;
    file.comment = pc98::utf8_to_sjis("作者 a");
    file.extension = {1, 2, 3};
    for (int i = 0; i < 48; ++i) file.palette[i] = uint8_t(i * 5);
    file.start(3, 9);
    file.copy(1, 2);                                     // the line above: history
    file.pairs({{1, 2}, {15, 0}, {7, 7}, {4, 11}});      // colours of every list range
    file.copy(2, 1);                                     // two lines up
    file.copy(0, 3);
    file.copy(3, 2);                                     // above, one to the right
    file.copy(4, 5);                                     // above, one to the left
    file.pairs({{2, 2}});
    file.copy(4, 1);                                     // the pairs ended: 4 is a copy again
    file.pairs({{8, 13}, {5, 6}, {12, 10}, {14, 1}, {0, 9}, {3, 3}, {6, 2}, {11, 4}, {9, 12}});
    file.copy(1, 8);
    file.copy(2, 40);                                    // past the end: dropped
    fill_pages(6);
    ASSERT_EQ(load(file), Refusal::none);
    EXPECT_EQ(output(), "作者 a\n");
    expect_picture(file);
    EXPECT_EQ(page_dot(0, 12, 0), 6);  // right of the picture
    EXPECT_EQ(page_dot(0, 0, 5), 6);   // below it
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(palette->entries[i].red, (15 * i) >> 4);
        EXPECT_EQ(palette->entries[i].green, (15 * i + 5) >> 4);
        EXPECT_EQ(palette->entries[i].blue, (15 * i + 10) >> 4);
    }
    EXPECT_FALSE(pc98::machine->charger.mode);
    EXPECT_TRUE(pc98::interrupts_enabled());
}

TEST_F(PiReader, TheExtensionsPositionIsReportedAndThePictureStillDrawnFromTheCorner) {
    // Extension data as converters of the time write it: records of a tag
    // and four bytes, tag 1 holding x and y.
    const std::vector<uint8_t> from_converter = {1, 0, 0x50, 0, 3, 2, 0, 0, 0, 3, 3, 0, 0, 0, 4, 4, 0, 0, 0, 0x10};
    struct Case {
        const char* what;
        std::vector<uint8_t> extension;
        bool has_origin;
        int x, y;
    };
    const Case cases[] = {
        {"tag 1 first", from_converter, true, 80, 3},
        {"tag 1 after another record", {2, 0, 0, 0, 3, 1, 0x01, 0x02, 0x00, 0x10}, true, 258, 16},
        {"no tag 1", {2, 0, 0, 0, 3, 3, 0, 0, 0, 4}, false, 0, 0},
        {"a record cut short", {1, 0, 0x50, 0}, false, 0, 0},
        {"none", {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        PiFixture file;
        file.width = 16;
        file.height = 4;
        file.extension = c.extension;
        file.start(3, 9);
        file.copy(1, 8);
        file.pairs({{1, 2}, {5, 6}});
        file.copy(2, 30);
        fill_pages(6);
        write_file(path("PIC.PI"), file.bytes());
        PictureInfo info;
        ASSERT_EQ(load_pi(formats, path("PIC.PI").c_str(), &info), Refusal::none) << c.what;
        expect_picture(file);
        EXPECT_EQ(page_dot(0, 16, 0), 6) << c.what;
        EXPECT_EQ(info.x1, 0) << c.what << ": the picture lies at the canvas's corner";
        EXPECT_EQ(info.x2, 15) << c.what;
        EXPECT_EQ(info.has_origin, c.has_origin) << c.what;
        EXPECT_EQ(info.origin_x, c.x) << c.what;
        EXPECT_EQ(info.origin_y, c.y) << c.what;
    }
}

TEST_F(PiReader, PositionZeroRepeatsOneOrTwoPairs) {
    struct Case {
        std::vector<std::array<int, 2>> pairs;
        std::vector<int> expected;  // the four dots after the pairs
    } cases[] = {
        {{{1, 2}, {3, 3}}, {3, 3, 3, 3}},
        {{{1, 2}, {3, 5}}, {1, 2, 3, 5}},
    };
    for (const Case& c : cases) {
        PiFixture file;
        file.width = 10;
        file.height = 1;
        file.start(0, 0);
        file.copy(1, 1);
        file.pairs(c.pairs);
        file.copy(0, 2);
        ASSERT_EQ(load(file), Refusal::none);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(page_dot(0, 6 + i, 0), c.expected[i]) << i;
    }
}

TEST_F(PiReader, LengthCodesCountPairs) {
    struct Case {
        uint32_t code;
        int bits;
        int pairs;
    } cases[] = {{0b0, 1, 1}, {0b101, 3, 3}, {0b1110000, 7, 8}, {0b1110111, 7, 15}};
    for (const Case& c : cases) {
        PiFixture file;
        file.width = 40;
        file.height = 1;
        file.start(0, 0);
        file.copy(1, 1);
        file.pairs({{5, 6}, {5, 6}});
        file.position(0);  // 4 back: 5, 6 again
        file.bits(c.code, c.bits);
        file.position(1);  // a line of colour 0 from above
        file.length(20);
        fill_pages(9);
        ASSERT_EQ(load(file), Refusal::none);
        int end = 6 + 2 * c.pairs;
        for (int x = 6; x < end; ++x) EXPECT_EQ(page_dot(0, x, 0), x % 2 ? 6 : 5) << c.pairs;
        EXPECT_EQ(page_dot(0, end, 0), 0) << c.pairs;
    }
}

TEST_F(PiReader, PaletteTakesTheHighFourBits) {
    PiFixture file;
    file.height = 1;
    file.palette[0] = 0xF0;
    file.palette[1] = 0x0F;
    file.palette[2] = 0x8C;
    file.start(1, 1);
    file.copy(1, 4);
    ASSERT_EQ(load(file), Refusal::none);
    EXPECT_EQ(palette->entries[0].red, 15);
    EXPECT_EQ(palette->entries[0].green, 0);
    EXPECT_EQ(palette->entries[0].blue, 8);
}

TEST_F(PiReader, CanvasLinesPastFourHundredGoToTheOtherPage) {
    PiFixture file;
    file.width = 16;
    file.height = 402;
    file.start(2, 7);
    file.copy(1, 8 * 402);
    draw_page = 1;
    fill_pages(4);
    ASSERT_EQ(load(file), Refusal::none);
    EXPECT_EQ(page_dot(1, 0, 399), 2);
    EXPECT_EQ(page_dot(1, 15, 399), 7);
    EXPECT_EQ(page_dot(0, 0, 0), 2);
    EXPECT_EQ(page_dot(0, 15, 1), 7);
    EXPECT_EQ(page_dot(0, 0, 2), 4);
    EXPECT_EQ(page_dot(1, 16, 0), 4);
}

TEST_F(PiReader, AWidePictureIsCutAtTheCanvasAndLongCodesStillArriveInOrder) {
    // One code of more dots than any buffer holds fills 800 lines of a
    // picture wider than the canvas; the dot at 640 never lands on the next line.
    PiFixture file;
    file.width = 700;
    file.height = 900;
    file.start(0, 0);
    file.copy(1, 1);
    file.pairs({{1, 2}, {3, 4}});
    file.copy(0, 350 * 900);
    fill_pages(5);
    ASSERT_EQ(load(file), Refusal::none);
    EXPECT_EQ(page_dot(0, 0, 0), 0);
    EXPECT_EQ(page_dot(0, 2, 0), 1);
    EXPECT_EQ(page_dot(0, 639, 0), file.dot(639, 0));
    EXPECT_EQ(page_dot(0, 0, 1), file.dot(0, 1));
    EXPECT_EQ(page_dot(1, 639, 399), file.dot(639, 799));
    EXPECT_EQ(page_dot(1, 100, 399), file.dot(100, 799));
}

TEST_F(PiReader, RefusedFilesLeaveScreenAndPaletteAlone) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
        Refusal kind;
    };
    PiFixture lower;
    PiFixture eight_planes;
    eight_planes.planes = 8;
    PiFixture no_palette;
    no_palette.mode = 0x80;
    const std::vector<uint8_t> whole = lower.bytes();
    std::vector<uint8_t> lower_bytes = whole;
    lower_bytes[1] = 'I';
    const std::string comment = lower.comment + "\n";
    Case cases[] = {
        {"50h 49h", lower_bytes, "Piファイルではありません\n", Refusal::not_format},
        {"8 planes", eight_planes.bytes(), comment + "Piファイルではありません\n", Refusal::not_format},
        {"mode 80h", no_palette.bytes(), comment + "対応していないモードです\n", Refusal::unsupported_variant},
        {"empty", {}, "ファイルが読み込めません\nPiファイルではありません\n",
         Refusal::not_format},
        {"cut in the palette", std::vector<uint8_t>(whole.begin(), whole.end() - 10),
         comment + "ファイルが読み込めません\n", Refusal::damaged},
    };
    fill_pages(3);
    PaletteBlock before = *palette;
    for (const Case& c : cases) {
        clear_output();
        EXPECT_EQ(load_bytes(c.bytes), c.kind) << c.name;
        EXPECT_EQ(output(), c.message) << c.name;
        EXPECT_EQ(std::memcmp(palette->entries, before.entries, sizeof before.entries), 0) << c.name;
        EXPECT_EQ(page_dot(0, 0, 0), 3) << c.name;
    }
    clear_output();
    SaveArea area = save_area;
    EXPECT_EQ(read_as(".PI", path("NONE.PI"), area), Refusal::unreadable);
    EXPECT_EQ(output(), "ファイル " + path("NONE.PI") + " がオープンできません\n");
}

TEST_F(PiReader, AFileThatEndsEarlyKeepsItsDotsAndFails) {
    PiFixture file;
    file.width = 64;
    file.height = 100;
    file.start(1, 2);
    for (int i = 0; i < 20; ++i) {
        file.copy(1, 32);
        file.pairs({{uint8_t(i % 16), 5}});
    }
    std::vector<uint8_t> bytes = file.bytes();
    fill_pages(6);
    clear_output();
    ASSERT_EQ(load_bytes(bytes), Refusal::damaged);
    EXPECT_EQ(output(), file.comment + "\nファイルが読み込めません\n");
    EXPECT_EQ(page_dot(0, 0, 0), file.dot(0, 0));
    EXPECT_EQ(page_dot(0, 0, 19), file.dot(0, 19));
    EXPECT_EQ(page_dot(0, 0, 99), 6);  // never reached
}

TEST_F(PiReader, AStreamLongerThanTheInputBufferIsReadAcrossRefills) {
    // Random colour pairs over the whole page: about 170 KB of codes, so the
    // bit stream runs on over two refills of the input buffer.
    PiFixture file;
    file.width = 640;
    file.height = 400;
    file.start(1, 2);
    file.copy(1, 1);
    std::mt19937 random(5);
    std::vector<std::array<int, 2>> colours(640 * 400 / 2 - 1);
    for (auto& pair : colours) pair = {int(random() % 16), int(random() % 16)};
    file.pairs(colours);
    ASSERT_GT(file.bytes().size(), 2u * 65520u);
    ASSERT_EQ(load(file), Refusal::none);
    expect_picture(file);
}
