// Test support for Pi pictures: hand-made files put together code by code.
// The encoder keeps the dots it has coded (with the two lines of history)
// and the move-to-front lists, so a test names colours, not list positions.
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
