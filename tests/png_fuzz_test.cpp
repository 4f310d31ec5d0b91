// A deterministic sweep over valid PNG files: each byte inverted, zeroed and
// set to FFh, with the chunks' check values left and made right again (so
// that the change reaches the header fields and the compressed data), and
// each file cut at each length, each replayed with its invariants checked.
#include <gtest/gtest.h>

#include <zlib.h>

#include "bmp_test_support.h"
#include "formats/png.h"
#include "fuzz/mutation_sweep.h"
#include "fuzz/png_fuzz.h"
#include "machine/far_heap.h"
#include "png_test_support.h"

namespace {

// Each chunk's CRC computed anew, as far as the chunk lengths lead.
std::vector<uint8_t> with_crcs_made_right(std::vector<uint8_t> bytes) {
    size_t at = 8;
    while (at + 12 <= bytes.size()) {
        uint32_t length = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
                          bytes[at + 3];
        if (length > bytes.size() - at - 12) break;
        uint32_t crc = uint32_t(crc32(0, bytes.data() + at + 4, uInt(length + 4)));
        for (int i = 0; i < 4; ++i) bytes[at + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return bytes;
}

class PngSweep : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        pc98::far_heap_reset();
        // Some colour on every dot first, so that a dot written shows.
        for (int page = 0; page < 2; ++page)
            for (int line = 0; line < 400; line += 3)
                for (int x = 0; x < 640; x += 5) set_page_dot(page, x, line, 1 + (x + line) % 15);
    }
    void replay(const std::vector<uint8_t>& bytes, const std::string& change) {
        write_file(path("F.PNG"), bytes);
        std::string problem = replay_png_file(path("F.PNG").c_str());
        if (!problem.empty()) ADD_FAILURE() << change << ": " << problem;
    }
    void sweep(const std::vector<uint8_t>& seed, const std::string& name) {
        write_file(path("F.PNG"), seed);
        SaveArea area{};
        ASSERT_EQ(load_png(formats, path("F.PNG").c_str(), area), Refusal::none) << name << " itself";
        // Past the signature; a byte altered is also replayed with its
        // chunk's CRC made right, so that the decoder gets to see it.
        auto run = [&](const std::vector<uint8_t>& bytes, const std::string& change) {
            replay(bytes, name + ": " + change);
            if (bytes.size() == seed.size()) replay(with_crcs_made_right(bytes), name + ": " + change + ", CRCs right");
        };
        sweep_mutations(seed, run, [](size_t i) { return i >= 8; });
    }
    std::vector<uint8_t> seed(const PngFixture& fixture) {
        EXPECT_TRUE(fixture.write(path("SEED.PNG")));
        return read_file(path("SEED.PNG"));
    }
};

}  // namespace

TEST_F(PngSweep, EveryAlteredOrCutFileKeepsTheInvariants) {
    ASSERT_EQ(save_png(formats, path("SAVED.PNG").c_str(), SaveArea{3, 397, 15, 402}), 0);  // 4-bit palette, across the pages
    sweep(read_file(path("SAVED.PNG")), "saved");

    PngFixture rgb;  // more than 16 colours: the quantizer
    rgb.width = 9;
    rgb.height = 4;
    for (int i = 0; i < 9 * 4 * 3; ++i) rgb.samples.push_back(uint16_t(i * 29 % 256));
    sweep(seed(rgb), "RGB");

    PngFixture grey;  // 16 bits, with alpha, interlaced
    grey.width = 7;
    grey.height = 5;
    grey.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA;
    grey.bit_depth = 16;
    grey.interlaced = true;
    for (int i = 0; i < 7 * 5 * 2; ++i) grey.samples.push_back(uint16_t(i * 4099));
    sweep(seed(grey), "grey");
}
