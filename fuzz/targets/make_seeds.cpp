// Writes the seed corpora: fuzz-seeds FOLDER makes FOLDER/TARGET/ for every
// target. The pictures are drawn on the machine and saved by the system's
// own writers; Pi and MAKI, which have none yet, come from the tests'
// hand-made encoders. Whole-page files are cut short (the readers take 0
// for the missing bytes), so the committed seeds stay small.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/screen.h"
#include "formats/format_table.h"
#include "formats/mag_picture.h"
#include "formats/pi_picture.h"
#include "fuzz/targets/format_rows.h"
#include "fuzz/targets/fuzz_machine.h"
#include "palette/palette.h"
#include "host/png_file.h"
#include "tests/maki_test_support.h"
#include "tests/pi_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Picture {
    const char* name;
    int x1, y1, x2, y2;
};

// A small one, the smallest, and one of several byte columns and many lines.
const Picture pictures[] = {{"small", 16, 8, 63, 31}, {"tiny", 0, 0, 7, 1}, {"wide", 120, 250, 319, 369}};

void draw(const Picture& p) {
    reset_fuzz_machine();
    for (int i = 0; i < 16; ++i) set_palette_entry(int16_t(i), int16_t(i), int16_t(15 - i), int16_t(i * 7 % 16));
    int cx = (p.x1 + p.x2) / 2, cy = (p.y1 + p.y2) / 2;
    for (int y = p.y1; y <= p.y2; ++y)
        for (int x = p.x1; x <= p.x2; ++x) {
            int dx = x - cx, dy = y - cy;
            int colour = dx * dx + dy * dy < 300 ? 12 : (x / 8 + y / 4) % 3 == 0 ? (x + y) % 16 : (y / 6) % 16;
            pset(int16_t(x), int16_t(y), int16_t(colour));
        }
    save_area = SaveArea{int16_t(p.x1), int16_t(p.y1), int16_t(p.x2), int16_t(p.y2)};
}

Bytes read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Bytes saved(const char* extension) {
    clear_scratch_folder();
    std::string path = scratch_folder() + "/S" + extension;
    FormatContext formats;
    save_format_file(formats, *format_of_extension(extension), path.c_str(), save_area);
    return read_bytes(path);
}

Bytes cut(Bytes bytes, size_t size) {
    if (bytes.size() > size) bytes.resize(size);
    return bytes;
}

std::string out_folder;

void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    std::string folder = out_folder + "/" + target;
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The planes target's input: which files exist, then the four parts.
Bytes plane_input(size_t part) {
    clear_scratch_folder();
    std::string path = scratch_folder() + "/S.B1";
    FormatContext formats;
    save_format_file(formats, *format_of_extension(".B1"), path.c_str(), SaveArea{0, 0, 639, 399});
    Bytes input = {0x0F};
    for (const char* extension : {".B1", ".R1", ".G1", ".E1"}) {
        Bytes plane = cut(read_bytes(scratch_folder() + "/S" + extension), part);
        plane.resize(part, 0);
        input.insert(input.end(), plane.begin(), plane.end());
    }
    return input;
}

// A BMP file as the writer makes it (an info header, 4 bits a dot, rows
// bottom row first) with its rows top row first under a negative height.
Bytes top_row_first(const Bytes& bmp) {
    auto dword_at = [&](size_t at) {
        return uint32_t(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | uint32_t(bmp[at + 3]) << 24);
    };
    const uint32_t data = dword_at(10), width = dword_at(18), height = dword_at(22);
    const size_t row = (width * 4 + 31) / 32 * 4;
    Bytes flipped(bmp.begin(), bmp.begin() + data);
    for (uint32_t r = height; r-- > 0;)
        flipped.insert(flipped.end(), bmp.begin() + long(data + r * row), bmp.begin() + long(data + (r + 1) * row));
    const uint32_t negative = uint32_t(-int32_t(height));
    for (int i = 0; i < 4; ++i) flipped[22 + i] = uint8_t(negative >> 8 * i);
    return flipped;
}

Bytes maki_seed() {
    MakiFixture file;
    for (int i = 0; i < 48; ++i) file.palette[i] = uint8_t(i * 5);
    std::vector<std::vector<uint8_t>> rows(400, std::vector<uint8_t>(320, 0));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) rows[y][x] = uint8_t(((x / 4 + y) % 16) << 4 | (x + y / 2) % 16);
    file.encode(rows);
    return file.bytes();
}

