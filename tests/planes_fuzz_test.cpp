// Deterministic sweeps over one valid file of each raw picture and palette
// format: bytes inverted, zeroed and set to FFh, and the file cut, each
// replayed with its invariants checked. The small palette files are swept
// whole; the pictures at their palette and at each plane's edges.
#include <gtest/gtest.h>

#include <set>

#include "fuzz/mutation_sweep.h"
#include "fuzz/planes_fuzz.h"
#include "mag_test_support.h"

namespace {

class RawSweep : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        draw_page = 1;  // the page on view must stay as it was
        for (int page = 0; page < 2; ++page)
            for (int p = 0; p < 4; ++p)
                for (int o = 0; o < 32000; ++o) pc98::machine->planes[page][p][o] = uint8_t(o * 3 + p + page * 7);
    }
    void replay(const std::vector<uint8_t>& bytes, RawFileKind kind, const std::string& change) {
        write_file(path("F.X"), bytes);
        std::string problem = replay_raw_file(path("F.X").c_str(), kind);
        if (!problem.empty()) ADD_FAILURE() << change << ": " << problem;
    }
    // Each chosen byte altered three ways, and the file cut before each.
    void sweep(const std::vector<uint8_t>& seed, RawFileKind kind, const std::vector<size_t>& positions) {
        std::set<size_t> chosen(positions.begin(), positions.end());
        sweep_mutations(
            seed, [&](const std::vector<uint8_t>& bytes, const std::string& change) { replay(bytes, kind, change); },
            [&](size_t i) { return chosen.count(i) != 0; });
    }
    static std::vector<size_t> every(size_t count) {
        std::vector<size_t> all;
        for (size_t i = 0; i <= count; ++i) all.push_back(i);
        return all;
    }
    static std::vector<size_t> picture_edges(size_t start) {
        std::vector<size_t> at = every(start + 2);
        for (size_t plane = 1; plane <= 4; ++plane)
            for (size_t d : {size_t(1), size_t(0)}) at.push_back(start + plane * 32000 - d);
        at.push_back(start + 4 * 32000 + 1);
        return at;
    }
    static std::vector<uint8_t> counting(size_t size) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 37 + 5);
        return bytes;
    }
};

}  // namespace

TEST_F(RawSweep, PicturesKeepTheInvariants) {
    sweep(counting(4 * 32000), RawFileKind::frm, picture_edges(0));
    std::vector<uint8_t> blk = counting(48 + 4 * 32000);
    for (size_t i = 0; i < 48; ++i) blk[i] = uint8_t(i % 17);
    sweep(blk, RawFileKind::blk, picture_edges(48));
}

TEST_F(RawSweep, PaletteFilesKeepTheInvariants) {
    std::vector<uint8_t> rgb = counting(48);
    for (uint8_t& b : rgb) b &= 15;
    sweep(rgb, RawFileKind::rgb, every(rgb.size()));
    std::vector<uint8_t> alg(96, 0);
    for (size_t k = 0; k < 48; ++k) alg[2 * k] = uint8_t(k < 8 || (k >= 24 && k < 32) ? k * 22 : 40 + k);
    sweep(alg, RawFileKind::alg, every(alg.size()));
    std::string text;
    for (int i = 15; i >= 0; --i) text += std::to_string(i) + " " + std::to_string(i) + " 7 " + std::to_string(15 - i) + "\r\n";
    sweep(std::vector<uint8_t>(text.begin(), text.end()), RawFileKind::pal, every(text.size()));
}
