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
