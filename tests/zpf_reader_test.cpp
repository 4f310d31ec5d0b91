// load_zpf: the items of a record, the files it refuses, shortages, and
// records that claim more than the picture holds.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/zpf.h"
#include "machine/far_heap.h"
#include "zpf_test_support.h"

namespace {

class ZpfReader : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        pc98::far_heap_reset();
    }
    Refusal load(const ZpfFixture& file) {
        write_file(path("P.ZPF"), file.bytes());
        return load_file("P.ZPF");
    }
    Refusal load_file(const std::string& name) {
        SaveArea area{tx, ty, bx, by};
        const Refusal kind = read_as(".ZPF", path(name), area);
        tx = area.tx, ty = area.ty, bx = area.bx, by = area.by;
        return kind;
    }
    // Every plane byte of both pages set to `value`.
    static void fill_planes(uint8_t value) {
        std::memset(pc98::machine->planes, value, sizeof pc98::machine->planes);
    }
    int16_t tx = -1, ty = -1, bx = -1, by = -1;
};

// One byte column (tx 0, bx 8) of lines 0..39: R = 41, the column is
// positions 41..80 and position 81 carries no picture byte.
ZpfFixture one_column(std::vector<uint8_t> flags, std::vector<uint8_t> codes) {
    ZpfFixture file;
    file.bx = 8;
    file.by = 40;
    file.records[0] = {std::move(flags), std::move(codes)};
    return file;
}

std::vector<uint8_t> column_bytes(int plane, int column, int lines) {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < lines; ++y) bytes.push_back(canvas_byte(plane, y, column));
    return bytes;
}

std::vector<uint8_t> padded(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

}  // namespace

