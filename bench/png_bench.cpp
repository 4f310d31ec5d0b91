// load_png and save_png on a 640 x 400 picture, time per picture: the
// indexed file save_png writes (typical and without repeats), and a
// true-colour picture reduced to 16 colours, dithered and not. Then the
// sizes of save_png's files on nine pictures of kinds people keep against
// the same files deflated by zlib at level 9 (the same chunks, no filter,
// as libpng writes a palette picture), and the deflate levels weighed.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <png.h>

#include "bench/bench_support.h"
#include "formats/format_context.h"
#include "bench/png_samples.h"
#include "formats/png.h"
#include "palette/palette.h"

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
    FormatContext formats;
    PngBench bench(Picture(state.range(0)));
    time_saves(state, [&] { return save_png(formats, bench.file.c_str(), SaveArea{0, 0, 639, 399}); });
    state.SetLabel(picture_label(state.range(0)));
}
BENCHMARK(BM_save_png)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

void BM_load_png(benchmark::State& state) {
    FormatContext formats;
    PngBench bench(Picture(state.range(0)));
    save_png(formats, bench.file.c_str(), SaveArea{0, 0, 639, 399});
    SaveArea area{};
    for (auto _ : state) benchmark::DoNotOptimize(load_png(formats, bench.file.c_str(), area));
    state.SetLabel(picture_label(state.range(0)));
}
BENCHMARK(BM_load_png)->Arg(typical)->Arg(no_repeats)->Unit(benchmark::kMillisecond);

void BM_load_true_colour_png(benchmark::State& state) {
    PngBench bench(typical);
    write_true_colour(bench.file);
    bool dither = state.range(0) != 0;
    FormatContext formats;
    set_png_dithering(formats, dither ? PngDithering::on : PngDithering::off);
    SaveArea area{};
    for (auto _ : state) benchmark::DoNotOptimize(load_png(formats, bench.file.c_str(), area));
    state.SetLabel(dither ? "dithered" : "not dithered");
}
BENCHMARK(BM_load_true_colour_png)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- sizes

void append_png(png_structp png, png_bytep bytes, size_t count) {
    auto& out = *static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out.insert(out.end(), bytes, bytes + count);
}
void flush_nothing(png_structp) {}

struct Transcoding {
    FILE* file = nullptr;
    std::vector<uint8_t> out;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_bytep> pointers;
};

// Everything it changes lives in the caller's frame, out of reach of libpng's longjmp.
bool transcode(png_structp in, png_infop in_info, png_structp png, png_infop info, Transcoding& t) {
    if (setjmp(png_jmpbuf(in))) return false;
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(in, t.file);
    png_read_info(in, in_info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0;
    png_get_IHDR(in, in_info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
    t.rows.assign(height, std::vector<uint8_t>(png_get_rowbytes(in, in_info)));
    for (auto& row : t.rows) t.pointers.push_back(row.data());
    png_read_image(in, t.pointers.data());
    png_read_end(in, in_info);
    png_set_IHDR(png, info, width, height, depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(in, in_info, &palette, &entries)) png_set_PLTE(png, info, palette, entries);
    png_textp texts = nullptr;
    const int text_count = png_get_text(in, in_info, &texts, nullptr);
    if (text_count > 0) png_set_text(png, info, texts, text_count);
    png_set_write_fn(png, &t.out, append_png, flush_nothing);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    png_write_image(png, t.pointers.data());
    png_write_end(png, nullptr);
    return true;
}

// The file decoded and written again by libpng, deflated by zlib at level 9
// and otherwise as libpng writes a palette picture (no filter, the same
// chunks); empty when the file does not decode.
std::vector<uint8_t> at_zlib_level_9(const std::string& path) {
    Transcoding t;
    t.file = std::fopen(path.c_str(), "rb");
    if (!t.file) return {};
    png_structp in = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop in_info = png_create_info_struct(in);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!transcode(in, in_info, png, info, t)) t.out.clear();
    png_destroy_write_struct(&png, &info);
    png_destroy_read_struct(&in, &in_info, nullptr);
    std::fclose(t.file);
    return t.out;
}

long file_size(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return -1;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return size;
}

// The picture in the top-left corner of page 0 with its colours.
void paint_sample(const SamplePicture& p) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) set_dot(x, y, p.dots[size_t(y) * size_t(p.width) + size_t(x)]);
    for (int i = 0; i < 16; ++i)
        set_palette_entry(int16_t(i), p.palette[size_t(i)][0], p.palette[size_t(i)][1], p.palette[size_t(i)][2]);
}

