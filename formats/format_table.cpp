// The table of formats and the adapters that give every reader and writer
// the one shape LOAD and SAVE call: the save area passed along, and the
// companion palette file of the plane formats.
#include "formats/format_table.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "console/dos_file.h"
#include "console/paths.h"
#include "console/output.h"
#include "formats/bmp.h"
#include "formats/mag.h"
#include "formats/maki.h"
#include "formats/pi.h"
#include "formats/planes.h"
#include "formats/png.h"
#include "formats/zpf.h"
#include "palette/palette_files.h"
#include "machine/dos_files.h"

namespace {

// The writers of the save area say which area they save.
template <FormatWriter save>
int save_announcing_area(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    report_save_area(tx, ty, bx, by);
    return save(path, tx, ty, bx, by);
}

// BMP and PNG pictures lie at the top-left corner: the save area's left and
// top become 0 only when the picture was loaded, so a refused file leaves
// the save area as it was.
template <int (*load)(const char*, int16_t&, int16_t&, PictureInfo*)>
int load_at_corner(const char* path, int16_t& tx, int16_t& ty, int16_t& bx, int16_t& by, PictureInfo* info) {
    if (load(path, bx, by, info) != 0) return -1;
    tx = ty = 0;
    return 0;
}

// MAKI, Pi, FRM and BLK pictures have no position and leave the save area alone.
template <int (*load)(const char*, PictureInfo*)>
int load_in_place(const char* path, int16_t&, int16_t&, int16_t&, int16_t&, PictureInfo* info) {
    return load(path, info);
}

// The palette files, and MAKI's writer of the whole page, go by the path alone.
template <int (*operation)(const char*)>
int load_by_path(const char* path, int16_t&, int16_t&, int16_t&, int16_t&, PictureInfo*) {
    return operation(path);
}

template <int (*operation)(const char*)>
int save_by_path(const char* path, int16_t, int16_t, int16_t, int16_t) {
    return operation(path);
}

// The name with another extension, apart from with_extension's shared
// buffer, which the reader or writer it goes to uses again.
std::string renamed(const char* path, const char* extension) { return with_extension(path, extension); }

// The palette of plane files is the .ALG file of their name; LOAD of an FRM
// file reads no palette, SAVE writes the .PAL file of its name.
int load_plane_picture(const char* path, int16_t&, int16_t&, int16_t&, int16_t&, PictureInfo* info) {
    int result = load_planes(path, info);
    const std::string palette_path = renamed(path, ".ALG");
    if (load_alg_file(palette_path.c_str()) == 0) note_picture(info, "planes", 0, 0, 639, 399);
    return result;
}

// A picture and its palette are saved as one set: all its files are new, or
// all stay as they were. A picture that failed takes no palette.
int save_with_palette(int (*save_picture)(const char*), const char* path, int (*save_palette)(const char*),
                      const char* palette_extension) {
    DosFileSet set;
    int result = save_picture(path);
    if (result == 0) result = save_palette(renamed(path, palette_extension).c_str());
    return set.commit(result);
}

int save_plane_picture(const char* path, int16_t, int16_t, int16_t, int16_t) {
    return save_with_palette(save_planes, path, save_alg_file, ".ALG");
}

// .R1, .G1 and .E1 stand for the four plane files by the name of the B
// file: LOAD reads them without a palette, SAVE writes them as .B1 does.
int load_other_plane(const char* path, int16_t&, int16_t&, int16_t&, int16_t&, PictureInfo* info) {
    const std::string b_file = renamed(path, plane_extensions[0]);
    return load_planes(b_file.c_str(), info);
}

int save_other_plane(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    const std::string b_file = renamed(path, plane_extensions[0]);
    return save_plane_picture(b_file.c_str(), tx, ty, bx, by);
}

int save_frm_picture(const char* path, int16_t, int16_t, int16_t, int16_t) {
    return save_with_palette(save_frm, path, save_pal_file, ".PAL");
}

constexpr FormatKind picture = FormatKind::picture;
constexpr FormatKind colours = FormatKind::palette;
constexpr SaveAreaUse sets = SaveAreaUse::sets;
constexpr SaveAreaUse keeps = SaveAreaUse::keeps;

}  // namespace

