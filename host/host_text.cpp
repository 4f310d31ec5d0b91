#include "host/host_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace pc98 {

namespace {

// The system's character set is CP932, as glibc names it; a C library
// that does not know that name (the page's, in WebAssembly) has it as
// Shift_JIS.
constexpr char sjis_name[] = "CP932";

iconv_t open_converter(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd != reinterpret_cast<iconv_t>(-1)) return cd;
    auto plain = [](const char* name) { return std::string_view(name) == sjis_name ? "SHIFT_JIS" : name; };
    return iconv_open(plain(to), plain(from));
}

// Converts with iconv, replacing what has no counterpart and going on.
size_t utf8_sequence_length(unsigned char c);

std::string convert(const char* to, const char* from, std::string_view in, std::string_view replacement,
                    bool utf8_input) {
    iconv_t cd = open_converter(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    out.reserve(in.size() * 2);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buffer[1024];
    while (left > 0) {
        char* dst = buffer;
        size_t room = sizeof buffer;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (cut short): skip the offending bytes.
            out.append(replacement);
            size_t step = utf8_input ? utf8_sequence_length(static_cast<unsigned char>(*src)) : 1;
            if (step > left) step = left;
            src += step;
            left -= step;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

size_t utf8_sequence_length(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

std::string sjis_to_utf8(std::string_view sjis) {
    // ASCII is the same in both; only convert when there is something else.
    for (unsigned char c : sjis)
        if (c >= 0x80) return convert("UTF-8", sjis_name, sjis, "\xEF\xBF\xBD", false);
    return std::string(sjis);
}

std::string utf8_to_sjis(std::string_view utf8) {
    for (unsigned char c : utf8)
        if (c >= 0x80) return convert(sjis_name, "UTF-8", utf8, "?", true);
    return std::string(utf8);
}

size_t utf8_character_at(std::string_view bytes, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (i + length > bytes.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(bytes[i + k]);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

namespace {

constexpr unsigned char first_stand_in_lead = 0xF0;
constexpr int trails_per_lead = 188;  // 40h..7Eh and 80h..FCh

std::string stand_in(unsigned char byte) {
    const int row = byte / trails_per_lead, column = byte % trails_per_lead;
    std::string pair(1, static_cast<char>(first_stand_in_lead + row));
    pair += static_cast<char>(column < 63 ? 0x40 + column : 0x80 + (column - 63));
    return pair;
}

// One character through iconv, or false when it has none or only an
// approximation (iconv counts those as irreversible).
bool convert_exactly(iconv_t cd, std::string_view in, std::string& out) {
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buffer[16];
    char* dst = buffer;
    size_t room = sizeof buffer;
    const size_t irreversible = iconv(cd, &src, &left, &dst, &room);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (irreversible != 0 || left != 0) return false;
    out.assign(buffer, static_cast<size_t>(dst - buffer));
    return true;
}

// The Shift_JIS character of one UTF-8 character, when there is one that
// gives the same character back and is no stand-in.
bool sjis_character_of(iconv_t to_sjis, iconv_t to_utf8, std::string_view utf8, std::string& sjis) {
    std::string back;
    unsigned char ignored = 0;
    if (!convert_exactly(to_sjis, utf8, sjis) || sjis.empty()) return false;
    if (sjis.size() == 2 && stand_in_byte(static_cast<unsigned char>(sjis[0]), static_cast<unsigned char>(sjis[1]), ignored))
        return false;
    return convert_exactly(to_utf8, sjis, back) && back == utf8;
}

// The length of the Shift_JIS character at bytes[i] that shows as text:
// a double-byte character, a half-width katakana or printable ASCII.
size_t printable_sjis_at(std::string_view bytes, size_t i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F) return 1;
    if (c >= 0xA1 && c <= 0xDF) return 1;
    if (sjis_lead_byte(c) && i + 1 < bytes.size() && sjis_trail_byte(static_cast<unsigned char>(bytes[i + 1]))) return 2;
    return 0;
}

// The length of the UTF-8 character at bytes[i] that shows as text: no
// control character of either range.
size_t printable_utf8_at(std::string_view bytes, size_t i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) return c >= 0x20 && c < 0x7F ? 1 : 0;
    if (c == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) return 0;  // U+0080..U+009F
    return utf8_character_at(bytes, i);
}

// The bytes of a run of stand-ins as shown: characters as they are, any
// other byte as "\xNN".
void append_shown(std::string& out, std::string_view bytes, size_t (*printable_at)(std::string_view, size_t)) {
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = printable_at(bytes, i);
        if (length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(bytes[i++]);
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
}

// Walks Shift_JIS text: each stretch of text, and each run of the bytes
// that stand-ins stand for, goes to its own function, in order.
template <typename Text, typename Run>
void split_stand_ins(std::string_view sjis, Text text, Run run) {
    size_t text_start = 0;
    std::string bytes;
    for (size_t i = 0; i < sjis.size();) {
        const unsigned char c = static_cast<unsigned char>(sjis[i]);
        unsigned char byte = 0;
        if (sjis_lead_byte(c) && i + 1 < sjis.size() && stand_in_byte(c, static_cast<unsigned char>(sjis[i + 1]), byte)) {
            if (i > text_start) {
                if (!bytes.empty()) run(bytes);
                bytes.clear();
                text(sjis.substr(text_start, i - text_start));
            }
            bytes += static_cast<char>(byte);
            i += 2;
            text_start = i;
            continue;
        }
        i += sjis_lead_byte(c) && i + 1 < sjis.size() ? 2 : 1;
    }
    if (!bytes.empty()) run(bytes);
    if (text_start < sjis.size()) text(sjis.substr(text_start));
}

}  // namespace

bool stand_in_byte(unsigned char lead, unsigned char trail, unsigned char& byte) {
    if (lead < first_stand_in_lead || lead > first_stand_in_lead + 1 || !sjis_trail_byte(trail)) return false;
    const int column = trail < 0x7F ? trail - 0x40 : trail - 0x80 + 63;
    const int value = (lead - first_stand_in_lead) * trails_per_lead + column;
    if (value > 0xFF) return false;
    byte = static_cast<unsigned char>(value);
    return true;
}

std::string host_bytes_to_sjis(std::string_view bytes, const std::vector<bool>& literal) {
    auto is_literal = [&](size_t i) { return i < literal.size() && literal[i]; };
    iconv_t to_sjis = open_converter(sjis_name, "UTF-8");
    iconv_t to_utf8 = open_converter("UTF-8", sjis_name);
    const bool converters = to_sjis != reinterpret_cast<iconv_t>(-1) && to_utf8 != reinterpret_cast<iconv_t>(-1);
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            if (is_literal(i)) out += stand_in(c);
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t length = utf8_character_at(bytes, i);
        bool as_text = length > 0 && converters;
        for (size_t k = 0; as_text && k < length; ++k) as_text = !is_literal(i + k);
        std::string sjis;
        if (as_text && sjis_character_of(to_sjis, to_utf8, bytes.substr(i, length), sjis)) {
            out += sjis;
            i += length;
            continue;
        }
        const size_t end = i + (length > 0 ? length : 1);
        for (; i < end; ++i) out += stand_in(static_cast<unsigned char>(bytes[i]));
    }
    if (to_sjis != reinterpret_cast<iconv_t>(-1)) iconv_close(to_sjis);
    if (to_utf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(to_utf8);
    return out;
}

std::string sjis_to_host_bytes(std::string_view sjis) {
    std::string out;
    split_stand_ins(sjis, [&](std::string_view text) { out += sjis_to_utf8(text); },
                    [&](const std::string& bytes) { out += bytes; });
    return out;
}

std::string sjis_to_shown_utf8(std::string_view sjis) {
    std::string out;
    split_stand_ins(sjis, [&](std::string_view text) { out += sjis_to_utf8(text); },
                    [&](const std::string& bytes) { append_shown(out, bytes, printable_utf8_at); });
    return out;
}

std::string sjis_shown(std::string_view sjis) {
    std::string out;
    split_stand_ins(sjis, [&](std::string_view text) { out.append(text); },
                    [&](const std::string& bytes) { append_shown(out, bytes, printable_sjis_at); });
    return out;
}

}  // namespace pc98
