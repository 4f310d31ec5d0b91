// The plane files and FRM on a 640 x 400 picture, time per picture: the four
// plane files (save_planes, load_planes) and the one FRM file (save_frm,
// load_frm). The dots do not matter to either; they are varied all the same.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "formats/format_context.h"
#include "display/screen.h"
#include "formats/planes.h"

namespace {

// The machine with varied bytes in page 0, shown and drawn on.
struct PlanesBench : BenchMachine {
    PlanesBench() {
        view_page = draw_page = 0;
        for (int p = 0; p < 4; ++p)
            for (int o = 0; o < 32000; ++o) pc98::machine->planes[0][p][o] = uint8_t(o * 13 + o / 80 + p);
    }
};

void BM_save_planes(benchmark::State& state) {
    FormatContext formats;
    PlanesBench bench;
    std::string name = bench.dir + "/PIC";
    time_saves(state, [&] { return save_planes(formats, name.c_str()); });
}
BENCHMARK(BM_save_planes)->Unit(benchmark::kMillisecond);

void BM_load_planes(benchmark::State& state) {
    FormatContext formats;
    PlanesBench bench;
    std::string name = bench.dir + "/PIC";
    save_planes(formats, name.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(load_planes(formats, name.c_str()));
}
BENCHMARK(BM_load_planes)->Unit(benchmark::kMillisecond);

void BM_save_frm(benchmark::State& state) {
    FormatContext formats;
    PlanesBench bench;
    std::string name = bench.dir + "/PIC.FRM";
    time_saves(state, [&] { return save_frm(formats, name.c_str()); });
}
BENCHMARK(BM_save_frm)->Unit(benchmark::kMillisecond);

void BM_load_frm(benchmark::State& state) {
    FormatContext formats;
    PlanesBench bench;
    std::string name = bench.dir + "/PIC.FRM";
    save_frm(formats, name.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(load_frm(formats, name.c_str()));
}
BENCHMARK(BM_load_frm)->Unit(benchmark::kMillisecond);

}  // namespace
