// load_mag on hand-made files: the layout, the copy positions, the placement
// of the rows, and the files it refuses.
#include <gtest/gtest.h>

#include <random>

#include "formats/mag.h"
#include "mag_test_support.h"

namespace {

class MagReader : public MagMachineTest {
protected:
    Refusal load(const MagFixture& file) { return load_bytes(file.bytes()); }
    Refusal load_bytes(const std::vector<uint8_t>& bytes) {
        write_file(path("PIC.MAG"), bytes);
        area = SaveArea{-1, -1, -1, -1};
        return read_as(".MAG", path("PIC.MAG"), area);
    }
    void fill_pages(int colour) {
        for (int page = 0; page < 2; ++page)
            for (int p = 0; p < 4; ++p)
                std::memset(pc98::machine->planes[page][p], (colour >> p) & 1 ? 0xFF : 0, pc98::plane_bytes);
    }
    SaveArea area{};
};

// A row of `columns` byte columns of new units whose dots follow from (row,
// unit) by a hash, so that no two rows 16 or 400 apart look alike.
std::vector<Unit> numbered_row(int row, int columns) {
    auto dot = [row](int u, int i) { return int(uint32_t(row * 2654435761u + u * 40503u + i * 977u) >> 28); };
    std::vector<Unit> units;
    for (int u = 0; u < 2 * columns; ++u) units.push_back(dots(dot(u, 0), dot(u, 1), dot(u, 2), dot(u, 3)));
    return units;
}

// The expected colour of dot x of a row of numbered units.
int numbered_dot(int row, int x) {
    Unit u = numbered_row(row, x / 8 + 1)[x / 4];
    return u.dots[x % 4];
}

}  // namespace

TEST_F(MagReader, ShowsAFullPageOfNewUnitsWithItsPaletteAndFreeText) {
    // 64,000 units of new dots: more pixel data than one chunk holds, an
    // empty flag B, and a comment with Shift_JIS bytes echoed as they are.
    std::mt19937 random(7);
    std::vector<std::vector<Unit>> rows(400);
    for (auto& row : rows)
        for (int u = 0; u < 160; ++u) row.push_back(dots(random() & 15, random() & 15, random() & 15, random() & 15));
    MagFixture file;
    file.text = "PC98 " + pc98::utf8_to_sjis("作者 コメント");
    file.x2 = 639;
    file.y2 = 399;
    file.encode(rows);
    ASSERT_TRUE(file.flag_b.empty());
    for (int i = 0; i < 48; ++i) file.palette[i] = uint8_t(i * 5 + 15);
    file.palette[0] = 0xFF;  // green of entry 0
    file.palette[1] = 0x1F;  // red
    file.palette[2] = 0x80;  // blue

    ASSERT_EQ(load(file), Refusal::none);
    EXPECT_EQ(output(), "PC98 作者 コメント\n");
    EXPECT_EQ(area.tx, 0);
    EXPECT_EQ(area.ty, 0);
    EXPECT_EQ(area.bx, 639);
    EXPECT_EQ(area.by, 399);
    EXPECT_EQ(palette->entries[0].green, 15);
    EXPECT_EQ(palette->entries[0].red, 1);
    EXPECT_EQ(palette->entries[0].blue, 8);
    for (int i = 1; i < 16; ++i) {
        EXPECT_EQ(palette->entries[i].green, file.palette[3 * i] / 16) << i;
        EXPECT_EQ(palette->entries[i].red, file.palette[3 * i + 1] / 16) << i;
        EXPECT_EQ(palette->entries[i].blue, file.palette[3 * i + 2] / 16) << i;
    }
    EXPECT_EQ(pc98::machine->palette.red[0], 1) << "the registers follow the entries";
    int wrong = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) wrong += page_dot(0, x, y) != rows[y][x / 4].dots[x % 4];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pc98::machine->charger.mode, pc98::charger_off);
    EXPECT_TRUE(pc98::interrupts_enabled());
}

