#include "interpreter/load_save.h"

#include <cstring>

#include "console/command_input.h"
#include "console/files.h"
#include "console/output.h"
#include "formats/format_table.h"
#include "interpreter/command_loop.h"
#include "machine/dos_files.h"
#include "machine/loaded_picture.h"

namespace {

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
        if (*path) fd_printf(2, SJIS("zpx: %s: そのファイルはありません\n"), path);
        return -1;
    }
    forget_command_input(handle);
    return 0;
}

}  // namespace

int load_by_extension(const char* name, int16_t& tx, int16_t& ty, int16_t& bx, int16_t& by) {
    char path[with_extension_size];
    prepare_name(path, name);
    const char* extension = extension_of(path);
    const FileFormat* format = extension[0] ? format_of_extension(extension) : find_known_file(path);
    if (!format) return open_script(path);
    PictureInfo info;
    const int result = format->read(path, tx, ty, bx, by, &info);
    // The monitor titles its window with the picture last loaded.
    if (result == 0 && format->kind == FormatKind::picture && info.x2 >= info.x1)
        pc98::record_loaded_picture(path, info.x1, info.y1, info.x2, info.y2);
    return result;
}

int save_by_extension(const char* name, int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    char path[with_extension_size];
    prepare_name(path, name);
    const FileFormat* format = format_of_extension(extension_of(path));
    if (!format || !format->write) return -1;
    return format->write(path, tx, ty, bx, by);
}
