// ZPF pictures through the zpx program: SAVEG and LOADG at the prompt, LOAD
// and SAVE by the extension, and the screen as the monitor writes it.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"

namespace {

using e2e::contents;
using e2e::Outcome;

class ZpxZpf : public ::testing::Test {
protected:
    // zpx in the test's directory, on a machine of its own, as user "tester".
    Outcome run(const std::string& args, const std::string& input = "") {
        return e2e::run_zpx(dir, args, input, "tester");
    }
    // Colour index of the dot on page 0, as zpx-monitor writes it.
    int screen_index(int x, int y) { return e2e::index_at(e2e::monitor_indices(dir, "0"), x, y); }
    TempDir dir;
};

const std::string comment = "tester         ZPX.EXE ver 1.7\n";

}  // namespace

TEST_F(ZpxZpf, SavegAndLoadgAnnounceTheFileAndRestoreTheRectangle) {
    Outcome r = run("", "PSET 10 20 5\nPSET 99 49 9\nPSET 104 20 3\nTX 8\nTY 4\nBX 104\nBY 50\nSAVEG PIC\nGCLS\n"
                        "PSET 0 0 7\nLOADG PIC\nQUIT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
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
    r = run("", "GCLS\nLOAD PIC\nSAVE COPY.ZPF\nQUIT\n");
    EXPECT_EQ(r.out, comment + "セーブエリア (8,4)-(104,50)\n");
    EXPECT_EQ(screen_index(10, 20), 5);
    std::string original = contents(dir.file("PIC.ZPF"));
    EXPECT_GT(original.size(), 5u + comment.size() + 56);
    EXPECT_EQ(contents(dir.file("COPY.ZPF")), original);
}
