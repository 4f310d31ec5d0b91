// save_mag: the bytes it writes, the flags it chooses, round trips through
// load_mag, and the saves that fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <random>
#include <set>

#include "formats/mag.h"
#include "mag_test_support.h"
#include "writer_test_support.h"
#include "machine/far_heap.h"

namespace {

uint32_t dword_at(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}
uint16_t word_at(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

constexpr size_t header_start = 48;

// The flag bytes of every row of a written file, the exclusive-or undone.
std::vector<uint8_t> written_flags(const std::vector<uint8_t>& file) {
    size_t columns = word_at(file, header_start + 8) / 8 + 1, rows = word_at(file, header_start + 10) + 1u;
    size_t a = header_start + dword_at(file, header_start + 12), b = header_start + dword_at(file, header_start + 16);
    std::vector<uint8_t> flags(columns * rows);
    for (size_t i = 0; i < flags.size(); ++i) {
        uint8_t above = i >= columns ? flags[i - columns] : 0;
        flags[i] = (file[a + i / 8] >> (7 - i % 8)) & 1 ? above ^ file[b++] : above;
    }
    return flags;
}

class MagWriter : public WriterTest {
protected:
    int save(int16_t bx, int16_t by, const std::string& name = "OUT.MAG") {
        return save_mag(formats, path(name).c_str(), SaveArea{100, 50, bx, by});
    }
    // Canvas line y: lines 400..799 on the page that is not on view.
    static void set_canvas_dot(int x, int y, int colour) {
        set_page_dot(y < 400 ? view_page : 1 - view_page, x, y % 400, colour);
    }
    static int canvas_dot(int x, int y) { return page_dot(y < 400 ? view_page : 1 - view_page, x, y % 400); }
};

}  // namespace

TEST_F(MagWriter, ASingleColourPageGivesTheKnownFlagBytes) {
    for (int p = 0; p < 4; ++p) std::memset(pc98::machine->planes[0][p], (5 >> p) & 1 ? 0xFF : 0, pc98::plane_bytes);
    ASSERT_EQ(save(639, 399), 0);
    EXPECT_EQ(output(), "");
    std::vector<uint8_t> file = read_file(path("OUT.MAG"));
    ASSERT_EQ(file.size(), 128u + 4000 + 82 + 2);

    EXPECT_EQ(std::string(file.begin() + 32, file.begin() + 48), std::string("ZPX.EXE ver 1.7\x1A"));
    const uint8_t header[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0x02, 0x8F, 0x01};  // x2 639, y2 399
    EXPECT_TRUE(std::equal(header, header + 12, file.begin() + header_start));
    EXPECT_EQ(dword_at(file, 48 + 12), 80u) << "flag A offset";
    EXPECT_EQ(dword_at(file, 48 + 16), 80u + 4000) << "flag B offset";
    EXPECT_EQ(dword_at(file, 48 + 20), 82u) << "flag B size: 81 bytes and a pad byte";
    EXPECT_EQ(dword_at(file, 48 + 24), 80u + 4000 + 82) << "pixel data offset";
    EXPECT_EQ(dword_at(file, 48 + 28), 2u) << "one new unit";

    // 81 set bits: the first row's 80 flag bytes and the second row's first.
    for (size_t i = 0; i < 4000; ++i)
        ASSERT_EQ(file[128 + i], i < 10 ? 0xFF : i == 10 ? 0x80 : 0x00) << "flag A byte " << i;
    const uint8_t* flag_b = &file[4128];
    EXPECT_EQ(flag_b[0], 0x01);
    for (int i = 1; i < 80; ++i) ASSERT_EQ(flag_b[i], 0x11) << i;
    EXPECT_EQ(flag_b[80], 0x40);
    EXPECT_EQ(file[4210], 0x55);
    EXPECT_EQ(file[4211], 0x55);
}

TEST_F(MagWriter, TheFreeTextNamesTheUserAndTheHeaderFollowsItAtByte48) {
    struct Case {
        const char* user;  // nullptr: USER is not set
        std::string name;
    };
    const Case cases[] = {
        {nullptr, pc98::utf8_to_sjis(">謎<")},
        {"", ""},
        {"tester", "tester"},
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqr"},
    };
    for (const Case& c : cases) {
        if (c.user) setenv("USER", c.user, 1);
        else unsetenv("USER");
        ASSERT_EQ(save(639, 399), 0);
        std::vector<uint8_t> file = read_file(path("OUT.MAG"));
        std::string expected = "MAKI02  PC98 " + c.name;
        expected.resize(32, ' ');
        EXPECT_EQ(std::string(file.begin(), file.begin() + 32), expected) << (c.user ? c.user : "unset");
        EXPECT_EQ(file[47], 0x1A);
    }
}

TEST_F(MagWriter, ThePaletteIsStoredTimesSixteenWithoutTheTone) {
    palette->tone = 50;
    palette->entries[15] = PaletteEntry{15, 15, 15};
    palette->entries[3] = PaletteEntry{1, 2, 3};  // green, red, blue
    palette->entries[4] = PaletteEntry{16, 200, 255};  // as another program may leave a resident block
    ASSERT_EQ(save(7, 0), 0);
    std::vector<uint8_t> file = read_file(path("OUT.MAG"));
    const uint8_t* stored = &file[header_start + 32];
    EXPECT_EQ(stored[45], 240);
    EXPECT_EQ(stored[46], 240);
    EXPECT_EQ(stored[47], 240);
    EXPECT_EQ(stored[9], 16) << "green first";
    EXPECT_EQ(stored[10], 32);
    EXPECT_EQ(stored[11], 48);
    for (int k = 12; k < 15; ++k) EXPECT_EQ(stored[k], 240) << "components past 15 are written as 15";
}

TEST_F(MagWriter, TheRectangleRunsFromDotZeroToTheSaveAreaCorner) {
    struct Case {
        int16_t bx, by;
        uint16_t x2, y2;
        size_t flag_bytes;
    };
    for (Case c : {Case{639, 399, 639, 399, 80 * 400}, Case{8, 399, 8, 399, 2 * 400}, Case{0, 0, 0, 0, 1},
                   Case{700, 900, 639, 799, 80 * 800}, Case{-3, -1, 0, 0, 1}}) {
        ASSERT_EQ(save(c.bx, c.by), 0) << c.bx;
        std::vector<uint8_t> file = read_file(path("OUT.MAG"));
        EXPECT_EQ(word_at(file, header_start + 4), 0) << "x1";
        EXPECT_EQ(word_at(file, header_start + 6), 0) << "y1";
        EXPECT_EQ(word_at(file, header_start + 8), c.x2) << c.bx;
        EXPECT_EQ(word_at(file, header_start + 10), c.y2) << c.by;
        EXPECT_EQ(written_flags(file).size(), c.flag_bytes) << c.bx;
        EXPECT_EQ(dword_at(file, header_start + 16) - dword_at(file, header_start + 12), (c.flag_bytes + 15) / 16 * 2)
            << "flag A: a bit per flag byte, rounded to even";
    }
}

TEST_F(MagWriter, AUnitKeepsTheFlagOfTheUnitAboveWhereverItsCopyIsValid) {
    // Units X Y Z W X Y Z W on two equal rows: in the first row the second
    // four copy four to the left (flag 3); in the second row flag 4 (one up)
    // would come first in the search, but flag 3 stays, so it cancels out.
    const int units[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 32; ++x) set_page_dot(0, x, y, units[(x / 4) % 4][x % 4]);
    ASSERT_EQ(save(31, 1), 0);
    std::vector<uint8_t> file = read_file(path("OUT.MAG"));
    EXPECT_EQ(file[128], 0x3C) << "flag A: bytes 2, 3, 4 and 5 changed";
    const std::vector<uint8_t> flag_b = {0x33, 0x33, 0x44, 0x44};
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 130, file.begin() + 134), flag_b);
    EXPECT_EQ(dword_at(file, header_start + 28), 8u) << "the first row's four new units";
}

