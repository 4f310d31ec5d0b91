// load_zpf and save_zpf on a 640 x 400 picture, time per picture: a typical
// picture (flat areas, edges and a patch of detail) and the worst case for
// both, dots without any repeats, where every item is a literal that tries
// all eight copy sources.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "formats/format_context.h"
#include "display/screen.h"
#include "formats/zpf.h"

namespace {

// The machine with the picture painted on page 0.
struct ZpfBench : BenchMachine {
    explicit ZpfBench(Picture picture) {
        file = dir + "/PIC.ZPF";
        paint_page(picture_dots(picture));
    }
    std::string file;
};

void BM_save_zpf(benchmark::State& state) {
    FormatContext formats;
    ZpfBench bench(Picture(state.range(0)));
    time_saves(state, [&] { return save_zpf(formats, bench.file.c_str(), SaveArea{0, 0, 640, 400}); });
    state.SetLabel(picture_label(state.range(0)));
}
BENCHMARK(BM_save_zpf)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

void BM_load_zpf(benchmark::State& state) {
    FormatContext formats;
    ZpfBench bench(Picture(state.range(0)));
    save_zpf(formats, bench.file.c_str(), SaveArea{0, 0, 640, 400});
    SaveArea area{};
    for (auto _ : state) benchmark::DoNotOptimize(load_zpf(formats, bench.file.c_str(), area));
    state.SetLabel(picture_label(state.range(0)));
}
BENCHMARK(BM_load_zpf)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

}  // namespace
