// save_pi and save_maki on a 640 x 400 picture, time per picture: a typical
// picture (flat areas, edges and a patch of detail) and the worst case, dots
// without any repeats. The Pi benchmark also counts the Pi file's bytes
// against the MAG file's bytes of the same picture.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <string>

#include "bench/bench_support.h"
#include "formats/format_context.h"
#include "display/screen.h"
#include "formats/mag.h"
#include "formats/maki.h"
#include "formats/pi.h"

namespace {

double file_size(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? double(info.st_size) : 0;
}

struct SaveBench : BenchMachine {
    explicit SaveBench(Picture picture) { paint_page(picture_dots(picture)); }
    std::string file(const char* name) const { return dir + "/" + name; }
};

void BM_save_pi(benchmark::State& state) {
    FormatContext formats;
    SaveBench bench(Picture(state.range(0)));
    std::string pi = bench.file("PIC.PI"), mag = bench.file("PIC.MAG");
    time_saves(state, [&] { return save_pi(formats, pi.c_str(), SaveArea{0, 0, 639, 399}); });
    save_mag(formats, mag.c_str(), SaveArea{0, 0, 639, 399});
    state.counters["pi_bytes"] = file_size(pi);
    state.counters["mag_bytes"] = file_size(mag);
    state.counters["pi_per_mag"] = file_size(pi) / file_size(mag);
    state.SetLabel(picture_label(state.range(0)));
}
BENCHMARK(BM_save_pi)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

void BM_save_maki(benchmark::State& state) {
    FormatContext formats;
    SaveBench bench(Picture(state.range(0)));
    std::string maki = bench.file("PIC.MKI");
    time_saves(state, [&] { return save_maki(formats, maki.c_str()); });
    state.counters["maki_bytes"] = file_size(maki);
    state.SetLabel(picture_label(state.range(0)));
}
BENCHMARK(BM_save_maki)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

}  // namespace