TEST_F(MagWriter, PicturesComeBackDotForDotAndColourForColour) {
    struct Case {
        const char* what;
        int16_t bx, by;
        uint8_t page;  // view page when saving, draw page when loading
        std::function<int(int x, int y)> colour;
        bool every_copy_position = false;
    };
    std::mt19937 random(1);
    std::vector<uint8_t> noise(640 * 800);
    for (uint8_t& n : noise) n = random() & 15;
    std::vector<uint16_t> alphabet_units(160 * 800);
    for (uint16_t& u : alphabet_units) u = uint16_t(random() % 3);
    const int alphabet[3][4] = {{1, 2, 3, 4}, {0, 0, 0, 0}, {15, 8, 15, 8}};
    const Case cases[] = {
        {"solid", 639, 399, 0, [](int, int) { return 12; }},
        {"random", 639, 399, 0, [&](int x, int y) { return noise[y * 640 + x]; }},
        {"stripes", 639, 399, 0, [](int x, int y) { return (x / 3 + y / 5) % 16; }},
        {"every copy position", 639, 399, 0,
         [&](int x, int y) { return alphabet[alphabet_units[y * 160 + x / 4]][x % 4]; }, true},
        {"bx = 8", 8, 399, 0, [&](int x, int y) { return noise[y * 640 + x]; }},
        {"a corner", 100, 50, 0, [](int x, int y) { return (x * y) % 16; }},
        {"by = 799", 639, 799, 0, [&](int x, int y) { return noise[y * 640 + x]; }},
        {"by = 799 with page 1 on view", 639, 799, 1, [&](int x, int y) { return noise[(799 - y) * 640 + x]; }},
    };
    for (const Case& c : cases) {
        view_page = draw_page = c.page;
        int width = (c.bx / 8 + 1) * 8;
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 640; ++x) set_canvas_dot(x, y, x < width && y <= c.by ? c.colour(x, y) : 6);
        for (int i = 0; i < 16; ++i) palette->entries[i] = PaletteEntry{uint8_t(i), uint8_t(15 - i), uint8_t(i * 7 % 16)};
        const PaletteBlock saved = *palette;
        ASSERT_EQ(save(c.bx, c.by), 0) << c.what;
        if (c.every_copy_position) {
            std::set<int> used;
            for (uint8_t f : written_flags(read_file(path("OUT.MAG")))) used.insert(f >> 4), used.insert(f & 15);
            EXPECT_EQ(used.size(), 16u) << "flags 0..15 all used";
        }

        for (int page = 0; page < 2; ++page)
            for (int p = 0; p < 4; ++p) std::memset(pc98::machine->planes[page][p], 0xA5, pc98::plane_bytes);
        set_default_palette();
        SaveArea area{-1, -1, -1, -1};
        ASSERT_EQ(load_mag(formats, path("OUT.MAG").c_str(), area), Refusal::none) << c.what;
        EXPECT_EQ(area.tx, 0);
        EXPECT_EQ(area.ty, 0);
        EXPECT_EQ(area.bx, c.bx) << c.what;
        EXPECT_EQ(area.by, c.by) << c.what;
        int wrong = 0;
        for (int y = 0; y <= c.by; ++y)
            for (int x = 0; x < width; ++x) wrong += canvas_dot(x, y) != c.colour(x, y);
        EXPECT_EQ(wrong, 0) << c.what;
        EXPECT_EQ(std::memcmp(palette->entries, saved.entries, sizeof saved.entries), 0) << c.what;
    }
}

