#include "console/host_console.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "machine/dos_files.h"
#include "host/host_terminal.h"
#include "host/host_text.h"

namespace {

constexpr char esc = '\x1b';
constexpr size_t longest_sequence = 32;  // a longer "sequence" is passed on as text

using pc98::sjis_trail_byte;

// A PC-9801 control sequence as an ANSI terminal understands it.
std::string translate_sequence(const std::string& sequence) {
    if (sequence == "\x1b[>5l") return "\x1b[?25h";  // cursor shown
    if (sequence == "\x1b[>5h") return "\x1b[?25l";  // cursor hidden
    // The other private sequences (function-key line, line mode) mean nothing
    // here, and some would make the terminal answer on standard input.
    if (sequence.compare(0, 3, "\x1b[>") == 0) return "";
    // Clearing the PC-9801 screen also homes the cursor.
    if (sequence == "\x1b[2J") return "\x1b[2J\x1b[H";
    return sequence;
}

// How many bytes at the end of the Shift_JIS text are a run of stand-ins.
size_t trailing_stand_ins(const std::string& text) {
    size_t run = std::string::npos;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned char byte = 0;
        if (pc98::sjis_lead_byte(c) && i + 1 < text.size()) {
            if (!pc98::stand_in_byte(c, static_cast<unsigned char>(text[i + 1]), byte)) run = std::string::npos;
            else if (run == std::string::npos) run = i;
            i += 2;
        } else {
            run = std::string::npos;
            ++i;
        }
    }
    return run == std::string::npos ? 0 : text.size() - run;
}

}  // namespace

std::string ConsoleOutputStream::feed(const uint8_t* bytes, size_t count) {
    std::string in = pending;
    in.append(reinterpret_cast<const char*>(bytes), count);
    pending.clear();

    std::string out;
    std::string text;  // Shift_JIS text waiting to be converted
    auto flush_text = [&] {
        if (text.empty()) return;
        out += to_utf8 ? pc98::sjis_to_shown_utf8(text) : pc98::sjis_shown(text);
        text.clear();
    };

    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == esc) {
            flush_text();
            if (i + 1 >= n) {
                pending = in.substr(i);
                break;
            }
            if (in[i + 1] == '[') {
                size_t j = i + 2;
                while (j < n && static_cast<unsigned char>(in[j]) >= 0x20 &&
                       static_cast<unsigned char>(in[j]) <= 0x3F)
                    ++j;
                if (j >= n && n - i < longest_sequence) {
                    pending = in.substr(i);
                    break;
                }
                if (j < n && static_cast<unsigned char>(in[j]) >= 0x40 &&
                    static_cast<unsigned char>(in[j]) <= 0x7E) {
                    if (sequences) out += translate_sequence(in.substr(i, j + 1 - i));
                    i = j + 1;
                    continue;
                }
            } else if (in[i + 1] == '*') {
                if (sequences) out += "\x1b[2J\x1b[H";  // the PC-9801's other clear-screen sequence
                i += 2;
                continue;
            }
            out += esc;
            ++i;
        } else if (c == '\r') {
            flush_text();
            if (i + 1 >= n) {
                pending.assign(1, '\r');
                break;
            }
            if (in[i + 1] == '\n') {
                out += '\n';
                i += 2;
            } else {
                out += '\r';
                ++i;
            }
        } else if (pc98::sjis_lead_byte(c)) {
            if (i + 1 >= n) {
                pending = in.substr(i);
                break;
            }
            text += in[i];
            if (sjis_trail_byte(static_cast<unsigned char>(in[i + 1]))) {
                text += in[i + 1];
                i += 2;
            } else {
                ++i;
            }
        } else {
            text += in[i];
            ++i;
        }
    }
    // The stand-ins of one character's bytes may come in two writes.
    const size_t run = trailing_stand_ins(text);
    pending.insert(0, text, text.size() - run, run);
    text.resize(text.size() - run);
    flush_text();
    return out;
}

std::string ConsoleOutputStream::finish() {
    std::string held;
    held.swap(pending);
    return to_utf8 ? pc98::sjis_to_shown_utf8(held) : pc98::sjis_shown(held);
}

namespace {

size_t utf8_sequence_length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;  // ASCII, or a byte that begins no character: handed on as it is
}

// How many bytes at the end of the text begin a UTF-8 character that is not
// complete yet.
size_t unfinished_tail(const std::string& text) {
    for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const uint8_t c = static_cast<uint8_t>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80) continue;
        return utf8_sequence_length(c) > back ? back : 0;
    }
    return 0;
}

// Typed text in Shift_JIS: every whole UTF-8 character converted, any other
// byte handed on as it is.
std::string typed_to_sjis(const std::string& text) {
    std::string out, run;
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8_sequence_length(static_cast<uint8_t>(text[i]));
        size_t whole = 1;
        while (whole < length && i + whole < text.size() && (static_cast<uint8_t>(text[i + whole]) & 0xC0) == 0x80)
            ++whole;
        if (length > 1 && whole == length) {
            run.append(text, i, length);
        } else {
            out += pc98::utf8_to_sjis(run);
            run.clear();
            out.append(text, i, whole);
        }
        i += whole;
    }
    return out + pc98::utf8_to_sjis(run);
}

}  // namespace

