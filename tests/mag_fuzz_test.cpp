// A deterministic sweep over one valid MAG file: each byte inverted, zeroed
// and set to FFh, and the file cut at each length, each replayed with its
// invariants checked.
#include <gtest/gtest.h>

#include "fuzz/mag_fuzz.h"
#include "fuzz/mutation_sweep.h"
#include "mag_test_support.h"

namespace {

// A small picture that uses new units, copies from the left and from above
// (flag 15 included) and repeated flags, so that flag A, flag B and the
// pixel data all matter.
std::vector<uint8_t> seed_file() {
    std::vector<std::vector<Unit>> rows;
    for (int r = 0; r < 18; ++r) {
        std::vector<Unit> row;
        for (int u = 0; u < 6; ++u) {
            if (r >= 16) row.push_back(copy(u % 2 ? 15 : 1 + (r + u) % 15));
            else if ((r + u) % 3 == 0) row.push_back(dots(r & 15, u, (r * u) & 15, 15 - (r & 15)));
            else row.push_back(copy(u == 0 ? 4 : 1 + (r * 7 + u) % 15));
        }
        rows.push_back(row);
    }
    MagFixture file;
    file.text = "PC98 fuzz";
    file.x1 = 8;
    file.x2 = 31;
    file.y1 = 390;
    file.y2 = 407;
    for (int i = 0; i < 48; ++i) file.palette[i] = uint8_t(i * 5);
    file.encode(rows);
    return file.bytes();
}

class MagSweep : public MagMachineTest {
protected:
    // Replays the bytes; each failure names the change that led to it.
    void replay(const std::vector<uint8_t>& bytes, const std::string& change) {
        write_file(path("F.MAG"), bytes);
        std::string problem = replay_mag_file(path("F.MAG").c_str());
        if (!problem.empty()) ADD_FAILURE() << change << ": " << problem;
    }
};

}  // namespace

TEST_F(MagSweep, EveryAlteredOrCutFileKeepsTheInvariants) {
    const std::vector<uint8_t> seed = seed_file();
    sweep_mutations(seed, [&](const std::vector<uint8_t>& bytes, const std::string& change) { replay(bytes, change); });
}
