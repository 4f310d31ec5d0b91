#include "host/png_file.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace pc98 {

namespace {

// libdeflate's level for the dots of an indexed picture, and zlib's for
// true colour and grey, which libpng filters and compresses itself.
// bench/png_bench.cpp weighs the levels: libdeflate's 9 is the lowest whose
// files are no larger than zlib's level 9 (the size converters of the time
// give), at a seventh of zlib's time; the monitor's true-colour snapshots
// keep zlib's default, three times faster than its level 9.
constexpr int indexed_level = 9;
constexpr int filtered_level = 6;

struct Output {
    PngSink sink;
    void* context;
};

void put_bytes(png_structp png, png_bytep bytes, size_t count) {
    const Output& out = *static_cast<const Output*>(png_get_io_ptr(png));
    if (!out.sink(out.context, bytes, count)) png_error(png, "not written");
}
void flush_nothing(png_structp) {}

// libpng's messages are not shown: the callers report the failure their way.
[[noreturn]] void stop_encoding(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

// libpng's state for one file, let go however the writing ends.
struct Writer {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stop_encoding, ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() {
        if (png) png_destroy_write_struct(&png, &info);
    }
};

// The functions that call libpng keep nothing that needs destroying in their
// own frames: a longjmp out of libpng lands in them and skips no destructor.

bool encode_filtered(Writer& w, Output& out, const uint8_t* pixels, int width, int height, int channels) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &out, put_bytes, flush_nothing);
    png_set_compression_level(w.png, filtered_level);
    png_set_IHDR(w.png, w.info, png_uint_32(width), png_uint_32(height), 8,
                 channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    for (int y = 0; y < height; ++y)
        png_write_row(w.png, pixels + size_t(y) * size_t(width) * size_t(channels));
    png_write_end(w.png, nullptr);
    return true;
}

int bit_depth(const IndexedPng& picture) { return picture.colours > 16 ? 8 : 4; }

// The header of an indexed picture, checked by libpng before any dot is taken.
bool set_indexed_header(Writer& w, const IndexedPng& picture, const png_color* palette,
                        const std::vector<png_text>& texts) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_IHDR(w.png, w.info, png_uint_32(picture.width), png_uint_32(picture.height), bit_depth(picture),
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(w.png, w.info, palette, picture.colours);
    if (!texts.empty()) png_set_text(w.png, w.info, texts.data(), int(texts.size()));
    return true;
}

// A zlib stream in memory of its own.
struct Stream {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

// The chunks before the dots, the dots' zlib stream as one IDAT chunk, the end.
bool write_indexed(Writer& w, Output& out, const Stream& stream) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &out, put_bytes, flush_nothing);
    png_write_info(w.png, w.info);
    png_write_chunk(w.png, reinterpret_cast<png_const_bytep>("IDAT"), stream.bytes.get(), stream.size);
    png_write_chunk(w.png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    return true;
}

// Dots of one index a byte (2 * count of them) as count bytes of two, the
// left one in the high nibble. Eight dots at a time: their bytes, read as a
// little-endian word, have each pair's two nibbles put side by side in its
// low byte, and the four low bytes gathered.
void pack_dots(const uint8_t* dots, size_t count, uint8_t* packed) {
    static_assert(std::endian::native == std::endian::little, "the dots are read as little-endian words");
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        uint64_t eight;
        std::memcpy(&eight, dots + 2 * k, 8);
        eight &= 0x0F0F0F0F0F0F0F0Fu;
        uint64_t pairs = (eight << 4 | eight >> 8) & 0x00FF00FF00FF00FFu;
        pairs = (pairs | pairs >> 8) & 0x0000FFFF0000FFFFu;
        const uint32_t four = uint32_t(pairs | pairs >> 16);
        std::memcpy(packed + k, &four, 4);
    }
    for (; k < count; ++k) packed[k] = uint8_t((dots[2 * k] & 15) << 4 | (dots[2 * k + 1] & 15));
}

