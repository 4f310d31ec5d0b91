// ZPF pictures through the zpx program: SAVEG and LOADG at the prompt, LOAD
// and SAVE by the extension, and the screen as the monitor writes it.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_machine.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

class ZpxZpf : public ::testing::Test {
protected:
    // zpx in the test's directory, on a machine of its own, as user "tester".
    Outcome run(const std::string& args, const std::string& input = "") {
        std::ofstream(dir.file("in"), std::ios::binary) << input;
        Outcome r;
        r.status = shell("cd '" + dir.path + "' && env -u ZPX_CONSOLE ZPX_MACHINE='" + dir.file("machine") +
                         "' ZPX_MONITOR=off LC_ALL=C.UTF-8 USER=tester '" ZPX_BINARY "' " + args +
                         " < in > out 2>&1");
        r.out = contents(dir.file("out"));
        return r;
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
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static int shell(const std::string& command) {
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    TempDir dir;
};

const std::string comment = "tester         ZPX.EXE ver 1.7\n";

}  // namespace

TEST_F(ZpxZpf, SavegAndLoadgAnnounceTheFileAndRestoreTheRectangle) {
    Outcome r = run("", "PSET 10 20 5\nPSET 99 49 9\nPSET 104 20 3\nTX 8\nTY 4\nBX 104\nBY 50\nSAVEG pic\nGCLS\n"
                        "PSET 0 0 7\nLOADG pic\nQUIT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "\x1b[2J\x1b[H"
              "ZPFファイルセーブ PIC.ZPF\n"
              "セーブエリア (8,4)-(104,50)\n"
              "ZPFファイルロード PIC.ZPF\n" +
                  comment);
    EXPECT_EQ(screen_index(10, 20), 5);
    EXPECT_EQ(screen_index(99, 49), 9);
    EXPECT_EQ(screen_index(104, 20), 0) << "byte column bx / 8 is not saved";
    EXPECT_EQ(screen_index(0, 0), 7) << "dots outside the rectangle stay";

    // LOAD finds PIC.ZPF by the name alone and sets the save area, so SAVE
    // right after it writes the same file again.
    r = run("", "GCLS\nLOAD pic\nSAVE copy.zpf\nQUIT\n");
    EXPECT_EQ(r.out, "\x1b[2J\x1b[H" + comment + "セーブエリア (8,4)-(104,50)\n");
    EXPECT_EQ(screen_index(10, 20), 5);
    std::string original = contents(dir.file("PIC.ZPF"));
    EXPECT_GT(original.size(), 5u + comment.size() + 56);
    EXPECT_EQ(contents(dir.file("COPY.ZPF")), original);
}
