// load_bmp: uncompressed rows of 1 and 4 bits, the header variants, the
// run-length codes and their bounds, the dither of RLE8 values, and the
// files it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "bmp_test_support.h"
#include "formats/bmp.h"
#include "formats/picture_info.h"
#include "machine/far_heap.h"
#include "formats/refusal.h"

namespace {

class BmpReader : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        pc98::far_heap_reset();
    }
    // Every dot of both pages colour 9, so that what a load leaves alone shows.
    void fill_screen_with_nine() {
        for (int page = 0; page < 2; ++page) {
            for (int plane = 0; plane < 4; ++plane)
                std::memset(pc98::machine->planes[page][plane], plane == 0 || plane == 3 ? 0xFF : 0, 32000);
        }
    }
    Refusal load(const std::vector<uint8_t>& bytes) {
        write_file(path("P.BMP"), bytes);
        area = SaveArea{-7, -7, -7, -7};
        return read_as(".BMP", path("P.BMP"), area);
    }
    std::vector<int> line_dots(int y, int count) {
        std::vector<int> dots;
        for (int x = 0; x < count; ++x) dots.push_back(canvas_dot(x, y));
        return dots;
    }
    SaveArea area{-7, -7, -7, -7};
};

// A 4-bit picture whose canvas dot (x, line) is (x * 3 + line) % 16.
BmpFixture four_bit_picture(int width, int height) {
    BmpFixture file;
    file.width = width;
    file.height = height;
    file.colours = sixteen_colours();
    int row_length = ((width + 1) / 2 + 3) & ~3;
    for (int r = 0; r < height; ++r) {
        int line = height - 1 - r;
        std::vector<uint8_t> row(size_t(row_length), 0);
        for (int x = 0; x < width; ++x)
            row[size_t(x / 2)] |= uint8_t(((x * 3 + line) % 16) << (x % 2 ? 0 : 4));
        file.data.insert(file.data.end(), row.begin(), row.end());
    }
    return file;
}

// The same rows stored top row first, as a negative height says.
BmpFixture top_row_first(BmpFixture file) {
    const size_t row_length = size_t((file.width * file.bits_per_dot + 31) / 32 * 4);
    std::vector<uint8_t> rows;
    for (size_t end = file.data.size(); end >= row_length; end -= row_length)
        rows.insert(rows.end(), file.data.begin() + long(end - row_length), file.data.begin() + long(end));
    file.data = rows;
    file.height = -file.height;
    return file;
}

// Random uncompressed rows of `bits` a dot, the table of 2, 16 or 256 random colours.
BmpFixture random_picture(uint16_t bits, int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    BmpFixture file;
    file.bits_per_dot = bits;
    file.width = width;
    file.height = height;
    file.colours.resize(size_t(1) << bits);
    for (auto& colour : file.colours) colour = {uint8_t(random()), uint8_t(random()), uint8_t(random())};
    file.data.resize(size_t((width * bits + 31) / 32 * 4 * height));
    for (uint8_t& byte : file.data) byte = uint8_t(random());
    return file;
}

}  // namespace

TEST_F(BmpReader, FourBitRowsLandBottomRowFirstWithThePaletteDividedBySeventeen) {
    fill_screen_with_nine();
    ASSERT_EQ(load(four_bit_picture(5, 3).bytes()), Refusal::none);  // rows of 3 bytes padded to 4
    EXPECT_EQ(area.bx, 4);
    EXPECT_EQ(area.by, 2);
    for (int line = 0; line < 3; ++line) {
        EXPECT_EQ(line_dots(line, 9), (std::vector<int>{line % 16, (3 + line) % 16, (6 + line) % 16,
                                                         (9 + line) % 16, (12 + line) % 16, 0, 0, 0, 9}))
            << "dots 5..7 of the last group are 0, dot 8 is not written; line " << line;
    }
    EXPECT_EQ(line_dots(3, 8), std::vector<int>(8, 9)) << "no line below the picture is written";
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(palette->entries[i].red, 8 * i / 17) << i;
        EXPECT_EQ(palette->entries[i].green, 15 - i) << i;
        EXPECT_EQ(palette->entries[i].blue, i) << i;
    }
    EXPECT_EQ(pc98::machine->charger.mode, pc98::charger_off);
    EXPECT_TRUE(pc98::interrupts_enabled());
    EXPECT_EQ(output(), "");
}

