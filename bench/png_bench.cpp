// load_png and save_png on a 640 x 400 picture, time per picture: the
// indexed file save_png writes (typical and without repeats), and a
// true-colour picture reduced to 16 colours, dithered and not.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include <png.h>

#include "bench/bench_support.h"
#include "formats/png.h"

namespace {

// The machine with the picture painted on page 0.
struct PngBench : BenchMachine {
    explicit PngBench(Picture picture) {
        file = dir + "/PIC.PNG";
        paint_page(picture_dots(picture));
    }
    std::string file;
};

// Smooth colour over the whole picture: every dot a colour of its own kind.
void write_true_colour(const std::string& path) {
    std::vector<uint8_t> rgb(640 * 400 * 3);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t* p = &rgb[size_t(y * 640 + x) * 3];
            p[0] = uint8_t(127 + 127 * std::sin(x / 40.0) * std::cos(y / 30.0));
            p[1] = uint8_t(y * 255 / 399);
            p[2] = uint8_t(255 - x * 255 / 639);
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 640;
    image.height = 400;
    image.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
}

void BM_save_png(benchmark::State& state) {
    PngBench bench(Picture(state.range(0)));
    time_saves(state, [&] { return save_png(bench.file.c_str(), 0, 0, 639, 399); });
    state.SetLabel(picture_label(state.range(0)));
}
BENCHMARK(BM_save_png)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

void BM_load_png(benchmark::State& state) {
    PngBench bench(Picture(state.range(0)));
    save_png(bench.file.c_str(), 0, 0, 639, 399);
    int16_t bx, by;
    for (auto _ : state) benchmark::DoNotOptimize(load_png(bench.file.c_str(), bx, by));
    state.SetLabel(picture_label(state.range(0)));
}
BENCHMARK(BM_load_png)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

void BM_load_true_colour_png(benchmark::State& state) {
    PngBench bench(typical);
    write_true_colour(bench.file);
    bool dither = state.range(0) != 0;
    set_png_dithering(dither ? PngDithering::on : PngDithering::off);
    int16_t bx, by;
    for (auto _ : state) benchmark::DoNotOptimize(load_png(bench.file.c_str(), bx, by));
    set_png_dithering(PngDithering::from_environment);
    state.SetLabel(dither ? "dithered" : "not dithered");
}
BENCHMARK(BM_load_true_colour_png)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
