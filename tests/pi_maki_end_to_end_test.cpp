// Pi and MAKI pictures through the zpx program: LOAD finds them by their
// extension, LOADK loads a MAKI file, and the screen as the monitor writes it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "maki_test_support.h"
#include "pi_test_support.h"

namespace {

const std::string cleared = "";  // start-up clears the text screen, but no sequence reaches a file

class ZpxPiMaki : public ::testing::Test {
protected:
    std::string run(const std::string& input) { return e2e::run_zpx(dir, "", input).out; }
    // Colour indices of page 0 as zpx-monitor writes it.
    std::vector<uint8_t> page_indices() { return e2e::monitor_indices(dir, "0"); }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir.file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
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
    EXPECT_EQ(run("LOAD PIC\nQUIT\n"), cleared + "pi comment\n");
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
    EXPECT_EQ(run("LOAD PIC.MKI\nQUIT\n"), cleared + "maki text\n");
    std::vector<uint8_t> screen = page_indices();
    ASSERT_EQ(screen.size(), 640u * 400u);
    EXPECT_EQ(screen[0], 5);
    EXPECT_EQ(screen[1], 10);
    EXPECT_EQ(screen[399 * 640 + 638], 3);
    EXPECT_EQ(screen[399 * 640 + 639], 12);

    EXPECT_EQ(run("GCLS\nLOADK PIC\nQUIT\n"), cleared + "MKIファイルロード PIC.MKI\nmaki text\n");
    screen = page_indices();
    ASSERT_EQ(screen.size(), 640u * 400u);
    EXPECT_EQ(screen[1], 10);
}
