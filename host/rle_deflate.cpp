#include "host/rle_deflate.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/zlib_library.h"

namespace pc98 {

namespace {

static_assert(std::endian::native == std::endian::little, "the bit writer stores words as little-endian bytes");

constexpr int literals = 256;
constexpr int end_block = 256;
constexpr int length_codes = 29;
constexpr int lit_codes = literals + 1 + length_codes;  // 286
constexpr int dist_codes = 30;
constexpr int bl_codes = 19;
constexpr int heap_size = 2 * lit_codes + 1;
constexpr int max_bits = 15;
constexpr int max_bl_bits = 7;
constexpr int min_match = 3;
constexpr int max_match = 258;
constexpr size_t min_lookahead = max_match + min_match + 1;
// A block ends when it holds this many symbols: zlib's symbol buffer of
// memLevel 8 (16384 entries) less one.
constexpr unsigned block_symbols = 16383;
constexpr int rep_3_6 = 16, repz_3_10 = 17, repz_11_138 = 18;

constexpr uint8_t extra_lbits[length_codes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t extra_dbits[dist_codes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t extra_blbits[bl_codes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
constexpr uint8_t bl_order[bl_codes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Length codes (0..28) and their bases, by match length less 3.
struct LengthTables {
    uint8_t code[256];
    uint8_t base[length_codes];
};
constexpr LengthTables make_length_tables() {
    LengthTables t{};
    int length = 0;
    for (int c = 0; c < length_codes - 1; ++c) {
        t.base[c] = uint8_t(length);
        for (int n = 0; n < (1 << extra_lbits[c]); ++n) t.code[length++] = uint8_t(c);
    }
    t.code[length - 1] = length_codes - 1;  // 258 has a code of its own
    return t;
}
constexpr LengthTables lengths = make_length_tables();

struct Tree {
    uint32_t freq[heap_size];
    uint16_t len[heap_size];
    uint16_t dad[heap_size];
    uint16_t code[heap_size];
    int max_code;
};

// How zlib's trees are shaped, so that the same frequencies give the same
// code lengths: the heap's order, ties broken by depth, lengths over the
// limit moved as zlib moves them.
struct TreeBuilder {
    // Each entry a node under its key, frequency then depth, so that an
    // order is one comparison and no further load.
    uint64_t heap[heap_size];
    int heap_len = 0;
    int heap_max = 0;
    uint8_t depth[heap_size];
    uint16_t bl_count[max_bits + 1];
    uint64_t opt_len = 0;     // bits of the block with its own trees
    uint64_t static_len = 0;  // bits of the block with the fixed trees

    uint64_t entry(const Tree& t, int n) const { return (uint64_t(t.freq[n]) << 8 | depth[n]) << 16 | unsigned(n); }
    static int node_of(uint64_t e) { return int(e & 0xFFFF); }
    // Whether a's key is at most b's, whatever their nodes.
    static bool not_above(uint64_t a, uint64_t b) { return a < (b | 0xFFFF); }

    // The smaller child is chosen without a branch: on the frequencies of
    // a block's symbols that choice is a coin toss.
    void down_heap(int k) {
        const uint64_t v = heap[k];
        int j = k << 1;
        while (j <= heap_len) {
            if (j < heap_len) j += int(not_above(heap[j + 1], heap[j]));
            const uint64_t child = heap[j];
            if (not_above(v, child)) break;
            heap[k] = child;
            k = j;
            j <<= 1;
        }
        heap[k] = v;
    }

    void bit_lengths(Tree& t, const uint8_t* static_lengths, const uint8_t* extra, int base, int max_length) {
        for (auto& c : bl_count) c = 0;
        t.len[node_of(heap[heap_max])] = 0;
        int overflow = 0;
        int h;
        for (h = heap_max + 1; h < heap_size; ++h) {
            int n = node_of(heap[h]);
            int bits = t.len[t.dad[n]] + 1;
            if (bits > max_length) bits = max_length, ++overflow;
            t.len[n] = uint16_t(bits);
            if (n > t.max_code) continue;  // not a leaf
            ++bl_count[bits];
            int xbits = n >= base ? extra[n - base] : 0;
            uint64_t f = t.freq[n];
            opt_len += f * unsigned(bits + xbits);
            if (static_lengths) static_len += f * unsigned(static_lengths[n] + xbits);
        }
        if (overflow == 0) return;
        do {
            int bits = max_length - 1;
            while (bl_count[bits] == 0) --bits;
            --bl_count[bits];
            bl_count[bits + 1] += 2;
            --bl_count[max_length];
            overflow -= 2;
        } while (overflow > 0);
        for (int bits = max_length; bits != 0; --bits) {
            int n = bl_count[bits];
            while (n != 0) {
                int m = node_of(heap[--h]);
                if (m > t.max_code) continue;
                if (t.len[m] != bits) {
                    opt_len += (uint64_t(bits) - t.len[m]) * t.freq[m];
                    t.len[m] = uint16_t(bits);
                }
                --n;
            }
        }
    }

    void build(Tree& t, int elems, const uint8_t* static_lengths, const uint8_t* extra, int base, int max_length) {
        heap_len = 0;
        heap_max = heap_size;
        int max_code = -1;
        for (int n = 0; n < elems; ++n) {
            if (t.freq[n] != 0) {
                max_code = n;
                depth[n] = 0;
                heap[++heap_len] = entry(t, n);
            } else {
                t.len[n] = 0;
            }
        }
        // At least two codes, of one bit each at the least.
        while (heap_len < 2) {
            int node = max_code < 2 ? ++max_code : 0;
            t.freq[node] = 1;
            depth[node] = 0;
            heap[++heap_len] = entry(t, node);
            --opt_len;
            if (static_lengths) static_len -= static_lengths[node];
        }
        t.max_code = max_code;
        for (int n = heap_len / 2; n >= 1; --n) down_heap(n);
        int node = elems;
        do {
            const uint64_t n_entry = heap[1];
            heap[1] = heap[heap_len--];
            down_heap(1);
            const uint64_t m_entry = heap[1];
            heap[--heap_max] = n_entry;
            heap[--heap_max] = m_entry;
            const int n = node_of(n_entry), m = node_of(m_entry);
            t.freq[node] = t.freq[n] + t.freq[m];
            depth[node] = uint8_t(std::max(depth[n], depth[m]) + 1);
            t.dad[n] = t.dad[m] = uint16_t(node);
            heap[1] = entry(t, node++);
            down_heap(1);
        } while (heap_len >= 2);
        heap[--heap_max] = heap[1];
        bit_lengths(t, static_lengths, extra, base, max_length);
        assign_codes(t, max_code, bl_count);
    }

    static void assign_codes(Tree& t, int max_code, const uint16_t* counts) {
        uint16_t next[max_bits + 1];
        unsigned code = 0;
        for (int bits = 1; bits <= max_bits; ++bits) {
            code = (code + counts[bits - 1]) << 1;
            next[bits] = uint16_t(code);
        }
        for (int n = 0; n <= max_code; ++n) {
            int l = t.len[n];
            if (l == 0) continue;
            t.code[n] = uint16_t(reverse_bits(next[l]++, l));
        }
    }

    // The low `length` bits (at most 16) in reverse order.
    static unsigned reverse_bits(unsigned code, int length) {
        uint32_t r = code;
        r = (r & 0x5555) << 1 | (r >> 1 & 0x5555);
        r = (r & 0x3333) << 2 | (r >> 2 & 0x3333);
        r = (r & 0x0F0F) << 4 | (r >> 4 & 0x0F0F);
        r = (r & 0x00FF) << 8 | (r >> 8 & 0x00FF);
        return r >> (16 - length);
    }
};

// The fixed trees' lengths and codes.
struct FixedTrees {
    uint8_t lit_len[288];
    uint8_t dist_len[dist_codes];
    Tree lit;
    uint16_t dist_code[dist_codes];
    FixedTrees() {
        for (int n = 0; n < 288; ++n) lit_len[n] = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
        uint16_t counts[max_bits + 1] = {};
        for (int n = 0; n < 288; ++n) {
            lit.len[n] = lit_len[n];
            ++counts[lit_len[n]];
        }
        counts[0] = 0;
        TreeBuilder::assign_codes(lit, 287, counts);
        for (int n = 0; n < dist_codes; ++n) {
            dist_len[n] = 5;
            dist_code[n] = uint16_t(TreeBuilder::reverse_bits(unsigned(n), 5));
        }
    }
};
const FixedTrees& fixed_trees() {
    static const FixedTrees trees;
    return trees;
}

// Bits into bytes, least significant first, a word at a time. The caller
// makes room before each block.
struct BitWriter {
    uint8_t* p = nullptr;
    uint64_t bits = 0;
    unsigned count = 0;

    void put(uint32_t value, unsigned n) {  // n <= 32
        bits |= uint64_t(value) << count;
        count += n;
        if (count >= 32) {
            const uint32_t word = uint32_t(bits);
            std::memcpy(p, &word, 4);
            p += 4;
            bits >>= 32;
            count -= 32;
        }
    }
    void align() {
        while (count > 0) {
            *p++ = uint8_t(bits);
            bits >>= 8;
            count = count > 8 ? count - 8 : 0;
        }
        bits = 0;
    }
};

// One symbol of a block: a byte (0..255), or 256 + a run's length less 3.
using Symbol = uint16_t;

class Encoder {
public:
    // `out` holds most_bytes(size) at the least.
    Encoder(const uint8_t* data, size_t size, size_t row_size, int window_bits, uint8_t* out)
        : d(data), size(size), row(std::max<size_t>(row_size, 1)), w(size_t(1) << window_bits), out(out) {
        bits.p = out;
        std::fill_n(lit.freq, lit_codes, 0);
        std::fill_n(dist.freq, dist_codes, 0);
    }

    // The most bytes a stream of `size` bytes takes, the words the writer
    // stores past its end included: no block is longer than with the fixed
    // trees (at most 9 bits a byte), and a block adds at most 4 bytes to that.
    static size_t most_bytes(size_t size) { return size + size / 8 + (size / block_symbols + 2) * 8 + 32; }

    void run() {
        bool finishing = false;
        for (;;) {
            if (consumed - pos <= max_match) {
                fill_window();
                if (consumed - pos <= max_match && !finishing) {
                    // deflate returns for more input: the next row, or the end
                    if (fed < size) fed += std::min(row, size - fed);
                    else finishing = true;
                    continue;
                }
                if (consumed == pos) break;
                if (finishing) {
                    tally_at_end();
                    if (n_symbols == block_symbols) flush_block(false);
                    continue;
                }
            }
            tally_run_of_symbols(consumed - max_match);
        }
        flush_block(true);
        put_aligned_end();
    }

    size_t written() const { return size_t(bits.p - out); }

private:
    // zlib's window as it fills and slides when fed row by row: only its
    // place in the input counts (whether a block's bytes are still in it).
    void fill_window() {
        do {
            size_t more = 2 * w - (consumed - base);
            if (pos - base >= 2 * w - min_lookahead) {
                base += w;
                more += w;
            }
            if (fed == consumed) break;
            consumed += std::min(fed - consumed, more);
        } while (consumed - pos < min_lookahead && fed != consumed);
    }

    // How many bytes from `p` repeat `b`, up to `limit`.
    size_t run_length(size_t p, uint8_t b, size_t limit) const {
        const uint64_t pattern = 0x0101010101010101ull * b;
        size_t k = 0;
        while (k < limit && p + k + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, d + p + k, 8);
            if (uint64_t x = word ^ pattern) return std::min(limit, k + size_t(std::countr_zero(x) >> 3));
            k += 8;
        }
        while (k < limit && p + k < size && d[p + k] == b) ++k;
        return std::min(limit, k);
    }

    // n literals at once: the positions and counts stay in registers.
    void tally_literals(size_t n) {
        const uint8_t* from = d + pos;
        Symbol* to = symbols + n_symbols;
        uint32_t* freq = lit.freq;
        for (size_t k = 0; k < n; ++k) {
            const uint8_t c = from[k];
            ++freq[c];
            to[k] = c;
        }
        pos += n;
        n_symbols += unsigned(n);
    }
    void tally_match(size_t length) {
        const unsigned lc = unsigned(length - min_match);
        ++lit.freq[lengths.code[lc] + literals + 1];
        ++dist.freq[0];
        symbols[n_symbols++] = Symbol(256 + lc);
        pos += length;
    }

    // Symbols while more than a longest run's bytes are ahead, as zlib
    // parses before it asks for more input.
    void tally_run_of_symbols(size_t limit) {
        while (pos < limit) {
            if (pos > 0) {
                uint32_t four;  // the byte before and the next three
                std::memcpy(&four, d + pos - 1, 4);
                if (((four ^ (four >> 8)) & 0xFFFFFF) == 0) {
                    tally_match(run_length(pos + 3, d[pos - 1], max_match - 3) + 3);
                    if (n_symbols == block_symbols) flush_block(false);
                    continue;
                }
            }
            const size_t n = std::min({literals_ahead(), limit - pos, size_t(block_symbols - n_symbols)});
            tally_literals(n);
            if (n_symbols == block_symbols) flush_block(false);
        }
    }

    // How many positions from pos on start no run (at least pos itself,
    // which starts none), looked for a few at a time.
    size_t literals_ahead() const {
#if defined(__SSE2__)
        if (pos > 0 && pos + 16 <= size) {
            // Bit k: the byte at pos + k equals the one before it; a run
            // starts at pos + j when bits j, j + 1 and j + 2 are all set.
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + pos - 1));
            const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + pos));
            const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(before, at)));
            const unsigned starts = same & same >> 1 & same >> 2;
            return size_t(std::countr_zero(starts | 1u << 14));
        }
#endif
        return 1;
    }

    // One symbol once the input is all in: runs end at its end.
    void tally_at_end() {
        const size_t ahead = consumed - pos;
        if (ahead >= min_match && pos > 0) {
            const uint8_t b = d[pos - 1];
            if (d[pos] == b && d[pos + 1] == b && d[pos + 2] == b) {
                tally_match(run_length(pos, b, std::min<size_t>(max_match, ahead)));
                return;
            }
        }
        tally_literals(1);
    }

    // The block in the shortest of its forms, as zlib chooses: stored while
    // its bytes are still in the window, else the fixed trees unless its
    // own are shorter.
    void flush_block(bool last) {
        const size_t stored_len = pos - block_start;
        const bool in_window = block_start >= base;
        const FixedTrees& fixed = fixed_trees();
        builder.opt_len = builder.static_len = 0;
        ++lit.freq[end_block];
        builder.build(lit, lit_codes, fixed.lit_len, extra_lbits, literals + 1, max_bits);
        builder.build(dist, dist_codes, fixed.dist_len, extra_dbits, 0, max_bits);
        const int max_blindex = build_bl_tree();
        uint64_t opt_lenb = (builder.opt_len + 3 + 7) >> 3;
        const uint64_t static_lenb = (builder.static_len + 3 + 7) >> 3;
        if (static_lenb <= opt_lenb) opt_lenb = static_lenb;

        if (stored_len + 4 <= opt_lenb && in_window) {
            bits.put(last ? 1 : 0, 3);
            bits.align();
            const uint16_t len16 = uint16_t(stored_len);
            const uint16_t nlen16 = uint16_t(~stored_len);
            std::memcpy(bits.p, &len16, 2);
            std::memcpy(bits.p + 2, &nlen16, 2);
            std::memcpy(bits.p + 4, d + block_start, stored_len);
            bits.p += 4 + stored_len;
        } else if (static_lenb == opt_lenb) {
            bits.put((1 << 1) + (last ? 1 : 0), 3);
            put_symbols(fixed.lit.code, fixed.lit.len, fixed.dist_code[0], fixed.dist_len[0]);
        } else {
            bits.put((2 << 1) + (last ? 1 : 0), 3);
            put_trees(max_blindex);
            put_symbols(lit.code, lit.len, dist.code[0], dist.len[0]);
        }
        start_block();
    }

    void start_block() {
        std::fill(std::begin(lit.freq), std::begin(lit.freq) + lit_codes, 0);
        std::fill(std::begin(dist.freq), std::begin(dist.freq) + dist_codes, 0);
        n_symbols = 0;
        block_start = pos;
    }

    // A tree's code lengths as they are sent: each length alone, or after
    // one of it a repeat of it (16, 3 to 6 times), or a run of zeros (17: 3
    // to 10, 18: 11 to 138). `each` takes a code and its extra bits.
    template <typename Each>
    static void each_length_code(const Tree& t, int max_code, Each each) {
        int prevlen = -1;
        int nextlen = t.len[0];
        int count = 0;
        int max_count = 7, min_count = 4;
        if (nextlen == 0) max_count = 138, min_count = 3;
        for (int n = 0; n <= max_code; ++n) {
            int curlen = nextlen;
            nextlen = n + 1 <= max_code ? t.len[n + 1] : 0xFFFF;
            if (++count < max_count && curlen == nextlen) continue;
            if (count < min_count) {
                do each(curlen, 0u, 0u);
                while (--count != 0);
            } else if (curlen != 0) {
                if (curlen != prevlen) {
                    each(curlen, 0u, 0u);
                    --count;
                }
                each(rep_3_6, unsigned(count - 3), 2u);
            } else if (count <= 10) {
                each(repz_3_10, unsigned(count - 3), 3u);
            } else {
                each(repz_11_138, unsigned(count - 11), 7u);
            }
            count = 0;
            prevlen = curlen;
            if (nextlen == 0) max_count = 138, min_count = 3;
            else if (curlen == nextlen) max_count = 6, min_count = 3;
            else max_count = 7, min_count = 4;
        }
    }

    void send_tree(const Tree& t, int max_code) {
        each_length_code(t, max_code, [this](int code, unsigned extra, unsigned extra_bits) {
            bits.put(bl.code[code], bl.len[code]);
            if (extra_bits) bits.put(extra, extra_bits);
        });
    }

    int build_bl_tree() {
        std::fill(std::begin(bl.freq), std::begin(bl.freq) + bl_codes, 0);
        const auto tally = [this](int code, unsigned, unsigned) { ++bl.freq[code]; };
        each_length_code(lit, lit.max_code, tally);
        each_length_code(dist, dist.max_code, tally);
        builder.build(bl, bl_codes, nullptr, extra_blbits, 0, max_bl_bits);
        int max_blindex;
        for (max_blindex = bl_codes - 1; max_blindex >= 3; --max_blindex)
            if (bl.len[bl_order[max_blindex]] != 0) break;
        builder.opt_len += 3 * (uint64_t(max_blindex) + 1) + 5 + 5 + 4;
        return max_blindex;
    }

    void put_trees(int max_blindex) {
        bits.put(unsigned(lit.max_code + 1 - 257), 5);
        bits.put(unsigned(dist.max_code), 5);
        bits.put(unsigned(max_blindex + 1 - 4), 4);
        for (int rank = 0; rank <= max_blindex; ++rank) bits.put(bl.len[bl_order[rank]], 3);
        send_tree(lit, lit.max_code);
        send_tree(dist, dist.max_code);
    }

    // Each symbol as one write: a run is its length's code, extra bits and
    // the code of distance 1 together (at most 15 + 5 + 15 bits, and the
    // distance code is of one or five bits here).
    void put_symbols(const uint16_t* codes, const uint16_t* lens, unsigned dist_code, unsigned dist_len) {
        uint32_t value[512];
        uint8_t width[512];
        for (int c = 0; c < literals; ++c) {
            value[c] = codes[c];
            width[c] = uint8_t(lens[c]);
        }
        for (int lc = 0; lc < 256; ++lc) {
            const int code = lengths.code[lc];
            const int s = code + literals + 1;
            const unsigned extra = extra_lbits[code];
            const unsigned extra_value = extra ? unsigned(lc - lengths.base[code]) : 0;  // 258 has no extra bits
            value[256 + lc] = codes[s] | extra_value << lens[s] | dist_code << (lens[s] + extra);
            width[256 + lc] = uint8_t(lens[s] + extra + dist_len);
        }
        // Whole bytes out after each symbol: fewer than 8 bits stay behind.
        uint8_t* p = bits.p;
        uint64_t acc = bits.bits;
        unsigned n = bits.count;
        std::memcpy(p, &acc, 8);
        p += n >> 3;
        acc >>= n & 56;
        n &= 7;
        for (unsigned i = 0; i < n_symbols; ++i) {
            acc |= uint64_t(value[symbols[i]]) << n;
            n += width[symbols[i]];
            std::memcpy(p, &acc, 8);
            p += n >> 3;
            acc >>= n & 56;
            n &= 7;
        }
        bits.p = p;
        bits.bits = acc;
        bits.count = n;
        bits.put(codes[end_block], lens[end_block]);
    }

    void put_aligned_end() {
        bits.align();
    }

    const uint8_t* d;
    const size_t size;
    const size_t row;
    const size_t w;
    uint8_t* const out;

    // Positions in the input: what zlib has parsed, read, been given, and
    // where its window and the block begin.
    size_t pos = 0, consumed = 0, fed = 0, base = 0, block_start = 0;

    Tree lit, dist, bl;
    TreeBuilder builder;
    BitWriter bits;
    unsigned n_symbols = 0;
    Symbol symbols[block_symbols];
};

}  // namespace