TEST_F(ZpfReader, LiteralsAndCopiesRebuildTheColumn) {
    struct Case {
        const char* what;
        std::vector<uint8_t> flags, codes, column;
    };
    std::vector<uint8_t> seven_and_repeat = {1, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 32; ++i) seven_and_repeat.push_back(uint8_t(1 + i % 7));
    const Case cases[] = {
        {"0Bh: 2 bytes from 3 back", {0x10}, {1, 2, 3, 0x0B}, {1, 2, 3, 1, 2}},
        {"FFh: 32 bytes from 7 back", {0x01}, {1, 2, 3, 4, 5, 6, 7, 0xFF}, seven_and_repeat},
        {"1 back repeats the byte just made", {0x40}, {9, 0x21}, {9, 9, 9, 9, 9, 9}},
        {"the flags run on into the next byte", {0x00, 0x80}, {1, 2, 3, 4, 5, 6, 7, 8, 0x0A},
         {1, 2, 3, 4, 5, 6, 7, 8, 7, 8}},
        {"R back in the first column reads the history column", {0x80}, {0x38, 1, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        fill_planes(0xEE);
        ASSERT_EQ(load(one_column(c.flags, c.codes)), Refusal::none) << c.what;
        EXPECT_EQ(column_bytes(0, 0, 40), padded(c.column, 40)) << c.what;
        EXPECT_EQ(canvas_byte(0, 40, 0), 0xEE) << c.what << ": line by is not the picture's";
        EXPECT_EQ(canvas_byte(0, 0, 1), 0xEE) << c.what << ": nor is byte column bx / 8";
        EXPECT_EQ(column_bytes(1, 0, 40), std::vector<uint8_t>(40, 0)) << c.what << ": an empty record is zeros";
    }
}

TEST_F(ZpfReader, ACopyFromRBackTakesThePreviousColumnOneLineUp) {
    // Two byte columns of 40 lines: 00h 20h 00h at the second column's first
    // line copies 33 bytes from R = 41 back: the history column's last byte,
    // then the first column's lines 0..31.
    ZpfFixture file;
    file.bx = 16;
    file.by = 40;
    std::vector<uint8_t> codes, flags(6, 0);
    for (int i = 0; i < 40; ++i) codes.push_back(uint8_t(100 + i));
    codes.insert(codes.end(), {0x00, 0x20, 0x00});
    flags[5] = 0x80;  // item 40
    file.records[2] = {flags, codes};
    ASSERT_EQ(load(file), Refusal::none);
    std::vector<uint8_t> second = {0};
    for (int i = 0; i < 32; ++i) second.push_back(uint8_t(100 + i));
    EXPECT_EQ(column_bytes(2, 1, 40), padded(second, 40));
}

TEST_F(ZpfReader, ThePaletteAndTheRectangleComeFromTheHeader) {
    ZpfFixture file;
    file.comment = "someone         ZPX.EXE ver 1.7";
    file.tx = 4, file.ty = 410, file.bx = 17, file.by = 412;
    for (int i = 0; i < 48; ++i) file.palette[i] = uint8_t(i % 16);
    // Two byte columns of lines 410 and 411, on the other page at 10 and 11.
    file.records[3] = {{0x00}, {0x81, 0x82, 0x83, 0x84}};
    fill_planes(0x11);
    ASSERT_EQ(load(file), Refusal::none);
    EXPECT_EQ(output(), "someone         ZPX.EXE ver 1.7\n");
    EXPECT_EQ(tx, 4);
    EXPECT_EQ(ty, 410);
    EXPECT_EQ(bx, 17);
    EXPECT_EQ(by, 412);
    EXPECT_EQ(palette->entries[5].green, 15);
    EXPECT_EQ(palette->entries[5].red, 0);
    EXPECT_EQ(palette->entries[5].blue, 1);
    // tx = 4 starts at byte column 0, so its dots 0..3 are restored too.
    EXPECT_EQ(pc98::machine->planes[1][3][10 * 80 + 0], 0x81);
    EXPECT_EQ(pc98::machine->planes[1][3][11 * 80 + 0], 0x82);
    EXPECT_EQ(pc98::machine->planes[1][3][10 * 80 + 1], 0x83);
    EXPECT_EQ(pc98::machine->planes[1][3][11 * 80 + 1], 0x84);
    EXPECT_EQ(pc98::machine->planes[1][3][12 * 80 + 0], 0x11);
    EXPECT_EQ(pc98::machine->planes[1][3][10 * 80 + 2], 0x11);
    EXPECT_EQ(pc98::machine->planes[1][0][10 * 80 + 0], 0x00);
    EXPECT_EQ(pc98::machine->planes[0][3][10 * 80 + 0], 0x11) << "the draw page keeps its lines";
}

TEST_F(ZpfReader, FilesItRefuseChangeNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
        Refusal kind;
    };
    auto with_rectangle = [](int16_t tx, int16_t ty, int16_t bx, int16_t by) {
        ZpfFixture file;
        file.tx = tx, file.ty = ty, file.bx = bx, file.by = by;
        file.comment = "";
        return file.bytes();
    };
    const Case cases[] = {
        {"another signature", {'Z', 'P', 'F', '0', '1', 0x1A}, "ZPFファイルではありません\n", Refusal::not_format},
        {"cut in the signature", {'Z', 'P'}, "ZPFファイルではありません\n", Refusal::not_format},
        {"no end of the comment", {'Z', 'P', 'F', '0', '0', 'a', 'b'}, "ab\nZPFファイルではありません\n",
         Refusal::not_format},
        {"left of the canvas", with_rectangle(-1, 0, 8, 8), "\nZPFファイルではありません\n", Refusal::damaged},
        {"above the canvas", with_rectangle(0, -1, 8, 8), "\nZPFファイルではありません\n", Refusal::damaged},
        {"right of the canvas", with_rectangle(0, 0, 648, 8), "\nZPFファイルではありません\n", Refusal::damaged},
        {"below the canvas", with_rectangle(0, 0, 8, 801), "\nZPFファイルではありません\n", Refusal::damaged},
        {"upside down", with_rectangle(0, 9, 8, 8), "\nZPFファイルではありません\n", Refusal::damaged},
        {"right to left", with_rectangle(16, 0, 8, 8), "\nZPFファイルではありません\n", Refusal::damaged},
    };
    fill_planes(0x5A);
    PaletteBlock before = *palette;
    for (const Case& c : cases) {
        clear_output();
        write_file(path("P.ZPF"), c.bytes);
        EXPECT_EQ(load_file("P.ZPF"), c.kind) << c.what;
        EXPECT_EQ(output(), c.message) << c.what;
        EXPECT_EQ(tx, -1) << c.what;
        EXPECT_EQ(by, -1) << c.what;
    }
    EXPECT_EQ(std::memcmp(palette->entries, before.entries, sizeof before.entries), 0);
    for (auto& page : pc98::machine->planes)
        for (auto& plane : page)
            for (uint8_t byte : plane) ASSERT_EQ(byte, 0x5A);

    clear_output();
    EXPECT_EQ(load_file("NONE.ZPF"), Refusal::unreadable);
    EXPECT_EQ(output(), "ファイル " + path("NONE.ZPF") + " がオープンできません\n");

    // The largest rectangle the canvas holds is accepted.
    ZpfFixture largest;
    largest.bx = 647;
    largest.by = 800;
    EXPECT_EQ(load(largest), Refusal::none);
}

TEST_F(ZpfReader, AShortageSetsTheSaveAreaOnly) {
    ZpfFixture file = one_column({0x00}, {1, 2, 3});
    file.tx = 3, file.ty = 0, file.bx = 8, file.by = 40;
    file.palette.fill(15);
    fill_planes(0x5A);
    PaletteBlock before = *palette;
    uint32_t heap = pc98::far_heap_available();
    for (int nth = 1; nth <= 3; ++nth) {
        clear_output();
        tx = ty = bx = by = -1;
        pc98::far_heap_fail_on(nth);
        EXPECT_EQ(load(file), Refusal::no_memory) << nth;
        pc98::far_heap_fail_on(0);
        EXPECT_EQ(output().rfind("tester\nメモリが確保できません\n", 0), 0u) << nth;
        EXPECT_EQ(tx, 3);
        EXPECT_EQ(ty, 0);
        EXPECT_EQ(bx, 8);
        EXPECT_EQ(by, 40);
        EXPECT_EQ(std::memcmp(palette->entries, before.entries, sizeof before.entries), 0) << nth;
        EXPECT_EQ(canvas_byte(0, 0, 0), 0x5A) << nth;
        EXPECT_EQ(pc98::far_heap_available(), heap) << nth << ": every buffer taken was released";
    }
}

TEST_F(ZpfReader, RecordsThatClaimTooMuchStayInsideThePicture) {
    // Each case spoils the B record; the R record behind it must still be
    // read from where the file has it, and nothing outside the rectangle
    // (byte columns 0 and 1 of lines 10..12, R = 4) may change.
    struct Case {
        const char* what;
        ZpfFixture::Record spoiled;
        std::vector<uint8_t> b_column_0, b_column_1;
    };
    const Case cases[] = {
        {"more flag bytes than items", {{0x00, 1, 2, 3}, {7, 7, 7, 7}, -1, -1}, {7, 7, 7}, {7, 0, 0}},
        {"more code bytes than the encoded space", {{}, std::vector<uint8_t>(200, 6), -1, -1}, {6, 6, 6}, {6, 6, 6}},
        {"a copy of 65536 bytes", {{0x80}, {0x01, 0xFF, 0xFF}, -1, -1}, {0, 0, 0}, {0, 0, 0}},
        {"a copy from before the history column", {{0x80}, {0x0F}, -1, -1}, {0, 0, 0}, {0, 0, 0}},
        {"a copy from 5 back, further than R", {{0x04}, {5, 6, 1, 2, 3, 0x15}, -1, -1}, {5, 6, 1}, {2, 3, 5}},
        {"a copy of one byte in three code bytes", {{0x80}, {0x01, 0x00, 0x00, 8, 9}, -1, -1}, {0, 8, 9}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        ZpfFixture file;
        file.tx = 0, file.ty = 10, file.bx = 16, file.by = 13;
        file.records[0] = c.spoiled;
        file.records[1] = {{0x00}, {0x21, 0x22, 0x23, 0x24, 0x25, 0x26}};
        fill_planes(0xC3);
        ASSERT_EQ(load(file), Refusal::none) << c.what;
        EXPECT_EQ((std::vector<uint8_t>{canvas_byte(0, 10, 0), canvas_byte(0, 11, 0), canvas_byte(0, 12, 0)}),
                  c.b_column_0)
            << c.what;
        EXPECT_EQ((std::vector<uint8_t>{canvas_byte(0, 10, 1), canvas_byte(0, 11, 1), canvas_byte(0, 12, 1)}),
                  c.b_column_1)
            << c.what;
        EXPECT_EQ((std::vector<uint8_t>{canvas_byte(1, 10, 0), canvas_byte(1, 11, 0), canvas_byte(1, 12, 0),
                                        canvas_byte(1, 10, 1), canvas_byte(1, 11, 1), canvas_byte(1, 12, 1)}),
                  (std::vector<uint8_t>{0x21, 0x22, 0x23, 0x24, 0x25, 0x26}))
            << c.what;
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(canvas_byte(p, 9, 0), 0xC3) << c.what;
            EXPECT_EQ(canvas_byte(p, 13, 1), 0xC3) << c.what;
            EXPECT_EQ(canvas_byte(p, 11, 2), 0xC3) << c.what;
        }
    }
}
