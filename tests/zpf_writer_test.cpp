// save_zpf: the bytes it writes, the items it chooses, round trips through
// load_zpf for every shape of rectangle, and the saves that fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "formats/zpf.h"
#include "machine/far_heap.h"
#include "host/host_text.h"
#include "writer_test_support.h"
#include "zpf_test_support.h"

namespace {

struct Record {
    std::vector<uint8_t> flags, codes;
};

// The four records of a written file, read by their counts.
std::vector<Record> records_of(const std::vector<uint8_t>& file) {
    size_t at = 5;
    while (at < file.size() && file[at] != 0x1A) ++at;
    at += 1 + 56;
    std::vector<Record> records;
    for (int p = 0; p < 4 && at + 4 <= file.size(); ++p) {
        size_t f = file[at] | file[at + 1] << 8, n = file[at + 2] | file[at + 3] << 8;
        at += 4;
        if (at + f + n > file.size()) break;
        Record r;
        r.flags.assign(file.begin() + long(at), file.begin() + long(at + f));
        r.codes.assign(file.begin() + long(at + f), file.begin() + long(at + f + n));
        records.push_back(r);
        at += f + n;
    }
    return records;
}

class ZpfWriter : public WriterTest {
protected:
    std::vector<uint8_t> save(int16_t tx, int16_t ty, int16_t bx, int16_t by) {
        EXPECT_EQ(save_zpf(formats, path("OUT.ZPF").c_str(), SaveArea{tx, ty, bx, by}), 0);
        return read_file(path("OUT.ZPF"));
    }
    // Planes of both pages: vertical runs, repeats a few bytes apart and
    // patches of noise, so that every kind of item occurs.
    static void paint(uint32_t seed) {
        std::mt19937 random(seed);
        for (int page = 0; page < 2; ++page)
            for (int p = 0; p < 4; ++p)
                for (int line = 0; line < 400; ++line)
                    for (int c = 0; c < 80; ++c) {
                        uint8_t value = uint8_t(((line / 3) * 17 + c / 4 + p * 5 + seed) & 0xFF);
                        if ((c + line / 7 + page) % 5 == 0) value = uint8_t(random());
                        pc98::machine->planes[page][p][line * 80 + c] = value;
                    }
    }
    static std::vector<uint8_t> plane_bytes() {
        const uint8_t* planes = &pc98::machine->planes[0][0][0];
        return std::vector<uint8_t>(planes, planes + sizeof pc98::machine->planes);
    }
};

}  // namespace

TEST_F(ZpfWriter, ABlankScreenGivesOneCopyAPlaneAfterTheCommentAndHeader) {
    palette->tone = 50;  // the header holds the colours as stored
    palette->entries[3] = PaletteEntry{20, 7, 1};
    std::vector<uint8_t> file = save(0, 0, 639, 399);
    std::string opening = "ZPF00" + pc98::utf8_to_sjis(">謎<") + "         ZPX.EXE ver 1.7\x1A";
    std::vector<uint8_t> expected(opening.begin(), opening.end());
    for (int v : {0, 0, 639, 399}) expected.push_back(uint8_t(v)), expected.push_back(uint8_t(v >> 8));
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& e = palette->entries[i];
        expected.insert(expected.end(), {std::min<uint8_t>(e.green, 15), e.red, e.blue});
    }
    // R = 400, K = 79: one copy of 31,600 bytes from R back, F = 1, N = 3.
    for (int p = 0; p < 4; ++p) expected.insert(expected.end(), {1, 0, 3, 0, 0x80, 0x00, 0x6F, 0x7B});
    EXPECT_EQ(file, expected);
}

TEST_F(ZpfWriter, TheCommentNamesTheUser) {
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
        std::vector<uint8_t> file = save(0, 0, 8, 1);
        std::string comment = c.name + "         ZPX.EXE ver 1.7\x1A";
        ASSERT_GE(file.size(), 5 + comment.size()) << c.name;
        EXPECT_EQ(std::string(file.begin() + 5, file.begin() + 5 + long(comment.size())), comment) << c.name;
    }
}

