// The run encoder beside zlib's deflate of the same strategy on the rows of
// a 640 x 400 indexed PNG (a filter byte, then two dots a byte), fed a row a
// call as the PNG writer feeds them; the same bytes come out of both.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <vector>

#include "bench/bench_support.h"
#include "host/rle_deflate.h"

namespace {

constexpr size_t row_size = 321;

// A screen of fine detail: lines across it and circles over them, in many colours.
std::vector<uint8_t> detailed_dots() {
    std::vector<uint8_t> dots(640 * 400, 0);
    for (int y = 0; y < 400; y += 8)
        for (int x = 0; x < 640; ++x) dots[size_t(y + (399 - 2 * y) * x / 639) * 640 + x] = uint8_t(y % 15 + 1);
    for (int cx = 0; cx < 640; cx += 16) {
        const int r = cx % 190 + 5;
        for (int a = 0; a < 2000; ++a) {
            const int x = cx + int(r * std::cos(a * 0.00314)), y = 200 + int(r * std::sin(a * 0.00314));
            if (x >= 0 && x < 640 && y >= 0 && y < 400) dots[size_t(y) * 640 + x] = uint8_t(cx % 13 + 2);
        }
    }
    return dots;
}

std::vector<uint8_t> png_rows(int64_t kind) {
    const std::vector<uint8_t> dots = kind == 2 ? detailed_dots() : picture_dots(Picture(kind));
    std::vector<uint8_t> rows;
    for (int y = 0; y < 400; ++y) {
        rows.push_back(0);
        for (int x = 0; x < 640; x += 2) rows.push_back(uint8_t(dots[y * 640 + x] << 4 | dots[y * 640 + x + 1]));
    }
    return rows;
}

const char* kind_label(int64_t kind) { return kind == 2 ? "detailed" : picture_label(kind); }

void BM_rle_deflate(benchmark::State& state) {
    const std::vector<uint8_t> rows = png_rows(state.range(0));
    for (auto _ : state) {
        pc98::ZlibStream out;
        pc98::rle_deflate(rows.data(), rows.size(), row_size, 15, out);
        benchmark::DoNotOptimize(out.bytes.get());
    }
    state.SetLabel(kind_label(state.range(0)));
}
BENCHMARK(BM_rle_deflate)->Arg(typical)->Arg(no_repeats)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_zlib_rle_deflate(benchmark::State& state) {
    const std::vector<uint8_t> rows = png_rows(state.range(0));
    std::vector<uint8_t> out(rows.size() * 2);
    for (auto _ : state) {
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_RLE);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        for (size_t done = 0; done < rows.size(); done += row_size) {
            z.next_in = const_cast<Bytef*>(rows.data() + done);
            z.avail_in = uInt(row_size);
            deflate(&z, Z_NO_FLUSH);
        }
        deflate(&z, Z_FINISH);
        deflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kind_label(state.range(0)));
}
BENCHMARK(BM_zlib_rle_deflate)->Arg(typical)->Arg(no_repeats)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
