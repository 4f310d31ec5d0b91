/*
 * Calls replay for the seed and then for altered copies of it, each built afresh from the seed so
 * that changes do not add up.
 */
#include "fuzz/mutation_sweep.h"

void sweep_mutations(const std::vector<uint8_t>& seed, const MutationReplay& replay, const SweptByte& swept) {
    replay(seed, "the seed itself");
    for (size_t i = 0; i < seed.size(); ++i) {
        if (swept && !swept(i)) continue;
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<uint8_t> altered = seed;
            altered[i] = kind == 0 ? uint8_t(~seed[i]) : kind == 1 ? 0 : 0xFF;
            if (altered[i] == seed[i]) continue;
            replay(altered, "byte " + std::to_string(i) + (kind == 0 ? " inverted" : kind == 1 ? " zeroed" : " FFh"));
        }
        // Position 0 gives an empty file; a position not swept gets no cut either.
        replay(std::vector<uint8_t>(seed.begin(), seed.begin() + long(i)), "cut at " + std::to_string(i));
    }
}
