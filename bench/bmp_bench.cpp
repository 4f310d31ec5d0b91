// load_bmp and save_bmp on a 640 x 400 picture, time per picture: the
// uncompressed 4-bit file save_bmp writes, and the same picture run-length
// encoded as RLE4 and as RLE8 (the dithered form).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/output.h"
#include "display/screen.h"
#include "formats/bmp.h"
#include "palette/palette.h"
#include "platform/dos_files.h"
#include "platform/machine_file.h"

namespace {

enum Coding { plain = 0, rle4 = 2, rle8 = 1 };

int colour_at(int x, int y) {
    int dx = x - 420, dy = y - 150;
    int colour = y < 250 ? 1 + y / 50 : 7;
    if (dx * dx + dy * dy < 90 * 90) colour = 14;
    if (x > 60 && x < 220 && y > 280 && y < 360) colour = (x * 7 + y * 3) % 3 + 8;
    return colour;
}

void set_dot(int x, int y, int colour) {
    int offset = y * 80 + x / 8, bit = 0x80 >> (x % 8);
    for (int p = 0; p < 4; ++p) {
        uint8_t& byte = pc98::machine->planes[0][p][offset];
        byte = uint8_t((colour >> p) & 1 ? byte | bit : byte & ~bit);
    }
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

// A machine, a palette and a directory of the benchmark's own; messages go nowhere.
struct BmpBench {
    BmpBench() {
        pc98::machine_attach_anonymous();
        palette = &block;
        set_default_palette();
        nul_fd = pc98::dos_open("NUL", pc98::DosAccess::write, pc98::DosMode::text);
        echo_fd = nul_fd;
        char templ[] = "/tmp/zpx-bench-XXXXXX";
        dir = mkdtemp(templ);
        file = dir + "/PIC.BMP";
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) set_dot(x, y, colour_at(x, y));
    }
    ~BmpBench() {
        std::system(("rm -rf '" + dir + "'").c_str());
        pc98::dos_close(nul_fd);
        echo_fd = 1;
        palette = nullptr;
        pc98::machine_detach();
    }
    PaletteBlock block{};
    std::string dir, file;
};

const char* label(Coding coding) { return coding == plain ? "uncompressed" : coding == rle4 ? "RLE4" : "RLE8"; }

void BM_save_bmp(benchmark::State& state) {
    BmpBench bench;
    for (auto _ : state) benchmark::DoNotOptimize(save_bmp(bench.file.c_str(), 0, 0, 639, 399));
}
BENCHMARK(BM_save_bmp)->Unit(benchmark::kMillisecond);

void BM_load_bmp(benchmark::State& state) {
    BmpBench bench;
    Coding coding = Coding(state.range(0));
    if (coding == plain) {
        save_bmp(bench.file.c_str(), 0, 0, 639, 399);
    } else {
        std::vector<uint8_t> bytes = run_length_file(coding);
        FILE* f = std::fopen(bench.file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    int16_t bx, by;
    for (auto _ : state) benchmark::DoNotOptimize(load_bmp(bench.file.c_str(), bx, by));
    state.SetLabel(label(coding));
}
BENCHMARK(BM_load_bmp)->Arg(plain)->Arg(rle4)->Arg(rle8)->Unit(benchmark::kMillisecond);

}  // namespace
