// A deterministic sweep over valid BMP files: each byte inverted, zeroed and
// set to FFh, and each file cut at each length, each replayed with its
// invariants checked.
#include <gtest/gtest.h>

#include "bmp_test_support.h"
#include "fuzz/bmp_fuzz.h"
#include "fuzz/mutation_sweep.h"
#include "machine/far_heap.h"

namespace {

// Run-length rows with runs, absolute runs (odd and even), deltas, runs
// that pass the width, end-of-line and end-of-picture codes.
BmpFixture run_length_seed(uint32_t compression) {
    BmpFixture file;
    file.width = 13;
    file.height = 6;
    file.compression = compression;
    file.colours = sixteen_colours();
    file.data = {0x03, 0x12, 0x00, 0x03, 0x45, 0x60, 0x00, 0x02, 0x02, 0x01, 0x04, 0x21, 0x00, 0x00,
                 0x00, 0x05, 0x0F, 0x03, 0x07, 0x09, 0x0B, 0x00, 0x14, 0xA5, 0x00, 0x00,
                 0x0D, 0x33, 0x00, 0x00,
                 0x00, 0x02, 0x0C, 0x00, 0x01, 0x7E, 0x00, 0x00,
                 0x02, 0x08, 0x00, 0x01,
                 0x05, 0x44, 0x00, 0x00};
    return file;
}

// Uncompressed two-colour rows behind a core header: 402 lines high, of
// which the file holds the bottom three, lines 401, 400 and 399, on both
// pages; the rest read as 0.
BmpFixture core_seed() {
    BmpFixture file;
    file.header_size = 12;
    file.bits_per_dot = 1;
    file.width = 21;
    file.height = 402;
    file.colours = {{10, 200, 30}, {250, 5, 128}};
    for (int r = 0; r < 3; ++r) file.data.insert(file.data.end(), {uint8_t(0x5A + r), 0xC3, uint8_t(0x81 >> r), 0x00});
    return file;
}

// Uncompressed 8-bit rows of 7 dots (padded to 8 bytes), a colour table of
// 18 entries.
BmpFixture eight_bit_seed() {
    BmpFixture file;
    file.bits_per_dot = 8;
    file.width = 7;
    file.height = 3;
    file.colours_used = 18;
    for (int i = 0; i < 18; ++i) file.colours.push_back({uint8_t(14 * i), uint8_t(255 - 14 * i), uint8_t(90)});
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 8; ++x) file.data.push_back(uint8_t((x * 5 + r) % 18));
    return file;
}

// Uncompressed 4-bit rows of 11 dots stored top row first: the height -5,
// of which the file holds four rows.
BmpFixture top_down_seed() {
    BmpFixture file;
    file.width = 11;
    file.height = -5;
    file.colours = sixteen_colours();
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 8; ++i) file.data.push_back(uint8_t(0x12 * (r + 1) + i));
    return file;
}

class BmpSweep : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        pc98::far_heap_reset();
    }
    // Replays the bytes; each failure names the change that led to it.
    void replay(const std::vector<uint8_t>& bytes, const std::string& change) {
        write_file(path("F.BMP"), bytes);
        std::string problem = replay_bmp_file(path("F.BMP").c_str());
        if (!problem.empty()) ADD_FAILURE() << change << ": " << problem;
    }
    void sweep(const std::vector<uint8_t>& seed, const std::string& name) {
        sweep_mutations(seed, [&](const std::vector<uint8_t>& bytes, const std::string& change) {
            replay(bytes, name + ": " + change);
        });
    }
};

}  // namespace

TEST_F(BmpSweep, EveryAlteredOrCutFileKeepsTheInvariants) {
    // Some colour on every dot first, so that a dot written shows.
    for (int page = 0; page < 2; ++page)
        for (int line = 0; line < 400; line += 3)
            for (int x = 0; x < 640; x += 5) set_page_dot(page, x, line, 1 + (x + line) % 15);
    sweep(run_length_seed(2).bytes(), "RLE4");
    sweep(run_length_seed(1).bytes(), "RLE8");
    sweep(core_seed().bytes(), "core header");
    sweep(top_down_seed().bytes(), "top row first");
}

TEST_F(BmpSweep, EveryAlteredOrCutEightBitFileKeepsTheInvariants) {
    for (int page = 0; page < 2; ++page)
        for (int line = 0; line < 400; line += 3)
            for (int x = 0; x < 640; x += 5) set_page_dot(page, x, line, 1 + (x + line) % 15);
    sweep(eight_bit_seed().bytes(), "8 bits");
}

TEST_F(BmpSweep, FilesThatOnceDisagreedStayFixtures) {
    // An info header of 15 bytes, which ends inside the bit count: refused as
    // a kind the reader cannot read, by the reader and the replay check alike.
    replay({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 4},
           "a header of 15 bytes");
    // 8-bit pictures, uncompressed and RLE8, are read; RLE4 in 8 bits is refused.
    for (uint32_t compression : {0u, 1u, 2u}) {
        BmpFixture file;
        file.bits_per_dot = 8;
        file.width = 3;
        file.height = 2;
        file.compression = compression;
        file.colours.assign(20, {40, 80, 160});
        file.data = compression == 0 ? std::vector<uint8_t>{1, 2, 19, 0, 4, 5, 6, 0}
                                     : std::vector<uint8_t>{0x03, 19, 0x00, 0x00, 0x02, 1, 0x00, 0x01};
        replay(file.bytes(), "8 bits, compression " + std::to_string(compression));
    }
}