bool rle_deflate(const uint8_t* data, size_t size, size_t row_size, int window_bits, ZlibStream& out) {
    const ZlibLibrary* z = zlib_library();
    if (!z) return false;
    window_bits = std::clamp(window_bits, 9, 15);
    // Not cleared: only the pages written are ever touched.
    out.bytes.reset(new (std::nothrow) uint8_t[Encoder::most_bytes(size) + 6]);
    if (!out.bytes) return false;
    std::unique_ptr<Encoder> encoder(new (std::nothrow) Encoder(data, size, row_size, window_bits, out.bytes.get() + 2));
    if (!encoder) return false;
    uint8_t* p = out.bytes.get();
    // The header: deflate, the window's size, no dictionary, level bits 0 (a strategy of runs).
    unsigned header = (8u + ((unsigned(window_bits) - 8) << 4)) << 8;
    header += 31 - header % 31;
    p[0] = uint8_t(header >> 8);
    p[1] = uint8_t(header);
    encoder->run();
    p += 2 + encoder->written();
    uLong adler = z->adler32(1, nullptr, 0);
    for (size_t done = 0; done < size;) {  // adler32 takes at most a uInt at a time
        const size_t n = std::min<size_t>(size - done, 1u << 30);
        adler = z->adler32(adler, data + done, uInt(n));
        done += n;
    }
    for (int shift = 24; shift >= 0; shift -= 8) *p++ = uint8_t(adler >> shift);
    out.size = size_t(p - out.bytes.get());
    return true;
}

}  // namespace pc98
