#include "console/files.h"

#include <cstring>

#include "console/output.h"
#include "machine/dos_files.h"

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

namespace {

// read_block, with the bytes the file really had in `got`.
uint16_t read_counted(int16_t handle, void* buffer, uint16_t count, uint16_t& got) {
    if (pc98::dos_read(handle, buffer, count, got) != 0) {
        got = 0;
        fd_printf(echo_fd, SJIS("ファイルの読み込みに失敗しました\n"));
        record_file_failure(FileFailure::not_read);
        return 0;
    }
    return count;
}

}  // namespace

uint16_t read_block(int16_t handle, void* buffer, uint16_t count) {
    uint16_t got = 0;
    return read_counted(handle, buffer, count, got);
}

uint16_t read_block_zero_filled(int16_t handle, void* buffer, uint16_t count) {
    uint16_t delivered = 0;
    return read_block_zero_filled(handle, buffer, count, delivered);
}

uint16_t read_block_zero_filled(int16_t handle, void* buffer, uint16_t count, uint16_t& delivered) {
    std::memset(buffer, 0, count);
    delivered = 0;
    return count > 0 ? read_counted(handle, buffer, count, delivered) : 0;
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

// The thread's run's, as its machine is.
constinit thread_local bool file_failed = false;
constexpr size_t failures_kept = 8;
thread_local std::vector<FailedFile> failures;

}  // namespace

void keep_file_failure(FileFailure why, const char* path) {
    if (!failures.empty() && failures.back().why == why && failures.back().path == path) return;
    if (failures.size() < failures_kept) failures.push_back({path, why});
}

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
void forget_file_failure() { file_failed = false; }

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
