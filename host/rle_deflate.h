// A deflate encoder of runs of one byte (distance 1 only): the zlib stream,
// to the byte, that zlib's deflate gives at level 6 with strategy Z_RLE and
// memLevel 8 when it is fed one row a call (Z_NO_FLUSH) and then finished
// (Z_FINISH). It spares a PNG writer zlib's own deflate and its state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pc98 {

// A zlib stream in memory of its own.
struct ZlibStream {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

// Puts into `out` the zlib stream of the `size` bytes at `data`, fed
// `row_size` bytes at a time (the last piece may be shorter), with a window
// of 2^window_bits bytes (8 to 15; 8 is taken as 9, as zlib does). False
// when zlib's checksum is not at hand or memory is short.
bool rle_deflate(const uint8_t* data, size_t size, size_t row_size, int window_bits, ZlibStream& out);

}  // namespace pc98
