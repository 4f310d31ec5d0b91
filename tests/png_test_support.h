// Test support for PNG files: pictures of any colour type written with
// libpng, and files read back as they are stored (palette, indices, texts).
#pragma once

#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// A picture to write: `samples` holds each row's samples (channels of
// `bit_depth` bits, 16-bit ones as values 0..65535; indices for a palette).
struct PngFixture {
    int width = 0;
    int height = 0;
    int colour_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<std::array<uint8_t, 3>> palette;
    std::vector<uint8_t> palette_alpha;  // tRNS of a palette picture
    std::vector<uint16_t> samples;

    int channels() const {
        switch (colour_type) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        default: return 4;
        }
    }

    bool write(const std::string& path) const {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            std::vector<uint8_t>& row = rows[size_t(y)];
            int per_row = width * channels();
            if (bit_depth == 16) {
                for (int i = 0; i < per_row; ++i) {
                    uint16_t v = samples[size_t(y * per_row + i)];
                    row.push_back(uint8_t(v >> 8));
                    row.push_back(uint8_t(v));
                }
            } else {
                row.assign(size_t((per_row * bit_depth + 7) / 8), 0);
                for (int i = 0; i < per_row; ++i) {
                    int bit = i * bit_depth;
                    row[size_t(bit / 8)] |= uint8_t(samples[size_t(y * per_row + i)] << (8 - bit_depth - bit % 8));
                }
            }
        }
        std::vector<png_bytep> pointers;
        for (auto& row : rows) pointers.push_back(row.data());
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            std::fclose(file);
            return false;
        }
        png_init_io(png, file);
        png_set_check_for_invalid_index(png, 0);  // fixtures may hold indices past the palette
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bit_depth, colour_type,
                     interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        std::vector<png_color> colours;
        for (auto& c : palette) colours.push_back(png_color{c[0], c[1], c[2]});
        if (!colours.empty()) png_set_PLTE(png, info, colours.data(), int(colours.size()));
        if (!palette_alpha.empty())
            png_set_tRNS(png, info, palette_alpha.data(), int(palette_alpha.size()), nullptr);
        png_write_info(png, info);
        png_write_image(png, pointers.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return std::fclose(file) == 0;
    }
};

// A file as stored: its header, its palette and (palette pictures) its
// indices, one a byte, and its text chunks by keyword.
struct StoredPng {
    int width = 0;
    int height = 0;
    int colour_type = -1;
    int bit_depth = 0;
    std::vector<std::array<uint8_t, 3>> palette;
    std::vector<uint8_t> indices;
    std::map<std::string, std::string> texts;
    std::map<std::string, bool> international;  // the text came in an iTXt chunk

    int index(int x, int y) const { return indices[size_t(y * width + x)]; }

    bool read(const std::string& path) { return read(std::fopen(path.c_str(), "rb")); }
    // A file in memory.
    bool read(const std::vector<uint8_t>& bytes) {
        return !bytes.empty() && read(fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb"));
    }

    // Reads the file and closes it.
    bool read(FILE* file) {
        if (!file) return false;
        *this = StoredPng{};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_read_struct(&png, &info, nullptr);
            std::fclose(file);
            return false;
        }
        png_init_io(png, file);
        png_read_info(png, info);
        png_uint_32 w = 0, h = 0;
        png_get_IHDR(png, info, &w, &h, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
        width = int(w);
        height = int(h);
        png_colorp colours = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &colours, &count))
            for (int i = 0; i < count; ++i) palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
        if (colour_type == PNG_COLOR_TYPE_PALETTE) {
            png_set_packing(png);
            png_read_update_info(png, info);
            indices.assign(size_t(width * height), 0);
            for (int y = 0; y < height; ++y) png_read_row(png, &indices[size_t(y * width)], nullptr);
            png_read_end(png, info);
        }
        png_textp text = nullptr;
        int text_count = png_get_text(png, info, &text, nullptr);
        for (int i = 0; i < text_count; ++i) {
            texts[text[i].key] = text[i].text;
            international[text[i].key] = text[i].compression >= PNG_ITXT_COMPRESSION_NONE;
        }
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return true;
    }
};
