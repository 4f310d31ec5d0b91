#include "console/output.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "console/host_console.h"
#include "machine/dos_files.h"
#include "machine/keyboard_bios.h"
#include "machine/machine.h"
#include "machine/pc98.h"
#include "machine/terminal_keys.h"

constinit thread_local int16_t echo_fd = 1;
constinit thread_local int16_t nul_fd = -1;

namespace {

constexpr int format_buffer_size = 1024;

// Bounded appending into the formatting buffer; what does not fit is dropped.
struct FormatBuffer {
    char text[format_buffer_size];
    int length = 0;

    void put(char c) {
        if (length < format_buffer_size - 1) text[length++] = c;
    }
    void put_padded(const char* digits, int count, int width, bool left, char pad) {
        if (!left) {
            // Leading zeros go after the sign.
            if (pad == '0' && count > 0 && digits[0] == '-') {
                put('-');
                ++digits;
                --count;
                --width;
            }
            for (int i = count; i < width; ++i) put(pad);
        }
        for (int i = 0; i < count; ++i) put(digits[i]);
        if (left)
            for (int i = count; i < width; ++i) put(' ');
    }
};

// Digits of `value` in `base`, most significant first, into `out`; returns the count.
int unsigned_digits(unsigned long value, unsigned base, bool upper, char* out) {
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[32];
    int count = 0;
    do {
        reversed[count++] = symbols[value % base];
        value /= base;
    } while (value != 0);
    for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
    return count;
}

void format_into(FormatBuffer& out, const char* format, va_list args) {
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        const char* start = p;
        ++p;
        bool left = false;
        char pad = ' ';
        for (; *p == '-' || *p == '0'; ++p) {
            if (*p == '-') left = true;
            else pad = '0';
        }
        if (left) pad = ' ';
        int width = 0;
        for (; *p >= '0' && *p <= '9'; ++p) width = width * 10 + (*p - '0');
        int precision = -1;
        if (*p == '.') {
            precision = 0;
            for (++p; *p >= '0' && *p <= '9'; ++p) precision = precision * 10 + (*p - '0');
        }
        bool is_long = false;
        if (*p == 'l') {
            is_long = true;
            ++p;
        }
        char digits[40];
        switch (*p) {
        case 'd': {
            long value = is_long ? va_arg(args, long) : va_arg(args, int);
            int count = 0;
            unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value)
                                                : static_cast<unsigned long>(value);
            if (value < 0) digits[count++] = '-';
            count += unsigned_digits(magnitude, 10, false, digits + count);
            out.put_padded(digits, count, width, left, pad);
            break;
        }
        case 'u':
        case 'X':
        case 'x': {
            unsigned long value = is_long ? va_arg(args, unsigned long) : va_arg(args, unsigned);
            int count = unsigned_digits(value, *p == 'u' ? 10 : 16, *p == 'X', digits);
            out.put_padded(digits, count, width, left, pad);
            break;
        }
        case 'c':
            digits[0] = static_cast<char>(va_arg(args, int));
            out.put_padded(digits, 1, width, left, ' ');
            break;
        case 's': {
            const char* text = va_arg(args, const char*);
            if (!text) text = "(null)";
            int count = static_cast<int>(std::strlen(text));
            if (precision >= 0 && precision < count) count = precision;
            out.put_padded(text, count, width, left, ' ');
            break;
        }
        case '\0':
            // A "%" at the very end: keep it.
            for (const char* q = start; q < p; ++q) out.put(*q);
            return;
        default:
            // No conversion: the "%" and what followed it are copied.
            for (const char* q = start; q <= p; ++q) out.put(*q);
            break;
        }
    }
}

}  // namespace

void fd_printf(int16_t handle, const char* format, ...) {
    FormatBuffer out;
    va_list args;
    va_start(args, format);
    format_into(out, format, args);
    va_end(args);
    if (handle < 0 || out.length == 0) return;
    uint16_t written = 0;
    pc98::dos_write(handle, out.text, static_cast<uint16_t>(out.length), written);
}

void print_file_text(int16_t handle, const std::string& text) {
    if (handle < 0) return;
    const std::string shown = host_console_file_text(text);
    for (size_t done = 0; done < shown.size();) {
        const uint16_t part = static_cast<uint16_t>(std::min<size_t>(shown.size() - done, 0xFFFF));
        uint16_t written = 0;
        if (pc98::dos_write(handle, shown.data() + done, part, written) != 0 || written == 0) return;
        done += written;
    }
}

std::string shown_file_text(const char* text) {
    return host_console_file_text(text);
}

void error_line(const char* text) {
    fd_printf(echo_fd, SJIS("エラー： %s\n"), shown_file_text(text).c_str());
}

void report_save_area(int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    fd_printf(echo_fd, SJIS("セーブエリア (%d,%d)-(%d,%d)\n"), tx, ty, bx, by);
}

void clear_text_screen() {
    fd_printf(echo_fd, "\x1b[2J");
}

void set_cursor_visible(bool on) {
    fd_printf(1, on ? "\x1b[>5l" : "\x1b[>5h");
}

void set_text_colour(int code) {
    fd_printf(1, "\x1b[%dm", code);
}

void move_cursor(int column, int row) {
    fd_printf(1, "\x1b[%d;%dH", row, column);
}

void flush_keys() {
    while (pc98::key_waiting()) pc98::read_key();
}

bool any_key_down() {
    bool down = false;
    // Every group is read, also after a held key has been found.
    for (uint8_t group = 0; group < pc98::key_groups; ++group)
        if (pc98::read_key_group(group) != 0) down = true;
    return down;
}

namespace {

// The blinking of PAUSE goes by the display's retrace, three frames a colour.
void wait_retraces(int n) {
    for (int i = 0; i < n; ++i) pc98::wait_vsync();
}

}  // namespace

bool keyboard_answers() {
    if (pc98::keyboard_attached()) return true;
    fd_printf(2, SJIS("キーボードがつながっていないので、キーを待ちません\n"));
    return false;
}

int pause_for_key(const char* text) {
    if (!keyboard_answers()) return 0;
    pc98::terminal_keys_begin();  // keys typed at a terminal count too
    clear_text_screen();
    set_cursor_visible(false);
    char message[128];
    const std::string shown = *text ? shown_file_text(text) : SJIS("何かキーを押してね");
    std::strncpy(message, shown.c_str(), sizeof message - 1);
    message[sizeof message - 1] = '\0';
    wait_retraces(3);
    int colour = 31;
    do {
        set_text_colour(colour);
        move_cursor(1, 1);
        fd_printf(1, "%s\n", message);
        if (++colour > 37) colour = 31;
        wait_retraces(3);
    } while (!any_key_down());
    flush_keys();
    pc98::terminal_keys_end();
    set_cursor_visible(true);
    set_text_colour(37);
    return 0;
}
