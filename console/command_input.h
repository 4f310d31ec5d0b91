// Command lines from a script or from the console's handle 0, read through a
// buffer: a script is read whole when its first line is wanted, the console a
// block at a time. A script in UTF-8 (valid UTF-8 with a byte above 7Fh, or
// a byte order mark) is converted to Shift_JIS; any other is Shift_JIS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The longest line that runs as a command; a longer one is refused whole.
constexpr size_t command_line_max = 65536;

enum class LineStatus {
    line,      // `line` holds the next line, without its line feed
    too_long,  // the line was longer than command_line_max and was skipped; `line` holds its start
    ended,     // nothing more: the end of the input, or a read failure
};

// The next line of the handle. A last line without a line feed is a line.
LineStatus next_command_line(int16_t handle, std::string& line);
// Drops what was read ahead for the handle (when it is closed or opened anew).
void forget_command_input(int16_t handle);

// The script's bytes as the system reads them: a UTF-8 script (see above)
// converted to Shift_JIS without its byte order mark, any other unchanged.
std::string script_text(std::string bytes);