TEST_F(BmpReader, TwoColourPicturesUsePaletteEntriesZeroAndFifteen) {
    PaletteBlock before = *palette;
    BmpFixture file;
    file.bits_per_dot = 1;
    file.width = 33;  // 5 bytes a row, padded to 8
    file.height = 2;
    file.colours = {{0, 34, 255}, {255, 255, 255}};
    // Bottom row: dots 0, 9 and 32 set; top row: dot 31 set.
    file.data = {0x80, 0x40, 0x00, 0x00, 0x80, 0xAA, 0xAA, 0xAA,
                 0x00, 0x00, 0x00, 0x01, 0x00, 0xAA, 0xAA, 0xAA};
    ASSERT_EQ(load(file.bytes()), Refusal::none);
    EXPECT_EQ((area.bx << 8) | area.by, (32 << 8) | 1);
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(canvas_dot(x, 1), x == 0 || x == 9 || x == 32 ? 15 : 0) << x;
        EXPECT_EQ(canvas_dot(x, 0), x == 31 ? 15 : 0) << x;
    }
    EXPECT_EQ(palette->entries[0].red, 15);
    EXPECT_EQ(palette->entries[0].green, 2);
    EXPECT_EQ(palette->entries[0].blue, 0);
    EXPECT_EQ(palette->entries[15].red + palette->entries[15].green + palette->entries[15].blue, 45);
    EXPECT_EQ(std::memcmp(palette->entries + 1, before.entries + 1, 14 * sizeof(PaletteEntry)), 0);
}

TEST_F(BmpReader, ANegativeHeightPutsTheRowsTopRowFirst) {
    // Each picture from its rows bottom row first, then from the same rows
    // top row first under a negative height: the same dots, palette and
    // save area, and nothing below the picture.
    struct Case {
        const char* what;
        BmpFixture file;
    };
    const Case cases[] = {
        {"1 bit, 33 dots a row", random_picture(1, 33, 3, 1)},
        {"4 bits, 5 dots a row", four_bit_picture(5, 3)},
        {"8 bits, dithered by the canvas line", random_picture(8, 7, 4, 2)},
        {"4 bits, 640 x 800 over both pages and many chunks", four_bit_picture(640, 800)},
    };
    for (const Case& c : cases) {
        const int width = c.file.width, height = c.file.height;
        const int lines = std::min(height + 1, 800), columns = std::min(width + 8, 640);
        std::vector<std::vector<int>> shown[2];
        PaletteBlock colours[2];
        for (int order = 0; order < 2; ++order) {
            set_default_palette();
            fill_screen_with_nine();
            PictureInfo info;
            write_file(path("P.BMP"), (order ? top_row_first(c.file) : c.file).bytes());
            area = SaveArea{-7, -7, -7, -7};
            ASSERT_EQ(read_as(".BMP", path("P.BMP"), area, &info), Refusal::none) << c.what;
            EXPECT_EQ((area.bx << 16) | area.by, (width - 1) << 16 | (height - 1)) << c.what;
            EXPECT_EQ(info.variant, std::to_string(c.file.bits_per_dot) + (order ? "-bit, top row first" : "-bit"))
                << c.what;
            for (int line = 0; line < lines; ++line) shown[order].push_back(line_dots(line, columns));
            colours[order] = *palette;
        }
        EXPECT_TRUE(shown[0] == shown[1]) << c.what;
        EXPECT_EQ(std::memcmp(colours[0].entries, colours[1].entries, sizeof colours[0].entries), 0) << c.what;
    }
    // The rows themselves: line 0 is the file's first row.
    ASSERT_EQ(load(top_row_first(four_bit_picture(5, 3)).bytes()), Refusal::none);
    EXPECT_EQ(line_dots(0, 5), (std::vector<int>{0, 3, 6, 9, 12}));
    EXPECT_EQ(line_dots(2, 5), (std::vector<int>{2, 5, 8, 11, 14}));
}

