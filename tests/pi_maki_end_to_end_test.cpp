// Pi and MAKI pictures through the zpx program: LOAD finds them by their
// extension, LOADK loads a MAKI file, and the screen as the monitor writes it.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "maki_test_support.h"
#include "pi_test_support.h"
#include "test_machine.h"

namespace {

const std::string cleared = "\x1b[2J\x1b[H";  // start-up clears the text screen

class ZpxPiMaki : public ::testing::Test {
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
    // Colour indices of page 0 as zpx-monitor writes it.
    std::vector<uint8_t> page_indices() {
        std::string png = dir.file("screen.png");
        if (shell("ZPX_MACHINE='" + dir.file("machine") + "' '" ZPX_MONITOR_BINARY "' --indices --page 0 --png '" +
                  png + "'") != 0)
            return {};
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, png.c_str())) return {};
        image.format = PNG_FORMAT_GRAY;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
        return pixels;
    }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir.file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    static int shell(const std::string& command) {
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    TempDir dir;
};

}  // namespace

TEST_F(ZpxPiMaki, LoadFindsAPiFileByItsNameAlone) {
    PiFixture file;
    file.width = 16;
    file.height = 3;
    file.comment = "pi comment";
    file.start(0, 0);
    file.copy(1, 1);
    file.pairs({{9, 4}, {2, 2}});
    file.copy(1, 100);
    put("PIC.PI", file.bytes());
    EXPECT_EQ(run("LOAD pic\nQUIT\n"), cleared + "pi comment\n");
    std::vector<uint8_t> screen = page_indices();
    ASSERT_EQ(screen.size(), 640u * 400u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(screen[size_t(y) * 640 + x], file.dot(x, y)) << x << ", " << y;
    EXPECT_EQ(screen[16], 0);
}

TEST_F(ZpxPiMaki, LoadAndLoadkReadMakiFiles) {
    MakiFixture file;
    file.text = "maki text";
    std::vector<std::vector<uint8_t>> rows(400, std::vector<uint8_t>(320, 0));
    rows[0][0] = 0x5A;
    rows[399][319] = 0x3C;
    file.encode(rows);
    put("PIC.MKI", file.bytes());
    EXPECT_EQ(run("LOAD pic.mki\nQUIT\n"), cleared + "maki text\n");
    std::vector<uint8_t> screen = page_indices();
    ASSERT_EQ(screen.size(), 640u * 400u);
    EXPECT_EQ(screen[0], 5);
    EXPECT_EQ(screen[1], 10);
    EXPECT_EQ(screen[399 * 640 + 638], 3);
    EXPECT_EQ(screen[399 * 640 + 639], 12);

    EXPECT_EQ(run("GCLS\nLOADK pic\nQUIT\n"), cleared + "MKIファイルロード PIC.MKI\nmaki text\n");
    screen = page_indices();
    ASSERT_EQ(screen.size(), 640u * 400u);
    EXPECT_EQ(screen[1], 10);
}
