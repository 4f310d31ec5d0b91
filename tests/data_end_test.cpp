// Where a file's data ends: the readers of MAG, MAKI, BMP, ZPF, Pi and the
// plane formats, on files cut at chosen bytes (and on sections or records
// shorter than the picture needs), tell how many rows the file held whole
// and how many the picture has, and say nothing new on the console.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bmp_test_support.h"
#include "formats/bmp.h"
#include "formats/mag.h"
#include "formats/maki.h"
#include "formats/pi.h"
#include "formats/picture_info.h"
#include "formats/planes.h"
#include "formats/zpf.h"
#include "maki_test_support.h"
#include "pi_test_support.h"
#include "machine/far_heap.h"
#include "zpf_test_support.h"

namespace {

// A file's first `length` bytes, and what the reader should find: the rows
// it holds whole (the picture's rows when it lacks nothing), or the header
// cut short.
struct Cut {
    size_t length;
    int whole_rows;
};
constexpr int in_header = -1;

using Reader = std::function<Refusal(const std::string& path, PictureInfo& info)>;

class DataEndTest : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        pc98::far_heap_reset();
    }

    // Each cut of `bytes` (a cut at its size is the whole file) read with
    // `read`: the DataEnd it gives, and the console showing what the file
    // with nothing cut shows, followed by `cut_message` where the data ran
    // out.
    void check_cuts(const std::string& what, const std::vector<uint8_t>& bytes, int rows, const std::vector<Cut>& cuts,
                    const Reader& read, const std::string& cut_message = "") {
        write_file(path("WHOLE"), bytes);
        PictureInfo whole;
        clear_output();
        read(path("WHOLE"), whole);
        const std::string said = output();
        for (const Cut& cut : cuts) {
            ASSERT_LE(cut.length, bytes.size()) << what;
            const std::string name = what + " cut at " + std::to_string(cut.length) + " of " +
                                     std::to_string(bytes.size());
            write_file(path("CUT"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut.length)));
            PictureInfo info;
            clear_output();
            read(path("CUT"), info);
            const DataEnd& end = info.data_end;
            if (cut.whole_rows == in_header) {
                EXPECT_TRUE(end.cut && end.header_cut) << name;
                continue;
            }
            EXPECT_FALSE(end.header_cut) << name;
            EXPECT_EQ(end.whole_rows, cut.whole_rows) << name;
            EXPECT_EQ(end.rows, rows) << name;
            EXPECT_EQ(end.cut, cut.whole_rows < rows) << name;
            EXPECT_EQ(output(), end.cut && cut.length < bytes.size() ? said + cut_message : said) << name;
        }
    }

    // The reader of the extension's row, its refusals in their words.
    Reader reader(const char* extension) {
        return [this, extension](const std::string& path, PictureInfo& info) {
            SaveArea area{};
            return read_as(extension, path, area, &info);
        };
    }
    Reader mag = reader(".MAG");
    Reader maki = reader(".MKI");
    Reader bmp = reader(".BMP");
    Reader zpf = reader(".ZPF");
};

// The bytes before flag A: the signature, the fixture's free text, 1Ah, the
// header and the palette.
size_t mag_sections_start(const MagFixture& file) { return 8 + file.text.size() + 1 + 80; }

}  // namespace

