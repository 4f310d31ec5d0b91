#include "interpreter/load_save.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/command_input.h"
#include "console/files.h"
#include "console/paths.h"
#include "console/output.h"
#include "formats/format_table.h"
#include "interpreter/command_loop.h"
#include "machine/dos_files.h"
#include "machine/loaded_picture.h"

namespace {

std::unique_ptr<FormatContext> formats_of_run;

// The name copied into the working buffer, in the case typed.
void prepare_name(char* path, const char* name) {
    std::strncpy(path, name, with_extension_size - 1);
    path[with_extension_size - 1] = '\0';
}

// The script replaces whatever script was being read; the command loop
// closes the one it was reading. A name that matches no file is told on
// standard error only, so that what standard output shows stays as it was.
int open_script(const char* path) {
    int16_t handle = pc98::dos_open(path, pc98::DosAccess::read, pc98::DosMode::text);
    script_fd = handle < 0 ? 0 : handle;
    if (handle < 0) {
        if (*path) record_file_failure(open_failure(path), path);
        return -1;
    }
    forget_command_input(handle);
    return 0;
}

const char* reason_text(FileFailure why) {
    switch (why) {
    case FileFailure::refused: return SJIS("読める形式ではありません");
    case FileFailure::not_found: return SJIS("そのファイルはありません");
    case FileFailure::not_opened: return SJIS("開けません");
    case FileFailure::not_created: return SJIS("作れません");
    case FileFailure::not_read: return SJIS("読み込みに失敗しました");
    case FileFailure::not_written: return SJIS("書き込みに失敗しました");
    case FileFailure::no_writer: return SJIS("この拡張子ではセーブできません");
    case FileFailure::no_memory: return SJIS("メモリが足りません");
    }
    return "";
}

}  // namespace

FormatContext& run_formats() {
    if (!formats_of_run) renew_run_formats();
    return *formats_of_run;
}

void renew_run_formats() {
    formats_of_run = std::make_unique<FormatContext>();
}

void forget_file_failures() {
    take_file_failures();
}

void tell_file_failures(const char* path, int result, FileFailure otherwise) {
    std::vector<FailedFile> failed = take_file_failures();
    if (result != 0 && failed.empty() && *path) failed.push_back({path, otherwise});
    for (const FailedFile& file : failed) {
        const std::string name = shown_file_text(file.path.empty() ? path : file.path.c_str());
        fd_printf(2, SJIS("zpx: %s: %s\n"), name.c_str(), reason_text(file.why));
    }
}

int load_by_extension(const char* name, SaveArea& area) {
    char path[with_extension_size];
    prepare_name(path, name);
    forget_file_failures();
    const char* extension = extension_of(path);
    const FileFormat* format = extension[0] ? format_of_extension(extension) : find_known_file(path);
    int result = 0;
    if (!format) {
        result = open_script(path);
    } else {
        PictureInfo info;
        result = load_format_file(run_formats(), *format, path, area, &info) == Refusal::none ? 0 : -1;
        // The monitor titles its window with the picture last loaded.
        if (result == 0 && format->kind == FormatKind::picture && info.x2 >= info.x1)
            pc98::record_loaded_picture(path, info.x1, info.y1, info.x2, info.y2);
    }
    tell_file_failures(path, result, FileFailure::refused);
    return result;
}

int save_by_extension(const char* name, const SaveArea& area) {
    char path[with_extension_size];
    prepare_name(path, name);
    forget_file_failures();
    const FileFormat* format = format_of_extension(extension_of(path));
    const bool writes = format && format->write;
    const int result = writes ? save_format_file(run_formats(), *format, path, area) : -1;
    tell_file_failures(path, result, writes ? FileFailure::not_written : FileFailure::no_writer);
    return result;
}
