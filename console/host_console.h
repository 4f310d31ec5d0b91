// The host console: the system writes Shift_JIS with CR LF and PC-9801 escape
// sequences to handles 1 and 2 and reads Shift_JIS lines from handle 0; a host
// terminal speaks UTF-8 with LF and ANSI sequences. The host console sits
// between the two, unless ZPX_CONSOLE=pc98 asks for the bytes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What reaches one output handle, turned into what the host terminal shows.
// Bytes that may belong to something unfinished (the first byte of a
// double-byte character, a CR, an escape sequence, a run of stand-ins of
// host bytes) wait for the next write.
struct ConsoleOutputStream {
    bool to_utf8 = true;     // false: the host's character set is Shift_JIS
    bool sequences = true;   // false: control sequences are dropped (no terminal reads them)
    std::string pending;

    std::string feed(const uint8_t* bytes, size_t count);
    std::string finish();  // what is still held, as it stands
};

// Typed or piped input from a host descriptor, handed on as Shift_JIS. It
// reads a block at a time but hands on at most one line per call, so that
// what follows the line stays as read and can be given back to the descriptor
// before a child process reads it.
struct ConsoleInputStream {
    bool from_utf8 = true;
    std::string raw;    // read from the descriptor, not yet handed on
    std::string ready;  // converted bytes not yet handed on

    long read(int fd, uint8_t* bytes, size_t count);  // read(2)-like
    void give_back(int fd);  // seeks back over raw, when the descriptor can seek
};

enum class HostConsoleMode {
    pc98,       // ZPX_CONSOLE=pc98: every byte unchanged
    sjis_host,  // the locale's character set is Shift_JIS: only sequences and line ends change
    utf8,       // the usual case
};

HostConsoleMode host_console_mode();  // from ZPX_CONSOLE and the locale
bool host_console_is_pc98();          // ZPX_CONSOLE=pc98, without a look at the locale
// Installs the console sink and source for the mode; later writes of handles
// 1 and 2 and reads of handle 0 go through them. When standard output is a
// terminal and the console translates, the terminal is put back at the end
// (see host/host_terminal.h).
void install_host_console();
// Writes what the output streams still hold (before a child process runs, and at exit).
void host_console_flush();
// Text that came from a file (a picture's comment, a script's line, a file
// name) as the console shows it: Shift_JIS characters, tabs and line ends
// stay; every other control byte, and so every escape sequence, becomes a
// visible placeholder ("^[" for ESC, "<9B>" for a byte that is no character)
// and never reaches the terminal. With ZPX_CONSOLE=pc98 unchanged but for
// the stand-ins of host bytes (file names, see host/host_text.h), which
// every console shows as the bytes, or "\xNN" where they are no text.
std::string visible_file_text(std::string_view sjis);
std::string host_console_file_text(std::string_view sjis);  // as the installed mode shows it

// Gives the console's input that was read ahead back to standard input (a
// file can take it back; a pipe cannot), before a child process reads it.
void host_console_give_back_input();
// True when host text (the command line, typed lines) is UTF-8 and is to be
// converted to Shift_JIS before the system sees it.
bool host_console_converts_text();