Bytes pi_seed() {
    PiFixture file;
    file.width = 32;
    file.height = 16;
    for (int i = 0; i < 48; ++i) file.palette[i] = uint8_t(i * 5);
    file.start(1, 2);
    file.copy(0, 4);
    std::vector<std::array<int, 2>> colours;
    for (int i = 0; i < 12; ++i) colours.push_back({i % 16, (i * 5 + 3) % 16});
    file.pairs(colours);
    int rows = 1;
    while (int(file.dots.size()) - 2 * file.width < file.width * file.height) {
        if (rows % 3 == 0) {
            file.copy(4, 8);
            file.pairs({{rows % 16, 15 - rows % 16}, {3, 9}});
        } else {
            file.copy(1, 14);
        }
        ++rows;
    }
    return file.bytes();
}

// Pictures for the decoders that take them whole: of 256 colours, wider
// than the screen, placed, 200-line; small enough to fuzz quickly.
DecodedPicture whole_seed_picture(int width, int height, int colours, int x, int y, bool doubled) {
    DecodedPicture p;
    p.width = width, p.height = height, p.x = x, p.y = y, p.doubled = doubled;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) p.dots.push_back(uint8_t((c / 3 + r * 5 + (c * r) % 7) % colours));
    for (int i = 0; i < colours; ++i) p.palette.push_back({uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7)});
    return p;
}

bool append_bytes(void* context, const uint8_t* bytes, size_t count) {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + count);
    return true;
}

void picture_row(void* context, int y, uint8_t* row) {
    const DecodedPicture& p = *static_cast<const DecodedPicture*>(context);
    std::copy_n(p.dots.begin() + long(y) * p.width, p.width, row);
}

Bytes indexed_png_seed(const DecodedPicture& p) {
    pc98::IndexedPng png;
    png.width = p.width, png.height = p.height, png.colours = int(p.palette.size());
    for (size_t i = 0; i < p.palette.size(); ++i)
        png.palette[i][0] = p.palette[i].red, png.palette[i][1] = p.palette[i].green, png.palette[i][2] = p.palette[i].blue;
    png.row = picture_row;
    png.context = const_cast<DecodedPicture*>(&p);
    Bytes out;
    pc98::encode_indexed_png(png, append_bytes, &out);
    return out;
}

Bytes true_colour_png_seed() {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) rgb.insert(rgb.end(), {uint8_t(x * 10), uint8_t(y * 10), uint8_t(x * y)});
    clear_scratch_folder();
    std::string error;
    pc98::write_png(scratch_folder() + "/T.png", rgb.data(), 24, 24, 3, error);
    return read_bytes(scratch_folder() + "/T.png");
}

