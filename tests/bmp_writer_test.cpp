// save_bmp: the headers and colour table, rows of any rectangle of the
// canvas, pictures read back by load_bmp, and the saves that fail.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include "bmp_test_support.h"
#include "formats/bmp.h"
#include "machine/far_heap.h"

namespace {

class BmpWriter : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        pc98::far_heap_reset();
    }
    int save(int16_t tx, int16_t ty, int16_t bx, int16_t by) {
        return save_bmp(formats, path("OUT.BMP").c_str(), SaveArea{tx, ty, bx, by});
    }
    void paint_canvas() {
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 640; ++x) set_page_dot(y / 400, x, y % 400, (x * 7 + y * 3) % 16);
    }
};

uint32_t dword_of(const std::vector<uint8_t>& file, size_t offset) {
    return uint32_t(file[offset] | file[offset + 1] << 8 | file[offset + 2] << 16 | file[offset + 3] << 24);
}

}  // namespace

TEST_F(BmpWriter, TheDefaultSaveAreaGivesA640By400FileBottomRowFirst) {
    paint_canvas();
    ASSERT_EQ(save(0, 0, 639, 399), 0);
    std::vector<uint8_t> file = read_file(path("OUT.BMP"));
    ASSERT_EQ(file.size(), 118u + 400 * 320);
    // Signature, file size, data offset; info header: size, width, height,
    // planes and bits, and zeros for compression through important colours.
    const std::vector<uint8_t> headers = {
        'B', 'M', 0x76, 0xF4, 0x01, 0x00, 0, 0, 0, 0, 118, 0, 0, 0,
        40, 0, 0, 0, 0x80, 0x02, 0, 0, 0x90, 0x01, 0, 0, 1, 0, 4, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 54), headers);
    auto dot = [&](int row, int x) {  // row 0 is line 399
        uint8_t byte = file[118 + size_t(row) * 320 + size_t(x / 2)];
        return x % 2 ? byte & 0xF : byte >> 4;
    };
    int wrong = 0;
    for (int row = 0; row < 400; ++row)
        for (int x = 0; x < 640; ++x) wrong += dot(row, x) != canvas_dot(x, 399 - row);
    EXPECT_EQ(wrong, 0);
}