// The searched rows come first, in the order LOAD tries them.
const FileFormat file_formats[] = {
    {".MAG", "MAG", picture, load_mag, save_announcing_area<save_mag>, "MAKI02  ", nullptr, sets, true, true},
    {".B1", "planes", picture, load_plane_picture, save_plane_picture, nullptr, ".ALG", keeps, true},
    {".FRM", "FRM", picture, load_in_place<load_frm>, save_frm_picture, nullptr, ".PAL", keeps, true},
    {".BMP", "BMP", picture, load_at_corner<load_bmp>, save_announcing_area<save_bmp>, "BM", nullptr, sets, true, true},
    {".MKI", "MAKI", picture, load_in_place<load_maki>, save_by_path<save_maki>, "MAKI01", nullptr, keeps, true},
    {".PI", "Pi", picture, load_in_place<load_pi>, save_announcing_area<save_pi>, "Pi", nullptr, keeps, true, true},
    {".RGB", "RGB palette", colours, load_by_path<load_rgb_file>, save_by_path<save_rgb_file>, nullptr, nullptr, keeps, true},
    {".ALG", "ALG palette", colours, load_by_path<load_alg_file>, save_by_path<save_alg_file>, nullptr, nullptr, keeps, true},
    {".PAL", "PAL palette", colours, load_by_path<load_pal_file>, save_by_path<save_pal_file>, nullptr, nullptr, keeps, true},
    {".BLK", "BLK", picture, load_in_place<load_blk>, nullptr, nullptr, nullptr, keeps, true},
    {".RLE", "BMP", picture, load_at_corner<load_bmp>, nullptr, "BM", nullptr, sets, true},
    {".ZPF", "ZPF", picture, load_zpf, save_announcing_area<save_zpf>, "ZPF00", nullptr, sets, true, true},
    // After the system's own extensions, so that the search finds those first.
    {".PNG", "PNG", picture, load_at_corner<load_png>, save_announcing_area<save_png>, "\x89PNG", nullptr, sets, true, true},
    {".R1", "planes", picture, load_other_plane, save_other_plane, nullptr, nullptr, keeps, false},
    {".G1", "planes", picture, load_other_plane, save_other_plane, nullptr, nullptr, keeps, false},
    {".E1", "planes", picture, load_other_plane, save_other_plane, nullptr, nullptr, keeps, false},
};
const int file_format_count = sizeof file_formats / sizeof file_formats[0];

const FileFormat* format_of_extension(const char* extension) {
    if (!extension[0]) return nullptr;
    // Told apart without regard to case; the name keeps the case typed.
    for (const FileFormat& format : file_formats)
        if (strcasecmp(extension, format.extension) == 0) return &format;
    return nullptr;
}

const FileFormat* format_of_signature(const uint8_t* bytes, size_t count) {
    for (const FileFormat& format : file_formats) {
        if (!format.signature) continue;
        size_t length = std::strlen(format.signature);
        if (count >= length && std::memcmp(bytes, format.signature, length) == 0) return &format;
    }
    return nullptr;
}

const char* extension_of(const char* path) {
    const char* name = path;
    while (*name == ' ') ++name;
    const std::string stem = renamed(path, "");
    return std::strncmp(name, stem.c_str(), stem.size()) == 0 ? name + stem.size() : "";
}

const FileFormat* find_known_file(char* path) {
    for (const FileFormat& format : file_formats) {
        if (!format.searched) continue;
        char candidate[with_extension_size];
        std::strcpy(candidate, with_extension(path, format.extension));
        int16_t handle = pc98::dos_open(candidate, pc98::DosAccess::read, pc98::DosMode::binary);
        if (handle < 0) continue;
        pc98::dos_close(handle);
        std::strcpy(path, candidate);
        return &format;
    }
    return nullptr;
}