// save_png's time on sample picture N (the last, all nine), with the bytes
// of its files and of theirs at zlib's level 9, and the ratio of the two.
void BM_save_png_sizes(benchmark::State& state) {
    FormatContext formats;
    BenchMachine machine;
    std::vector<SamplePicture> pictures = sample_pictures();
    if (state.range(0) < int64_t(pictures.size())) pictures = {pictures[size_t(state.range(0))]};
    double bytes = 0, reference = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::string file = machine.dir + "/P" + std::to_string(i) + ".PNG";
        paint_sample(pictures[i]);
        const SaveArea area{0, 0, int16_t(pictures[i].width - 1), int16_t(pictures[i].height - 1)};
        if (save_png(formats, file.c_str(), area) != 0) {
            state.SkipWithError("save_png failed");
            return;
        }
        bytes += double(file_size(file));
        reference += double(at_zlib_level_9(file).size());
    }
    const std::string file = machine.dir + "/P.PNG";
    for (auto _ : state)
        for (const SamplePicture& p : pictures) {
            paint_sample(p);
            const SaveArea area{0, 0, int16_t(p.width - 1), int16_t(p.height - 1)};
            benchmark::DoNotOptimize(save_png(formats, file.c_str(), area));
        }
    state.counters["bytes"] = bytes;
    state.counters["zlib9_bytes"] = reference;
    state.counters["ratio"] = bytes / reference;
    state.SetLabel(pictures.size() == 1 ? pictures[0].name : "all nine");
}
BENCHMARK(BM_save_png_sizes)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

// The rows as an indexed PNG stores them without a filter.
std::vector<uint8_t> stored_rows(const SamplePicture& p) {
    const size_t row_bytes = (size_t(p.width) + 1) / 2;
    std::vector<uint8_t> rows(size_t(p.height) * (row_bytes + 1), 0);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            rows[size_t(y) * (row_bytes + 1) + 1 + size_t(x / 2)] |=
                uint8_t(p.dots[size_t(y) * size_t(p.width) + size_t(x)] << (x % 2 ? 0 : 4));
    return rows;
}

// The zlib streams of the nine pictures' rows, libdeflate at level N (0:
// zlib at level 9): the time for all nine and for the line art alone (the
// kind of picture that costs the most to search), the bytes of all nine
// and their ratio to zlib's at level 9.
void BM_deflate_levels(benchmark::State& state) {
    const int level = int(state.range(0));
    std::vector<std::vector<uint8_t>> rows;
    for (const SamplePicture& p : sample_pictures()) rows.push_back(stored_rows(p));
    auto deflate = [&](const std::vector<uint8_t>& data, int with) -> size_t {
        std::vector<uint8_t> out(compressBound(uLong(data.size())) + 64);
        if (with == 0) {
            uLongf size = uLongf(out.size());
            return compress2(out.data(), &size, data.data(), uLong(data.size()), 9) == Z_OK ? size : 0;
        }
        libdeflate_compressor* c = libdeflate_alloc_compressor(with);
        const size_t size = libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size());
        libdeflate_free_compressor(c);
        return size;
    };
    double bytes = 0, reference = 0;
    for (const auto& data : rows) {
        bytes += double(deflate(data, level));
        reference += double(deflate(data, 0));
    }
    const size_t line_art = 4;
    const double start = user_ms();
    int rounds = 0;
    for (auto _ : state) {
        for (const auto& data : rows) benchmark::DoNotOptimize(deflate(data, level));
        ++rounds;
    }
    const double all_ms = (user_ms() - start) / rounds;
    const double line_start = user_ms();
    for (int k = 0; k < rounds; ++k) benchmark::DoNotOptimize(deflate(rows[line_art], level));
    state.counters["all_ms"] = all_ms;
    state.counters["line_art_ms"] = (user_ms() - line_start) / rounds;
    state.counters["bytes"] = bytes;
    state.counters["ratio"] = bytes / reference;
    state.SetLabel(level == 0 ? "zlib 9" : "libdeflate " + std::to_string(level));
}
BENCHMARK(BM_deflate_levels)->Arg(0)->DenseRange(1, 12)->Unit(benchmark::kMillisecond);

}  // namespace