TEST_F(MagReader, EveryCopyPositionRepeatsTheUnitItNames) {
    // Rows 0..15 are new; row 16 is flag 15 throughout (16 rows up, the slot
    // about to be overwritten); row 17 uses flags 1..15 from unit 4 on.
    const int dx[16] = {0, 1, 2, 4, 0, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
    const int dy[16] = {0, 0, 0, 0, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8, 8, 16};
    const int columns = 10;
    std::vector<std::vector<Unit>> rows;
    for (int r = 0; r < 16; ++r) rows.push_back(numbered_row(r, columns));
    rows.push_back(std::vector<Unit>(2 * columns, copy(15)));
    std::vector<Unit> last = numbered_row(17, columns);
    for (int u = 4; u < 2 * columns; ++u) last[u] = copy(1 + (u - 4) % 15);
    rows.push_back(last);
    MagFixture file;
    file.x2 = 8 * columns - 1;
    file.y2 = 17;
    file.encode(rows);

    ASSERT_EQ(load(file), Refusal::none);
    // The expected units, resolved in reading order like any decoder must.
    std::vector<std::vector<std::array<uint8_t, 4>>> expected(18);
    for (int r = 0; r < 18; ++r)
        for (int u = 0; u < 2 * columns; ++u) {
            int flag = rows[r][u].flag;
            expected[r].push_back(flag ? expected[r - dy[flag]][u - dx[flag]] : rows[r][u].dots);
        }
    for (int r = 16; r < 18; ++r)
        for (int x = 0; x < 8 * columns; ++x)
            EXPECT_EQ(page_dot(0, x, r), expected[r][x / 4][x % 4])
                << "row " << r << ", unit " << x / 4 << ", flag " << rows[r][x / 4].flag;
    for (int x = 0; x < 8 * columns; ++x) EXPECT_EQ(page_dot(0, x, 16), numbered_dot(0, x)) << "flag 15";
}

TEST_F(MagReader, CopiesFromAboveTheFirstRowRepeatThePictureBefore) {
    fill_pages(9);
    MagFixture above;
    above.x2 = 15;
    above.encode({{copy(4), copy(1), copy(6), copy(15)}, {copy(2), dots(1, 2, 3, 4), copy(13), copy(1)}});
    above.y2 = 1;
    ASSERT_EQ(load(above), Refusal::none);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(page_dot(0, x, 0), 0) << "a fresh history holds zeros, dot " << x;
    for (int x = 4; x < 8; ++x) EXPECT_EQ(page_dot(0, x, 1), x - 3);

    // A picture of 16 rows, then one whose first row copies one row up: the
    // history's row 15, the last row of the picture before.
    std::vector<std::vector<Unit>> rows;
    for (int r = 0; r < 16; ++r) rows.push_back(numbered_row(r, 2));
    MagFixture first;
    first.x2 = 15;
    first.y2 = 15;
    first.encode(rows);
    ASSERT_EQ(load(first), Refusal::none);
    MagFixture second;
    second.x2 = 15;
    second.y1 = second.y2 = 100;
    second.encode({std::vector<Unit>(4, copy(4))});
    ASSERT_EQ(load(second), Refusal::none);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(page_dot(0, x, 100), numbered_dot(15, x)) << x;

    // The picture before is the one read with the same context: with a
    // context of its own, the picture is what it alone gives.
    FormatContext fresh;
    fill_pages(9);
    ASSERT_EQ(load_mag(fresh, path("PIC.MAG").c_str(), area), Refusal::none);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(page_dot(0, x, 100), 0) << "a fresh context, dot " << x;
    fill_pages(9);
    ASSERT_EQ(load_mag(formats, path("PIC.MAG").c_str(), area), Refusal::none);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(page_dot(0, x, 100), numbered_dot(15, x)) << "the first context, dot " << x;
}

TEST_F(MagReader, ByteColumnsComeFromX1AndX2AndStopAtTheLineEnd) {
    struct Case {
        uint16_t x1, x2;
        int first_dot;  // where the picture's first dot lands
        int columns;    // byte columns in the file
        int shown;      // byte columns on the screen
    };
    for (Case c : {Case{3, 10, 0, 2, 2}, Case{600, 1023, 600, 53, 5}, Case{0, 1023, 0, 128, 80}}) {
        fill_pages(7);
        MagFixture file;
        file.x1 = c.x1;
        file.x2 = c.x2;
        file.y1 = file.y2 = 0;
        file.encode({numbered_row(0, c.columns)});
        ASSERT_EQ(load(file), Refusal::none) << c.x1;
        EXPECT_EQ(area.tx, int16_t(c.x1));
        EXPECT_EQ(area.bx, int16_t(c.x2));
        for (int x = 0; x < 640; ++x) {
            int inside = x - c.first_dot;
            int expected = inside >= 0 && inside < 8 * c.shown ? numbered_dot(0, inside) : 7;
            ASSERT_EQ(page_dot(0, x, 0), expected) << "x1 " << c.x1 << ", dot " << x;
            ASSERT_EQ(page_dot(0, x, 1), 7) << "nothing runs on into the next line, dot " << x;
        }
    }
}

TEST_F(MagReader, TwoHundredLinePicturesShowEachRowOnTwoLines) {
    fill_pages(7);
    std::vector<std::vector<Unit>> rows;
    for (int r = 0; r < 200; ++r) rows.push_back(numbered_row(r, 2));
    MagFixture file;
    file.screen_mode = 0x01;
    file.x2 = 15;
    file.y2 = 199;
    file.encode(rows);
    ASSERT_EQ(load(file), Refusal::none);
    EXPECT_EQ(area.by, 199) << "the save area counts picture rows";
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(page_dot(0, x, y), x < 16 ? numbered_dot(y / 2, x) : 7) << x << "," << y;

    // Copies count picture rows: one row up is two lines up.
    MagFixture copies;
    copies.screen_mode = 0x01;
    copies.x2 = 15;
    copies.y2 = 1;
    copies.encode({numbered_row(5, 2), std::vector<Unit>(4, copy(4))});
    ASSERT_EQ(load(copies), Refusal::none);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(page_dot(0, x, 3), numbered_dot(5, x));
}

TEST_F(MagReader, RowsPastAPageBottomContinueOnTheOtherPage) {
    struct Case {
        const char* what;
        uint8_t draw, mode;
        uint16_t y1, y2;
        int rows_in_file;
        // Expected: picture row at (page, line), or -1 for lines left alone.
        int (*row_at)(int page, int line, int draw);
    };
    const Case cases[] = {
        {"rows 0..799", 1, 0, 0, 799, 800,
         [](int page, int line, int draw) { return page == draw ? line : line + 400; }},
        {"y2 - y1 = 1000 decodes 800 rows", 0, 0, 0, 1000, 1001,
         [](int page, int line, int draw) { return page == draw ? line : line + 400; }},
        {"y1 of 450 starts on the other page", 0, 0, 450, 459, 10,
         [](int page, int line, int draw) { return page != draw && line >= 50 && line < 60 ? line - 50 : -1; }},
        {"200 lines from odd y1 397: line 399 has no line below", 0, 1, 397, 399, 3,
         [](int page, int line, int draw) {
             if (page == draw) return line >= 397 ? (line - 397) / 2 : -1;
             return line < 2 ? 2 : -1;
         }},
    };
    for (const Case& c : cases) {
        fill_pages(7);
        draw_page = c.draw;
        std::vector<std::vector<Unit>> rows;
        for (int r = 0; r < c.rows_in_file; ++r) rows.push_back(numbered_row(r, 1));
        MagFixture file;
        file.screen_mode = c.mode;
        file.x2 = 7;
        file.y1 = c.y1;
        file.y2 = c.y2;
        file.encode(rows);
        ASSERT_EQ(load(file), Refusal::none) << c.what;
        for (int page = 0; page < 2; ++page)
            for (int line = 0; line < 400; ++line) {
                int row = c.row_at(page, line, c.draw);
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(page_dot(page, x, line), row < 0 ? 7 : numbered_dot(row, x))
                        << c.what << ": page " << page << " line " << line << " dot " << x;
            }
    }
}

TEST_F(MagReader, SectionsShorterThanThePictureReadAsZeros) {
    fill_pages(7);
    MagFixture file;
    file.x2 = 15;
    file.y2 = 1;
    file.encode({{dots(1, 2, 3, 4), copy(1), copy(1), copy(1)}, {copy(4), copy(4), copy(4), copy(4)}});
    std::vector<uint8_t> bytes = file.bytes();
    bytes.resize(bytes.size() - 1);  // the last pixel byte is missing
    ASSERT_EQ(load_bytes(bytes), Refusal::none);
    for (int x = 0; x < 16; ++x) {
        int expected = x % 4 < 2 ? x % 4 + 1 : 0;  // dots 2 and 3 were in the lost byte
        EXPECT_EQ(page_dot(0, x, 0), expected) << x;
        EXPECT_EQ(page_dot(0, x, 1), expected) << x;
    }

    // Offsets that claim more than the file holds: flags past the end are 0.
    MagFixture claims = file;
    claims.offsets_by_hand = true;
    claims.flag_a_offset = 80;
    claims.flag_b_offset = 80 + 60000;
    claims.pixel_offset = 3000000000u;
    EXPECT_EQ(load(claims), Refusal::none);
    claims.flag_b_offset = 10;  // before flag A
    claims.pixel_offset = 5;
    EXPECT_EQ(load(claims), Refusal::none);
}

TEST_F(MagReader, SectionsAreReadAtTheOffsetsTheHeaderGives) {
    // A file as save_mag writes it, then as some converters write 16-colour
    // pictures: the palette area with room for 256 entries, flag A at 800.
    std::mt19937 random(11);
    for (int page = 0; page < 2; ++page)
        for (int p = 0; p < 4; ++p)
            for (size_t i = 0; i < pc98::plane_bytes; ++i)
                pc98::machine->planes[page][p][i] = uint8_t(i % 7 == 0 ? random() : i / 97);
    for (int i = 0; i < 16; ++i) set_palette_entry(int16_t(i), int16_t(i), int16_t(15 - i), int16_t(i / 2));
    ASSERT_EQ(save_mag(formats, path("PLAIN.MAG").c_str(), SaveArea{0, 0, 300, 250}), 0);
    uint8_t expected[2][4][pc98::plane_bytes];
    std::memcpy(expected, pc98::machine->planes, sizeof expected);
    const std::vector<uint8_t> plain = read_file(path("PLAIN.MAG"));
    constexpr size_t header_start = 48, padding = 768 - 48;
    std::vector<uint8_t> roomy(plain.begin(), plain.begin() + header_start + 80);
    roomy.insert(roomy.end(), padding, 0xEE);
    roomy.insert(roomy.end(), plain.begin() + header_start + 80, plain.end());
    for (size_t field : {12u, 16u, 24u}) {
        uint8_t* at = &roomy[header_start + field];
        const uint32_t offset = uint32_t(at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24) + uint32_t(padding);
        for (int i = 0; i < 4; ++i) at[i] = uint8_t(offset >> (8 * i));
    }

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{"sections behind the palette", plain}, {"flag A at 800", roomy}};
    for (const Case& c : cases) {
        fill_pages(0);
        set_default_palette();
        clear_output();
        ASSERT_EQ(load_bytes(c.bytes), Refusal::none) << c.what;
        EXPECT_EQ(area.bx, 300) << c.what;
        EXPECT_EQ(area.by, 250) << c.what;
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(palette->entries[i].red, i) << c.what;
            EXPECT_EQ(palette->entries[i].green, 15 - i) << c.what;
        }
        int wrong = 0;
        for (int line = 0; line <= 250; ++line)
            for (int x = 0; x < 304; ++x) wrong += page_dot(0, x, line) != [&] {
                int colour = 0;
                for (int p = 0; p < 4; ++p) colour |= ((expected[0][p][line * 80 + x / 8] >> (7 - x % 8)) & 1) << p;
                return colour;
            }();
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

TEST_F(MagReader, RefusesFilesThatAreNotMagPictures) {
    MagFixture good;
    good.text = "PC98 someone";
    good.x2 = 7;
    good.encode({{dots(1, 1, 1, 1), copy(1)}});
    std::vector<uint8_t> valid = good.bytes();
    const std::string not_mag = "MAGファイルではありません\n";
    auto altered = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = valid;
        b[at] = value;
        return b;
    };
    MagFixture upside_x = good, upside_y = good, too_wide = good, deep = good;
    upside_x.x1 = 8, upside_x.x2 = 7;
    upside_y.y1 = 5, upside_y.y2 = 4;
    too_wide.x2 = 129 * 8 - 1;
    deep.screen_mode = 0x80;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string output;
        Refusal kind;
    };
    const Case cases[] = {
        {"MAKI01", altered(5, '1'), not_mag, Refusal::not_format},
        {"no blanks after MAKI02", altered(7, 'X'), not_mag, Refusal::not_format},
        {"a file shorter than the signature", {'M', 'A', 'K'}, not_mag, Refusal::not_format},
        {"no 1Ah before the end", std::vector<uint8_t>(valid.begin(), valid.begin() + 14), "PC98 s\n" + not_mag,
         Refusal::not_format},
        {"x2 below x1", upside_x.bytes(), "PC98 someone\n" + not_mag, Refusal::damaged},
        {"y2 below y1", upside_y.bytes(), "PC98 someone\n" + not_mag, Refusal::damaged},
        {"129 byte columns", too_wide.bytes(), "PC98 someone\n" + not_mag, Refusal::too_large},
        {"256 colours", deep.bytes(), "PC98 someone\n256色には対応していません\n", Refusal::unsupported_variant},
    };
    for (const Case& c : cases) {
        fill_pages(7);
        PaletteBlock before = *palette;
        clear_output();
        EXPECT_EQ(load_bytes(c.bytes), c.kind) << c.what;
        EXPECT_EQ(output(), c.output) << c.what;
        EXPECT_EQ(std::memcmp(palette->entries, before.entries, sizeof before.entries), 0) << c.what;
        EXPECT_EQ(area.tx, -1) << c.what;
        EXPECT_EQ(area.by, -1) << c.what;
        EXPECT_EQ(page_dot(0, 0, 0), 7) << c.what;
    }

    clear_output();
    EXPECT_EQ(read_as(".MAG", path("NONE.MAG"), area), Refusal::unreadable);
    EXPECT_EQ(output(), "ファイル " + path("NONE.MAG") + " がオープンできません\n");
}
