// The programs start without libimagequant and OpenMP's runtime under it:
// those are loaded when a picture's colours are reduced, and only then. The
// dynamic loader's own account of the libraries it loads tells.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

// What the loader said of the libraries it loaded while the command ran in
// the folder, with the command's own output among it.
std::string loader_account(const TempDir& dir, const std::string& command) {
    e2e::shell("cd '" + dir.path + "' && env LD_DEBUG=libs ZPX_MACHINE='" + dir.file("machine") +
               "' ZPX_MONITOR=off " + command + " > account 2>&1 < /dev/null");
    return e2e::contents(dir.file("account"));
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A picture of more colours than 16, which the converter reduces.
void write_true_colour_png(const std::string& path) {
    std::vector<uint8_t> rgb(48 * 32 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37 + i / 144 * 11);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 48;
    image.height = 32;
    image.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr));
}

}  // namespace

TEST(LibraryLoading, OnlyAReductionOfColoursLoadsLibimagequant) {
    TempDir dir;
    ASSERT_EQ(e2e::run_zpx(dir, "", "GCLS\nBOX 0 0 7 7 5\nBX 7\nBY 7\nSAVE P.MAG\nQUIT\n").status, 0);
    write_true_colour_png(dir.file("T.png"));

    const std::string to_png = loader_account(dir, "'" ZPX_CONVERT_BINARY "' -o p.png P.MAG");
    ASSERT_NE(to_png.find("libpng16"), std::string::npos) << "the loader tells what it loads:\n" << to_png;
    EXPECT_TRUE(exists(dir.file("p.png")));
    EXPECT_EQ(to_png.find("libimagequant"), std::string::npos) << to_png;
    EXPECT_EQ(to_png.find("libgomp"), std::string::npos) << to_png;

    for (const std::string& command : {std::string("'" ZPX_BINARY "' P.MAG"), std::string("'" ZPX_MONITOR_BINARY "' --png m.png")}) {
        const std::string account = loader_account(dir, command);
        EXPECT_EQ(account.find("libimagequant"), std::string::npos) << command << "\n" << account;
    }

    const std::string reduced = loader_account(dir, "'" ZPX_CONVERT_BINARY "' -t bmp -o t.bmp T.png");
    EXPECT_NE(reduced.find("libimagequant"), std::string::npos) << reduced;
    EXPECT_TRUE(exists(dir.file("t.bmp"))) << reduced;
}
