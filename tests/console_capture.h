// Test support: what the system writes to handles 1 and 2, captured in the
// test's process, and console input fed from a string.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "machine/dos_files.h"
#include "host/host_text.h"

namespace console_capture {

inline std::string written;   // bytes as the system wrote them (Shift_JIS, CR LF)
inline std::string typed;     // what handle 0 reads next
inline size_t typed_at = 0;

inline void sink(int16_t, const uint8_t* bytes, size_t count) {
    written.append(reinterpret_cast<const char*>(bytes), count);
}

inline long source(uint8_t* bytes, size_t count) {
    size_t n = std::min(count, typed.size() - typed_at);
    std::memcpy(bytes, typed.data() + typed_at, n);
    typed_at += n;
    return static_cast<long>(n);
}

// Captures output and reads `input` as the console (its end ends the input).
inline void start(const std::string& input = "") {
    written.clear();
    typed = input;
    typed_at = 0;
    pc98::set_console_sink(sink);
    pc98::set_console_source(source);
}

inline void stop() {
    pc98::set_console_sink(nullptr);
    pc98::set_console_source(nullptr);
}

// The output as a host terminal would read it: UTF-8 with LF line ends.
inline std::string text() {
    std::string lf;
    for (size_t i = 0; i < written.size(); ++i)
        if (!(written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n')) lf += written[i];
    return pc98::sjis_to_utf8(lf);
}

// Takes what was written so far, leaving the capture empty.
inline std::string take() {
    std::string t = text();
    written.clear();
    return t;
}

}  // namespace console_capture
