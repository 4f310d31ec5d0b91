// zpx-convert's work on one file, in process: a 640 x 400 MAG read and
// written as a PNG, time per picture.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "formats/format_context.h"
#include "convert/picture_conversion.h"
#include "formats/mag.h"

namespace {

void BM_convert_mag_to_png(benchmark::State& state) {
    FormatContext formats;
    BenchMachine machine;
    paint_page(picture_dots(Picture(state.range(0))));
    std::string mag = machine.dir + "/PIC.MAG";
    save_mag(formats, mag.c_str(), SaveArea{0, 0, 639, 399});
    ConvertOptions options;
    options.output = machine.dir + "/PIC.png";
    options.overwrite = true;
    for (auto _ : state) {
        Conversion c = convert_file(mag, options);
        if (c.outcome != Outcome::converted) state.SkipWithError(c.message.c_str());
    }
    state.SetLabel(picture_label(state.range(0)));
}
BENCHMARK(BM_convert_mag_to_png)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

}  // namespace
