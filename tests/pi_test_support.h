// Test support for Pi pictures: hand-made files put together code by code.
// The encoder keeps the dots it has coded (with the two lines of history)
// and the move-to-front lists, so a test names colours, not list positions.
// A decoder of its own finds how much of a file's stream follows the code
// that completes its picture.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PiFixture {
    std::string comment = "a comment";
    std::string dummy = "dummy";
    uint8_t mode = 0;
    uint8_t planes = 4;
    std::vector<uint8_t> extension;
    uint16_t width = 8, height = 2;
    std::array<uint8_t, 48> palette{};  // red, green, blue of each entry

    std::vector<uint8_t> stream;  // the bit stream
    int bits_used = 8;            // of the last byte of stream
    std::vector<uint8_t> dots;    // history and every dot coded
    int recent[16][16];
    int last_position = -1;

    PiFixture() {
        for (int c = 0; c < 16; ++c)
            for (int k = 0; k < 16; ++k) recent[c][k] = (c - k) & 15;
    }

    void bits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits_used == 8) stream.push_back(0), bits_used = 0;
            if ((value >> i) & 1) stream.back() |= uint8_t(0x80 >> bits_used);
            ++bits_used;
        }
    }

    int before() const { return dots.empty() ? 0 : dots.back(); }

    void colour(int c) {
        int* list = recent[before()];
        int k = 0;
        while (list[k] != c) ++k;
        if (k < 2) bits(0b10 | k, 2);
        else if (k < 4) bits(k - 2, 3);
        else if (k < 8) bits(0b01000 | (k - 4), 5);
        else bits(0b011000 | (k - 8), 6);
        for (int i = k; i > 0; --i) list[i] = list[i - 1];
        list[0] = c;
        dots.push_back(uint8_t(c));
    }

    // The first two colours, and the history they make.
    void start(int first, int second) {
        colour(first);
        colour(second);
        dots.clear();
        for (int i = 0; i < width; ++i) dots.push_back(uint8_t(first)), dots.push_back(uint8_t(second));
    }

    void position(int p) {
        static const int code[5] = {0b00, 0b01, 0b10, 0b110, 0b111};
        bits(code[p], p < 3 ? 2 : 3);
    }

    void length(uint32_t pairs) {
        int n = 0;
        while ((pairs >> (n + 1)) != 0) ++n;
        bits((1u << n) - 1, n);
        bits(0, 1);
        if (n > 0) bits(pairs - (1u << n), n);
    }

    // A copy code: position p (which must differ from the last one) and
    // `pairs` pairs of dots.
    void copy(int p, uint32_t pairs) {
        last_position = p;
        position(p);
        length(pairs);
        size_t n = dots.size();
        size_t distance = p == 0 ? (dots[n - 1] == dots[n - 2] ? 2 : 4)
                        : p == 1 ? width : p == 2 ? 2u * width : p == 3 ? width - 1u : width + 1u;
        for (uint32_t i = 0; i < 2 * pairs; ++i) dots.push_back(dots[dots.size() - distance]);
    }

    // Colour pairs: the last position code again, then the pairs, each
    // followed by a bit that says whether another pair follows.
    void pairs(const std::vector<std::array<int, 2>>& colours) {
        position(last_position);
        last_position = -1;
        for (size_t i = 0; i < colours.size(); ++i) {
            colour(colours[i][0]);
            colour(colours[i][1]);
            bits(i + 1 < colours.size(), 1);
        }
    }

    // The picture's dots, history dropped.
    int dot(int x, int y) const { return dots[size_t(2 * width + y * width + x)]; }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out = {'P', 'i'};
        out.insert(out.end(), comment.begin(), comment.end());
        out.push_back(0x1A);
        out.insert(out.end(), dummy.begin(), dummy.end());
        out.push_back(0);
        out.push_back(mode);
        out.push_back(1), out.push_back(1);  // aspect
        out.push_back(planes);
        for (char c : std::string("TEST")) out.push_back(uint8_t(c));
        out.push_back(uint8_t(extension.size() >> 8)), out.push_back(uint8_t(extension.size()));
        out.insert(out.end(), extension.begin(), extension.end());
        out.push_back(uint8_t(width >> 8)), out.push_back(uint8_t(width));
        out.push_back(uint8_t(height >> 8)), out.push_back(uint8_t(height));
        out.insert(out.end(), palette.begin(), palette.end());
        out.insert(out.end(), stream.begin(), stream.end());
        return out;
    }
};

