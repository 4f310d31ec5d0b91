// The indexed PNG of 4 bits a dot, written without libpng: the chunks, their
// order and sizes as libpng writes them, and the dots compressed by the run
// encoder to the bytes of libpng's zlib, so that a file is the very file
// libpng would write.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/png_file.h"
#include "host/rle_deflate.h"
#include "host/zlib_library.h"

namespace pc98 {

namespace {

// libpng's largest picture unless told otherwise.
constexpr int largest_side = 1000000;
// The size of libpng's compression buffer: every IDAT but the last holds this much.
constexpr size_t idat_size = 8192;

// The file's chunks, collected until the sink takes them; the dots' chunks
// go to the sink straight from the stream.
class Chunks {
public:
    Chunks(const ZlibLibrary& z, PngSink sink, void* sink_context) : z(z), sink(sink), sink_context(sink_context) {
        const uint8_t signature[8] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
        bytes.assign(signature, signature + 8);
    }

    void begin(const char* type) {
        start = bytes.size();
        put32(0);  // the length, once known
        bytes.insert(bytes.end(), type, type + 4);
    }
    void put(const void* data, size_t count) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
    }
    void put32(uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(v >> shift));
    }
    void end() {
        const uint32_t length = uint32_t(bytes.size() - start - 8);
        for (int k = 0; k < 4; ++k) bytes[start + size_t(k)] = uint8_t(length >> (24 - 8 * k));
        put32(uint32_t(z.crc32(0, bytes.data() + start + 4, uInt(length + 4))));
    }

    // A chunk of the bytes at `data`, sent from where they are.
    bool send(const char* type, const uint8_t* data, size_t count) {
        begin(type);
        uLong crc = z.crc32(0, bytes.data() + start + 4, 4);
        crc = z.crc32(crc, data, uInt(count));
        for (int k = 0; k < 4; ++k) bytes[start + size_t(k)] = uint8_t(count >> (24 - 8 * k));
        if (!flush() || !sink(sink_context, data, count)) return false;
        put32(uint32_t(crc));
        return true;
    }
    bool flush() {
        const bool sent = sink(sink_context, bytes.data(), bytes.size());
        bytes.clear();
        return sent;
    }

private:
    const ZlibLibrary& z;
    PngSink sink;
    void* sink_context;
    std::vector<uint8_t> bytes;
    size_t start = 0;
};

// The keyword as libpng writes it: printable Latin-1 only, each other
// character or run of spaces one space, none at either end, at most 79
// bytes; "" when nothing is left.
std::string checked_keyword(const char* key) {
    std::string out;
    bool space = true;
    for (; *key && out.size() < 79; ++key) {
        const auto c = uint8_t(*key);
        if ((c > 32 && c <= 126) || c >= 161) {
            out += char(c);
            space = false;
        } else if (!space) {
            out += ' ';
            space = true;
        }
    }
    if (!out.empty() && space) out.pop_back();
    return out;
}

// The window libpng asks zlib for: the smallest that holds a small picture's data.
int window_bits_for(size_t data_size) {
    int bits = 15;
    if (data_size <= 16384)
        for (size_t half = 1u << (bits - 1); data_size + 262 <= half; half >>= 1) --bits;
    return bits;
}
// The window libpng then writes in the stream's header for a small picture:
// the smallest that holds the data, which may be smaller than zlib's.
void mark_window_of(uint8_t* stream, size_t data_size) {
    if (data_size > 16384 || (stream[0] & 0x0F) != 8 || (stream[0] & 0xF0) > 0x70) return;
    unsigned info = stream[0] >> 4;
    size_t half = size_t(1) << (info + 7);
    if (data_size > half) return;
    do {
        half >>= 1;
        --info;
    } while (info > 0 && data_size <= half);
    const unsigned cmf = 8 | info << 4;
    unsigned flags = stream[1] & 0xE0u;
    flags += 0x1F - ((cmf << 8) + flags) % 0x1F;
    stream[0] = uint8_t(cmf);
    stream[1] = uint8_t(flags);
}

// Each row with its filter byte (0, none), two dots a byte; null when there
// is no memory for them. Not cleared first: every byte is written.
std::unique_ptr<uint8_t[]> filtered_rows(const IndexedPng& picture, size_t row_bytes) {
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size_t(picture.height) * (row_bytes + 1)]);
    if (!data) return data;
    std::vector<uint8_t> indices(picture.packed_row ? 0 : size_t(picture.width));
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* packed = &data[size_t(y) * (row_bytes + 1)];
        *packed++ = 0;
        if (picture.packed_row) {
            picture.packed_row(picture.context, y, packed);
            continue;
        }
        picture.row(picture.context, y, indices.data());
        const int pairs = picture.width / 2;
        for (int k = 0; k < pairs; ++k)
            packed[k] = static_cast<uint8_t>((indices[2 * k] & 0xF) << 4 | (indices[2 * k + 1] & 0xF));
        if (picture.width % 2 != 0) packed[pairs] = static_cast<uint8_t>((indices[picture.width - 1] & 0xF) << 4);
    }
    return data;
}

}  // namespace

bool encode_indexed_png(const IndexedPng& picture, PngSink sink, void* sink_context) {
    if (picture.width <= 0 || picture.height <= 0 || (!picture.row && !picture.packed_row)) return false;
    if (picture.width > largest_side || picture.height > largest_side) return false;
    const ZlibLibrary* z = zlib_library();
    if (!z) return false;
    std::vector<std::string> keywords;
    for (const auto& text : picture.texts) {
        keywords.push_back(checked_keyword(text.first.c_str()));
        if (keywords.back().empty()) return false;
    }

    Chunks png(*z, sink, sink_context);
    png.begin("IHDR");
    png.put32(uint32_t(picture.width));
    png.put32(uint32_t(picture.height));
    const uint8_t depth_and_kinds[5] = {4, 3, 0, 0, 0};  // 4 bits, palette, deflate, no filters, no interlace
    png.put(depth_and_kinds, 5);
    png.end();
    png.begin("PLTE");
    png.put(picture.palette, sizeof picture.palette);
    png.end();
    for (size_t i = 0; i < keywords.size(); ++i) {
        // Keyword, no compression (flag and method 0), no language, no
        // translated keyword, the text up to its first NUL.
        png.begin("iTXt");
        png.put(keywords[i].data(), keywords[i].size());
        const uint8_t separators[5] = {0, 0, 0, 0, 0};
        png.put(separators, 5);
        const char* text = picture.texts[i].second.c_str();
        png.put(text, std::strlen(text));
        png.end();
    }

    const size_t row_bytes = (size_t(picture.width) + 1) / 2;
    const size_t data_bytes = size_t(picture.height) * (row_bytes + 1);
    const std::unique_ptr<uint8_t[]> data = filtered_rows(picture, row_bytes);
    if (!data) return false;
    // The size libpng takes the data for; it takes the largest size for a very wide or tall picture.
    const size_t data_size = row_bytes < 32768 && picture.height < 32768 ? data_bytes : 0xFFFFFFFFu;
    ZlibStream stream;
    if (!rle_deflate(data.get(), data_bytes, row_bytes + 1, window_bits_for(data_size), stream)) return false;
    mark_window_of(stream.bytes.get(), data_size);
    for (size_t done = 0; done < stream.size; done += idat_size)
        if (!png.send("IDAT", stream.bytes.get() + done, std::min(idat_size, stream.size - done))) return false;
    png.begin("IEND");
    png.end();
    return png.flush();
}

}  // namespace pc98
