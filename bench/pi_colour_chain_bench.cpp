// The limit of a Pi picture of colour pairs: each dot's colour is read from
// the move-to-front list of the dot before, so the dots of a 640 x 400
// picture make one chain of 256,000 dependent look-ups. Here the chain alone,
// over the list places of a random picture (places already decoded, nothing
// drawn): with the lists kept as the reader keeps them (a word a list, the
// colour taken out and moved to the front), and bare, with lists that never
// change (one load a dot), the least any such reader could take.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr size_t dots = 640 * 400;

// Lists start as the reader's: list c is c, c - 1, ... (mod 16).
struct Places {
    std::vector<uint8_t> places = std::vector<uint8_t>(dots);
    Places() {
        std::mt19937 random(1);
        int lists[16][16];
        for (int c = 0; c < 16; ++c)
            for (int k = 0; k < 16; ++k) lists[c][k] = (c - k) & 15;
        int before = 0;
        for (uint8_t& place : places) {
            const int colour = int(random() % 16);
            int* list = lists[before];
            int k = 0;
            while (list[k] != colour) ++k;
            for (int i = k; i > 0; --i) list[i] = list[i - 1];
            list[0] = colour;
            place = uint8_t(k);
            before = colour;
        }
    }
};

void BM_pi_colour_chain(benchmark::State& state) {
    const Places input;
    std::vector<uint8_t> out(dots);
    for (auto _ : state) {
        uint64_t lists[16];
        for (int c = 0; c < 16; ++c) {
            lists[c] = 0;
            for (int k = 0; k < 16; ++k) lists[c] |= uint64_t((c - k) & 15) << (4 * k);
        }
        uint32_t before = 0;
        for (size_t i = 0; i < dots; ++i) {
            const uint32_t shift = 4 * uint32_t(input.places[i]);
            const uint64_t list = lists[before];
            const uint32_t colour = uint32_t(list >> shift) & 15;
            const uint64_t below = (uint64_t(1) << shift) - 1, through = below << 4 | 15;
            lists[before] = (list & ~through) | (list & below) << 4 | colour;
            out[i] = uint8_t(colour);
            before = colour;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_pi_colour_chain)->Unit(benchmark::kMillisecond);

void BM_pi_colour_chain_bare(benchmark::State& state) {
    const Places input;
    std::vector<uint8_t> out(dots);
    // Entries hold colour * 16, the offset of that colour's list, so that a
    // look-up is a single load from the list of the place.
    uint8_t lists[16 * 16 + 16];
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 16; ++k) lists[16 * c + k] = uint8_t(((c - k) & 15) << 4);
    for (auto _ : state) {
        uint32_t before = 0;
        for (size_t i = 0; i < dots; ++i) {
            before = (lists + input.places[i])[before];
            out[i] = uint8_t(before >> 4);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_pi_colour_chain_bare)->Unit(benchmark::kMillisecond);

}  // namespace