// A Pi file's stream decoded by the format's rules, as a reader does that
// keeps 32 bits of the stream ahead of every code it decodes, takes colour
// pairs and copies two dots at a time and stops once the picture is
// complete: such a reader reads the whole picture only when 32 bits or
// more follow the code that completes it (a colour pair without the bit
// after it), and no copy takes dots less than two back or from before the
// two lines of history. Gives the bits that follow that code, or -1 when
// the file ends in its header or before its picture is complete, or has
// such a copy.
inline long pi_bits_after_picture(const std::vector<uint8_t>& file) {
    size_t at = 2;
    auto skip_past = [&](uint8_t mark) {
        while (at < file.size() && file[at] != mark) ++at;
        ++at;
    };
    if (file.size() < 2 || file[0] != 'P' || file[1] != 'i') return -1;
    skip_past(0x1A);
    skip_past(0);
    at += 1 + 2 + 1 + 4;  // mode, aspect, planes, machine
    if (at + 2 > file.size()) return -1;
    at += 2 + size_t(file[at] << 8 | file[at + 1]);
    if (at + 4 + 48 > file.size()) return -1;
    const size_t width = size_t(file[at] << 8 | file[at + 1]), height = size_t(file[at + 2] << 8 | file[at + 3]);
    at += 4 + 48;

    const size_t end = 8 * (file.size() - at);
    size_t bit = 0;
    bool short_stream = false;
    auto read = [&](int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            if (bit >= end) short_stream = true;
            value = value << 1 | (short_stream ? 0u : uint32_t(file[at + bit / 8] >> (7 - bit % 8) & 1));
        }
        return value;
    };
    int recent[16][16];
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 16; ++k) recent[c][k] = (c - k) & 15;
    auto colour = [&](int before) {
        int k;
        if (read(1)) k = int(read(1));
        else if (!read(1)) k = 2 + int(read(1));
        else if (!read(1)) k = 4 + int(read(2));
        else k = 8 + int(read(3));
        int* list = recent[before];
        const int c = list[k];
        for (int i = k; i > 0; --i) list[i] = list[i - 1];
        list[0] = c;
        return c;
    };
    const int first = colour(0), second = colour(first);
    std::vector<uint8_t> dots;
    for (size_t i = 0; i < width; ++i) dots.push_back(uint8_t(first)), dots.push_back(uint8_t(second));
    const size_t wanted = dots.size() + width * height;
    int last_position = -1;
    while (dots.size() < wanted && !short_stream) {
        int position = int(read(2));
        if (position == 3) position += int(read(1));
        if (position == last_position) {
            last_position = -1;
            do {
                dots.push_back(uint8_t(colour(dots.back())));
                dots.push_back(uint8_t(colour(dots.back())));
            } while (dots.size() < wanted && read(1) && !short_stream);
            continue;
        }
        last_position = position;
        int n = 0;
        while (read(1) && !short_stream) ++n;
        const size_t pairs = n == 0 ? 1 : (size_t(1) << n) + read(n);
        const size_t size = dots.size();
        const size_t distance = position == 0 ? (dots[size - 1] == dots[size - 2] ? 2 : 4)
                              : position == 1 ? width : position == 2 ? 2 * width
                              : position == 3 ? width - 1 : width + 1;
        for (size_t i = 0; i < 2 * pairs && dots.size() < wanted + 2 && !short_stream; ++i) {
            if (distance < 2 || distance > dots.size()) return -1;
            dots.push_back(dots[dots.size() - distance]);
        }
    }
    return short_stream ? -1 : long(end - bit);
}