// An 8-bit BMP with an info header and a table of `colours` entries.
Bytes bmp_seed(int width, int height, bool rle) {
    Bytes table;
    for (int i = 0; i < 40; ++i) table.insert(table.end(), {uint8_t(i * 6), uint8_t(i), uint8_t(255 - i), 0});
    Bytes data;
    const int stride = (width + 3) & ~3;
    for (int y = 0; y < height; ++y) {
        if (rle) {
            data.insert(data.end(), {uint8_t(width / 2), uint8_t(y % 40), 0, 3, 1, 2, 3, 0, 0, 2, 2, 0});
            data.insert(data.end(), {2, uint8_t(39 - y % 40), 0, 0});
        } else {
            for (int x = 0; x < stride; ++x) data.push_back(uint8_t(x < width ? (x + y) % 40 : 0));
        }
    }
    if (rle) data.insert(data.end(), {0, 1});
    Bytes out = {'B', 'M'};
    auto dword = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> 8 * i));
    };
    auto word = [&](uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    dword(uint32_t(14 + 40 + table.size() + data.size()));
    dword(0);
    dword(uint32_t(14 + 40 + table.size()));
    dword(40);
    dword(uint32_t(width));
    dword(uint32_t(height));
    word(1);
    word(8);
    dword(rle ? 1 : 0);
    dword(uint32_t(data.size()));
    dword(0);
    dword(0);
    dword(40);
    dword(0);
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::string script(const char* extension) {
    return std::string("BOXF 10 10 200 120 5\nCIRF 60 60 30 9\nRGB 5 15 3 0\nTX 8\nTY 4\nBX 95\nBY 77\nSAVE P") + extension +
           "\nGCLS\nLOAD P" + extension + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds FOLDER\n");
        return 2;
    }
    out_folder = argv[1];
    mkdir(out_folder.c_str(), 0755);
    set_up_fuzz_machine();

    const std::vector<const FileFormat*> readers = picture_reader_rows();
    auto put_roundtrip = [&](const char* extension, const std::string& name, const Bytes& file) {
        for (size_t i = 0; i < readers.size(); ++i)
            if (readers[i]->read == format_of_extension(extension)->read) {
                Bytes input = {uint8_t(i)};
                input.insert(input.end(), file.begin(), file.end());
                put("roundtrip", name, input);
            }
    };

    for (const Picture& picture : pictures) {
        std::string name = picture.name;
        draw(picture);
        for (auto [target, extension] : {std::pair{"mag", ".MAG"}, {"bmp", ".BMP"}, {"zpf", ".ZPF"}, {"png", ".PNG"},
                                         {"pi", ".PI"}}) {
            Bytes file = saved(extension);
            put(target, name, file);
            put_roundtrip(extension, std::string(target) + "-" + name, file);
        }
    }
    draw(pictures[0]);
    put("bmp", "topdown", top_row_first(saved(".BMP")));
    put("frm", "small", cut(saved(".FRM"), 4000));
    put_roundtrip(".FRM", "frm-small", cut(saved(".FRM"), 4000));
    put("maki", "saved", saved(".MKI"));
    Bytes blk = saved(".RGB");
    Bytes planes = cut(saved(".FRM"), 4000);
    Bytes blk_file;
    for (int i = 0; i < 16; ++i) blk_file.insert(blk_file.end(), {blk[3 * i + 2], blk[3 * i], blk[3 * i + 1]});
    blk_file.insert(blk_file.end(), planes.begin(), planes.end());
    put("blk", "small", blk_file);
    put("planes", "small", plane_input(1000));
    put("rgb", "palette", saved(".RGB"));
    put("alg", "palette", saved(".ALG"));
    put("pal", "palette", saved(".PAL"));
    put("maki", "encoded", maki_seed());
    put("pi", "encoded", pi_seed());
    put_roundtrip(".MKI", "maki-encoded", maki_seed());
    put_roundtrip(".PI", "pi-encoded", pi_seed());

    put("mag_whole", "deep", encode_mag_picture(whole_seed_picture(30, 10, 256, 3, 2, true)));
    put("mag_whole", "wide", encode_mag_picture(whole_seed_picture(700, 3, 16, 0, 0, false)));
    put("pi_whole", "deep", encode_pi_picture(whole_seed_picture(30, 10, 256, 0, 0, false)));
    put("pi_whole", "wide", encode_pi_picture(whole_seed_picture(700, 3, 16, 80, 0, false)));
    put("png_whole", "indexed", indexed_png_seed(whole_seed_picture(30, 10, 40, 0, 0, false)));
    put("png_whole", "true-colour", true_colour_png_seed());
    put("bmp_whole", "plain", bmp_seed(13, 6, false));
    put("bmp_whole", "rle8", bmp_seed(13, 6, true));

    for (const char* extension : {".MAG", ".BMP", ".ZPF", ".PNG", ".PI", ".MKI", ".FRM", ".B1", ".PAL", ".RGB", ".ALG"})
        put("commands", std::string("save-load") + extension, [&] {
            std::string text = script(extension);
            return Bytes(text.begin(), text.end());
        }());
    std::string text = "LINE 0 0 639 399 7\nOVALF 320 200 100 50 3\nPAINT 5 300 6 7\nGOX 10\nGOY 20\nZOOM 2\n"
                       "EMPHAS Abc\nYPP\nMONO\nNEGA\nTONE 50\nSPAL HSV\nHSV 2 120 50 100\nFADE 2\nVIEW 1\nDRAW 1\n"
                       "SCROLL 3\nMAKEP\nVIEWP\nRMP\nLOAD S\nLOADM S\nHELP BOX\n?\nWAIT 5\nNOSUCH 1\n";
    put("commands", "drawing", Bytes(text.begin(), text.end()));
    return 0;
}
