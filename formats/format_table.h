// The one table of file formats: for each extension the format's name, its
// reader, its writer, its signature, its companion palette file and what it
// does to the save area. LOAD, SAVE, HELP LOAD and the converter all read it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/picture_info.h"

// Readers and writers as LOAD and SAVE call them, with the save area.
using FormatReader = int (*)(const char* path, int16_t& tx, int16_t& ty, int16_t& bx, int16_t& by,
                             PictureInfo* info);
using FormatWriter = int (*)(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by);

enum class FormatKind : uint8_t { picture, palette };

// What a loaded file does to the save area.
enum class SaveAreaUse : uint8_t {
    sets,   // MAG, BMP, ZPF, PNG: the picture's rectangle becomes the save area
    keeps,  // Pi, MAKI, planes and the palette files leave it alone
};

struct FileFormat {
    const char* extension;   // ".MAG", upper case
    const char* name;        // "MAG"
    FormatKind kind;
    FormatReader read;
    FormatWriter write;      // nullptr: no writer, SAVE does nothing
    const char* signature;   // the file's first bytes; nullptr when it has none
    const char* companion;   // the palette file of the same name read or written with it, or nullptr
    SaveAreaUse save_area;
    bool searched;           // tried by LOAD for a name without extension, in table order
    bool saves_area = false; // the writer saves the save area's rectangle; the others their whole page
};

extern const FileFormat file_formats[];
extern const int file_format_count;

// nullptr when the extension (".MAG", upper case) names no format.
const FileFormat* format_of_extension(const char* extension);
// The format whose signature the file's first bytes carry; nullptr when none does.
const FileFormat* format_of_signature(const uint8_t* bytes, size_t count);

// The name's extension as with_extension splits it (what follows drive,
// directory and base name), pointing into path; empty when there is none.
const char* extension_of(const char* path);

// The first of path.MAG, path.B1, ... in the order of the searched formats
// that opens: path becomes that name (it holds with_extension_size bytes).
// nullptr, path unchanged, when none does.
const FileFormat* find_known_file(char* path);