TEST_F(BmpReader, HeaderVariantsFindTheDotsRightBehindTheColourTable) {
    struct Case {
        const char* what;
        uint32_t header_size;
        uint32_t colours_used;
        size_t colours_given;
        uint32_t compression;  // written into the header, past its end for a short one
    } cases[] = {
        {"core header, 3-byte entries", 12, 0, 16, 0},
        {"info header of 16 bytes: compression and colour count past its end", 16, 99, 16, 1},
        {"info header of 64 bytes, the rest read over", 64, 0, 16, 0},
        {"20 colours, the last 4 read over", 40, 20, 20, 0},
    };
    for (const Case& c : cases) {
        BmpFixture file = four_bit_picture(6, 2);
        file.header_size = c.header_size;
        file.colours_used = c.colours_used;
        file.compression = c.compression;
        while (file.colours.size() < c.colours_given) file.colours.push_back({1, 2, 3});
        ASSERT_EQ(load(file.bytes()), Refusal::none) << c.what;
        EXPECT_EQ(line_dots(0, 6), (std::vector<int>{0, 3, 6, 9, 12, 15})) << c.what;
        EXPECT_EQ(line_dots(1, 6), (std::vector<int>{1, 4, 7, 10, 13, 0})) << c.what;
        EXPECT_EQ(palette->entries[15].green, 0) << c.what;
        EXPECT_EQ(palette->entries[15].blue, 15) << c.what;
    }

    // A gap before the dots is taken for dots: the data offset is not used.
    BmpFixture gapped = four_bit_picture(6, 2);
    gapped.gap = {0x11, 0x11, 0x11, 0x11};
    ASSERT_EQ(load(gapped.bytes()), Refusal::none);
    EXPECT_EQ(line_dots(1, 6), std::vector<int>(6, 1));
    EXPECT_EQ(line_dots(0, 6), (std::vector<int>{1, 4, 7, 10, 13, 0}));

    // Eight colours: entries 8..15 keep what the table held.
    BmpFixture eight = four_bit_picture(2, 1);
    eight.colours_used = 8;
    eight.colours.assign(8, {0, 0, 0});
    ASSERT_EQ(load(eight.bytes()), Refusal::none);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(palette->entries[i].blue, i < 8 ? 0 : i) << i;
}

TEST_F(BmpReader, RefusedFilesSayWhyAndLeaveTheScreenAndTheSaveAreaAlone) {
    const std::string unreadable = "この形式の BMP ファイルは読めません\n";
    const std::string too_big = "サイズが大きすぎます\n";
    const std::string no_size = "ファイル " + path("P.BMP") + " は読めません（幅か高さが 0 以下です）\n";
    const std::string rle_top_down = "ファイル " + path("P.BMP") + " は読めません（RLE 圧縮の行が上から並んでいます）\n";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
        bool palette_set;
        Refusal kind;
    };
    auto picture = [](int32_t width, int32_t height, uint16_t bits, uint32_t header = 40) {
        BmpFixture file = four_bit_picture(2, 2);
        file.width = width;
        file.height = height;
        file.bits_per_dot = bits;
        file.header_size = header;
        return file.bytes();
    };
    std::vector<uint8_t> not_bm = picture(2, 2, 4);
    not_bm[1] = 'A';
    std::vector<uint8_t> eight_bit_rle4 = picture(2, 2, 8);
    eight_bit_rle4[30] = 2;
    auto top_down_coded = [](uint32_t compression, uint16_t bits) {
        BmpFixture file = four_bit_picture(2, 2);
        file.height = -2;
        file.bits_per_dot = bits;
        file.compression = compression;
        file.data = {0x02, 0x11, 0x00, 0x00, 0x02, 0x11, 0x00, 0x01};  // two rows of 1, 1
        return file.bytes();
    };
    // An info header of 15 bytes ends inside the bit count: the file holds its
    // low byte (4) only, so there is no bit count. 29 bytes in all.
    const std::vector<uint8_t> header_of_15 = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0,
                                               1,   0,   0, 0, 1, 0, 0, 0, 1, 0, 4};
    const Case cases[] = {
        {"no BM", not_bm, unreadable, false, Refusal::not_format},
        {"an empty file", {}, unreadable, false, Refusal::not_format},
        {"8 bits a dot coded RLE4", eight_bit_rle4, unreadable, false, Refusal::unsupported_variant},
        {"a header of 15 bytes", header_of_15, unreadable, false, Refusal::unsupported_variant},
        {"24 bits a dot", picture(2, 2, 24), unreadable, false, Refusal::unsupported_variant},
        {"a header size below 4 leaves the bit count 0", picture(2, 2, 4, 3), unreadable, false,
         Refusal::unsupported_variant},
        {"641 dots wide", picture(641, 2, 4), too_big, true, Refusal::too_large},
        {"801 lines high", picture(2, 801, 4), too_big, true, Refusal::too_large},
        {"a core header's height is a number without a sign", picture(2, 0xFFFE, 4, 12), too_big, true,
         Refusal::too_large},
        {"no width", picture(0, 2, 4), no_size, true, Refusal::damaged},
        {"no height", picture(2, 0, 4), no_size, true, Refusal::damaged},
        {"a width of 65535 is -1", picture(0xFFFF, 2, 4), no_size, true, Refusal::damaged},
        {"RLE4 rows top row first", top_down_coded(2, 4), rle_top_down, true, Refusal::damaged},
        {"RLE8 rows top row first", top_down_coded(1, 4), rle_top_down, true, Refusal::damaged},
    };
    for (const Case& c : cases) {
        set_default_palette();
        fill_screen_with_nine();
        uint32_t heap = pc98::far_heap_available();
        clear_output();
        EXPECT_EQ(load(c.bytes), c.kind) << c.what;
        EXPECT_EQ(output(), c.message) << c.what;
        EXPECT_EQ(area.tx, -7) << c.what;
        EXPECT_EQ(area.ty, -7) << c.what;
        EXPECT_EQ(area.bx, -7) << c.what;
        EXPECT_EQ(area.by, -7) << c.what;
        EXPECT_EQ(line_dots(0, 8), std::vector<int>(8, 9)) << c.what;
        EXPECT_EQ(palette->entries[15].blue == 15 && palette->entries[15].green == 0, c.palette_set) << c.what;
        EXPECT_EQ(pc98::far_heap_available(), heap) << c.what;
    }
}

