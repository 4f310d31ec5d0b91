// A deterministic sweep over one valid Pi file and one valid MAKI file:
// each byte inverted, zeroed and set to FFh, and the file cut at each
// length, each replayed with its invariants checked.
#include <gtest/gtest.h>

#include "fuzz/maki_fuzz.h"
#include "fuzz/mutation_sweep.h"
#include "fuzz/pi_fuzz.h"
#include "mag_test_support.h"
#include "maki_test_support.h"
#include "pi_test_support.h"

namespace {

// A small picture that uses every position, colour pairs of every list
// range and lengths of several bits, so that a changed bit moves copies
// and lengths.
std::vector<uint8_t> pi_seed() {
    PiFixture file;
    file.width = 24;
    file.height = 6;
    file.comment = "fuzz";
    file.extension = {9, 9};
    for (int i = 0; i < 48; ++i) file.palette[i] = uint8_t(i * 5);
    file.start(3, 12);
    file.copy(2, 3);
    file.pairs({{1, 15}, {8, 4}, {0, 0}});
    file.copy(3, 9);
    file.copy(0, 2);
    file.copy(4, 5);
    file.pairs({{6, 7}});
    file.copy(1, 12);
    file.copy(3, 4);
    file.pairs({{2, 9}, {10, 11}});
    file.copy(2, 30);
    return file.bytes();
}

// Block rows with flags in both halves of flag A's use, and pixel data.
std::vector<uint8_t> maki_seed() {
    MakiFixture file;
    file.text = "fuzz";
    for (int i = 0; i < 48; ++i) file.palette[i] = uint8_t(i * 5);
    std::vector<std::vector<uint8_t>> rows(400, std::vector<uint8_t>(320, 0));
    for (int r : {0, 1, 2, 5, 398, 399})
        for (int x : {0, 3, 100, 319}) rows[size_t(r)][size_t(x)] = uint8_t(r * 31 + x);
    file.encode(rows);
    return file.bytes();
}

class FormatSweep : public MagMachineTest {
protected:
    // `swept` picks the bytes changed and the lengths cut at.
    template <typename Replay, typename Swept>
    void sweep(const std::vector<uint8_t>& seed, const std::string& name, Replay replay, Swept swept) {
        auto run = [&](const std::vector<uint8_t>& bytes, const std::string& change) {
            write_file(path(name), bytes);
            std::string problem = replay(path(name).c_str());
            if (!problem.empty()) ADD_FAILURE() << change << ": " << problem;
        };
        sweep_mutations(seed, run, [&](size_t i) { return swept(seed, i); });
    }
};

}  // namespace

TEST_F(FormatSweep, EveryAlteredOrCutPiFileKeepsTheInvariants) {
    sweep(pi_seed(), "F.PI", replay_pi_file, [](const std::vector<uint8_t>&, size_t) { return true; });
}

TEST_F(FormatSweep, EveryAlteredOrCutMakiFileKeepsTheInvariants) {
    // Flag A is mostly zero bytes that behave alike: its set bytes and
    // every 16th are enough, which keeps the sweep to a few seconds.
    constexpr size_t flag_a_start = 96, flag_a_end = 1096;
    sweep(maki_seed(), "F.MKI", replay_maki_file, [](const std::vector<uint8_t>& seed, size_t i) {
        return i < flag_a_start || i >= flag_a_end || seed[i] != 0 || i % 16 == 0;
    });
}
