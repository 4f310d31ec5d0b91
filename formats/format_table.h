// The one table of file formats: a row a format, by named fields, with
// everything the system knows of it: its extension and name, its reader and
// writer, its signature, its companion palette file, what it does to the
// save area, whether LOAD searches for it, the fixed commands that name it
// with the label they announce, and the texts of its refusals. LOAD, SAVE,
// the fixed-format commands, HELP LOAD and the converter all read it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/screen.h"
#include "formats/format_context.h"
#include "formats/picture_info.h"
#include "formats/refusal.h"

// Readers and writers as the table calls them: with the context of the
// caller and the save area, which a reader sets when its format says so.
using FormatReader = Refusal (*)(FormatContext& context, const char* path, SaveArea& area, PictureInfo* info);
using FormatWriter = int (*)(FormatContext& context, const char* path, const SaveArea& area);

// The system's words for a refusal of the format's reader, Shift_JIS, ready
// for fd_printf; nullptr where there are none: the kind's message came from
// the operation that found it (the far heap, an open or a read) or from the
// reader, where only it knows why (a BMP picture of a shape it cannot have).
using RefusalTexts = const char* (*)(Refusal kind);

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
    const char* signature = nullptr;  // the file's first bytes; nullptr when it has none
    FormatReader read;
    FormatWriter write = nullptr;     // nullptr: no writer, SAVE does nothing
    // The palette file of the same name that goes with the picture: the
    // fixed commands always read and write it after the picture, SAVE writes
    // it with the picture as one set, LOAD reads it only when the row says so.
    const char* companion = nullptr;
    bool load_reads_companion = false;
    SaveAreaUse save_area = SaveAreaUse::keeps;
    bool searched = false;    // tried by LOAD for a name without extension, in table order
    bool saves_area = false;  // the writer saves the save area's rectangle, which is reported first;
                              // the others save their whole page
    // The fixed commands that name the format, by the command table's names
    // ("LOADM"); nullptr when there is none. Their argument takes the row's
    // extension; each announces the file with the label ("MAG" in
    // "MAGファイルロード PIC.MAG"); a format without a label prints a line
    // for each of its files itself.
    const char* load_command = nullptr;
    const char* save_command = nullptr;
    const char* label = nullptr;
    RefusalTexts refusals = nullptr;  // nullptr: no refusal has words of the format's own
};

extern const FileFormat file_formats[];
extern const int file_format_count;

// nullptr when the extension (".MAG", upper case) names no format.
const FileFormat* format_of_extension(const char* extension);
// The format whose signature the file's first bytes carry; nullptr when none does.
const FileFormat* format_of_signature(const uint8_t* bytes, size_t count);
// The format whose fixed load (or save) command has the name; nullptr when none has.
const FileFormat* format_of_load_command(const char* name);
const FileFormat* format_of_save_command(const char* name);
// The row of the format's companion palette file; nullptr when it has none.
const FileFormat* companion_of(const FileFormat& format);

// The name's extension as with_extension splits it (what follows drive,
// directory and base name), pointing into path; empty when there is none.
const char* extension_of(const char* path);

// The first of path.MAG, path.B1, ... in the order of the searched formats
// that opens: path becomes that name (it holds with_extension_size bytes).
// nullptr, path unchanged, when none does.
const FileFormat* find_known_file(char* path);

// The row's words for the kind, nullptr when it has none (none, among others).
const char* refusal_text(const FileFormat& format, Refusal kind);
// Prints the row's words for the kind to echo_fd, when it has any.
void report_refusal(const FileFormat& format, Refusal kind);

// One file of the format, without its companion: the reader, then the
// text of its refusal, where the reader's own messages would have it.
Refusal read_format_file(FormatContext& context, const FileFormat& format, const char* path, SaveArea& area,
                         PictureInfo* info);
// The save area reported when the writer saves it, then the writer.
int write_format_file(FormatContext& context, const FileFormat& format, const char* path, const SaveArea& area);

// A file as LOAD reads it: read_format_file, then the companion where the
// row says LOAD reads it (its result does not count; a palette read adds
// the colours to info). The result is the picture's.
Refusal load_format_file(FormatContext& context, const FileFormat& format, const char* path, SaveArea& area,
                         PictureInfo* info);
// A file as SAVE writes it: write_format_file, and the companion after a
// picture that was saved, all of them one set of files, saved whole or not
// at all. 0, or -1 after a message.
int save_format_file(FormatContext& context, const FileFormat& format, const char* path, const SaveArea& area);
