// zpx-thumbnailer: the thumbnail of a 640 x 400 picture made in process (the
// area averages alone, at the sizes file managers ask for), and the program
// run as a file manager runs it on a MAG file, from start to exit.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <zpx/picture.h>

#include "bench/bench_support.h"
#include "thumbnailer/thumbnail.h"

extern char** environ;

namespace {

zpx::Picture bench_picture(int64_t kind) {
    zpx::Picture p;
    p.width = 640;
    p.height = 400;
    p.palette.bits = 4;
    for (int i = 0; i < 16; ++i) p.palette.colours.push_back({uint8_t(i), uint8_t(15 - i), uint8_t(i * 7 % 16)});
    p.indices = picture_dots(Picture(kind));
    return p;
}

void BM_thumbnail(benchmark::State& state) {
    const zpx::Picture p = bench_picture(state.range(0));
    const int size = int(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(thumbnailer::make_thumbnail(p, size));
    state.SetLabel(std::string(picture_label(state.range(0))) + ", -s " + std::to_string(size));
}
BENCHMARK(BM_thumbnail)->Args({typical, 128})->Args({typical, 256})->Args({no_repeats, 640})
    ->Unit(benchmark::kMillisecond);

void BM_thumbnailer_run(benchmark::State& state) {
    char templ[] = "/tmp/zpx-bench-XXXXXX";
    const std::string dir = mkdtemp(templ);
    const std::string input = dir + "/PIC.MAG", output = dir + "/thumb.png";
    if (!zpx::write_file(bench_picture(state.range(0)), input)) state.SkipWithError("the MAG was not written");
    const std::string uri = "file://" + input;
    char* argv[] = {const_cast<char*>(ZPX_THUMBNAILER_BINARY), const_cast<char*>("-s"), const_cast<char*>("128"),
                    const_cast<char*>(uri.c_str()), const_cast<char*>(output.c_str()), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        int status = -1;
        if (posix_spawn(&pid, ZPX_THUMBNAILER_BINARY, nullptr, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("zpx-thumbnailer failed");
    }
    state.SetLabel(picture_label(state.range(0)));
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_thumbnailer_run)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

}  // namespace
