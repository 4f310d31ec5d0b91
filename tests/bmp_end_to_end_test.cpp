// BMP pictures through the zpx program: SAVEW and LOADW at the prompt, LOAD
// and SAVE by extension (.RLE included), and the screen as the monitor
// writes it.
#include <gtest/gtest.h>

#include <string>

#include "bmp_test_support.h"
#include "e2e_support.h"

namespace {

class ZpxBmp : public ::testing::Test {
protected:
    std::string run(const std::string& input) { return e2e::run_zpx(dir, "", input).out; }
    // Colour index of the dot on page 0, as zpx-monitor writes it.
    int screen_index(int x, int y) { return e2e::index_at(e2e::monitor_indices(dir, "0"), x, y); }
    TempDir dir;
};

}  // namespace

TEST_F(ZpxBmp, SavewAndLoadwAnnounceTheFileAndRestoreThePicture) {
    std::string out = run("PSET 10 20 5\nPSET 100 50 9\nBX 100\nBY 50\nSAVEW PIC\nGCLS\nTX 7\nLOADW PIC\nSAVE COPY.BMP\nQUIT\n");
    EXPECT_EQ(out,
              "BMPファイルセーブ PIC.BMP\n"
              "セーブエリア (0,0)-(100,50)\n"
              "BMPファイルロード PIC.BMP\n"
              "セーブエリア (0,0)-(100,50)\n");
    EXPECT_EQ(screen_index(10, 20), 5);
    EXPECT_EQ(screen_index(100, 50), 9);
    EXPECT_EQ(read_file(dir.file("COPY.BMP")), read_file(dir.file("PIC.BMP")));

    // LOAD finds PIC.BMP by its name; a run-length file loads under .RLE
    // and makes its size the save area.
    BmpFixture rle;
    rle.width = 320;
    rle.height = 200;
    rle.compression = 2;
    rle.colours = sixteen_colours();
    rle.data = {0x04, 0x77, 0x00, 0x00};
    write_file(dir.file("RUN.RLE"), rle.bytes());
    out = run("GCLS\nLOAD PIC\nTX 5\nTY 5\nLOAD RUN.RLE\nSAVE X.RLE\nSAVEW AREA\nQUIT\n");
    EXPECT_EQ(out, "zpx: X.RLE: この拡張子ではセーブできません\n"
                   "BMPファイルセーブ AREA.BMP\n"
                   "セーブエリア (0,0)-(319,199)\n");
    EXPECT_EQ(screen_index(3, 199), 7);
    EXPECT_EQ(screen_index(10, 20), 0) << "the .RLE picture covers the one before";
    EXPECT_TRUE(read_file(dir.file("X.RLE")).empty());

    // A refused file leaves the save area as it was (a new run starts
    // from (0,0)-(639,399)).
    write_file(dir.file("DEEP.BMP"), {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 24, 0});
    out = run("TX 5\nBX 30\nLOADW DEEP\nSAVEW S\nQUIT\n");
    EXPECT_EQ(out, ""
                   "BMPファイルロード DEEP.BMP\n"
                   "この形式の BMP ファイルは読めません\n"
                   "zpx: DEEP.BMP: 読める形式ではありません\n"
                   "BMPファイルセーブ S.BMP\n"
                   "セーブエリア (5,0)-(30,399)\n");
}

TEST_F(ZpxBmp, RowsTopRowFirstAreReadAndAShapeNoBmpHasIsRefusedByNameAndReason) {
    // 16 x 3 dots, stored top row first under a negative height: row r has
    // colour x + r at dot x.
    BmpFixture top;
    top.width = 16;
    top.height = -3;
    top.colours = sixteen_colours();
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 16; x += 2) top.data.push_back(uint8_t((x + r) % 16 << 4 | (x + 1 + r) % 16));
    write_file(dir.file("TOP.BMP"), top.bytes());
    EXPECT_EQ(run("LOAD TOP.BMP\nSAVEW AREA\nQUIT\n"), "BMPファイルセーブ AREA.BMP\nセーブエリア (0,0)-(15,2)\n");
    EXPECT_EQ(e2e::run_zpx(dir, "TOP.BMP", "").status, 0);
    for (int r = 0; r < 3; ++r)
        for (int x : {0, 7, 15}) EXPECT_EQ(screen_index(x, r), (x + r) % 16) << x << ", " << r;

    struct Case {
        const char* name;
        int32_t width, height;
        uint32_t compression;
        const char* reason;
    };
    const Case cases[] = {
        {"WIDTH0.BMP", 0, 2, 0, "幅か高さが 0 以下です"},
        {"HEIGHT0.BMP", 2, 0, 0, "幅か高さが 0 以下です"},
        {"NEGATIVE.BMP", -4, 2, 0, "幅か高さが 0 以下です"},
        {"TOP4.RLE", 8, -2, 2, "RLE 圧縮の行が上から並んでいます"},
        {"TOP8.BMP", 8, -2, 1, "RLE 圧縮の行が上から並んでいます"},
    };
    for (const Case& c : cases) {
        BmpFixture file;
        file.width = c.width;
        file.height = c.height;
        file.compression = c.compression;
        file.colours = sixteen_colours();
        file.data = {0x08, 0x11, 0x00, 0x00, 0x08, 0x22, 0x00, 0x01};
        write_file(dir.file(c.name), file.bytes());
        // The reader's message, then the line on standard error of every file that failed.
        const std::string message = std::string("ファイル ") + c.name + " は読めません（" + c.reason + "）\n" +
                                    "zpx: " + c.name + ": 読める形式ではありません\n";
        e2e::Outcome named = e2e::run_zpx(dir, c.name, "QUIT\n");
        EXPECT_EQ(named.status, 3) << c.name;
        EXPECT_EQ(named.out, message) << c.name;
        EXPECT_EQ(run(std::string("LOAD ") + c.name + "\nQUIT\n"), message) << c.name;
    }
    EXPECT_EQ(run("LOADW WIDTH0\nQUIT\n"),
              "BMPファイルロード WIDTH0.BMP\nファイル WIDTH0.BMP は読めません（幅か高さが 0 以下です）\n"
              "zpx: WIDTH0.BMP: 読める形式ではありません\n");
}
