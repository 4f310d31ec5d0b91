// load_mag and save_mag on a 640 x 400 picture, time per picture: a typical
// picture (flat areas, edges and a patch of detail) and the worst case for
// both, dots without any repeats.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "formats/format_context.h"
#include "display/screen.h"
#include "formats/mag.h"

namespace {

// The machine with the picture painted on page 0.
struct MagBench : BenchMachine {
    explicit MagBench(Picture picture) {
        file = dir + "/PIC.MAG";
        paint_page(picture_dots(picture));
    }
    std::string file;
};

void BM_save_mag(benchmark::State& state) {
    FormatContext formats;
    MagBench bench(Picture(state.range(0)));
    time_saves(state, [&] { return save_mag(formats, bench.file.c_str(), SaveArea{0, 0, 639, 399}); });
    state.SetLabel(picture_label(state.range(0)));
}
BENCHMARK(BM_save_mag)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

void BM_load_mag(benchmark::State& state) {
    FormatContext formats;
    MagBench bench(Picture(state.range(0)));
    save_mag(formats, bench.file.c_str(), SaveArea{0, 0, 639, 399});
    SaveArea area{};
    for (auto _ : state) benchmark::DoNotOptimize(load_mag(formats, bench.file.c_str(), area));
    state.SetLabel(picture_label(state.range(0)));
}
BENCHMARK(BM_load_mag)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

}  // namespace
