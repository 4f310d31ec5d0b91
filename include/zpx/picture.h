// The picture library of zpx: PC-9801 pictures read, written and described
// by other programs, with the very readers and writers of zpx's LOAD and
// SAVE, so that every dot is the dot LOAD shows.
//
// Each call works on a machine of its own, switched on fresh in memory on
// the calling thread: any number of pictures, in any order and on any
// number of threads at once, give the results each gives alone. The
// calling thread's own machine, if it has one, is as it was afterwards.
//
// Nothing is thrown: every call gives a result that says what became of
// it. Names of host files are bytes, used exactly as given. C++20; link
// the CMake target zpx_picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zpx {

struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Colour&) const = default;
};

// The system's pictures have 16 entries of 4 bits a component (0..15);
// entries of 8 bits (0..255), and up to 256 of them, are for pictures of
// more colours.
struct Palette {
    int bits = 4;                 // of each component: 4 or 8
    std::vector<Colour> colours;  // entry 0 first
    bool operator==(const Palette&) const = default;
};

// A file whose data ended before the picture did: the reader drew on as the
// system does (what the file lacks reads as 0). All 0 for a whole file.
struct Damage {
    bool damaged = false;
    int rows_read = 0;  // rows the file held whole, counted in the order it stores them
    int rows = 0;       // the picture's rows
    bool operator==(const Damage&) const = default;
};

// The palette file that goes with the plane files (.ALG) and FRM (.PAL).
struct PaletteFile {
    bool applies = false;  // the picture's format takes one
    bool found = false;    // it was there to be read
    std::string name;      // the file looked for: a host path, or a name given with the bytes
    bool operator==(const PaletteFile&) const = default;
};

// What a file holds, as its reader found it.
struct Description {
    std::string format;   // "MAG", "MAKI", "Pi", "BMP", "ZPF", "PNG", "planes", "FRM", "BLK"
    std::string variant;  // the format's variant ("MAKI01A", "RLE8", ...); may be empty
    int width = 0;
    int height = 0;         // rows as stored: a 200-line picture counts each once
    int x = 0, y = 0;       // the screen position of its top-left dot
    // The position the file itself gives where the reader places the
    // picture elsewhere (a Pi picture's extension data).
    bool has_origin = false;
    int origin_x = 0, origin_y = 0;
    bool doubled = false;   // a 200-line picture, each row shown twice
    std::string comment;    // bytes as stored (Shift_JIS)
    bool has_palette = false;  // false: the file gives no colours, and `palette` is the machine's own
    Palette palette;        // the colours the picture is shown in
    PaletteFile palette_file;
    Damage damage;

    // The comment as UTF-8.
    std::string comment_utf8() const;
    bool operator==(const Description&) const = default;
};

struct Picture : Description {
    std::vector<uint8_t> indices;  // width x height colour indices, rows top first
    bool operator==(const Picture&) const = default;
};

// A file held in memory: its name (whose extension names the format) and bytes.
struct File {
    std::string name;
    std::vector<uint8_t> bytes;
    bool operator==(const File&) const = default;
};

enum class Status {
    ok,
    damaged,       // a picture was read, but the file ended before it did (see Damage)
    refused,       // the file is no picture the readers take (see Refusal)
    cannot_read,   // the file could not be opened or read
    cannot_write,  // the picture could not be written
};

enum class Refusal {
    none,
    unknown_format,       // no format by the name's extension or the file's signature
    palette_file,         // a palette file, not a picture
    not_format,           // not a file of the format its name gives
    unsupported_variant,  // of the format, in a variant the system does not read
    damaged,              // of the format, but what it holds does not fit together
    too_large,            // larger than the screen
    no_memory,            // the reader's buffers could not be taken
    unreadable,           // a file the reader needed could not be read
};

struct Result {
    Status status = Status::ok;
    Refusal refusal = Refusal::none;
    // Why, in the words zpx-convert uses after the file's name (English
    // unless the program chose the tools' language); empty when all went well.
    std::string reason;
    // What the caller may want to tell even when all went well (a palette
    // file that is missing); may be empty.
    std::string note;
    // What the system's readers and writers said on its console: UTF-8 lines.
    std::string system_messages;

    // A picture, a description or files came of the call (ok or damaged).
    explicit operator bool() const { return status == Status::ok || status == Status::damaged; }
};

struct PictureResult : Result {
    Picture picture;
};

struct DescriptionResult : Result {
    Description description;
};

struct FilesResult : Result {
    std::vector<File> files;  // the picture's file first, then the files that go with it
};