TEST_F(BmpReader, APictureOf640By800FillsTheDrawPageAndThenTheOtherPage) {
    draw_page = 1;
    ASSERT_EQ(load(four_bit_picture(640, 800).bytes()), Refusal::none);  // 256,000 bytes: several chunks
    EXPECT_EQ((area.bx << 16) | area.by, (639 << 16) | 799);
    int wrong = 0;
    for (int line = 0; line < 800; ++line)
        for (int x = 0; x < 640; ++x) {
            int page = line < 400 ? 1 : 0;
            wrong += page_dot(page, x, line % 400) != (x * 3 + line) % 16;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pc98::machine->access_page, 1) << "the last row written leaves the draw page selected";
    fill_screen_with_nine();
    ASSERT_EQ(load(top_row_first(four_bit_picture(8, 401)).bytes()), Refusal::none);
    EXPECT_EQ(page_dot(0, 1, 0), (3 + 400) % 16) << "the last row, on the other page";
    EXPECT_EQ(pc98::machine->access_page, 1) << "rows top row first leave the draw page selected too";

    // A picture of 401 lines reaches line 0 of the other page only.
    draw_page = 0;
    fill_screen_with_nine();
    ASSERT_EQ(load(four_bit_picture(8, 401).bytes()), Refusal::none);
    EXPECT_EQ(page_dot(1, 1, 0), (3 + 400) % 16);
    EXPECT_EQ(page_dot(1, 1, 1), 9);
}

TEST_F(BmpReader, RowsPastTheEndOfTheFileAreColourZero) {
    fill_screen_with_nine();
    BmpFixture plain = four_bit_picture(4, 3);
    plain.data.resize(5);  // the bottom row and a quarter of the next
    ASSERT_EQ(load(plain.bytes()), Refusal::none);
    EXPECT_EQ(line_dots(2, 4), (std::vector<int>{2, 5, 8, 11}));
    EXPECT_EQ(line_dots(1, 4), (std::vector<int>{1, 4, 0, 0}));
    EXPECT_EQ(line_dots(0, 4), std::vector<int>(4, 0));

    fill_screen_with_nine();
    BmpFixture coded = four_bit_picture(4, 3);
    coded.compression = 2;
    coded.data = {0x04, 0x56};  // a run, then the file ends inside the row
    ASSERT_EQ(load(coded.bytes()), Refusal::none);
    EXPECT_EQ(line_dots(2, 4), (std::vector<int>{5, 6, 5, 6}));
    EXPECT_EQ(line_dots(1, 4), std::vector<int>(4, 0));
    EXPECT_EQ(line_dots(0, 4), std::vector<int>(4, 0));
}

