#include "machine/font_rom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host_text.h"

namespace pc98 {

namespace {

// Glyph rows as the hex file gives them: 16 bytes (8 wide) or 32 (16 wide).
// The ROM is the process's, whatever machine a thread has: loaded once,
// under the lock, and only read after that.
std::unordered_map<uint32_t, std::vector<uint8_t>>* glyphs = nullptr;
std::mutex font_mutex;

// Every code maps into the Basic Multilingual Plane; glyphs beyond it are never
// looked up, so they are not kept (this also bounds what a file can make us hold).
constexpr uint32_t last_character = 0xFFFF;
// "XXXXXX:" and 64 digits, with room for trailing CR and blanks; a longer line
// is no glyph and is skipped without being held.
constexpr size_t longest_line = 6 + 1 + 64 + 8;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One line "XXXX:HEX...", or false when it is not one.
bool parse_line(const std::string& line, uint32_t& character, std::vector<uint8_t>& rows) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 6) return false;
    character = 0;
    for (size_t i = 0; i < colon; ++i) {
        int v = hex_value(line[i]);
        if (v < 0) return false;
        character = character * 16 + static_cast<uint32_t>(v);
    }
    size_t digits = line.size() - colon - 1;
    while (digits > 0 && (line[colon + digits] == '\r' || line[colon + digits] == ' ')) --digits;
    if (digits != 32 && digits != 64) return false;
    rows.clear();
    for (size_t i = 0; i < digits; i += 2) {
        int hi = hex_value(line[colon + 1 + i]), lo = hex_value(line[colon + 2 + i]);
        if (hi < 0 || lo < 0) return false;
        rows.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

void report_unreadable(const char* path) {
    std::fprintf(stderr, "zpx: cannot read the font %s; text is drawn blank (install unifont or set ZPX_FONT)\n",
                 path);
}

void take_line(const std::string& line) {
    uint32_t character;
    std::vector<uint8_t> rows;
    if (parse_line(line, character, rows) && character <= last_character) (*glyphs)[character] = rows;
}

void load_font() {
    std::lock_guard<std::mutex> lock(font_mutex);
    if (glyphs) return;
    glyphs = new std::unordered_map<uint32_t, std::vector<uint8_t>>();
    const char* named = std::getenv("ZPX_FONT");
    const char* path = named && *named ? named : default_font_path;
    // Opened without blocking, so that a FIFO cannot hold the open up; only a
    // regular file has an end: a directory, a pipe or a device is no font.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    std::FILE* file = nullptr;
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        file = fdopen(fd, "rb");
    if (!file) {
        if (fd >= 0) close(fd);
        report_unreadable(path);
        return;
    }
    std::string line;
    bool overlong = false;
    for (int c; (c = std::getc(file)) != EOF;) {
        if (c == '\n') {
            if (!overlong) take_line(line);
            line.clear();
            overlong = false;
        } else if (line.size() < longest_line) {
            line += static_cast<char>(c);
        } else {
            overlong = true;
        }
    }
    if (!overlong) take_line(line);  // a last line without a line feed
    if (std::ferror(file)) report_unreadable(path);
    std::fclose(file);
}

// The one-byte characters of the PC-9801: ASCII with the yen sign at 5Ch,
// half-width katakana at A1h..DFh.
uint32_t one_byte_character(uint8_t c) {
    if (c == 0x5C) return 0x00A5;
    if (c >= 0x20 && c < 0x7F) return c;
    if (c >= 0xA1 && c <= 0xDF) return 0xFF61 + (c - 0xA1);
    return 0;  // unverified: the graphic symbols of the other codes are not modelled
}

uint32_t jis_character(uint16_t jis) {
    const unsigned hi = jis >> 8, lo = jis & 0xFF;
    if (hi < 0x21 || hi > 0x7E || lo < 0x21 || lo > 0x7E) return 0;
    // JIS to Shift_JIS, then the system's Shift_JIS table to Unicode.
    char sjis[2];
    sjis[0] = static_cast<char>(((hi + 1) >> 1) + (hi <= 0x5E ? 0x70 : 0xB0));
    sjis[1] = static_cast<char>(lo + ((hi & 1) ? (lo >= 0x60 ? 0x20 : 0x1F) : 0x7E));
    const std::string utf8 = sjis_to_utf8(std::string_view(sjis, 2));
    const unsigned char* u = reinterpret_cast<const unsigned char*>(utf8.data());
    if (utf8.size() == 3 && (u[0] & 0xF0) == 0xE0)
        return ((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F);
    if (utf8.size() == 2 && (u[0] & 0xE0) == 0xC0) return ((u[0] & 0x1F) << 6) | (u[1] & 0x3F);
    return 0;
}

}  // namespace

uint32_t font_character(uint16_t code) {
    return code >= 0x8000 && code <= 0x80FF ? one_byte_character(static_cast<uint8_t>(code)) : jis_character(code);
}

void read_font_pattern(uint16_t code, uint8_t (&buffer)[font_pattern_bytes]) {
    load_font();
    const bool one_byte = code >= 0x8000 && code <= 0x80FF;
    const int width = one_byte ? 1 : 2;
    buffer[1] = static_cast<uint8_t>(width);
    std::memset(buffer + 2, 0, font_pattern_bytes - 2);
    const uint32_t character = font_character(code);
    if (character == 0) return;
    auto found = glyphs->find(character);
    if (found == glyphs->end()) return;
    const std::vector<uint8_t>& rows = found->second;
    const int glyph_width = rows.size() == 32 ? 2 : 1;
    for (int row = 0; row < 16; ++row)
        for (int b = 0; b < width && b < glyph_width; ++b)  // a narrow glyph in a wide cell sits left
            buffer[2 + row * width + b] = rows[static_cast<size_t>(row * glyph_width + b)];
}

void reset_font() {
    std::lock_guard<std::mutex> lock(font_mutex);
    delete glyphs;
    glyphs = nullptr;
}

}  // namespace pc98