TEST_F(ZpfWriter, TheLongestMatchWinsAndItsLengthChoosesTheCodeForm) {
    // One byte column of lines 0..39 (R = 41) in the B plane; the rest of
    // the encoded space is 0 and ends in a copy from the history column.
    struct Case {
        const char* what;
        std::vector<uint8_t> column, flags, codes;
    };
    const Case cases[] = {
        {"2 bytes from 2 back are 0Ah", {1, 2, 1, 2, 3}, {0x28}, {1, 2, 0x0A, 3, 0x00, 0x23, 0x00}},
        {"32 bytes are one code byte", std::vector<uint8_t>(33, 9), {0x60}, {9, 0xF9, 0x38}},
        {"33 bytes are three", std::vector<uint8_t>(34, 9), {0x60}, {9, 0x01, 0x20, 0x00, 0x30}},
        {"nothing repeats", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                             21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40},
         {0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 0}},
    };
    for (const Case& c : cases) {
        std::memset(pc98::machine->planes, 0, sizeof pc98::machine->planes);
        for (size_t y = 0; y < c.column.size(); ++y) canvas_byte(0, int(y), 0) = c.column[y];
        std::vector<Record> records = records_of(save(0, 0, 8, 40));
        ASSERT_EQ(records.size(), 4u) << c.what;
        EXPECT_EQ(records[0].flags, c.flags) << c.what;
        EXPECT_EQ(records[0].codes, c.codes) << c.what;
        EXPECT_EQ(records[1].codes, (std::vector<uint8_t>{0x00, 0x28, 0x00})) << c.what << ": 41 zeros";
    }
}

TEST_F(ZpfWriter, PicturesComeBackByteForByteWithTheirRectangle) {
    struct Case {
        int16_t tx, ty, bx, by;
        uint8_t page;                       // draw_page
        int16_t ftx, fty, fbx, fby;         // the rectangle the file holds
    };
    const Case cases[] = {
        {0, 0, 639, 399, 0, 0, 0, 639, 399},      // byte columns 0..78 of lines 0..398
        {0, 0, 640, 400, 0, 0, 0, 640, 400},      // the whole page
        {4, 3, 100, 50, 0, 4, 3, 100, 50},
        {8, 390, 200, 420, 0, 8, 390, 200, 420},  // across both pages
        {8, 390, 200, 420, 1, 8, 390, 200, 420},
        {0, 0, 640, 800, 0, 0, 0, 640, 800},      // the whole canvas
        {16, 10, 80, 14, 0, 16, 10, 80, 14},      // fewer than 7 lines a column
        {16, 10, 80, 10, 0, 16, 10, 80, 10},      // no line
        {20, 5, 23, 60, 0, 20, 5, 23, 60},        // no byte column
        {-5, -3, 1023, 900, 0, 0, 0, 640, 800},   // cut to the canvas
        {100, 50, 10, 5, 0, 10, 5, 100, 50},      // put in order
    };
    for (const Case& c : cases) {
        std::string what = std::to_string(c.tx) + "," + std::to_string(c.ty) + "-" + std::to_string(c.bx) + "," +
                           std::to_string(c.by) + " draw page " + std::to_string(c.page);
        draw_page = c.page;
        paint(1);
        set_default_palette();
        palette->entries[7] = PaletteEntry{1, 2, 3};
        PaletteBlock saved_palette = *palette;
        std::vector<uint8_t> saved = plane_bytes();
        ASSERT_EQ(save_zpf(formats, path("RT.ZPF").c_str(), SaveArea{c.tx, c.ty, c.bx, c.by}), 0) << what;

        paint(2);
        std::vector<uint8_t> other = plane_bytes();
        palette->entries[7] = PaletteEntry{9, 9, 9};
        SaveArea area{-1, -1, -1, -1};
        ASSERT_EQ(load_zpf(formats, path("RT.ZPF").c_str(), area), Refusal::none) << what;
        EXPECT_EQ((std::vector<int16_t>{area.tx, area.ty, area.bx, area.by}),
                  (std::vector<int16_t>{c.ftx, c.fty, c.fbx, c.fby}))
            << what;
        EXPECT_EQ(std::memcmp(palette->entries, saved_palette.entries, sizeof saved_palette.entries), 0) << what;
        int wrong = 0;
        for (int page = 0; page < 2; ++page)
            for (int p = 0; p < 4; ++p)
                for (int offset = 0; offset < 32000; ++offset) {
                    int y = offset / 80 + (page == c.page ? 0 : 400), column = offset % 80;
                    bool inside = y >= c.fty && y < c.fby && column >= c.ftx / 8 && column < c.fbx / 8;
                    size_t at = size_t(page * 4 + p) * 32000 + size_t(offset);
                    uint8_t expected = inside ? saved[at] : other[at];
                    if (pc98::machine->planes[page][p][offset] != expected && wrong++ < 3)
                        ADD_FAILURE() << what << ": page " << page << " plane " << p << " line " << offset / 80
                                      << " column " << column;
                }
    }
}

TEST_F(ZpfWriter, AFailedSaveLeavesTheOlderFileAsItWas) {
    paint(3);
    expect_failed_saves_keep_the_older_file(
        "OUT.ZPF", 3,
        [&](const std::string& path) { return save_zpf(formats, path.c_str(), SaveArea{0, 0, 639, 399}); });
}
