#include "console/paths.h"

#include <cstring>

#include "host/host_text.h"

void upper_case_letters(char* text) {
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
        if (pc98::sjis_lead_byte(*p)) {
            if (p[1] == '\0') break;
            ++p;  // the second byte of a double-byte character is no letter
        } else if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<unsigned char>(*p - 'a' + 'A');
        }
    }
}

namespace {

constinit thread_local char path_buffer[with_extension_size];  // the thread's, as its machine is

// Appends [from, from + count) while room is left; the result stays terminated.
void append(size_t& length, const char* from, size_t count) {
    size_t room = sizeof path_buffer - 1 - length;
    if (count > room) count = room;
    std::memcpy(path_buffer + length, from, count);
    length += count;
    path_buffer[length] = '\0';
}

}  // namespace

const char* with_extension(const char* path, const char* extension) {
    const char* p = path;
    while (*p == ' ') ++p;
    const char* drive = p;
    size_t drive_length = 0;
    if (((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) && p[1] == ':') {
        drive_length = 2;
        p += 2;
    }
    // The directory runs to the last separator; a "\" that ends a double-byte
    // character separates nothing.
    const char* name = p;
    for (const char* q = p; *q; ++q) {
        unsigned char c = static_cast<unsigned char>(*q);
        if (pc98::sjis_lead_byte(c)) {
            if (q[1] == '\0') break;
            ++q;
        } else if (c == '\\' || c == '/') {
            name = q + 1;
        }
    }
    const char* dot = std::strrchr(name, '.');
    size_t base_length = dot ? static_cast<size_t>(dot - name) : std::strlen(name);

    size_t length = 0;
    path_buffer[0] = '\0';
    append(length, drive, drive_length);
    append(length, p, static_cast<size_t>(name - p));
    append(length, name, base_length);
    append(length, extension, std::strlen(extension));
    return path_buffer;
}
