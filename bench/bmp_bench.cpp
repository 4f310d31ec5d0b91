// load_bmp and save_bmp on a 640 x 400 picture, time per picture: the
// uncompressed 4-bit file save_bmp writes, and the same picture run-length
// encoded as RLE4 and as RLE8 (the dithered form).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "formats/format_context.h"
#include "display/screen.h"
#include "formats/bmp.h"

namespace {

enum Coding { plain = 0, rle4 = 2, rle8 = 1 };

int colour_at(int x, int y) {
    int dx = x - 420, dy = y - 150;
    int colour = y < 250 ? 1 + y / 50 : 7;
    if (dx * dx + dy * dy < 90 * 90) colour = 14;
    if (x > 60 && x < 220 && y > 280 && y < 360) colour = (x * 7 + y * 3) % 3 + 8;
    return colour;
}

void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> 8 * i));
}

// Rows as runs of equal dots, up to 254 a run.
std::vector<uint8_t> run_length_file(Coding coding) {
    std::vector<uint8_t> rows;
    for (int y = 399; y >= 0; --y) {
        for (int x = 0; x < 640;) {
            int colour = colour_at(x, y), n = 1;
            while (x + n < 640 && n < 254 && colour_at(x + n, y) == colour) ++n;
            rows.push_back(uint8_t(n));
            rows.push_back(uint8_t(coding == rle4 ? colour << 4 | colour : colour));
            x += n;
        }
        rows.push_back(0);
        rows.push_back(0);
    }
    std::vector<uint8_t> file = {'B', 'M'};
    put_le(file, 118 + uint32_t(rows.size()), 4);
    put_le(file, 0, 4);
    put_le(file, 118, 4);
    put_le(file, 40, 4);
    put_le(file, 640, 4);
    put_le(file, 400, 4);
    put_le(file, 1, 2);
    put_le(file, 4, 2);
    put_le(file, uint32_t(coding), 4);
    for (int i = 0; i < 5; ++i) put_le(file, 0, 4);
    for (int i = 0; i < 16; ++i) put_le(file, uint32_t(i * 0x111111), 4);
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

// The machine with the picture painted on page 0.
struct BmpBench : BenchMachine {
    BmpBench() {
        file = dir + "/PIC.BMP";
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) set_dot(x, y, colour_at(x, y));
    }
    std::string file;
};

const char* label(Coding coding) { return coding == plain ? "uncompressed" : coding == rle4 ? "RLE4" : "RLE8"; }

void BM_save_bmp(benchmark::State& state) {
    FormatContext formats;
    BmpBench bench;
    time_saves(state, [&] { return save_bmp(formats, bench.file.c_str(), SaveArea{0, 0, 639, 399}); });
}
BENCHMARK(BM_save_bmp)->Unit(benchmark::kMillisecond);

void BM_load_bmp(benchmark::State& state) {
    FormatContext formats;
    BmpBench bench;
    Coding coding = Coding(state.range(0));
    if (coding == plain) {
        save_bmp(formats, bench.file.c_str(), SaveArea{0, 0, 639, 399});
    } else {
        std::vector<uint8_t> bytes = run_length_file(coding);
        FILE* f = std::fopen(bench.file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    SaveArea area{};
    for (auto _ : state) benchmark::DoNotOptimize(load_bmp(formats, bench.file.c_str(), area));
    state.SetLabel(label(coding));
}
BENCHMARK(BM_load_bmp)->Arg(plain)->Arg(rle4)->Arg(rle8)->Unit(benchmark::kMillisecond);

}  // namespace
