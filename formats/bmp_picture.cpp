#include "formats/bmp_picture.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

constexpr size_t file_header_size = 14;
constexpr uint32_t core_header_size = 12;
constexpr uint16_t compression_rle8 = 1;
constexpr uint16_t compression_rle4 = 2;

// The file's bytes; past its end every byte is 0.
struct Bytes {
    const uint8_t* data;
    size_t size;
    uint8_t at(uint64_t i) const { return i < size ? data[i] : 0; }
    uint16_t word(uint64_t i) const { return uint16_t(at(i) | at(i + 1) << 8); }
    uint32_t dword(uint64_t i) const { return uint32_t(word(i)) | uint32_t(word(i + 2)) << 16; }
};

struct BmpFields {
    bool core = false;
    int64_t width = 0, height = 0;
    bool top_down = false;
    uint16_t bits = 0;
    uint16_t compression = 0;
    uint32_t colours = 0;  // entries in the table (the low word of the count, as load_bmp takes it)
    uint64_t table = 0;    // where the table and the rows begin
    uint64_t rows = 0;
};

// A core header has 16-bit fields and no compression or colour count; any
// other size is an info header, whose numbers count only where it holds
// them whole.
BmpFields read_fields(const Bytes& in) {
    BmpFields f;
    const uint32_t header = in.dword(file_header_size);
    const uint64_t fields = file_header_size + 4;
    if (header == core_header_size) {
        f.core = true;
        f.width = in.word(fields);
        f.height = in.word(fields + 2);
        f.bits = in.word(fields + 6);
    } else {
        const uint32_t held = header >= 4 ? header - 4 : 0;
        auto word = [&](uint32_t at) { return at + 2 <= held ? in.word(fields + at) : uint16_t(0); };
        auto dword = [&](uint32_t at) { return at + 4 <= held ? in.dword(fields + at) : uint32_t(0); };
        f.width = int32_t(dword(0));
        f.height = int32_t(dword(4));
        f.bits = word(10);
        f.compression = word(12);
        f.colours = word(28);
    }
    if (f.height < 0) f.top_down = true, f.height = -f.height;
    f.table = file_header_size + (f.core ? core_header_size : uint64_t(header));
    if (f.colours == 0) f.colours = 256;
    f.rows = f.table + uint64_t(f.colours) * (f.core ? 3 : 4);
    return f;
}

// One run-length row: x never passes the width; false at end of picture.
bool rle_row(const Bytes& in, uint64_t& next, uint8_t* row, int64_t width) {
    int64_t x = 0;
    for (;;) {
        const uint8_t count = in.at(next++), value = in.at(next++);
        if (next > in.size + 2) return false;  // the file has ended: nothing more comes
        if (count != 0) {
            const int64_t n = std::min<int64_t>(count, width - x);
            std::fill_n(row + x, n, value);
            x += n;
            continue;
        }
        if (value == 0) return true;
        if (value == 1) return false;
        if (value == 2) {
            const uint8_t dx = in.at(next++);
            ++next;  // dy moves no row
            x += std::min<int64_t>(dx, width - x);
            continue;
        }
        for (int i = 0; i < value + (value & 1); ++i) {
            const uint8_t byte = in.at(next++);
            if (i < value && x < width) row[x++] = byte;
        }
    }
}

}  // namespace

bool bmp_is_eight_bit(const uint8_t* data, size_t size) {
    const Bytes in{data, size};
    return size >= 2 && data[0] == 'B' && data[1] == 'M' && read_fields(in).bits == 8;
}

Refusal decode_bmp_picture(const uint8_t* data, size_t size, DecodedPicture& picture) {
    const Bytes in{data, size};
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return Refusal::not_format;
    const BmpFields f = read_fields(in);
    const bool rle = f.compression == compression_rle8;
    if (f.bits != 8 || f.compression == compression_rle4) return Refusal::unsupported_variant;
    if (f.width <= 0 || f.height <= 0 || (f.top_down && rle)) return Refusal::damaged;
    if (uint64_t(f.width) * uint64_t(f.height) > decoded_picture_max_dots) return Refusal::too_large;
    if (f.rows > size) return Refusal::damaged;  // the header or the colour table cut short
    try {
        DecodedPicture out;
        out.width = int(f.width);
        out.height = int(f.height);
        int whole_rows = out.height;
        out.dots.assign(size_t(f.width) * size_t(f.height), 0);
        const uint64_t stride = (uint64_t(f.width) + 3) & ~uint64_t(3);
        uint64_t next = f.rows;
        bool more = true;
        for (int64_t stored = 0; stored < f.height; ++stored) {
            const int64_t y = f.top_down ? stored : f.height - 1 - stored;
            uint8_t* row = out.dots.data() + size_t(y) * size_t(f.width);
            const uint64_t row_start = f.rows + uint64_t(stored) * stride;
            if (!rle) {
                for (int64_t x = 0; x < f.width; ++x) row[x] = in.at(row_start + uint64_t(x));
            } else if (more) {
                more = rle_row(in, next, row, f.width);
            }
            // Rows in the order the file stores them, as load_bmp counts them.
            const bool within = rle ? next <= size : row_start + uint64_t(f.width) <= size;
            if (whole_rows == out.height && !within) whole_rows = int(stored);
        }
        out.data_end = data_end_at(whole_rows, out.height);
        const uint8_t highest = *std::max_element(out.dots.begin(), out.dots.end());
        out.palette.assign(size_t(highest) + 1, PictureColour{});
        const int entry = f.core ? 3 : 4;
        for (size_t i = 0; i < out.palette.size() && i < f.colours; ++i) {
            const uint64_t at = f.table + uint64_t(i) * uint64_t(entry);
            out.palette[i] = {in.at(at + 2), in.at(at + 1), in.at(at)};
        }
        picture = std::move(out);
    } catch (const std::bad_alloc&) {
        return Refusal::no_memory;
    }
    return Refusal::none;
}
