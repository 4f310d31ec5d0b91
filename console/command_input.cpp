#include "console/command_input.h"

#include <algorithm>
#include <map>

#include "machine/dos_files.h"
#include "host/host_text.h"

namespace {

constexpr uint16_t block_size = 32768;
constexpr size_t shown_start = 64;  // how much of a refused line its report shows

struct InputBuffer {
    std::string data;
    size_t at = 0;         // the first byte not yet handed on
    bool whole = false;    // a script: everything it holds is in data
};

std::map<int16_t, InputBuffer> buffers;

// One block more of the handle; false at its end or after a failure.
bool read_block_into(int16_t handle, std::string& data) {
    char block[block_size];
    uint16_t got = 0;
    if (pc98::dos_read(handle, block, sizeof block, got) != 0 || got == 0) return false;
    data.append(block, got);
    return true;
}

bool is_utf8_with_high_bytes(const std::string& bytes) {
    bool high = false;
    for (size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t length = pc98::utf8_character_at(bytes, i);
        if (length == 0) return false;
        high = true;
        i += length;
    }
    return high;
}

// Cuts the Shift_JIS text to at most `size` bytes without splitting a character.
void cut_at_character(std::string& text, size_t size) {
    size_t i = 0;
    while (i < text.size()) {
        const size_t step = pc98::sjis_lead_byte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + step > size) break;
        i += step;
    }
    text.resize(std::min(i, text.size()));
}

}  // namespace

std::string script_text(std::string bytes) {
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return pc98::utf8_to_sjis(std::string_view(bytes).substr(3));
    if (is_utf8_with_high_bytes(bytes)) return pc98::utf8_to_sjis(bytes);
    return bytes;
}

LineStatus next_command_line(int16_t handle, std::string& line) {
    InputBuffer& in = buffers[handle];
    if (handle != 0 && !in.whole) {
        while (read_block_into(handle, in.data)) {
        }
        in.data = script_text(std::move(in.data));
        in.whole = true;
    }
    line.clear();
    bool any = false;  // some of the line has come
    bool too_long = false;
    for (;;) {
        const size_t feed = in.data.find('\n', in.at);
        const size_t end = feed == std::string::npos ? in.data.size() : feed;
        if (end > in.at) any = true;
        if (!too_long && line.size() + (end - in.at) > command_line_max) {
            too_long = true;
            if (line.size() < shown_start) line.append(in.data, in.at, std::min(end - in.at, shown_start - line.size()));
        } else if (!too_long) {
            line.append(in.data, in.at, end - in.at);
        }
        if (feed != std::string::npos) {
            in.at = feed + 1;
            break;
        }
        in.data.clear();
        in.at = 0;
        if (in.whole || !read_block_into(handle, in.data)) {
            if (!any) {
                buffers.erase(handle);
                return LineStatus::ended;
            }
            break;
        }
    }
    if (in.at == in.data.size()) {
        in.data.clear();
        in.at = 0;
    }
    if (too_long) cut_at_character(line, shown_start);
    return too_long ? LineStatus::too_long : LineStatus::line;
}

void forget_command_input(int16_t handle) {
    buffers.erase(handle);
}
