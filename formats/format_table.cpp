// The table of formats and the adapters that give every reader and writer
// the one shape LOAD and SAVE call: the save area passed along, and the
// companion palette file of the plane formats.
#include "formats/format_table.h"

#include <strings.h>

#include <cstring>

#include "console/files.h"
#include "formats/bmp.h"
#include "formats/mag.h"
#include "formats/maki.h"
#include "formats/pi.h"
#include "formats/planes.h"
#include "formats/png.h"
#include "formats/zpf.h"
#include "palette/palette_files.h"
#include "platform/dos_files.h"

namespace {

// MAG and ZPF set the save area themselves; their writers say what they save.
int save_mag_file(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    report_save_area(tx, ty, bx, by);
    return save_mag(path, tx, ty, bx, by);
}

int save_zpf_file(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    report_save_area(tx, ty, bx, by);
    return save_zpf(path, tx, ty, bx, by);
}

// The save area's left and top become 0 only when the picture was loaded:
// a refused file leaves the save area as it was.
int load_bmp_file(const char* path, int16_t& tx, int16_t& ty, int16_t& bx, int16_t& by, PictureInfo* info) {
    if (load_bmp(path, bx, by, info) != 0) return -1;
    tx = ty = 0;
    return 0;
}

int save_bmp_file(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    report_save_area(tx, ty, bx, by);
    return save_bmp(path, tx, ty, bx, by);
}

// PNG pictures are placed and saved as BMP pictures are.
int load_png_file(const char* path, int16_t& tx, int16_t& ty, int16_t& bx, int16_t& by, PictureInfo* info) {
    if (load_png(path, bx, by, info) != 0) return -1;
    tx = ty = 0;
    return 0;
}

int save_png_file(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    report_save_area(tx, ty, bx, by);
    return save_png(path, tx, ty, bx, by);
}

// MAKI and Pi pictures have no position and leave the save area alone.
int load_maki_file(const char* path, int16_t&, int16_t&, int16_t&, int16_t&, PictureInfo* info) {
    return load_maki(path, info);
}
int load_pi_file(const char* path, int16_t&, int16_t&, int16_t&, int16_t&, PictureInfo* info) {
    return load_pi(path, info);
}

// Pi saves the save area and says so; MAKI the whole page on view, silently.
int save_maki_file(const char* path, int16_t, int16_t, int16_t, int16_t) { return save_maki(path); }

int save_pi_file(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    report_save_area(tx, ty, bx, by);
    return save_pi(path, tx, ty, bx, by);
}

// The palette of plane files is the .ALG file of their name; LOAD of an FRM
// file reads no palette, SAVE writes the .PAL file of its name.
int load_plane_picture(const char* path, int16_t&, int16_t&, int16_t&, int16_t&, PictureInfo* info) {
    int result = load_planes(path, info);
    char palette_path[with_extension_size];
    std::strcpy(palette_path, with_extension(path, ".ALG"));
    if (load_alg_file(palette_path) == 0) note_picture(info, "planes", 0, 0, 639, 399);
    return result;
}

int save_plane_picture(const char* path, int16_t, int16_t, int16_t, int16_t) {
    int result = save_planes(path);
    char palette_path[with_extension_size];
    std::strcpy(palette_path, with_extension(path, ".ALG"));
    save_alg_file(palette_path);
    return result;
}

// .R1, .G1 and .E1 stand for the four plane files by the name of the B
// file: LOAD reads them without a palette, SAVE writes them as .B1 does.
int load_other_plane(const char* path, int16_t&, int16_t&, int16_t&, int16_t&, PictureInfo* info) {
    char b_file[with_extension_size];
    std::strcpy(b_file, with_extension(path, plane_extensions[0]));
    return load_planes(b_file, info);
}

int save_other_plane(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    char b_file[with_extension_size];
    std::strcpy(b_file, with_extension(path, plane_extensions[0]));
    return save_plane_picture(b_file, tx, ty, bx, by);
}

int load_frm_picture(const char* path, int16_t&, int16_t&, int16_t&, int16_t&, PictureInfo* info) {
    return load_frm(path, info);
}

int save_frm_picture(const char* path, int16_t, int16_t, int16_t, int16_t) {
    int result = save_frm(path);
    char palette_path[with_extension_size];
    std::strcpy(palette_path, with_extension(path, ".PAL"));
    save_pal_file(palette_path);
    return result;
}

int load_blk_picture(const char* path, int16_t&, int16_t&, int16_t&, int16_t&, PictureInfo* info) {
    return load_blk(path, info);
}

// The palette files go by the path alone.
template <int (*operation)(const char*)>
int load_palette(const char* path, int16_t&, int16_t&, int16_t&, int16_t&, PictureInfo*) {
    return operation(path);
}

template <int (*operation)(const char*)>
int save_palette(const char* path, int16_t, int16_t, int16_t, int16_t) {
    return operation(path);
}

constexpr FormatKind picture = FormatKind::picture;
constexpr FormatKind colours = FormatKind::palette;
constexpr SaveAreaUse sets = SaveAreaUse::sets;
constexpr SaveAreaUse keeps = SaveAreaUse::keeps;

}  // namespace

// The searched rows come first, in the order LOAD tries them.
const FileFormat file_formats[] = {
    {".MAG", "MAG", picture, load_mag, save_mag_file, "MAKI02  ", nullptr, sets, true, true},
    {".B1", "planes", picture, load_plane_picture, save_plane_picture, nullptr, ".ALG", keeps, true},
    {".FRM", "FRM", picture, load_frm_picture, save_frm_picture, nullptr, ".PAL", keeps, true},
    {".BMP", "BMP", picture, load_bmp_file, save_bmp_file, "BM", nullptr, sets, true, true},
    {".MKI", "MAKI", picture, load_maki_file, save_maki_file, "MAKI01", nullptr, keeps, true},
    {".PI", "Pi", picture, load_pi_file, save_pi_file, "Pi", nullptr, keeps, true, true},
    {".RGB", "RGB palette", colours, load_palette<load_rgb_file>, save_palette<save_rgb_file>, nullptr, nullptr, keeps, true},
    {".ALG", "ALG palette", colours, load_palette<load_alg_file>, save_palette<save_alg_file>, nullptr, nullptr, keeps, true},
    {".PAL", "PAL palette", colours, load_palette<load_pal_file>, save_palette<save_pal_file>, nullptr, nullptr, keeps, true},
    {".BLK", "BLK", picture, load_blk_picture, nullptr, nullptr, nullptr, keeps, true},
    {".RLE", "BMP", picture, load_bmp_file, nullptr, "BM", nullptr, sets, true},
    {".ZPF", "ZPF", picture, load_zpf, save_zpf_file, "ZPF00", nullptr, sets, true, true},
    // After the system's own extensions, so that the search finds those first.
    {".PNG", "PNG", picture, load_png_file, save_png_file, "\x89PNG", nullptr, sets, true, true},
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
    char stem[with_extension_size];
    std::strcpy(stem, with_extension(path, ""));
    size_t length = std::strlen(stem);
    return std::strncmp(name, stem, length) == 0 ? name + length : "";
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
