// load_pi and load_maki on a 640 x 400 picture, time per picture: a typical
// picture (flat areas, edges and a patch of detail) and the worst case, dots
// without any repeats.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "formats/format_context.h"
#include "display/screen.h"
#include "formats/maki.h"
#include "formats/pi.h"
#include "tests/maki_test_support.h"
#include "tests/pi_test_support.h"

namespace {

using Dots = std::vector<uint8_t>;  // 640 x 400, one colour a byte

// A greedy Pi encoder: the longest copy of a position other than the last
// one, else colour pairs until a copy fits again.
std::vector<uint8_t> pi_file(const Dots& picture) {
    PiFixture file;
    file.width = 640;
    file.height = 400;
    file.start(picture[0], picture[1]);
    size_t history = file.dots.size();
    // Dots not yet coded are read from the picture, so that a copy can be
    // tried behind pairs still to be written.
    auto dot = [&](size_t k) { return k < file.dots.size() ? file.dots[k] : picture[k - history]; };
    auto matching_pairs = [&](int p, size_t at) {
        size_t n = history + at;
        size_t distance = p == 0 ? (dot(n - 1) == dot(n - 2) ? 2 : 4) : p == 1 ? 640 : p == 2 ? 1280 : p == 3 ? 639 : 641;
        size_t count = 0;
        while (at + 2 * count + 1 < picture.size()) {
            size_t i = n + 2 * count;
            if (dot(i - distance) != dot(i) || dot(i + 1 - distance) != dot(i + 1)) break;
            ++count;
        }
        return count;
    };
    auto best_copy = [&](size_t at, int last, int& position) {
        size_t best = 0;
        for (int p = 0; p < 5; ++p) {
            if (p == last) continue;
            size_t count = matching_pairs(p, at);
            if (count > best) best = count, position = p;
        }
        return best;
    };
    size_t at = 0;
    while (at < picture.size()) {
        int position = 0;
        if (size_t count = best_copy(at, file.last_position, position); count > 0) {
            file.copy(position, uint32_t(count));
            at += 2 * count;
            continue;
        }
        std::vector<std::array<int, 2>> pairs;
        int ignored;
        do {
            pairs.push_back({picture[at], picture[at + 1]});
            at += 2;
        } while (at < picture.size() && best_copy(at, -1, ignored) == 0);
        file.pairs(pairs);
    }
    return file.bytes();
}

std::vector<uint8_t> maki_file(const Dots& picture) {
    std::vector<std::vector<uint8_t>> rows(400, std::vector<uint8_t>(320));
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; x += 2)
            rows[size_t(y)][size_t(x / 2)] =
                uint8_t(picture[size_t(y) * 640 + x] << 4 | picture[size_t(y) * 640 + x + 1]);
    MakiFixture file;
    file.encode(rows);
    return file.bytes();
}

// The machine, with the files written into its directory and the loaded
// page compared with the picture.
struct Bench : BenchMachine {
    std::string put(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string file = dir + "/" + name;
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return file;
    }
    // The loaded page against the picture, so that a wrong encoder shows.
    bool shows(const Dots& picture) const {
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) {
                int offset = y * 80 + x / 8, colour = 0;
                for (int p = 0; p < 4; ++p) colour |= ((pc98::machine->planes[0][p][offset] >> (7 - x % 8)) & 1) << p;
                if (colour != picture[size_t(y) * 640 + x]) return false;
            }
        return true;
    }
};

void BM_load_pi(benchmark::State& state) {
    FormatContext formats;
    Bench bench;
    Dots picture = picture_dots(Picture(state.range(0)));
    std::string file = bench.put("PIC.PI", pi_file(picture));
    if (load_pi(formats, file.c_str()) != Refusal::none || !bench.shows(picture)) state.SkipWithError("the picture does not load");
    for (auto _ : state) benchmark::DoNotOptimize(load_pi(formats, file.c_str()));
    state.SetLabel(picture_label(state.range(0)));
}
BENCHMARK(BM_load_pi)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

// The slowest kind of Pi file: nothing but the shortest copies, one pair
// each, over 640 x 800 dots and over a picture as many dots wide but mostly
// off the canvas. The time follows the file's dots.
std::vector<uint8_t> pi_short_copies(uint16_t width, uint16_t height) {
    PiFixture file;
    file.width = width;
    file.height = height;
    file.start(1, 2);
    for (size_t pairs = size_t(width) * height / 2; pairs > 0; --pairs) file.copy(pairs % 2 ? 1 : 4, 1);
    return file.bytes();
}

void BM_load_pi_short_copies(benchmark::State& state) {
    FormatContext formats;
    Bench bench;
    std::string file = bench.put("SLOW.PI", pi_short_copies(uint16_t(state.range(0)), uint16_t(state.range(1))));
    if (load_pi(formats, file.c_str()) != Refusal::none) state.SkipWithError("the picture does not load");
    for (auto _ : state) benchmark::DoNotOptimize(load_pi(formats, file.c_str()));
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_load_pi_short_copies)->Args({640, 800})->Args({32000, 16})->Unit(benchmark::kMillisecond);

// Copies that reach as far back as the picture lets them, two lines each
// (or one copy of the whole picture), on pictures mostly off the canvas:
// every dot of the 800 lines still goes through the reader's history.
std::vector<uint8_t> pi_long_copies(uint16_t width, uint16_t height, bool one_copy) {
    PiFixture file;
    file.width = width;
    file.height = height;
    file.start(1, 2);
    file.copy(0, 1);
    file.pairs({{3, 4}});
    const size_t total = size_t(width) * (height < 800 ? height : 800);
    if (one_copy) file.copy(1, uint32_t(total / 2));
    for (int i = 0; !one_copy && file.dots.size() - 2 * size_t(width) < total; ++i) file.copy(1 + i % 4, width);
    return file.bytes();
}

void BM_load_pi_long_copies(benchmark::State& state) {
    FormatContext formats;
    Bench bench;
    std::string file =
        bench.put("LONG.PI", pi_long_copies(uint16_t(state.range(0)), uint16_t(state.range(1)), state.range(2) != 0));
    if (load_pi(formats, file.c_str()) != Refusal::none) state.SkipWithError("the picture does not load");
    for (auto _ : state) benchmark::DoNotOptimize(load_pi(formats, file.c_str()));
    state.SetItemsProcessed(state.iterations() * state.range(0) * std::min<int64_t>(state.range(1), 800));
    state.SetLabel(state.range(2) ? "one copy" : "copies of two lines");
}
BENCHMARK(BM_load_pi_long_copies)
    ->Args({640, 800, 0})
    ->Args({65535, 800, 0})
    ->Args({65535, 65535, 1})
    ->Args({61441, 800, 1})  // a line 1 dot more than a multiple of 4 KB
    ->Unit(benchmark::kMillisecond);

void BM_load_maki(benchmark::State& state) {
    FormatContext formats;
    Bench bench;
    Dots picture = picture_dots(Picture(state.range(0)));
    std::string file = bench.put("PIC.MKI", maki_file(picture));
    if (load_maki(formats, file.c_str()) != Refusal::none || !bench.shows(picture)) state.SkipWithError("the picture does not load");
    for (auto _ : state) benchmark::DoNotOptimize(load_maki(formats, file.c_str()));
    state.SetLabel(picture_label(state.range(0)));
}
BENCHMARK(BM_load_maki)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

}  // namespace