// Reading: the format by the name's extension, else (no extension, or one
// no format has) by the file's signature. Pictures the system does not show
// whole are read whole as other decoders read them, at their own size and
// at the position LOAD gives them: MAG and Pi pictures of 256 colours
// (variant "256 colours") or wider than 640 or taller than 800 dots
// ("larger than the screen"), PNG pictures of more than 16 colours ("more
// than 16 colours") or larger than that, and BMP pictures of 8 bits a dot
// ("8-bit"). Their palette is the file's, of 8 bits a component and up to
// 256 entries; that of a 16-colour MAG or Pi picture is of 4 bits where the
// file holds no more (each byte's low four bits 0, as the system writes
// them). A PNG picture of more than 256 colours is reduced to 256 as
// LOAD reduces it to 16 (dithered unless ZPX_DITHER is "off"). The plane
// files' other three files and the palette file of the plane files and FRM
// are found beside the file: its stem with the extension in the case of its
// own, else in upper or in lower case.
PictureResult read_file(const std::string& path);
// The same as LOAD shows it: in the screen's 16 colours of 4 bits, a MAG
// or Pi picture larger than the screen as far as the screen holds it, and a
// 256-colour MAG or Pi picture refused (it has no 16-colour form).
PictureResult read_file_as_loaded(const std::string& path);
// The bytes of one file; `name` (may be empty) gives its format by its extension.
PictureResult read_bytes(const std::vector<uint8_t>& bytes, const std::string& name = "");
// Files in memory: the picture's file first, then, by their extensions, the
// files that go with it (".R1", ".G1", ".E1", ".ALG", ".PAL").
PictureResult read_files(const std::vector<File>& files);

// The same, without taking the picture's dots.
DescriptionResult describe_file(const std::string& path);
DescriptionResult describe_bytes(const std::vector<uint8_t>& bytes, const std::string& name = "");
DescriptionResult describe_files(const std::vector<File>& files);

// Writing, in the format the name's extension gives (".MAG", ".PI", ".MKI",
// ".BMP", ".ZPF", ".FRM", ".B1", ".PNG", without regard to case). MAG, Pi
// and ZPF keep the picture's position (x, y); BMP and PNG pictures start
// at the top-left corner; MAKI, the plane files and FRM hold the whole
// screen, the picture at its position and a 200-line picture's rows shown
// twice. The plane files are written with their other three files and the
// .ALG file, FRM with the .PAL file, named by the stem with the extension
// in the case of the name's own. The picture's indices must be below 16,
// except for MAG, Pi and PNG: a picture of a palette of more than 16
// entries (or larger than 640 x 800 dots) is written whole, as a
// 256-colour MAG or Pi file or a PNG of 8 bits a dot, each index one of its
// palette's entries. A MAG or Pi picture at the corner whose colours and
// size the screen holds, of a palette of 4 bits, is written by the
// system's writer, as SAVE writes it; any other is encoded at its
// position, with its palette of 8 bits as it is and a 200-line picture's
// mark.
//
// To files in memory, named so.
FilesResult write_bytes(const Picture& picture, const std::string& name);
// To host files: all of them replace their older files, or none does.
Result write_file(const Picture& picture, const std::string& path);
// The same in the format `extension` names (".MAG"), whatever the path's
// own extension is; the files that go with it take the path's stem.
Result write_file(const Picture& picture, const std::string& path, const std::string& extension);

// The host files a read of `path` takes (read_file, describe_file): path,
// then those of the files that go with it that are there beside it, found
// as the read finds them. Empty only when memory ran short.
std::vector<std::string> files_read(const std::string& path);
// The host files write_file(picture, path, extension) makes: path, then the
// files that go with it, named as it names them. Empty only when memory
// ran short.
std::vector<std::string> files_written(const std::string& path, const std::string& extension);

// Host files written together, for a program that writes many pictures:
// each write's files are written whole under temporary names beside their
// older files and replace nothing until commit, which flushes the files of
// every waiting write to the disk at once and only then puts each write's
// files in place, write after write in the order they were made, each
// write's files all or none of them. Fewer flushes than a write_file each,
// with its safety: no file replaces its older one before its data are on
// the disk, and a write that cannot land, or is never committed (the
// writer dropped, the program ended), leaves its older files as they were.
// A writer is used on one thread at a time; writers filled on several
// threads join one with append, in the order the program chooses.
class Writer {
public:
    Writer();
    ~Writer();
    Writer(Writer&& other) noexcept;
    Writer& operator=(Writer&& other) noexcept;

    // As write_file, but the files wait for commit. A result that is not ok
    // is final: nothing of that write waits.
    Result write_file(const Picture& picture, const std::string& path);
    Result write_file(const Picture& picture, const std::string& path, const std::string& extension);
    // The waiting writes of `later` after this writer's own; `later` is left empty.
    void append(Writer&& later);
    // The writes that wait, and their files and bytes.
    size_t writes() const;
    size_t files() const;
    uint64_t bytes() const;
    // Lands every waiting write and gives the result of each, in order, as
    // write_file gives it (ok, or cannot_write and why). Nothing waits after it.
    std::vector<Result> commit();

private:
    struct Waiting;
    std::unique_ptr<Waiting> waiting_;
};

struct Format {
    std::string name;       // "MAG"
    std::string extension;  // ".MAG"
    bool picture = true;    // false: a palette file
    bool writes = false;    // the library writes pictures of it
    bool operator==(const Format&) const = default;
};

// Every extension the library knows, in the order the system searches them.
std::vector<Format> formats();

// A file name (bytes, as the host has them) for a message: UTF-8 stays as
// it is, every other byte and the control characters become \xFF and the like.
std::string shown_name(const std::string& bytes);

}  // namespace zpx