TEST_F(DataEndTest, MagCountsTheRowsItsSectionsHoldWhole) {
    // 16 byte columns of new units, 64 pixel bytes a row, after 40 bytes of flag A.
    MagFixture fresh;
    fresh.x2 = 127, fresh.y2 = 19;
    std::vector<std::vector<Unit>> new_units(20, std::vector<Unit>(32, dots(1, 2, 3, 4)));
    fresh.encode(new_units);
    const size_t pixels = mag_sections_start(fresh) + 40;
    ASSERT_EQ(fresh.bytes().size(), pixels + 20 * 64);
    check_cuts("new units", fresh.bytes(), 20,
               {{40, in_header},
                {mag_sections_start(fresh) - 1, in_header},
                {mag_sections_start(fresh), 0},
                {pixels - 10, 0},
                {pixels, 0},
                {pixels + 63, 0},
                {pixels + 64, 1},
                {pixels + 7 * 64 + 5, 7},
                {pixels + 20 * 64 - 1, 19},
                {pixels + 20 * 64, 20}},
               mag);

    // Every unit a copy whose flag changes on every row: one flag B byte a
    // byte column, no pixel data.
    MagFixture flags;
    flags.x2 = 127, flags.y2 = 19;
    std::vector<std::vector<Unit>> changing;
    for (int r = 0; r < 20; ++r) changing.push_back(std::vector<Unit>(32, copy(r % 2 ? 2 : 1)));
    flags.encode(changing);
    const size_t flag_b = mag_sections_start(flags) + 40;
    ASSERT_EQ(flags.bytes().size(), flag_b + 20 * 16);
    check_cuts("flag B", flags.bytes(), 20,
               {{flag_b - 20, 0}, {flag_b + 5 * 16, 5}, {flag_b + 5 * 16 + 15, 5}, {flag_b + 6 * 16, 6},
                {flag_b + 20 * 16 - 1, 19}, {flag_b + 20 * 16, 20}},
               mag);

    // Flag A declared two bytes long: only row 0's flags, though the file goes on.
    MagFixture short_flag_a;
    short_flag_a.x2 = 127, short_flag_a.y2 = 19;
    short_flag_a.encode(std::vector<std::vector<Unit>>(20, std::vector<Unit>(32, copy(1))));
    short_flag_a.flag_a.resize(2);
    const std::vector<uint8_t> short_bytes = short_flag_a.bytes();
    check_cuts("flag A of two bytes", short_bytes, 20, {{short_bytes.size(), 1}}, mag);

    // Pixel data longer than one 65,520-byte chunk: 320 bytes a row, row 204
    // across the chunk's end.
    std::mt19937 random(11);
    std::vector<std::vector<Unit>> page(400);
    for (auto& row : page)
        for (int u = 0; u < 160; ++u) row.push_back(dots(random() & 15, random() & 15, random() & 15, random() & 15));
    MagFixture large;
    large.x2 = 639, large.y2 = 399;
    large.encode(page);
    const size_t page_pixels = mag_sections_start(large) + 4000;
    check_cuts("a full page", large.bytes(), 400,
               {{page_pixels + 65520, 204}, {page_pixels + 65599, 204}, {page_pixels + 65600, 205},
                {page_pixels + 70000, 218}, {page_pixels + 128000 - 1, 399}, {page_pixels + 128000, 400}},
               mag);

    // A 200-line picture counts its own rows, not the lines they fill.
    MagFixture low;
    low.screen_mode = 1;
    low.x2 = 63, low.y2 = 99;
    low.encode(std::vector<std::vector<Unit>>(100, std::vector<Unit>(16, dots(5, 6, 7, 8))));
    const size_t low_pixels = mag_sections_start(low) + 100;
    check_cuts("200 lines", low.bytes(), 100, {{low_pixels + 40 * 32 + 31, 40}, {low_pixels + 100 * 32, 100}}, mag);
}

TEST_F(DataEndTest, MakiCountsTheRowsItsFlagsAndPixelsHoldWhole) {
    // Every byte of every row differs from the row two up: flag A all set,
    // 16,000 bytes of flag B and 320 pixel bytes a row from byte 17,096 on.
    std::vector<std::vector<uint8_t>> rows(400, std::vector<uint8_t>(320));
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 320; ++x) rows[y][x] = uint8_t(1 + (y * 34 + x) % 255);
    MakiFixture file;
    file.encode(rows);
    ASSERT_EQ(file.pixels.size(), 128000u);
    const size_t flag_b = 1096, pixels = flag_b + 16000;
    check_cuts("every byte new", file.bytes(), 400,
               {{60, in_header},
                {500, 0},
                {flag_b + 50, 0},
                {pixels, 0},
                {pixels + 5 * 320 + 100, 5},
                {pixels + 65520, 204},
                {pixels + 65600, 205},
                {pixels + 128000 - 1, 399},
                {pixels + 128000, 400}},
               maki);

    // Flag B alone: every block flagged with flags of 0, 160 bytes a row of
    // blocks (four rows), in a 200-line picture of 50 rows of blocks.
    MakiFixture blocks;
    blocks.two_hundred_lines = true;
    blocks.flag_a.assign(1000, 0xFF);
    blocks.flag_b.assign(8000, 0);
    check_cuts("flag B of a 200-line picture", blocks.bytes(), 200,
               {{flag_b, 0}, {flag_b + 3 * 160, 12}, {flag_b + 3 * 160 + 1, 12}, {flag_b + 4 * 160, 16},
                {flag_b + 8000 - 1, 196}, {flag_b + 8000, 200}},
               maki);
}