TEST_F(BmpWriter, RowsCoverTheRectangleUpToEightDotsWithDotsOffTheCanvasZero) {
    paint_canvas();
    struct Case {
        const char* what;
        int16_t tx, ty, bx, by;
        uint32_t row_length;
    } cases[] = {
        {"5 dots wide: dots 5..7 from the canvas right of it", 100, 10, 104, 12, 4},
        {"at the right edge: dots past 639 are 0", 635, 0, 639, 1, 4},
        {"down to line 799: lower lines from the other page", 0, 398, 15, 799, 8},
        {"left of and below the canvas: 0", -3, 798, 2, 801, 4},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(save(c.tx, c.ty, c.bx, c.by), 0) << c.what;
        std::vector<uint8_t> file = read_file(path("OUT.BMP"));
        uint32_t width = uint32_t(c.bx - c.tx + 1), height = uint32_t(c.by - c.ty + 1);
        ASSERT_EQ(file.size(), 118 + height * c.row_length) << c.what;
        EXPECT_EQ(dword_of(file, 2), file.size()) << c.what;
        EXPECT_EQ(dword_of(file, 18), width) << c.what;
        EXPECT_EQ(dword_of(file, 22), height) << c.what;
        int wrong = 0;
        for (uint32_t row = 0; row < height; ++row) {
            int y = c.by - int(row);
            for (uint32_t i = 0; i < 2 * c.row_length; ++i) {
                int x = c.tx + int(i);
                int expected = x >= 0 && x < 640 && y >= 0 && y < 800 ? canvas_dot(x, y) : 0;
                uint8_t byte = file[118 + row * c.row_length + i / 2];
                wrong += (i % 2 ? byte & 0xF : byte >> 4) != expected;
            }
        }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

TEST_F(BmpWriter, TheColourTableIsThePaletteTimesSeventeenAndStaysForTheNextRead) {
    for (int i = 0; i < 16; ++i) palette->entries[i] = PaletteEntry{uint8_t(i), uint8_t(15 - i), uint8_t(i / 2)};
    palette->entries[3] = PaletteEntry{15, 8, 0};   // green, red, blue
    palette->entries[4] = PaletteEntry{20, 0, 0};   // more than 15, from another program's block
    palette->tone = 50;                             // not applied to the file
    ASSERT_EQ(save(0, 0, 7, 0), 0);
    std::vector<uint8_t> file = read_file(path("OUT.BMP"));
    ASSERT_GE(file.size(), 118u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54 + 12, file.begin() + 54 + 20),
              (std::vector<uint8_t>{0, 255, 136, 0, 0, 255, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54 + 60, file.begin() + 118),
              (std::vector<uint8_t>{7 * 17, 15 * 17, 0, 0}));
    EXPECT_EQ(formats.bmp.colour_table[15].green, 255);

    // A later file of 8 colours read with the same context takes entries
    // 8..15 from the table written.
    BmpFixture eight;
    eight.width = eight.height = 1;
    eight.colours_used = 8;
    eight.colours.assign(8, {0, 0, 0});
    eight.data = {0xF0, 0, 0, 0};
    write_file(path("EIGHT.BMP"), eight.bytes());
    set_default_palette();
    SaveArea area{};
    ASSERT_EQ(load_bmp(formats, path("EIGHT.BMP").c_str(), area), Refusal::none);
    EXPECT_EQ(palette->entries[15].green, 15);
    EXPECT_EQ(palette->entries[15].red, 0);
    EXPECT_EQ(palette->entries[15].blue, 7);
    EXPECT_EQ(palette->entries[7].green, 0);
}

TEST_F(BmpWriter, SavedPicturesComeBackDotForDotAndColourForColour) {
    paint_canvas();
    for (int i = 0; i < 16; ++i) palette->entries[i] = PaletteEntry{uint8_t(i), uint8_t((i * 5) % 16), uint8_t(15 - i)};
    PaletteBlock saved = *palette;
    struct Case {
        int16_t bx, by;
    } cases[] = {{639, 399}, {639, 799}, {12, 3}};
    for (const Case& c : cases) {
        ASSERT_EQ(save(0, 0, c.bx, c.by), 0);
        std::vector<int> before;
        for (int y = 0; y <= c.by; ++y)
            for (int x = 0; x <= c.bx; ++x) before.push_back(canvas_dot(x, y));
        std::memset(pc98::machine->planes, 0, sizeof pc98::machine->planes);
        set_default_palette();
        SaveArea area{};
        ASSERT_EQ(load_bmp(formats, path("OUT.BMP").c_str(), area), Refusal::none);
        EXPECT_EQ(area.bx, c.bx);
        EXPECT_EQ(area.by, c.by);
        int wrong = 0, k = 0;
        for (int y = 0; y <= c.by; ++y)
            for (int x = 0; x <= c.bx; ++x) wrong += canvas_dot(x, y) != before[size_t(k++)];
        EXPECT_EQ(wrong, 0) << c.bx << "," << c.by;
        EXPECT_EQ(std::memcmp(palette->entries, saved.entries, sizeof saved.entries), 0);
        paint_canvas();
    }
}

TEST_F(BmpWriter, AFailedSaveSaysSoAndLeavesTheOlderFileAsItWas) {
    const std::vector<uint8_t> older = {'o', 'l', 'd'};
    write_file(path("OUT.BMP"), older);

    uint32_t heap = pc98::far_heap_available();
    pc98::far_heap_fail_on(1);
    EXPECT_EQ(save(0, 0, 639, 399), -1);
    pc98::far_heap_fail_on(0);
    EXPECT_EQ(output().rfind("メモリが確保できません\n", 0), 0u);
    EXPECT_EQ(read_file(path("OUT.BMP")), older);
    EXPECT_EQ(pc98::far_heap_available(), heap);

    // Rows that cannot be written: one message, -1, and the older file kept.
    paint_canvas();
    clear_output();
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    struct rlimit small = {3000, limit.rlim_max};
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    int result = save(0, 0, 639, 399);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(output(), "ファイルの書き込みに失敗しました\n");
    EXPECT_EQ(read_file(path("OUT.BMP")), older);
    EXPECT_EQ(pc98::far_heap_available(), heap);

    clear_output();
    EXPECT_EQ(save_bmp(formats, path("NODIR/OUT.BMP").c_str(), SaveArea{0, 0, 639, 399}), -1);
    EXPECT_EQ(output(), "ファイル " + path("NODIR/OUT.BMP") + " がオープンできません\n");
    EXPECT_EQ(pc98::far_heap_available(), heap);
}
