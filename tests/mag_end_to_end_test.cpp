// MAG pictures through the zpx program: SAVEM and LOADM at the prompt, a
// file name on the command line, and the screen as the monitor writes it.
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using e2e::Outcome;
using e2e::read_png;
using e2e::shell;

class ZpxMag : public ::testing::Test {
protected:
    // zpx in the test's directory, on a machine of its own, as user "tester".
    Outcome run(const std::string& args, const std::string& input = "") {
        return e2e::run_zpx(dir, args, input, "tester");
    }
    // Colour index of the dot, as zpx-monitor writes the screen (or one page).
    int screen_index(int x, int y, const std::string& page = "") {
        return e2e::index_at(e2e::monitor_indices(dir, page), x, y);
    }
    TempDir dir;
};

const std::string free_text = "PC98 tester             ZPX.EXE ver 1.7\n";

}  // namespace

TEST_F(ZpxMag, SavemAndLoadmAnnounceTheFileAndRestoreThePicture) {
    Outcome r = run("", "PSET 10 20 5\nPSET 100 50 9\nBX 100\nBY 50\nSAVEM PIC\nGCLS\nLOADM PIC\nQUIT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "MAGファイルセーブ PIC.MAG\n"
              "セーブエリア (0,0)-(100,50)\n"
              "MAGファイルロード PIC.MAG\n" +
                  free_text);
    EXPECT_EQ(screen_index(10, 20, "0"), 5);
    EXPECT_EQ(screen_index(100, 50, "0"), 9);

    // LOAD finds PIC.MAG by the name alone; SAVE of .MAG shows the area first.
    r = run("", "GCLS\nLOAD PIC\nSAVE COPY.MAG\nQUIT\n");
    EXPECT_EQ(r.out, free_text + "セーブエリア (0,0)-(100,50)\n")
        << "the loaded picture became the save area";
    EXPECT_EQ(screen_index(100, 50, "0"), 9);
}

TEST_F(ZpxMag, AFileNameOnTheCommandLineLoadsAndStaysOnTheScreen) {
    run("", "PSET 3 4 12\nSAVEM PIC\nQUIT\n");
    run("-c");
    ASSERT_EQ(screen_index(3, 4), 0);
    Outcome r = run("PIC.MAG");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, free_text);
    EXPECT_EQ(screen_index(3, 4), 12) << "shown with the display left on";

    // -s sets the area and SAVE writes it; the name alone finds the .MAG file.
    r = run("-s0,0,15,7 SMALL.MAG");
    EXPECT_EQ(r.out, "セーブエリア (0,0)-(15,7)\n");
    run("-c");
    r = run("small");
    EXPECT_EQ(r.out, free_text);
    EXPECT_EQ(screen_index(3, 4), 12);
}

TEST_F(ZpxMag, TheDemoDrawsSavesClearsAndLoadsItsPicture) {
    std::string binary = ZPX_BINARY;
    std::string build = binary.substr(0, binary.rfind('/'));
    ASSERT_EQ(shell("'" ZPX_SOURCE_DIR "/demo/run.sh' '" + build + "' '" + dir.file("demo.png") + "' > '" +
                    dir.file("demo.out") + "' 2>&1"),
              0);
    std::string out = e2e::contents(dir.file("demo.out"));
    EXPECT_NE(out.find("MAGファイルロード DEMO.MAG\n"), std::string::npos) << out;
    std::vector<uint8_t> rgb = read_png(dir.file("demo.png"), PNG_FORMAT_RGB);
    ASSERT_EQ(rgb.size(), 640u * 400 * 3);
    auto colour = [&](int x, int y) {
        const uint8_t* p = &rgb[(size_t(y) * 640 + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(colour(480, 110), (std::vector<int>{255, 221, 68})) << "the sun, colour 3 of the loaded palette";
    EXPECT_EQ(colour(140, 265), (std::vector<int>{204, 51, 51})) << "the painted roof";
    std::ifstream mag(dir.file("DEMO.MAG"), std::ios::binary);
    char signature[8] = {};
    mag.read(signature, 8);
    EXPECT_EQ(std::string(signature, 8), "MAKI02  ") << "the MAG file is left next to the PNG";
}
