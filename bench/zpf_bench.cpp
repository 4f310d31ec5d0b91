// load_zpf and save_zpf on a 640 x 400 picture, time per picture: a typical
// picture (flat areas, edges and a patch of detail) and the worst case for
// both, dots without any repeats, where every item is a literal that tries
// all eight copy sources.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>

#include "console/output.h"
#include "display/screen.h"
#include "formats/zpf.h"
#include "palette/palette.h"
#include "platform/dos_files.h"
#include "platform/machine_file.h"

namespace {

enum Picture { typical = 0, no_repeats = 1 };

void set_dot(int x, int y, int colour) {
    int offset = y * 80 + x / 8, bit = 0x80 >> (x % 8);
    for (int p = 0; p < 4; ++p) {
        uint8_t& byte = pc98::machine->planes[0][p][offset];
        byte = uint8_t((colour >> p) & 1 ? byte | bit : byte & ~bit);
    }
}

void paint_picture(Picture picture) {
    std::mt19937 random(3);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            int colour;
            if (picture == no_repeats) {
                colour = int(random() & 15);
            } else {
                int dx = x - 420, dy = y - 150;
                colour = y < 250 ? 1 + y / 50 : 7;                       // sky bands, ground
                if (dx * dx + dy * dy < 90 * 90) colour = 14;             // a disc
                if (x > 60 && x < 220 && y > 280 && y < 360) colour = int(random() % 3) + 8;  // detail
            }
            set_dot(x, y, colour);
        }
}

// A machine, a palette and a directory of the benchmark's own; messages go nowhere.
struct ZpfBench {
    explicit ZpfBench(Picture picture) {
        pc98::machine_attach_anonymous();
        palette = &block;
        set_default_palette();
        nul_fd = pc98::dos_open("NUL", pc98::DosAccess::write, pc98::DosMode::text);
        echo_fd = nul_fd;
        char templ[] = "/tmp/zpx-bench-XXXXXX";
        dir = mkdtemp(templ);
        file = dir + "/PIC.ZPF";
        paint_picture(picture);
    }
    ~ZpfBench() {
        std::system(("rm -rf '" + dir + "'").c_str());
        pc98::dos_close(nul_fd);
        echo_fd = 1;
        palette = nullptr;
        pc98::machine_detach();
    }
    PaletteBlock block{};
    std::string dir, file;
};

const char* label(int64_t picture) { return picture == typical ? "typical" : "no repeats"; }

void BM_save_zpf(benchmark::State& state) {
    ZpfBench bench(Picture(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(save_zpf(bench.file.c_str(), 0, 0, 640, 400));
    state.SetLabel(label(state.range(0)));
}
BENCHMARK(BM_save_zpf)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

void BM_load_zpf(benchmark::State& state) {
    ZpfBench bench(Picture(state.range(0)));
    save_zpf(bench.file.c_str(), 0, 0, 640, 400);
    int16_t tx, ty, bx, by;
    for (auto _ : state) benchmark::DoNotOptimize(load_zpf(bench.file.c_str(), tx, ty, bx, by));
    state.SetLabel(label(state.range(0)));
}
BENCHMARK(BM_load_zpf)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

}  // namespace
