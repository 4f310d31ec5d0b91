// BMP pictures through the zpx program: SAVEW and LOADW at the prompt, LOAD
// and SAVE by extension (.RLE included), and the screen as the monitor
// writes it.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bmp_test_support.h"
#include "test_machine.h"

namespace {

class ZpxBmp : public ::testing::Test {
protected:
    std::string run(const std::string& input) {
        std::ofstream(dir.file("in"), std::ios::binary) << input;
        shell("cd '" + dir.path + "' && env -u ZPX_CONSOLE ZPX_MACHINE='" + dir.file("machine") +
              "' ZPX_MONITOR=off LC_ALL=C.UTF-8 '" ZPX_BINARY "' < in > out 2>&1");
        std::ifstream in(dir.file("out"), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Colour index of the dot on page 0, as zpx-monitor writes it.
    int screen_index(int x, int y) {
        std::string png = dir.file("screen.png");
        if (shell("ZPX_MACHINE='" + dir.file("machine") + "' '" ZPX_MONITOR_BINARY "' --indices --page 0 --png '" +
                  png + "'") != 0)
            return -1;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, png.c_str())) return -1;
        image.format = PNG_FORMAT_GRAY;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return -1;
        return pixels[size_t(y) * 640 + x];
    }
    static int shell(const std::string& command) {
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    TempDir dir;
};

}  // namespace

TEST_F(ZpxBmp, SavewAndLoadwAnnounceTheFileAndRestoreThePicture) {
    std::string out = run("PSET 10 20 5\nPSET 100 50 9\nBX 100\nBY 50\nSAVEW pic\nGCLS\nTX 7\nLOADW pic\nSAVE copy.bmp\nQUIT\n");
    EXPECT_EQ(out,
              "\x1b[2J\x1b[H"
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
    out = run("GCLS\nLOAD pic\nTX 5\nTY 5\nLOAD run.rle\nSAVE x.rle\nSAVEW area\nQUIT\n");
    EXPECT_EQ(out, "\x1b[2J\x1b[H"
                   "BMPファイルセーブ AREA.BMP\n"
                   "セーブエリア (0,0)-(319,199)\n");
    EXPECT_EQ(screen_index(3, 199), 7);
    EXPECT_EQ(screen_index(10, 20), 0) << "the .RLE picture covers the one before";
    EXPECT_TRUE(read_file(dir.file("X.RLE")).empty());

    // A refused file leaves the save area as it was (a new run starts
    // from (0,0)-(639,399)).
    write_file(dir.file("DEEP.BMP"), {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 24, 0});
    out = run("TX 5\nBX 30\nLOADW deep\nSAVEW s\nQUIT\n");
    EXPECT_EQ(out, "\x1b[2J\x1b[H"
                   "BMPファイルロード DEEP.BMP\n"
                   "この形式の BMP ファイルは読めません\n"
                   "BMPファイルセーブ S.BMP\n"
                   "セーブエリア (5,0)-(30,399)\n");
}
