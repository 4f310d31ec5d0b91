// Plane, FRM and palette files through the zpx program: the fixed-format
// commands with their announcement lines and companion palettes, LOAD and
// SAVE by extension, and the screen as the monitor writes it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e_support.h"

namespace {

using e2e::Outcome;

// Each test plays one command script through the whole program in its own directory, then looks at
// the printed text, the files left there and the page contents.
class ZpxPlanes : public ::testing::Test {
protected:
    Outcome run(const std::string& input) { return e2e::run_zpx(dir, "", input); }
    std::string contents(const std::string& name) { return e2e::contents(dir.file(name)); }
    bool exists(const std::string& name) { return std::ifstream(dir.file(name)).good(); }
    // Colour index of the dot on the page, as zpx-monitor writes it.
    int page_index(int x, int y, int page) {
        // The page is read back through the monitor's output, so the check covers what the program
        // left behind after it ended.
        return e2e::index_at(e2e::monitor_indices(dir, std::to_string(page)), x, y);
    }
    TempDir dir;
};

const std::string clear = "";  // no sequence reaches a file

}  // namespace

TEST_F(ZpxPlanes, SavebAndLoadbCarryThePlanesAndTheirAlgPalette) {
    // GCLS and the second RGB wipe dots and colour after the save, so what is found later can only
    // come from the files. DRAW 1 then sends the load to the other page. Colour 5 sets the B and G
    // planes and colour 12 the G and E planes, the latter in the last byte of each.
    Outcome r = run("PSET 10 20 5\nPSET 639 399 12\nRGB 5 15 0 0\nSAVEB PIC\nGCLS\nRGB 5 0 0 0\nDRAW 1\n"
                    "LOADB PIC.G1\nSAVER NOW\nQUIT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, clear +
                         "セーブファイル PIC.B1\nセーブファイル PIC.R1\nセーブファイル PIC.G1\nセーブファイル PIC.E1\n"
                         ".ALGファイルセーブ PIC.ALG\n描画画面 1\n"
                         "ロードファイル PIC.B1\nロードファイル PIC.R1\nロードファイル PIC.G1\nロードファイル PIC.E1\n"
                         ".ALGファイルロード PIC.ALG\n"
                         ".RGBファイルセーブ NOW.RGB\n");
    EXPECT_EQ(page_index(10, 20, 1), 5) << "LOADB FILLS the draw page";
    EXPECT_EQ(page_index(639, 399, 1), 12);
    // GCLS emptied page 0, and the load must not have filled it again.
    EXPECT_EQ(page_index(10, 20, 0), 0);
    std::string rgb = contents("NOW.RGB");
    ASSERT_EQ(rgb.size(), 48u);
    // Entry 5 starts at byte 5 * 3 = 15. The length is given because the expected bytes contain
    // zeros.
    EXPECT_EQ(rgb.substr(15, 3), std::string("\x0F\x00\x00", 3)) << "entry 5 came back from PIC.ALG";
}

TEST_F(ZpxPlanes, SavefAndLoadfCarryTheFrmFileAndItsPalPalette) {
    Outcome r = run("PSET 3 4 9\nRGB 9 1 2 3\nSAVEF PIC\nGCLS\nRGB 9 0 0 0\nLOADF PIC\nSAVEP NOW\nQUIT\n");
    EXPECT_EQ(r.out, clear + "FRMファイルセーブ PIC.FRM\n.PALファイルセーブ PIC.PAL\n"
                             "FRMファイルロード PIC.FRM\n.PALファイルロード PIC.PAL\n.PALファイルセーブ NOW.PAL\n");
    EXPECT_EQ(page_index(3, 4, 0), 9);
    // The .PAL file is text with one line per entry: its number, then red, green and blue. The
    // line ends on both sides make sure the whole line is matched.
    EXPECT_NE(contents("NOW.PAL").find("\r\n  9   1   2   3\r\n"), std::string::npos);
    EXPECT_EQ(contents("PIC.FRM").size(), 128000u);
}

TEST_F(ZpxPlanes, LoadAndSaveByExtensionTakeTheCompanionsTheirWay) {
    // The colour is set to black after both saves, and a .RGB file is written after each of the
    // three loads, so A, B and C show which load brought the green back.
    Outcome r = run("PSET 1 1 6\nRGB 6 0 15 0\nSAVE X.E1\nSAVE Y.FRM\nGCLS\nRGB 6 0 0 0\n"
                    "LOAD X.R1\nSAVER A\nLOAD Y.FRM\nSAVER B\nLOAD X\nSAVER C\nQUIT\n");
    // SAVE and LOAD by extension announce the plane files but print nothing for the FRM file or
    // for the companion palettes.
    EXPECT_EQ(r.out, clear +
                         "セーブファイル X.B1\nセーブファイル X.R1\nセーブファイル X.G1\nセーブファイル X.E1\n"
                         "ロードファイル X.B1\nロードファイル X.R1\nロードファイル X.G1\nロードファイル X.E1\n"
                         ".RGBファイルセーブ A.RGB\n.RGBファイルセーブ B.RGB\n"
                         "ロードファイル X.B1\nロードファイル X.R1\nロードファイル X.G1\nロードファイル X.E1\n"
                         ".RGBファイルセーブ C.RGB\n");
    for (const char* name : {"X.B1", "X.R1", "X.G1", "X.E1", "X.ALG", "Y.FRM", "Y.PAL"}) EXPECT_TRUE(exists(name)) << name;
    EXPECT_EQ(page_index(1, 1, 0), 6);
    const std::string black(3, '\0'), green("\x00\x0F\x00", 3);
    // Entry 6 starts at byte 6 * 3 = 18.
    EXPECT_EQ(contents("A.RGB").substr(18, 3), black) << "LOAD OF .R1 reads no palette";
    EXPECT_EQ(contents("B.RGB").substr(18, 3), black) << "LOAD OF .FRM reads no palette";
    EXPECT_EQ(contents("C.RGB").substr(18, 3), green) << "LOAD OF X finds X.B1 and reads X.ALG";
}
