#include "host/host_text.h"

#include <iconv.h>

#include <cerrno>

namespace pc98 {

namespace {

// Converts with iconv, replacing what has no counterpart and going on.
size_t utf8_sequence_length(unsigned char c);

std::string convert(const char* to, const char* from, std::string_view in, std::string_view replacement,
                    bool utf8_input) {
    iconv_t cd = iconv_open(to, from);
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
        if (c >= 0x80) return convert("UTF-8", "CP932", sjis, "\xEF\xBF\xBD", false);
    return std::string(sjis);
}

std::string utf8_to_sjis(std::string_view utf8) {
    for (unsigned char c : utf8)
        if (c >= 0x80) return convert("CP932", "UTF-8", utf8, "?", true);
    return std::string(utf8);
}

}  // namespace pc98
