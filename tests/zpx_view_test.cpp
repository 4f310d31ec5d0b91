// zpx-view, the desktop's viewer: it shows a picture on the machine and runs
// nothing else.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"
#include "test_machine.h"

namespace {

int run_view(const TempDir& dir, const std::string& file) {
    return e2e::shell("cd / && env -u ZPX_CONSOLE LC_ALL=C.UTF-8 ZPX_MACHINE='" + dir.file("machine") +
                      "' ZPX_MONITOR=off '" ZPX_VIEW_SCRIPT "' '" + file + "' > '" + dir.file("out") + "' 2>&1");
}

TEST(ZpxView, ShowsAPictureGivenByItsFullPath) {
    TempDir dir;
    std::ofstream(dir.file("in"), std::ios::binary) << "BOXF 0 0 99 49 4\nBX 99\nBY 49\nSAVE PIC.MAG\nGCLS\n";
    ASSERT_EQ(e2e::shell("cd '" + dir.path + "' && LC_ALL=C.UTF-8 ZPX_MACHINE='" + dir.file("machine") +
                         "' ZPX_MONITOR=off '" ZPX_BINARY "' < in > /dev/null"),
              0);
    ASSERT_EQ(run_view(dir, dir.file("PIC.MAG")), 0) << e2e::contents(dir.file("out"));
    std::vector<uint8_t> screen = e2e::monitor_indices(dir);
    EXPECT_EQ(e2e::index_at(screen, 50, 25), 4);
    EXPECT_EQ(e2e::index_at(screen, 150, 25), 0);
}

TEST(ZpxView, RunsNoScriptAndNamesWhatItRefuses) {
    TempDir dir;
    std::ofstream(dir.file("show.txt")) << "SYSTEM touch ran\n";
    EXPECT_EQ(run_view(dir, dir.file("show.txt")), 2);
    EXPECT_NE(e2e::contents(dir.file("out")).find("show.txt: not a picture"), std::string::npos);
    EXPECT_NE(e2e::shell("test -e '" + dir.file("ran") + "'"), 0) << "the script ran";
    EXPECT_EQ(run_view(dir, dir.file("NONE.MAG")), 3);
    EXPECT_NE(e2e::contents(dir.file("out")).find("NONE.MAG: no such file"), std::string::npos);
}

}  // namespace
