// A deterministic sweep over valid ZPF files: each byte inverted, zeroed and
// set to FFh, and the file cut at each length, each replayed with its
// invariants checked.
#include <gtest/gtest.h>

#include "formats/zpf.h"
#include "fuzz/mutation_sweep.h"
#include "fuzz/zpf_fuzz.h"
#include "zpf_test_support.h"

namespace {

class ZpfSweep : public MagMachineTest {
protected:
    // A file save_zpf writes of a rectangle holding runs, repeats and
    // noise, so that literals and both forms of copy occur.
    std::vector<uint8_t> seed_file(int16_t tx, int16_t ty, int16_t bx, int16_t by) {
        for (int y = 0; y < 800; ++y)
            for (int c = 0; c < 80; ++c)
                for (int p = 0; p < 4; ++p)
                    canvas_byte(p, y, c) = uint8_t((y % 11 < 6 ? y / 4 * 3 : y * 37 + c * 11) + p * 29 + c / 2);
        for (int i = 0; i < 16; ++i) set_palette_entry(int16_t(i), int16_t(i), int16_t(15 - i), int16_t(i / 2));
        EXPECT_EQ(save_zpf(formats, path("SEED.ZPF").c_str(), SaveArea{tx, ty, bx, by}), 0);
        return read_file(path("SEED.ZPF"));
    }
    // Replays the bytes; each failure names the change that led to it.
    void replay(const std::vector<uint8_t>& bytes, const std::string& change) {
        write_file(path("F.ZPF"), bytes);
        std::string problem = replay_zpf_file(path("F.ZPF").c_str());
        if (!problem.empty()) ADD_FAILURE() << change << ": " << problem;
    }
    void sweep(const std::vector<uint8_t>& seed) {
        sweep_mutations(seed, [&](const std::vector<uint8_t>& bytes, const std::string& change) { replay(bytes, change); });
    }
};

}  // namespace

TEST_F(ZpfSweep, EveryAlteredOrCutFileKeepsTheInvariants) {
    sweep(seed_file(8, 395, 40, 410));  // 16 lines a column, across both pages
}

TEST_F(ZpfSweep, FewLinesAColumnKeepTheInvariantsToo) {
    sweep(seed_file(0, 20, 50, 23));  // copies from 1..7 back reach before the history column
}
