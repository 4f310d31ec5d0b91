// Deterministic sweeps over files of each decoder that takes pictures
// whole: each byte inverted, zeroed and set to FFh, and the file cut at
// each length, each decoded with its invariants checked.
#include <gtest/gtest.h>

#include "bmp_test_support.h"
#include "formats/mag_picture.h"
#include "formats/pi_picture.h"
#include "fuzz/mutation_sweep.h"
#include "fuzz/whole_picture_fuzz.h"
#include "png_test_support.h"

namespace {

DecodedPicture seed_picture(int width, int height, int colours) {
    DecodedPicture p;
    p.width = width, p.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.dots.push_back(uint8_t((x / 3 + y * 5 + (x * y) % 7) % colours));
    for (int i = 0; i < colours; ++i) p.palette.push_back({uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7)});
    return p;
}

void sweep(WholeDecoder decoder, const std::vector<uint8_t>& seed) {
    ASSERT_EQ(check_whole_picture(decoder, seed.data(), seed.size()), "");
    sweep_mutations(seed, [&](const std::vector<uint8_t>& bytes, const std::string& change) {
        const std::string problem = check_whole_picture(decoder, bytes.data(), bytes.size());
        if (!problem.empty()) ADD_FAILURE() << change << ": " << problem;
    });
}

}  // namespace

TEST(WholePictureSweep, MagFilesOfBothKindsKeepTheInvariants) {
    DecodedPicture deep = seed_picture(21, 9, 256);
    deep.x = 3, deep.y = 2, deep.doubled = true;
    sweep(WholeDecoder::mag, encode_mag_picture(deep));
    sweep(WholeDecoder::mag, encode_mag_picture(seed_picture(650, 2, 16)));
}

TEST(WholePictureSweep, PiFilesOfBothKindsKeepTheInvariants) {
    sweep(WholeDecoder::pi, encode_pi_picture(seed_picture(21, 9, 256)));
    DecodedPicture wide = seed_picture(650, 2, 16);
    wide.x = 80;
    sweep(WholeDecoder::pi, encode_pi_picture(wide));
}

TEST(WholePictureSweep, PngAndEightBitBmpFilesKeepTheInvariants) {
    PngFixture indexed;
    indexed.width = 9, indexed.height = 4;
    indexed.colour_type = PNG_COLOR_TYPE_PALETTE;
    for (int i = 0; i < 30; ++i) indexed.palette.push_back({uint8_t(i * 8), uint8_t(i), uint8_t(200 - i)});
    for (int i = 0; i < 36; ++i) indexed.samples.push_back(uint16_t(i % 30));
    TempDir dir;
    ASSERT_TRUE(indexed.write(dir.file("i.png")));
    sweep(WholeDecoder::png, read_file(dir.file("i.png")));

    BmpFixture rle;
    rle.width = 7, rle.height = 3, rle.bits_per_dot = 8, rle.compression = 1, rle.colours_used = 20;
    for (int i = 0; i < 20; ++i) rle.colours.push_back({uint8_t(i), uint8_t(i * 2), uint8_t(i * 3)});
    rle.data = {3, 5, 0, 3, 1, 2, 19, 0, 0, 0, 0, 2, 2, 1, 2, 7, 0, 0, 7, 9, 0, 1};
    sweep(WholeDecoder::bmp, rle.bytes());
}
