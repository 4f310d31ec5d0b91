#include "formats/file_text.h"

#include <string>

#include "console/output.h"
#include "machine/dos_files.h"

namespace {
constexpr uint8_t end_of_text = 0x1A;
}  // namespace

bool read_file_byte(int16_t handle, uint8_t& byte) {
    uint16_t got = 0;
    return pc98::dos_read(handle, &byte, 1, got) == 0 && got == 1;
}

bool read_signature(int16_t handle, const char* signature, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        uint8_t byte;
        if (!read_file_byte(handle, byte) || byte != uint8_t(signature[i])) return false;
    }
    return true;
}

bool echo_free_text(int16_t handle, PictureInfo* info) {
    uint8_t byte = 0;
    std::string text;
    while (read_file_byte(handle, byte) && byte != end_of_text) {
        text += static_cast<char>(byte);
        note_comment_byte(info, byte);
    }
    print_file_text(echo_fd, text);
    fd_printf(echo_fd, "\n");
    return byte == end_of_text;
}