TEST_F(BmpReader, RunLengthCodesStayInsideTheRowAndAreConsumedToTheRowsEnd) {
    struct Case {
        const char* what;
        uint32_t compression;
        std::vector<uint8_t> bottom_row;  // its codes, end code included
        std::vector<int> bottom;
        std::vector<int> top;  // the row coded 02 0x 00 01 behind it
    };
    const std::vector<int> marker = {10, 10, 0, 0, 0, 0, 0, 0};
    const std::vector<int> none(8, 0);
    const Case cases[] = {
        {"RLE4 absolute run of 3", 2, {0x00, 0x03, 0x12, 0x30, 0x00, 0x00}, {1, 2, 3, 0, 0, 0, 0, 0}, marker},
        {"RLE4 run of 5 alternates", 2, {0x05, 0x12, 0x00, 0x00}, {1, 2, 1, 2, 1, 0, 0, 0}, marker},
        {"delta of 4 keeps colour 0", 2, {0x02, 0x34, 0x00, 0x02, 0x04, 0x09, 0x02, 0x56, 0x00, 0x00},
         {3, 4, 0, 0, 0, 0, 5, 6}, marker},
        {"a run past the width is cut", 2, {0xFF, 0x12, 0x02, 0x77, 0x00, 0x00}, {1, 2, 1, 2, 1, 2, 1, 2}, marker},
        {"an absolute run past the width is read whole", 2,
         {0x06, 0x11, 0x00, 0x05, 0x23, 0x45, 0x60, 0x00, 0x00, 0x00}, {1, 1, 1, 1, 1, 1, 2, 3}, marker},
        {"a delta past the width stops at the row's end", 2, {0x00, 0x02, 0xFF, 0x00, 0x03, 0x77, 0x00, 0x00},
         none, marker},
        {"the longest absolute run, past the width", 2,
         [] {
             std::vector<uint8_t> codes = {0x00, 0xFF};
             codes.resize(2 + 128, 0x88);
             codes.insert(codes.end(), {0x00, 0x00});
             return codes;
         }(),
         std::vector<int>(8, 8), marker},
        {"end of picture: the rows after it are colour 0", 2, {0x04, 0x99, 0x00, 0x01}, {9, 9, 9, 9, 0, 0, 0, 0},
         none},
        {"RLE8 absolute run of 3, padded to 4 bytes", 1, {0x00, 0x03, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00},
         {15, 0, 15, 0, 0, 0, 0, 0}, {15, 15, 0, 0, 0, 0, 0, 0}},
        {"RLE8 delta and a cut run", 1, {0x00, 0x02, 0x06, 0x00, 0x09, 0x01, 0x00, 0x00},
         {0, 0, 0, 0, 0, 0, 15, 15}, {15, 15, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        fill_screen_with_nine();
        BmpFixture file;
        file.width = 8;
        file.height = 2;
        file.compression = c.compression;
        file.colours.assign(16, {0, 0, 0});
        file.colours[1] = {255, 255, 255};  // RLE8 value 1 is white, 2 black
        file.data = c.bottom_row;
        file.data.insert(file.data.end(), {0x02, uint8_t(c.compression == 1 ? 0x01 : 0xAA), 0x00, 0x01});
        ASSERT_EQ(load(file.bytes()), Refusal::none) << c.what;
        EXPECT_EQ(line_dots(1, 8), c.bottom) << c.what;
        EXPECT_EQ(line_dots(0, 8), c.top) << c.what;
        EXPECT_EQ(canvas_dot(8, 0), 9) << c.what << ": nothing right of the picture's last group";
    }
}

TEST_F(BmpReader, RleEightValuesAreDitheredByBrightness) {
    struct Case {
        const char* what;
        std::array<uint8_t, 3> bgr;
        uint8_t value;
        int dots[2][2];  // [line][x]
    };
    const Case cases[] = {
        {"black", {0, 0, 0}, 1, {{0, 0}, {0, 0}}},
        {"dark red: band 0, level 2, a checkerboard", {0, 0, 200}, 1, {{1, 0}, {0, 1}}},
        {"dark blue: band 0, level 1", {90, 0, 0}, 1, {{0, 0}, {0, 4}}},
        {"grey: band 1, level 1", {128, 128, 128}, 1, {{7, 7}, {7, 15}}},
        {"yellow: band 1, level 3", {0, 255, 255}, 1, {{11, 11}, {3, 11}}},
        {"light yellow: band 2, level 0", {30, 255, 255}, 1, {{11, 11}, {11, 11}}},
        {"white", {255, 255, 255}, 1, {{15, 15}, {15, 15}}},
        {"a value past the table counts as black", {255, 255, 255}, 200, {{0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        BmpFixture file;
        file.width = 2;
        file.height = 2;
        file.compression = 1;
        file.colours.assign(16, {255, 255, 255});
        file.colours[1] = c.bgr;
        file.data = {0x02, c.value, 0x00, 0x00, 0x02, c.value, 0x00, 0x01};
        ASSERT_EQ(load(file.bytes()), Refusal::none) << c.what;
        for (int line = 0; line < 2; ++line)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(canvas_dot(x, line), c.dots[line][x]) << c.what << " " << x << "," << line;
    }
}

TEST_F(BmpReader, EightBitPicturesAreDitheredIntoTheSixteenColours) {
    // Colours past the first 16 matter: entry 200 is white, entry 3 dark red.
    std::vector<std::array<uint8_t, 3>> colours(256, {0, 0, 0});
    colours[3] = {0, 0, 200};
    colours[200] = {255, 255, 255};
    colours[201] = {0, 255, 255};  // yellow: band 1, level 3
    BmpFixture plain;
    plain.bits_per_dot = 8;
    plain.width = 5;  // 5 bytes a row, padded to 8
    plain.height = 2;
    plain.colours = colours;
    plain.data = {200, 3, 201, 0, 3, 0xEE, 0xEE, 0xEE,  // bottom row: line 1
                  3, 200, 201, 201, 200, 0xEE, 0xEE, 0xEE};
    const std::vector<int> line0 = {1, 15, 11, 11, 15}, line1 = {15, 1, 3, 0, 0};

    BmpFixture coded = plain;
    coded.compression = 1;
    coded.colours_used = 202;
    coded.colours.resize(202);
    coded.data = {0x01, 200, 0x00, 0x03, 3, 201, 0, 0x00, 0x01, 3, 0x00, 0x00,  // a run, an absolute run
                  0x01, 3, 0x01, 200, 0x02, 201, 0x01, 200, 0x00, 0x01};
    for (const BmpFixture* file : {&plain, &coded}) {
        const char* what = file == &plain ? "uncompressed" : "RLE8";
        set_default_palette();
        fill_screen_with_nine();
        ASSERT_EQ(load(file->bytes()), Refusal::none) << what;
        EXPECT_EQ((area.bx << 16) | area.by, (4 << 16) | 1) << what;
        EXPECT_EQ(line_dots(0, 5), line0) << what;
        EXPECT_EQ(line_dots(1, 5), line1) << what;
        EXPECT_EQ(canvas_dot(5, 0), 0) << what << ": right of the width";
        EXPECT_EQ(canvas_dot(0, 2), 9) << what << ": below the picture";
        const PaletteEntry& red = palette->entries[1];
        const PaletteEntry& yellow = palette->entries[11];
        EXPECT_TRUE(red.red == 8 && red.green == 0 && red.blue == 0) << what << ": the dither's own palette";
        EXPECT_TRUE(yellow.red == 15 && yellow.green == 15 && yellow.blue == 0) << what;
    }
}

TEST_F(BmpReader, ABufferShortageClosesTheFileAndReleasesWhatWasTaken) {
    std::vector<uint8_t> bytes = four_bit_picture(4, 2).bytes();
    write_file(path("P.BMP"), bytes);
    int16_t free_handle = pc98::dos_open(path("P.BMP").c_str(), pc98::DosAccess::read, pc98::DosMode::binary);
    pc98::dos_close(free_handle);
    for (int nth = 1; nth <= 2; ++nth) {
        fill_screen_with_nine();
        uint32_t heap = pc98::far_heap_available();
        clear_output();
        pc98::far_heap_fail_on(nth);
        EXPECT_EQ(load(bytes), Refusal::no_memory) << nth;
        pc98::far_heap_fail_on(0);
        EXPECT_EQ(output().rfind("メモリが確保できません\n", 0), 0u) << nth;
        EXPECT_EQ(pc98::far_heap_available(), heap) << nth;
        EXPECT_EQ(area.bx, -7) << nth;
        EXPECT_EQ(canvas_dot(1, 0), 9) << nth;
        // The file was closed: the next open gets the same handle again.
        int16_t handle = pc98::dos_open(path("P.BMP").c_str(), pc98::DosAccess::read, pc98::DosMode::binary);
        EXPECT_EQ(handle, free_handle) << nth;
        pc98::dos_close(handle);
    }
    clear_output();
    EXPECT_EQ(read_as(".BMP", path("NONE.BMP"), area), Refusal::unreadable);
    EXPECT_EQ(output(), "ファイル " + path("NONE.BMP") + " がオープンできません\n");
}