TEST_F(DataEndTest, BmpCountsTheRowsInTheOrderTheFileStoresThem) {
    // 4 bits a dot, 37 dots: 19 bytes of dots padded to 20; the dots start at 118.
    BmpFixture plain;
    plain.width = 37, plain.height = 20;
    plain.colours = sixteen_colours();
    for (int i = 0; i < 20 * 20; ++i) plain.data.push_back(uint8_t(i * 37));
    check_cuts("4 bits a dot", plain.bytes(), 20,
               {{30, in_header},
                {100, in_header},
                {118, 0},
                {118 + 3 * 20 + 18, 3},
                {118 + 3 * 20 + 19, 4},  // only its padding is missing
                {118 + 399, 20},
                {118 + 400, 20}},
               bmp);

    // 1 bit a dot, 33 dots: 5 bytes padded to 8, after two colours.
    BmpFixture two;
    two.width = 33, two.height = 10;
    two.bits_per_dot = 1;
    two.colours = {{0, 0, 0}, {255, 255, 255}};
    two.data.assign(80, 0xA5);
    check_cuts("1 bit a dot", two.bytes(), 10, {{62 + 4 * 8 + 4, 4}, {62 + 4 * 8 + 5, 5}, {62 + 80, 10}},
               bmp);

    // RLE4, each row a run and an end of line, the last row's code end of
    // picture: the row whose end code the file lacks is not whole.
    BmpFixture rle;
    rle.width = 10, rle.height = 20;
    rle.compression = 2;
    rle.colours = sixteen_colours();
    for (int r = 0; r < 20; ++r) rle.data.insert(rle.data.end(), {10, 0x12, 0, uint8_t(r == 19)});
    check_cuts("RLE4", rle.bytes(), 20,
               {{118 + 7 * 4, 7}, {118 + 7 * 4 + 3, 7}, {118 + 8 * 4, 8}, {118 + 79, 19}, {118 + 80, 20}}, bmp);

    // Every row ended, then end of picture: without that last code nothing
    // is missing. An end of picture after row 4 ends the picture whole.
    BmpFixture ended = rle;
    for (int r = 0; r < 20; ++r) ended.data[size_t(4 * r + 3)] = 0;
    ended.data.insert(ended.data.end(), {0, 1});
    check_cuts("RLE4 ended", ended.bytes(), 20, {{118 + 80, 20}, {118 + 82, 20}}, bmp);
    BmpFixture early = rle;
    early.data.resize(20);
    early.data[19] = 1;
    check_cuts("RLE4 ended after row 4", early.bytes(), 20, {{118 + 20, 20}}, bmp);
}

TEST_F(DataEndTest, ZpfCountsTheLinesEveryPlaneHoldsWhole) {
    // Byte columns 0..3 of lines 0..9: R = 11, K = 4, 44 positions a plane,
    // each plane 44 literals (6 flag bytes). The records start at byte 68;
    // plane E's code bytes at 240, position 11 + i from code byte i.
    ZpfFixture file;
    file.bx = 32, file.by = 10;
    for (auto& r : file.records) {
        r.flags.assign(6, 0);
        for (int i = 0; i < 44; ++i) r.codes.push_back(uint8_t(i * 5 + 1));
    }
    ASSERT_EQ(file.bytes().size(), 284u);
    const size_t e_codes = 240;
    check_cuts("literals", file.bytes(), 10,
               {{60, in_header},
                {100, 0},             // inside plane B
                {178, 0},             // inside plane G's counts
                {e_codes + 29, 0},    // plane E lacks a column before its last
                {e_codes + 30, 0},    // ... and its last column from line 0
                {e_codes + 35, 5},    // ... from line 5
                {e_codes + 39, 9},    // ... its last line
                {e_codes + 40, 10},   // only the positions that hold no bytes of the picture
                {284, 10}},
               zpf);

    // Plane E ends in a copy whose length lacks its high byte: 35 literals,
    // then a copy of 9 bytes from one back (code 1, length - 1 = 8).
    ZpfFixture copy_end = file;
    copy_end.records[3].flags = {0, 0, 0, 0, 0x10};
    copy_end.records[3].codes.resize(35);
    copy_end.records[3].codes.insert(copy_end.records[3].codes.end(), {1, 8, 0});
    const size_t copy_codes = 230 + 4 + 5;
    check_cuts("a copy", copy_end.bytes(), 10, {{copy_codes + 35, 5}, {copy_codes + 36, 5}, {copy_codes + 37, 5}, {copy_codes + 38, 10}},
               zpf);

    // Plane E's record holds 4 flag bytes for 44 items: item 32 on lacks its
    // flag, position 43, line 2 of the last column.
    ZpfFixture few_flags = file;
    few_flags.records[3].flags.resize(4);
    const std::vector<uint8_t> few_bytes = few_flags.bytes();
    check_cuts("4 flag bytes", few_bytes, 10, {{few_bytes.size(), 2}}, zpf);
}

