// The run encoder's fuzz target: its stream of any input must be zlib's own,
// byte for byte. The input's first byte picks the window (its low three bits,
// 8 to 15), the next two the size of the pieces it is fed in (1 to 65536);
// the rest is the data.
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/targets/fuzz_target.h"
#include "host/rle_deflate.h"

namespace {

std::vector<uint8_t> zlib_stream(const uint8_t* data, size_t size, size_t piece, int window_bits) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_RLE) != Z_OK) return {};
    std::vector<uint8_t> out(deflateBound(&z, uLong(size)) + 1024);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    bool ok = true;
    for (size_t done = 0; done < size && ok; done += piece) {
        z.next_in = const_cast<Bytef*>(data + done);
        z.avail_in = uInt(std::min(piece, size - done));
        ok = deflate(&z, Z_NO_FLUSH) == Z_OK;
    }
    ok = ok && deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(ok ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

}  // namespace

const char* const fuzz_target_name = "deflate";

void fuzz_target_set_up() {}

FuzzVerdict fuzz_target_run(const uint8_t* data, size_t size, bool) {
    if (size < 3) return {};
    const int window_bits = 8 + (data[0] & 7);
    const size_t piece = size_t(data[1] | data[2] << 8) + 1;
    data += 3;
    size -= 3;
    pc98::ZlibStream stream;
    if (!pc98::rle_deflate(data, size, piece, window_bits, stream)) return {"the encoder found no zlib", 0};
    const std::vector<uint8_t> ours(stream.bytes.get(), stream.bytes.get() + stream.size);
    const std::vector<uint8_t> theirs = zlib_stream(data, size, piece, window_bits);
    if (theirs.empty()) return {"zlib failed", 0};
    if (ours == theirs) return {};
    const size_t first = size_t(std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end()).first - ours.begin());
    return {"the stream differs from zlib's at byte " + std::to_string(first) + " of " + std::to_string(ours.size()) +
                " (zlib's has " + std::to_string(theirs.size()) + ")",
            0};
}