long ConsoleInputStream::read(int fd, uint8_t* bytes, size_t count) {
    if (count == 0) return 0;
    while (ready.empty()) {
        const size_t feed = raw.find('\n');
        size_t take = feed == std::string::npos ? raw.size() : feed + 1;
        if (feed == std::string::npos && from_utf8) take -= unfinished_tail(raw);
        if (take == 0) {
            const long got = pc98::read_host_block(fd, raw);
            if (got < 0 && raw.empty()) return -1;
            if (got > 0) continue;
            take = raw.size();  // the end: an unfinished character goes as it is
            if (take == 0) return 0;
        }
        ready = from_utf8 ? typed_to_sjis(raw.substr(0, take)) : raw.substr(0, take);
        raw.erase(0, take);
    }
    const size_t n = ready.size() < count ? ready.size() : count;
    std::memcpy(bytes, ready.data(), n);
    ready.erase(0, n);
    return static_cast<long>(n);
}

void ConsoleInputStream::give_back(int fd) {
    if (raw.empty()) return;
    if (pc98::seek_host_back(fd, raw.size())) raw.clear();
}

namespace {

ConsoleOutputStream output_streams[2];  // handles 1 and 2
ConsoleInputStream input_stream;
HostConsoleMode installed_mode = HostConsoleMode::pc98;

// What the host terminal shows of the bytes, written to its descriptor.
void write_host(int fd, const std::string& bytes) {
    pc98::write_host_fully(fd, bytes);
    if (output_streams[fd == 2 ? 1 : 0].sequences) pc98::note_terminal_output(bytes);
}

void console_sink(int16_t handle, const uint8_t* bytes, size_t count) {
    const int index = handle == 2 ? 1 : 0;
    write_host(index + 1, output_streams[index].feed(bytes, count));
}

long console_source(uint8_t* bytes, size_t count) {
    return input_stream.read(0, bytes, count);
}

bool charset_is_sjis(const char* codeset) {
    static const char* const names[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI"};
    for (const char* name : names)
        if (strcasecmp(codeset, name) == 0) return true;
    return false;
}

}  // namespace

bool host_console_is_pc98() {
    const char* chosen = std::getenv("ZPX_CONSOLE");
    return chosen && std::strcmp(chosen, "pc98") == 0;
}

HostConsoleMode host_console_mode() {
    if (host_console_is_pc98()) return HostConsoleMode::pc98;
    const char* chosen = std::getenv("ZPX_CONSOLE");
    if (chosen && std::strcmp(chosen, "utf8") == 0) return HostConsoleMode::utf8;
    HostConsoleMode mode = HostConsoleMode::utf8;
    // The locale of the environment, without making it the program's locale.
    if (locale_t host = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        if (charset_is_sjis(nl_langinfo_l(CODESET, host))) mode = HostConsoleMode::sjis_host;
        freelocale(host);
    }
    return mode;
}

void install_host_console() {
    installed_mode = host_console_mode();
    const bool utf8 = installed_mode == HostConsoleMode::utf8;
    input_stream.from_utf8 = utf8;
    input_stream.raw.clear();
    input_stream.ready.clear();
    pc98::set_console_source(console_source);
    if (installed_mode == HostConsoleMode::pc98) return;  // the default sink passes the bytes unchanged
    for (int index = 0; index < 2; ++index) {
        ConsoleOutputStream& stream = output_streams[index];
        stream.to_utf8 = utf8;
        stream.sequences = pc98::dos_is_terminal(static_cast<int16_t>(index + 1));
        stream.pending.clear();
    }
    pc98::set_console_sink(console_sink);
    if (output_streams[0].sequences) pc98::restore_terminal_at_end();
}

void host_console_flush() {
    if (installed_mode == HostConsoleMode::pc98) return;
    for (int index = 0; index < 2; ++index) write_host(index + 1, output_streams[index].finish());
}

std::string visible_file_text(std::string_view sjis) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(sjis.size());
    for (size_t i = 0; i < sjis.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(sjis[i]);
        const unsigned char next = i + 1 < sjis.size() ? static_cast<unsigned char>(sjis[i + 1]) : 0;
        if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F) || (c >= 0xA1 && c <= 0xDF)) {
            out += static_cast<char>(c);
        } else if (c == '\r' && next == '\n') {
            // CR LF is a line end; the LF that follows makes it one.
        } else if (c < 0x20 || c == 0x7F) {
            out += '^';
            out += static_cast<char>(c == 0x7F ? '?' : c + 0x40);
        } else if (pc98::sjis_lead_byte(c) && sjis_trail_byte(next)) {
            out += static_cast<char>(c);
            out += static_cast<char>(next);
            ++i;
        } else {
            out += '<';
            out += hex[c >> 4];
            out += hex[c & 0xF];
            out += '>';
        }
    }
    return out;
}

std::string host_console_file_text(std::string_view sjis) {
    if (installed_mode == HostConsoleMode::pc98) return pc98::sjis_shown(sjis);
    return visible_file_text(sjis);
}

void host_console_give_back_input() {
    input_stream.give_back(0);
}

bool host_console_converts_text() {
    return installed_mode == HostConsoleMode::utf8;
}
