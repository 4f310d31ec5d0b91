// load_maki on hand-made files: both variants, 200-line pictures, the
// palette, and the files it refuses.
#include <gtest/gtest.h>

#include <random>

#include "formats/maki.h"
#include "maki_test_support.h"
#include "mag_test_support.h"

namespace {

class MakiReader : public MagMachineTest {
protected:
    Refusal load(const MakiFixture& file) { return load_bytes(file.bytes()); }
    Refusal load_bytes(const std::vector<uint8_t>& bytes) {
        write_file(path("PIC.MKI"), bytes);
        SaveArea area = save_area;
        return read_as(".MKI", path("PIC.MKI"), area);
    }
    void fill_pages(int colour) {
        for (int page = 0; page < 2; ++page)
            for (int p = 0; p < 4; ++p)
                std::memset(pc98::machine->planes[page][p], (colour >> p) & 1 ? 0xFF : 0, pc98::plane_bytes);
    }
};

using Rows = std::vector<std::vector<uint8_t>>;

Rows random_rows(int count, unsigned seed) {
    std::mt19937 random(seed);
    Rows rows(size_t(count), std::vector<uint8_t>(320));
    for (auto& row : rows)
        for (auto& byte : row) byte = uint8_t(random());
    return rows;
}

int row_dot(const Rows& rows, int x, int row) {
    uint8_t byte = rows[size_t(row)][size_t(x / 2)];
    return x % 2 ? byte & 15 : byte >> 4;
}

}  // namespace

TEST_F(MakiReader, RebuildsWholePicturesOfBothVariantsAndBothHeights) {
    // Random dots: every flag set, more pixel data than one chunk holds.
    struct Case {
        char variant;
        bool two_hundred_lines;
    } cases[] = {{'A', false}, {'B', false}, {'A', true}, {'B', true}};
    for (const Case& c : cases) {
        MakiFixture file;
        file.variant = c.variant;
        file.two_hundred_lines = c.two_hundred_lines;
        Rows rows = random_rows(c.two_hundred_lines ? 200 : 400, unsigned(c.variant));
        file.encode(rows);
        draw_page = 1;
        fill_pages(5);
        ASSERT_EQ(load(file), Refusal::none);
        for (int line = 0; line < 400; ++line)
            for (int x = 0; x < 640; ++x)
                ASSERT_EQ(page_dot(1, x, line), row_dot(rows, x, c.two_hundred_lines ? line / 2 : line))
                    << c.variant << c.two_hundred_lines << " dot " << x << ", " << line;
        EXPECT_EQ(page_dot(0, 0, 0), 5);  // the other page stays
    }
}

TEST_F(MakiReader, BlockRowsWithoutFlagsRepeatTheRowsAbove) {
    // Only the first row of blocks has flags: variant A then repeats its
    // rows 2 and 3, variant B all four.
    for (char variant : {'A', 'B'}) {
        MakiFixture file;
        file.variant = variant;
        file.flag_a[0] = 0x80;
        file.flag_b = {0x84, 0x21};  // rows 0..3 each change one byte of block 0
        file.pixels = {0x12, 0x34, 0x56, 0x78};
        ASSERT_EQ(load(file), Refusal::none);
        // The first four bytes of each line: lines 0..3, then every later line.
        const uint8_t a[6][4] = {{0x12, 0, 0, 0}, {0, 0x34, 0, 0}, {0x12, 0, 0x56, 0}, {0, 0x34, 0, 0x78},
                                 {0x12, 0, 0x56, 0}, {0, 0x34, 0, 0x78}};
        const uint8_t b[4][4] = {{0x12, 0, 0, 0}, {0, 0x34, 0, 0}, {0, 0, 0x56, 0}, {0, 0, 0, 0x78}};
        for (int line = 0; line < 400; line += 1 + line / 16) {
            const uint8_t* expected = variant == 'A' ? a[line < 4 ? line : 4 + line % 2] : b[line % 4];
            for (int j = 0; j < 4; ++j) {
                EXPECT_EQ(page_dot(0, 2 * j, line), expected[j] >> 4) << variant << " line " << line;
                EXPECT_EQ(page_dot(0, 2 * j + 1, line), expected[j] & 15) << variant << " line " << line;
            }
            EXPECT_EQ(page_dot(0, 8, line), 0);
        }
    }
}

TEST_F(MakiReader, AnEmptyPictureClearsThePageSetsThePaletteAndKeepsTheSaveArea) {
    MakiFixture file;
    file.variant = 'B';
    file.after_variant = 0x1A;  // skipped: the text goes on to the next 1Ah
    file.text = "free text";
    for (int i = 0; i < 48; ++i) file.palette[i] = uint8_t(i * 5 + 10);
    fill_pages(9);
    ASSERT_EQ(load(file), Refusal::none);
    EXPECT_EQ(output(), "free text\n");
    for (int line : {0, 199, 399})
        for (int x : {0, 333, 639}) EXPECT_EQ(page_dot(0, x, line), 0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(palette->entries[i].green, (15 * i + 10) >> 4);
        EXPECT_EQ(palette->entries[i].red, (15 * i + 15) >> 4);
        EXPECT_EQ(palette->entries[i].blue, (15 * i + 20) >> 4);
    }
    EXPECT_EQ(save_area.tx, 0);
    EXPECT_EQ(save_area.by, 399);
}

TEST_F(MakiReader, SectionsShorterThanThePictureReadAsZeros) {
    // Every flag set, a flag B size far past the end, no pixel data.
    MakiFixture file;
    file.flag_a.assign(1000, 0xFF);
    file.flag_b = {0xFF, 0xFF, 0x10};
    file.flag_b_size = 0xFFFF;
    fill_pages(3);
    ASSERT_EQ(load(file), Refusal::none);
    EXPECT_EQ(page_dot(0, 0, 0), 0);
    EXPECT_EQ(page_dot(0, 639, 399), 0);
}

TEST_F(MakiReader, RefusesOtherSignaturesAndVariants) {
    const std::string message = "MAKIファイルではありません\n";
    struct Case {
        std::string opening;
        Refusal kind;
    } cases[] = {{"MAKI01a ", Refusal::unsupported_variant},
                 {"MAKI01C ", Refusal::unsupported_variant},
                 {"MAKI02A ", Refusal::not_format},
                 {"MAG", Refusal::not_format},
                 {"", Refusal::not_format}};
    fill_pages(4);
    PaletteBlock before = *palette;
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.opening.begin(), c.opening.end());
        bytes.resize(bytes.size() + 2000, 0x11);
        if (c.opening.size() < 6) bytes.assign(c.opening.begin(), c.opening.end());
        clear_output();
        EXPECT_EQ(load_bytes(bytes), c.kind) << c.opening;
        EXPECT_EQ(output(), message) << c.opening;
        EXPECT_EQ(page_dot(0, 0, 0), 4) << c.opening;
        EXPECT_EQ(std::memcmp(palette->entries, before.entries, sizeof before.entries), 0) << c.opening;
    }
    clear_output();
    SaveArea area = save_area;
    EXPECT_EQ(read_as(".MKI", path("NONE.MKI"), area), Refusal::unreadable);
    EXPECT_EQ(output(), "ファイル " + path("NONE.MKI") + " がオープンできません\n");
}
