// MAG pictures decoded and encoded whole in host memory.
//
// A flag byte stands for one byte column of two units; a unit is two pixel
// bytes: four dots of 16 colours or two of 256. The decoder keeps every
// decoded row's pixel bytes, so a copy reads the unit it names straight
// from the rows above; the encoder chooses flags as save_mag does (the flag
// of the unit above where that copy repeats the unit, else the first copy
// that does in mag_search_order), over the whole picture at once.
#include "formats/mag_picture.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "formats/mag.h"
#include "formats/user_name.h"

namespace {

constexpr char mag_signature[8] = {'M', 'A', 'K', 'I', '0', '2', ' ', ' '};
constexpr uint8_t end_of_text = 0x1A;
constexpr size_t header_size = 32;
constexpr uint8_t mode_256_colours = 0x80;
constexpr uint8_t mode_200_lines = 0x01;
constexpr int canvas_width = 640;
constexpr int canvas_height = 800;
constexpr uint32_t word_max = 0xFFFF;
// The writer's free text, as save_mag writes it.
constexpr char writer_comment[] = "ZPX.EXE ver 1.7";
constexpr size_t text_size = 32;

uint16_t word_at(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t dword_at(const uint8_t* p) { return uint32_t(word_at(p)) | uint32_t(word_at(p + 2)) << 16; }

// What the header says.
struct MagHeaderFields {
    size_t header_start = 0;  // the file position every offset counts from
    uint8_t mode = 0;
    uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    uint32_t flag_a_offset = 0, flag_b_offset = 0, pixel_offset = 0;

    bool colours_256() const { return mode & mode_256_colours; }
    int palette_entries() const { return colours_256() ? 256 : 16; }
    int dots_per_column() const { return colours_256() ? 4 : 8; }  // a flag byte's dots
    int first_column() const { return x1 / dots_per_column(); }
    int columns() const { return x2 / dots_per_column() - first_column() + 1; }
};

// Signature, free text and the 32 header bytes; the free text's bytes go
// to `text` when it is given. not_format or damaged when they are not all
// there.
Refusal read_header(const uint8_t* data, size_t size, MagHeaderFields& h, std::string* text) {
    if (size < sizeof mag_signature || std::memcmp(data, mag_signature, sizeof mag_signature) != 0)
        return Refusal::not_format;
    const uint8_t* end = static_cast<const uint8_t*>(
        std::memchr(data + sizeof mag_signature, end_of_text, size - sizeof mag_signature));
    if (!end) return Refusal::not_format;
    if (text) text->assign(data + sizeof mag_signature, end);
    h.header_start = size_t(end - data) + 1;
    if (size - h.header_start < header_size) return Refusal::damaged;
    const uint8_t* p = data + h.header_start;
    h.mode = p[3];
    h.x1 = word_at(p + 4), h.y1 = word_at(p + 6), h.x2 = word_at(p + 8), h.y2 = word_at(p + 10);
    h.flag_a_offset = dword_at(p + 12);
    h.flag_b_offset = dword_at(p + 16);
    h.pixel_offset = dword_at(p + 24);
    if (h.x2 < h.x1 || h.y2 < h.y1) return Refusal::damaged;
    return Refusal::none;
}

// A section of the file: bytes past its size or the file's end read as 0,
// and note that the file lacked them.
struct Section {
    const uint8_t* data = nullptr;
    size_t start = 0, size = 0, file_size = 0;
    mutable bool lacked = false;
    uint8_t at(size_t i) const {
        if (i < size && start + i < file_size) return data[start + i];
        lacked = true;
        return 0;
    }
};

// Each section where the header puts it; one whose offset lies past the end
// of the file right behind the section before, as load_mag reads it.
void place_sections(const uint8_t* data, size_t size, const MagHeaderFields& h, Section& flag_a, Section& flag_b,
                    Section& pixels) {
    auto place = [&](Section& s, uint32_t offset, size_t after, uint64_t length) {
        s.data = data;
        s.file_size = size;
        s.start = uint64_t(offset) <= size - h.header_start ? h.header_start + offset : after;
        s.size = size_t(std::min<uint64_t>(length, size));
    };
    const auto length = [](uint32_t from, uint32_t to) { return to > from ? uint64_t(to - from) : 0; };
    const size_t palette_end = h.header_start + header_size + 3 * size_t(h.palette_entries());
    place(flag_a, h.flag_a_offset, palette_end, length(h.flag_a_offset, h.flag_b_offset));
    place(flag_b, h.flag_b_offset, flag_a.start + flag_a.size, length(h.flag_b_offset, h.pixel_offset));
    place(pixels, h.pixel_offset, flag_b.start + flag_b.size, size);
}

// The row at which a section first lacked a byte the picture needs (rows
// when none did).
int decode_rows(const MagHeaderFields& h, const Section& flag_a, const Section& flag_b, const Section& pixels,
                int rows, std::vector<uint8_t>& bytes) {
    int first_short_row = rows;
    const size_t columns = size_t(h.columns()), row_bytes = 4 * columns;
    std::vector<uint8_t> flag_line(columns, 0);
    size_t flag_bit = 0, flag_b_next = 0, pixel_next = 0;
    for (int row = 0; row < rows; ++row) {
        uint8_t* out = bytes.data() + size_t(row) * row_bytes;
        for (size_t c = 0; c < columns; ++c, ++flag_bit) {
            if ((flag_a.at(flag_bit / 8) >> (7 - flag_bit % 8)) & 1) flag_line[c] ^= flag_b.at(flag_b_next++);
            for (int half = 0; half < 2; ++half) {
                const size_t unit = 2 * c + size_t(half);
                uint8_t* to = out + 2 * unit;
                const int flag = half == 0 ? flag_line[c] >> 4 : flag_line[c] & 15;
                if (flag == 0) {
                    to[0] = pixels.at(pixel_next++);
                    to[1] = pixels.at(pixel_next++);
                    continue;
                }
                const MagCopyPosition& copy = mag_copy_positions[flag];
                if (copy.dy > row || copy.dx > unit) {
                    to[0] = to[1] = 0;
                    continue;
                }
                const uint8_t* from = to - size_t(copy.dy) * row_bytes - 2 * size_t(copy.dx);
                to[0] = from[0];
                to[1] = from[1];
            }
        }
        if (first_short_row == rows && (flag_a.lacked || flag_b.lacked || pixels.lacked)) first_short_row = row;
    }
    return first_short_row;
}

// The pixel bytes of the rows as dots of the picture's own rectangle.
void take_dots(const MagHeaderFields& h, int rows, const std::vector<uint8_t>& bytes, DecodedPicture& picture) {
    const size_t row_bytes = 4 * size_t(h.columns());
    const int skip = h.x1 - h.first_column() * h.dots_per_column();
    for (int row = 0; row < rows; ++row) {
        const uint8_t* in = bytes.data() + size_t(row) * row_bytes;
        uint8_t* out = picture.dots.data() + size_t(row) * size_t(picture.width);
        for (int x = 0; x < picture.width; ++x) {
            const int dot = x + skip;
            out[x] = h.colours_256() ? in[dot] : uint8_t(dot % 2 ? in[dot / 2] & 15 : in[dot / 2] >> 4);
        }
    }
}

}  // namespace

bool mag_fits_machine(const uint8_t* data, size_t size) {
    MagHeaderFields h;
    if (read_header(data, size, h, nullptr) != Refusal::none) return true;
    if (h.colours_256()) return false;
    const uint32_t lines = (uint32_t(h.y2) - h.y1 + 1) * ((h.mode & mode_200_lines) ? 2 : 1);
    return h.x2 < canvas_width && h.y1 + lines <= uint32_t(canvas_height);
}

bool mag_has_256_colours(const uint8_t* data, size_t size) {
    MagHeaderFields h;
    return read_header(data, size, h, nullptr) == Refusal::none && h.colours_256();
}

Refusal decode_mag_picture(const uint8_t* data, size_t size, DecodedPicture& picture) {
    MagHeaderFields h;
    std::string text;
    if (Refusal kind = read_header(data, size, h, &text); kind != Refusal::none) return kind;
    const int width = h.x2 - h.x1 + 1, rows = h.y2 - h.y1 + 1;
    const uint64_t row_bytes = 4 * uint64_t(h.columns());
    if (uint64_t(width) * uint64_t(rows) > decoded_picture_max_dots ||
        row_bytes * uint64_t(rows) > 2 * decoded_picture_max_dots)
        return Refusal::too_large;
    Section flag_a, flag_b, pixels;
    place_sections(data, size, h, flag_a, flag_b, pixels);
    try {
        Section palette;
        palette.data = data, palette.start = h.header_start + header_size;
        palette.size = 3 * size_t(h.palette_entries()), palette.file_size = size;
        if (palette.start + palette.size > size) return Refusal::damaged;  // as a header cut short
        std::vector<uint8_t> bytes(size_t(row_bytes) * size_t(rows));
        const int whole_rows = decode_rows(h, flag_a, flag_b, pixels, rows, bytes);
        DecodedPicture out;
        out.data_end = data_end_at(whole_rows, rows);
        out.width = width;
        out.height = rows;
        out.dots.assign(size_t(width) * size_t(rows), 0);
        take_dots(h, rows, bytes, out);
        out.palette.resize(size_t(h.palette_entries()));
        for (size_t i = 0; i < out.palette.size(); ++i)
            out.palette[i] = {palette.at(3 * i + 1), palette.at(3 * i), palette.at(3 * i + 2)};
        out.comment = std::move(text);
        out.x = h.x1;
        out.y = h.y1;
        out.doubled = h.mode & mode_200_lines;
        picture = std::move(out);
    } catch (const std::bad_alloc&) {
        return Refusal::no_memory;
    }
    return Refusal::none;
}

// ------------------------------------------------------------------ encoder

namespace {

void put_word(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

void put_dword(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    put_word(out, at, value & 0xFFFF);
    put_word(out, at + 2, value >> 16);
}

// The picture's rows as units of two pixel bytes, the byte columns from
// x / dots_per_column; the dots before x and past the picture's right edge
// in its first and last columns are 0.
std::vector<uint16_t> picture_units(const DecodedPicture& picture, bool colours_256, size_t columns) {
    const int per_column = colours_256 ? 4 : 8;
    const int skip = picture.x % per_column;
    const size_t units = 2 * columns;
    std::vector<uint8_t> row_bytes(2 * units);
    std::vector<uint16_t> out(units * size_t(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        std::fill(row_bytes.begin(), row_bytes.end(), 0);
        for (int x = 0; x < picture.width; ++x) {
            const int dot = x + skip;
            const uint8_t colour = picture.dot(x, y);
            if (colours_256) row_bytes[size_t(dot)] = colour;
            else row_bytes[size_t(dot / 2)] |= uint8_t(dot % 2 ? colour : colour << 4);
        }
        for (size_t u = 0; u < units; ++u)
            out[size_t(y) * units + u] = uint16_t(row_bytes[2 * u] | row_bytes[2 * u + 1] << 8);
    }
    return out;
}

// Each unit's flag: the one of the unit above where that copy repeats it,
// else the first in mag_search_order that does, else 0.
std::vector<uint8_t> choose_flags(const std::vector<uint16_t>& units, size_t per_row, int rows) {
    std::vector<uint8_t> flags(units.size(), 0);
    auto fits = [&](int flag, size_t row, size_t u) {
        const MagCopyPosition& copy = mag_copy_positions[flag];
        if (copy.dy > row || copy.dx > u) return false;
        return units[(row - copy.dy) * per_row + u - copy.dx] == units[row * per_row + u];
    };
    for (size_t row = 0; row < size_t(rows); ++row)
        for (size_t u = 0; u < per_row; ++u) {
            uint8_t& flag = flags[row * per_row + u];
            const uint8_t above = row > 0 ? flags[(row - 1) * per_row + u] : 0;
            if (above != 0 && fits(above, row, u)) {
                flag = above;
                continue;
            }
            for (uint8_t candidate : mag_search_order)
                if (fits(candidate, row, u)) {
                    flag = candidate;
                    break;
                }
        }
    return flags;
}

std::string free_text() {
    std::string text = std::string(mag_signature, sizeof mag_signature) + "PC98 " + saved_user_name();
    text.resize(text_size, ' ');
    return text + writer_comment + char(end_of_text);
}

}  // namespace

std::vector<uint8_t> encode_mag_picture(const DecodedPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0 || picture.x < 0 || picture.y < 0 ||
        uint32_t(picture.x) + uint32_t(picture.width) - 1 > word_max ||
        uint32_t(picture.y) + uint32_t(picture.height) - 1 > word_max || picture.palette.size() > 256 ||
        picture.dots.size() != size_t(picture.width) * size_t(picture.height))
        return {};
    const bool colours_256 = picture.palette.size() > 16;
    const size_t entries = colours_256 ? 256 : 16;
    for (uint8_t dot : picture.dots)
        if (dot >= picture.palette.size()) return {};
    try {
        const int per_column = colours_256 ? 4 : 8;
        const uint32_t x2 = uint32_t(picture.x + picture.width - 1), y2 = uint32_t(picture.y + picture.height - 1);
        const size_t columns = x2 / per_column - uint32_t(picture.x) / per_column + 1, per_row = 2 * columns;
        const std::vector<uint16_t> units = picture_units(picture, colours_256, columns);
        const std::vector<uint8_t> flags = choose_flags(units, per_row, picture.height);

        // Flag bytes exclusive-ored with the row above, into flag A and flag B.
        const size_t flag_count = columns * size_t(picture.height);
        // Flag A whole bytes, an even number of them; flag B padded to an even size.
        std::vector<uint8_t> flag_a(((flag_count + 7) / 8 + 1) & ~size_t(1), 0), flag_b;
        for (size_t i = 0; i < flag_count; ++i) {
            const size_t row = i / columns, c = i % columns;
            auto byte = [&](size_t r) { return uint8_t(flags[r * per_row + 2 * c] << 4 | flags[r * per_row + 2 * c + 1]); };
            const uint8_t change = uint8_t(byte(row) ^ (row > 0 ? byte(row - 1) : 0));
            if (change == 0) continue;
            flag_a[i / 8] |= uint8_t(0x80 >> (i % 8));
            flag_b.push_back(change);
        }
        if (flag_b.size() % 2) flag_b.push_back(0);
        std::vector<uint8_t> pixels;
        for (size_t i = 0; i < units.size(); ++i)
            if (flags[i] == 0) pixels.insert(pixels.end(), {uint8_t(units[i]), uint8_t(units[i] >> 8)});

        const std::string text = free_text();
        std::vector<uint8_t> out(text.begin(), text.end());
        const size_t header_start = out.size();
        out.resize(header_start + header_size + 3 * entries, 0);
        out[header_start + 3] = uint8_t((colours_256 ? mode_256_colours : 0) | (picture.doubled ? mode_200_lines : 0));
        put_word(out, header_start + 4, uint32_t(picture.x));
        put_word(out, header_start + 6, uint32_t(picture.y));
        put_word(out, header_start + 8, x2);
        put_word(out, header_start + 10, y2);
        const uint32_t flag_a_offset = uint32_t(header_size + 3 * entries);
        const uint32_t flag_b_offset = flag_a_offset + uint32_t(flag_a.size());
        const uint32_t pixel_offset = flag_b_offset + uint32_t(flag_b.size());
        put_dword(out, header_start + 12, flag_a_offset);
        put_dword(out, header_start + 16, flag_b_offset);
        put_dword(out, header_start + 20, uint32_t(flag_b.size()));
        put_dword(out, header_start + 24, pixel_offset);
        put_dword(out, header_start + 28, uint32_t(pixels.size()));
        for (size_t i = 0; i < picture.palette.size(); ++i) {
            uint8_t* entry = &out[header_start + header_size + 3 * i];
            entry[0] = picture.palette[i].green;
            entry[1] = picture.palette[i].red;
            entry[2] = picture.palette[i].blue;
        }
        out.insert(out.end(), flag_a.begin(), flag_a.end());
        out.insert(out.end(), flag_b.begin(), flag_b.end());
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    } catch (const std::bad_alloc&) {
        return {};
    }
}