// The rows as the PNG holds them: each after its filter byte (0, none), two
// dots a byte (one for more than 16 colours). Not cleared first: every byte
// is written.
std::unique_ptr<uint8_t[]> stored_rows(const IndexedPng& picture, size_t& size) {
    const size_t row_bytes = bit_depth(picture) == 8 ? size_t(picture.width) : (size_t(picture.width) + 1) / 2;
    size = size_t(picture.height) * (row_bytes + 1);
    std::unique_ptr<uint8_t[]> data(new uint8_t[size]);
    if (bit_depth(picture) == 8) {
        for (int y = 0; y < picture.height; ++y) {
            uint8_t* row = &data[size_t(y) * (row_bytes + 1)];
            *row = 0;
            picture.row(picture.context, y, row + 1);
        }
        return data;
    }
    std::vector<uint8_t> indices(picture.packed_row ? 0 : row_bytes * 2);
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* packed = &data[size_t(y) * (row_bytes + 1)];
        *packed++ = 0;
        if (picture.packed_row) {
            picture.packed_row(picture.context, y, packed);
            continue;
        }
        indices.back() = 0;  // the right half of the last byte of a row of odd width
        picture.row(picture.context, y, indices.data());
        pack_dots(indices.data(), row_bytes, packed);
    }
    return data;
}

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The zlib stream of the data; of no bytes when memory is short.
Stream compressed(const uint8_t* data, size_t size) {
    Stream stream;
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(libdeflate_alloc_compressor(indexed_level));
    if (!compressor) return stream;
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size);
    stream.bytes.reset(new uint8_t[bound]);
    stream.size = libdeflate_zlib_compress(compressor.get(), data, size, stream.bytes.get(), bound);
    return stream;
}

bool encode_indexed(const IndexedPng& picture, Output& out) {
    Writer w;
    if (!w.info) return false;
    png_color palette[256];
    for (int i = 0; i < picture.colours; ++i)
        palette[i] = {picture.palette[i][0], picture.palette[i][1], picture.palette[i][2]};
    // Not compressed, no language, no translated keyword.
    std::vector<png_text> texts(picture.texts.size(), png_text{});
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i].compression = PNG_ITXT_COMPRESSION_NONE;
        texts[i].key = const_cast<char*>(picture.texts[i].first.c_str());
        texts[i].text = const_cast<char*>(picture.texts[i].second.c_str());
        texts[i].lang = const_cast<char*>("");
        texts[i].lang_key = const_cast<char*>("");
    }
    if (!set_indexed_header(w, picture, palette, texts)) return false;
    size_t size = 0;
    const std::unique_ptr<uint8_t[]> rows = stored_rows(picture, size);
    const Stream stream = compressed(rows.get(), size);
    return stream.size > 0 && write_indexed(w, out, stream);
}

// A new file of a name of its own beside the target: whatever lies in
// that directory (a link above all) is never written through. It replaces
// the target only when `fill` succeeded and the file was closed.
bool write_safely(const std::string& path, std::string& error, const std::function<bool(FILE*)>& fill) {
    std::vector<char> temp(path.begin(), path.end());
    for (char c : std::string(".partial-XXXXXX")) temp.push_back(c);
    temp.push_back('\0');
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot create " + path + ".partial: " + std::strerror(errno);
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        close(fd);
        unlink(temp.data());
        return false;
    }
    bool ok = fill(file);
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temp.data(), path.c_str()) != 0) {
        error = "cannot write " + path;
        std::remove(temp.data());
        return false;
    }
    return true;
}

bool write_to_file(void* context, const uint8_t* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, static_cast<FILE*>(context)) == count;
}

}  // namespace

bool write_png(const std::string& path, const uint8_t* pixels, int width, int height, int channels,
               std::string& error) {
    return write_safely(path, error, [&](FILE* file) {
        Writer w;
        Output out{write_to_file, file};
        return w.info && encode_filtered(w, out, pixels, width, height, channels);
    });
}

bool encode_indexed_png(const IndexedPng& picture, PngSink sink, void* sink_context) {
    if (picture.width <= 0 || picture.height <= 0 || picture.colours < 16 || picture.colours > 256) return false;
    if (!picture.row && (!picture.packed_row || picture.colours > 16)) return false;
    Output out{sink, sink_context};
    try {
        return encode_indexed(picture, out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool write_indexed_png(const std::string& path, const IndexedPng& picture, std::string& error) {
    return write_safely(path, error, [&](FILE* file) { return encode_indexed_png(picture, write_to_file, file); });
}

}  // namespace pc98