TEST_F(DataEndTest, PiCountsTheLinesOfTheCodesReadWhole) {
    // Copies of one, two and three lines and colour pairs, 8 dots a line;
    // the bit where each code ends and the dots after it.
    PiFixture file;
    file.width = 8, file.height = 10;
    file.start(1, 2);
    struct CodeEnd {
        size_t bit, dots;
    };
    std::vector<CodeEnd> ends;
    auto note = [&] { ends.push_back({(file.stream.size() - 1) * 8 + size_t(file.bits_used), file.dots.size() - 16}); };
    file.copy(1, 4), note();
    file.copy(2, 8), note();
    file.pairs({{3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}}), note();
    file.copy(0, 7), note();
    file.copy(4, 12), note();
    file.copy(1, 4), note();
    ASSERT_EQ(file.dots.size() - 16, 80u);
    const std::vector<uint8_t> bytes = file.bytes();
    const size_t stream = bytes.size() - file.stream.size();
    // Every cut of the stream: the lines of the codes whose bits it holds.
    std::vector<Cut> cuts;
    for (size_t kept = 0; kept <= file.stream.size(); ++kept) {
        size_t dots = 0;
        for (const CodeEnd& end : ends)
            if (end.bit <= 8 * kept) dots = end.dots;
        cuts.push_back({stream + kept, kept == file.stream.size() ? 10 : int(dots / 8)});
    }
    check_cuts("codes", bytes, 10, cuts,
               reader(".PI"),
               pc98::sjis_to_utf8(SJIS("ファイルが読み込めません\n")));

    // The reader still refuses a cut file, as the system does; it tells
    // the picture it has drawn all the same.
    write_file(path("CUT.PI"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(stream + 3)));
    PictureInfo info;
    EXPECT_EQ(load_pi(formats, path("CUT.PI").c_str(), &info), Refusal::damaged);
    EXPECT_STREQ(info.format, "Pi");
    EXPECT_EQ(info.x2, 7);
    EXPECT_EQ(info.y2, 9);
}

TEST_F(DataEndTest, PlaneFilesCountTheLinesEveryPlaneHoldsWhole) {
    // FRM: the four planes of 32,000 bytes one behind the other; BLK the same
    // after a palette of 48 bytes.
    std::vector<uint8_t> frm(4 * 32000);
    for (size_t i = 0; i < frm.size(); ++i) frm[i] = uint8_t(i * 7);
    const Reader read_frm = reader(".FRM");
    check_cuts("FRM", frm, 400, {{10, 0}, {32000 + 10, 0}, {3 * 32000 + 7 * 80 + 5, 7}, {frm.size() - 1, 399},
                                 {frm.size(), 400}},
               read_frm);
    std::vector<uint8_t> blk(48, 3);
    blk.insert(blk.end(), frm.begin(), frm.end());
    const Reader read_blk = reader(".BLK");
    check_cuts("BLK", blk, 400, {{40, in_header}, {48, 0}, {48 + 3 * 32000 + 80 * 399, 399}}, read_blk);

    // Plane files: a short one shortens the picture, a missing one does not.
    for (int p = 0; p < 4; ++p)
        write_file(path(std::string("X") + plane_extensions[p]), std::vector<uint8_t>(32000, uint8_t(0x11 * p)));
    write_file(path("X.G1"), std::vector<uint8_t>(80 * 50 + 79, 0x22));
    PictureInfo info;
    load_planes(formats, path("X.B1").c_str(), &info);
    EXPECT_TRUE(info.data_end.cut);
    EXPECT_EQ(info.data_end.whole_rows, 50);
    EXPECT_EQ(info.data_end.rows, 400);
    std::remove(path("X.G1").c_str());
    PictureInfo without;
    load_planes(formats, path("X.B1").c_str(), &without);
    EXPECT_FALSE(without.data_end.cut);
}
