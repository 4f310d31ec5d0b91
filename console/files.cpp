#include "console/files.h"

#include <cstring>

#include "console/output.h"
#include "machine/dos_files.h"
#include "machine/far_heap.h"
#include "host/host_text.h"

char* read_line(char* buffer, int max, int16_t handle) {
    int count = 0;
    while (count < max) {
        uint8_t byte = 0;
        uint16_t got = 0;
        if (pc98::dos_read(handle, &byte, 1, got) != 0 || got != 1) {
            // The line is not delivered, but what came of it stays readable.
            buffer[count] = '\0';
            return nullptr;
        }
        if (byte == ' ' && count == 0) continue;
        buffer[count++] = static_cast<char>(byte);
        if (byte == '\n') break;
    }
    buffer[count] = '\0';
    return buffer;
}

uint16_t read_block(int16_t handle, void* buffer, uint16_t count) {
    uint16_t got = 0;
    if (pc98::dos_read(handle, buffer, count, got) != 0) {
        fd_printf(echo_fd, SJIS("ファイルの読み込みに失敗しました\n"));
        record_file_failure(FileFailure::not_read);
        return 0;
    }
    return count;
}

uint16_t read_block_zero_filled(int16_t handle, void* buffer, uint16_t count) {
    std::memset(buffer, 0, count);
    return count > 0 ? read_block(handle, buffer, count) : 0;
}

uint16_t write_block(int16_t handle, const void* buffer, uint16_t count) {
    uint16_t written = 0;
    // A short write (a full disk) loses data like a failed one, and says so.
    if (pc98::dos_write(handle, buffer, count, written) != 0 || written != count) {
        fd_printf(echo_fd, SJIS("ファイルの書き込みに失敗しました\n"));
        record_file_failure(FileFailure::not_written);
        return 0;
    }
    return count;
}

namespace {

bool file_failed = false;
constexpr size_t failures_kept = 8;
std::vector<FailedFile> failures;

void keep_file_failure(FileFailure why, const char* path) {
    if (!failures.empty() && failures.back().why == why && failures.back().path == path) return;
    if (failures.size() < failures_kept) failures.push_back({path, why});
}

}  // namespace

void report_open_error(const char* path) {
    fd_printf(echo_fd, SJIS("ファイル %s がオープンできません\n"), shown_file_text(path).c_str());
    record_file_failure(open_failure(path), path);
}

void report_create_error(const char* path) {
    fd_printf(echo_fd, SJIS("ファイル %s がオープンできません\n"), shown_file_text(path).c_str());
    record_file_failure(FileFailure::not_created, path);
}

void note_file_failure() { file_failed = true; }
bool file_failure_noted() { return file_failed; }

FileFailure open_failure(const char* path) {
    std::string host;
    return pc98::dos_host_path(path, host, false) ? FileFailure::not_opened : FileFailure::not_found;
}

void record_file_failure(FileFailure why, const char* path) {
    note_file_failure();
    keep_file_failure(why, path);
}

std::vector<FailedFile> take_file_failures() {
    std::vector<FailedFile> taken;
    taken.swap(failures);
    return taken;
}

std::string file_name_argument(const char* argument) {
    std::string name(argument);
    const size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = name.find_last_not_of(" \t");
    return name.substr(first, last + 1 - first);
}

void* alloc_buffer(uint32_t size) {
    void* block = pc98::far_heap_allocate(size);
    if (!block) {
        fd_printf(echo_fd, SJIS("メモリが確保できません\n"));
        fd_printf(echo_fd, SJIS("要求サイズ %luバイト\n残りメモリ %luバイト\n"),
                  static_cast<unsigned long>(size),
                  static_cast<unsigned long>(pc98::far_heap_available()));
        // Why a file failed, if a file was being read or written; a shortage
        // alone is no file failure.
        keep_file_failure(FileFailure::no_memory, "");
    }
    return block;
}

void release_buffer(void* block) {
    pc98::far_heap_release(block);
}

int16_t arg_int(const char* text, int16_t default_value, int16_t min, int16_t max) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '\0') return default_value;  // no argument, or blanks only
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The value wraps at 16 bits, as the number would in a 16-bit int.
    uint16_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) magnitude = static_cast<uint16_t>(magnitude * 10 + (*p - '0'));
    if (negative) magnitude = static_cast<uint16_t>(0u - magnitude);
    int16_t value = static_cast<int16_t>(magnitude);
    if (value > max) value = max;
    if (value < min) value = min;
    return value;
}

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

char path_buffer[with_extension_size];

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

void report_save_area(int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    fd_printf(echo_fd, SJIS("セーブエリア (%d,%d)-(%d,%d)\n"), tx, ty, bx, by);
}