TEST_F(MagWriter, AFailedSaveLeavesTheOlderFileAsItWas) {
    const std::vector<uint8_t> older = {'o', 'l', 'd'};
    auto older_file_kept = [&] {
        EXPECT_EQ(read_file(path("OUT.MAG")), older);
        int entries = 0;
        if (DIR* d = opendir(dir.path.c_str())) {
            while (dirent* e = readdir(d)) entries += e->d_name[0] != '.' || std::strstr(e->d_name, "saving");
            closedir(d);
        }
        EXPECT_EQ(entries, 1) << "no partial file is left";
    };
    write_file(path("OUT.MAG"), older);

    // Each of the four buffers in turn cannot be had.
    uint32_t heap = pc98::far_heap_available();
    for (int nth = 1; nth <= 4; ++nth) {
        clear_output();
        pc98::far_heap_fail_on(nth);
        EXPECT_EQ(save(639, 399), -1) << nth;
        pc98::far_heap_fail_on(0);
        EXPECT_EQ(output().rfind("メモリが確保できません\n", 0), 0u) << nth;
        older_file_kept();
        EXPECT_EQ(pc98::far_heap_available(), heap) << "every buffer taken was released";
    }

    // Writes that fail part of the way: one message, -1.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) set_page_dot(0, x, y, (x * 7 + y * 3) % 16);
    clear_output();
    EXPECT_EQ(save_with_file_limit(3000, [&] { return save(639, 399); }), -1);
    EXPECT_EQ(output(), "ファイルの書き込みに失敗しました\n");
    older_file_kept();

    clear_output();
    EXPECT_EQ(save_mag(formats, path("NODIR/OUT.MAG").c_str(), SaveArea{0, 0, 639, 399}), -1);
    EXPECT_EQ(output(), "ファイル " + path("NODIR/OUT.MAG") + " がオープンできません\n");
}

// The screen is read once and the pixel bytes written many rows at a time; a
// write that fails still leaves the draw page on the row that reading and
// writing a row at a time would have stopped at.
TEST_F(MagWriter, AFailedWriteLeavesTheDrawPageOfTheRowItStoppedAt) {
    std::mt19937 random(7);
    for (int page = 0; page < 2; ++page)
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) set_page_dot(page, x, y, int(random() % 16));
    view_page = 0;
    ASSERT_EQ(save(639, 799), 0);
    const long size = long(read_file(path("OUT.MAG")).size());
    ASSERT_GT(size, 800L * 300);  // noise: nearly every unit is new, 320 bytes a row
    struct Case {
        long limit;
        uint8_t page;  // the draw page left after the failure
    };
    const Case cases[] = {
        {3000, 1},              // in the flags: the page of the last row read in choosing them
        {size - 450 * 320, 0},  // a row of the first page
        {size - 300 * 320, 1},  // a row of the second page
        {size - 1, 1},          // the last row
    };
    for (const Case& c : cases) {
        pc98::select_draw_page(0);
        clear_output();
        int result = save_with_file_limit(rlim_t(c.limit), [&] { return save(639, 799, "FAIL.MAG"); });
        EXPECT_EQ(result, -1) << c.limit;
        EXPECT_EQ(output(), "ファイルの書き込みに失敗しました\n") << c.limit;
        EXPECT_EQ(pc98::machine->access_page, c.page) << c.limit;
    }
}
