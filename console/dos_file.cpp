#include "console/dos_file.h"

#include "console/files.h"
#include "console/output.h"

namespace {
constexpr uint32_t largest_write = 65520;
}  // namespace

bool DosFile::open(const char* path, pc98::DosMode mode) {
    abandon();
    handle_ = pc98::dos_open(path, pc98::DosAccess::read, mode);
    if (handle_ < 0) report_open_error(path);
    return is_open();
}

bool DosFile::create(const char* path, pc98::DosMode mode) {
    abandon();
    handle_ = pc98::dos_create(path, mode);
    if (handle_ < 0) report_create_error(path);
    return is_open();
}

bool DosFile::put(const void* data, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (!failed_ && size > 0) {
        uint16_t piece = uint16_t(size < largest_write ? size : largest_write);
        if (write_block(handle_, bytes, piece) == 0) failed_ = true;
        bytes += piece;
        size -= piece;
    }
    return !failed_;
}

int DosFile::finish() {
    int closed = close();
    if (!failed_ && closed == 0) return 0;
    if (!failed_) {
        fd_printf(echo_fd, SJIS("ファイルの書き込みに失敗しました\n"));
        record_file_failure(FileFailure::not_written);
    }
    return -1;
}

int DosFile::close() {
    if (handle_ < 0) return 0;
    int closed = pc98::dos_close(handle_);
    handle_ = -1;
    return closed;
}

void DosFile::abandon() {
    if (handle_ < 0) return;
    pc98::dos_abandon(handle_);
    handle_ = -1;
}

int DosFileSet::commit(int written) {
    open_ = false;
    if (written != 0) {
        pc98::dos_abandon_set();
        return -1;
    }
    if (pc98::dos_end_set() == 0) return 0;
    fd_printf(echo_fd, SJIS("ファイルの書き込みに失敗しました\n"));
    return -1;
}
