// MS-DOS file handles on the host. Names are DOS path names (Shift_JIS, "\" or
// "/" as separator, an optional drive letter that is ignored), resolved on the
// Linux file system one component at a time without regard to case.
//
// Text mode: reading drops CR and ends the data at a 1Ah byte; writing turns
// LF into CR LF. Handles 0, 1 and 2 are standard input, output and error, in
// text mode; what reaches 1 and 2 goes through the console sink. Handles,
// sets, the console sink and source and the memory folder are the thread's,
// as its machine is.
//
// Saving is safe: a created file replaces the old file of its name only when
// it is closed after every write succeeded in full; a handle whose write
// failed or came up short is abandoned on closing, leaving the old file as it
// was and no partial file behind.
//
// A picture of several files (the four plane files and their palette, an FRM
// file and its palette) is saved as one set, between dos_begin_set and
// dos_end_set. Every file of the set is written to its temporary name and
// flushed to the disk when it is closed; only when the set ends with every
// file written are the temporary files renamed over the older ones, one
// right after the other, with the signals that end the run held back until
// the last rename. A failure before that (a file that cannot be created, a
// write, a flush) removes every temporary file and leaves every older file
// as it was. Before the renames each older file but the last gets a second
// name, so that a rename the host refuses can put back the files already
// renamed (a file that had no older one is removed again): the set is then
// old again as a whole.
// What no program can rule out is a kill (SIGKILL, a crash, the power going)
// between two renames: the files renamed so far hold the new picture, the
// others the old one, and beside them lie the temporary files of the rest
// and the older files' second names. Those are temporary files of a process
// that no longer runs: the next save of each name into that folder removes
// them. A kill before the first rename leaves the old set whole, one after
// the last the new one.
//
// Sets may also be held for a group (dos_hold_sets): a set that ends with
// every file written is then not flushed file by file nor renamed, but waits
// in the group, its files closed under their temporary names (armed for the
// signal handler like any other), until the group lands: every file the
// group holds is flushed to the disk together, one flush of each file
// system that holds more than a few of them (the few elsewhere are flushed
// each alone, as are the files of a file system whose flush fails, or
// failed since the file was written, to tell which failed), and only then
// are the sets renamed, set after set in the order they were held, each as
// above, with the ending signals held back until the last. A set with a
// file that did not reach the disk is abandoned; the others land. A kill before a set's first rename leaves it old; its
// temporary files are those a killed save leaves. A group dropped without
// landing abandons its sets; so does the end of the process.
//
// Temporary names are hidden names in the folder of the file:
// ".NAME.zpx-saving-PID-XXXXXX", NAME cut where needed (at a character
// boundary) so that the temporary name stays within the folder's limit of a
// name's length. A name longer than that limit is refused when the file is
// created, before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace pc98 {

enum class DosMode : uint8_t { binary, text };
enum class DosAccess : uint8_t { read = 0, write = 1, read_write = 2 };

// DOS error codes the functions return.
constexpr int dos_error_file_not_found = 2;
constexpr int dos_error_too_many_files = 4;
constexpr int dos_error_access_denied = 5;
constexpr int dos_error_bad_handle = 6;
constexpr int dos_error_write_fault = 29;
constexpr int dos_error_read_fault = 30;

// Function 3Dh; -1 when the file cannot be opened.
int16_t dos_open(const char* path, DosAccess access, DosMode mode);
// Function 3Ch: creates or truncates (safely, see above); -1 on failure.
int16_t dos_create(const char* path, DosMode mode);
// dos_create of a host path taken as it is, bytes and all, without the DOS
// name's resolution: for the programs that name host files themselves.
int16_t dos_create_host(std::string host_path, DosMode mode);
// Function 3Fh: 0 and the bytes delivered in `got`, or a DOS error code.
int dos_read(int16_t handle, void* buffer, uint16_t count, uint16_t& got);
// Function 40h: 0 and the bytes taken in `written`, or a DOS error code.
// A short or failed write marks the handle as failed.
int dos_write(int16_t handle, const void* buffer, uint16_t count, uint16_t& written);
// Function 3Eh. For a created file: 0 when it replaced the old one, or a DOS
// error code when it was abandoned. Standard handles are not closed.
int dos_close(int16_t handle);
// Function 44h/00h: is the handle a character device (a terminal)?
bool dos_is_terminal(int16_t handle);
// Function 42h: moves the file pointer; -1 on failure.
long dos_seek(int16_t handle, long offset, int whence);

// Where a DOS path name lands on the host. For an existing file or directory
// every component is matched as it is first, then without regard to case,
// as UTF-8 (with the bytes its stand-ins stand for) and as its raw
// Shift_JIS bytes (names that old archives left on disk); with `for_create`
// the last component may be missing and keeps the case given unless a name
// that differs only in case exists. False when a directory on the way is
// missing, or when the last component has no base name (".MAG").
bool dos_host_path(const char* path, std::string& host, bool for_create);

// The DOS path name of a host path that a user gave as it is (a name on the
// command line): it resolves to exactly that file when the file exists,
// whatever its bytes (see host_bytes_to_sjis in host/host_text.h), and
// none of the DOS reading applies to it: "\" separates nothing, there is no
// drive, the blanks at its ends stay and a last component that begins with
// a dot is a name.
std::string dos_name_of_host_path(std::string_view host_path);

// The console: where bytes written to handles 1 and 2 go, and where handle 0
// reads from. The defaults write and read the host's descriptors unchanged.
using ConsoleSink = void (*)(int16_t handle, const uint8_t* bytes, size_t count);
using ConsoleSource = long (*)(uint8_t* bytes, size_t count);  // read(0)-like
// Each gives the one in use before.
ConsoleSink set_console_sink(ConsoleSink sink);
ConsoleSource set_console_source(ConsoleSource source);

// Closes the handle without saving: a created file is abandoned (the older
// file of its name stays, the temporary file is removed); another file is
// simply closed. Standard handles stay open.
int dos_abandon(int16_t handle);
// Abandons every created file still open, and any set that was not ended (at
// exit, so none is left half-written).
void dos_abandon_open_files();

// A set of files saved together (see above). Sets may nest; the outermost
// end decides for all. Closing a created file of a set gives 0 when it was
// written and flushed; it replaces its older file only at dos_end_set.
void dos_begin_set();
// 0 when every file of the set replaced its older one; dos_error_write_fault
// when the set was abandoned: a file failed, was abandoned or was never
// closed, or a rename failed (and the files renamed before it were put back).
int dos_end_set();
// Ends the set without saving: every older file stays as it was.
void dos_abandon_set();

// Sets ended whole while the group holds them (see above), for landing
// together. A group is used on one thread at a time, not necessarily the
// one that held its sets.
struct LandedSet {
    int error = 0;       // 0: the set replaced its older files; else errno of the step that failed
    bool flush = false;  // that step was the flush of a file, else a rename
    size_t file = 0;     // the file it failed on: which of the set's, in the order they were closed
};

class SaveGroup {
public:
    SaveGroup() = default;
    SaveGroup(SaveGroup&& other) noexcept;
    SaveGroup& operator=(SaveGroup&& other) noexcept;
    SaveGroup(const SaveGroup&) = delete;
    SaveGroup& operator=(const SaveGroup&) = delete;
    ~SaveGroup();  // abandon()

    size_t sets() const { return ends_.size(); }
    size_t files() const { return files_.size(); }
    uint64_t bytes() const { return bytes_; }
    // The sets of `later` after this group's own; `later` is left empty.
    void append(SaveGroup&& later);
    // Flushes every file, then renames set after set; what became of each
    // set, in order. The group is empty afterwards.
    std::vector<LandedSet> land();
    // Every set abandoned: the temporary files removed, the older files kept.
    void abandon();

private:
    struct File {
        int slot;           // its names (temporary and final)
        uint64_t device;    // of its folder
        uint64_t flushes;   // the flush failures of its file system before it was written
    };
    std::vector<File> files_;  // the sets' files, set after set
    std::vector<size_t> ends_;  // where each set's files end in files_
    uint64_t bytes_ = 0;
    friend int dos_end_set();
};

// The group the thread's sets are held for from now on; nullptr: sets save
// at their end, as without a group. Gives the one before.
SaveGroup* dos_hold_sets(SaveGroup* group);

// For a program that, from now on, puts no handler of its own on SIGTERM,
// SIGHUP or SIGINT (zpx-convert): the guard against the ending signals that
// the next save puts in place is trusted to stay, and no save after it
// looks at the signals' handlers again.
void dos_ending_signals_settled();

// Files held in memory, for programs that read and write pictures without
// the host's files (the picture library). While a folder is in use on a
// thread, every file that thread opens or creates by its DOS name is one of
// the folder's, found by the whole name without regard to case (the device
// NUL aside), and no file of the host is seen. A created file joins the
// folder when it is closed after every write (in a set: when the set is
// saved), in the place of the file of its name; an abandoned one leaves the
// folder as it was. Reading, writing and seeking go as on the host's files.
struct MemoryFile {
    std::string name;  // the DOS name it is opened by
    std::vector<uint8_t> bytes;
};

struct MemoryFolder {
    std::list<MemoryFile> files;
    std::list<MemoryFile> drafts;  // created files not yet saved; the file layer's own

    // The file of the name, without regard to case; nullptr when there is none.
    MemoryFile* find(const std::string& name);
    // Adds the file, or gives the file of its name these bytes.
    void add(const std::string& name, std::vector<uint8_t> bytes);
};

// The thread's files from now on: the folder's, or the host's for nullptr.
// Every handle still open on a file of the folder in use before is closed
// (a created one abandoned). The folder must outlive its use.
void use_memory_folder(MemoryFolder* folder);

// For tests: the steps of a save that the host may refuse. A hook, when one
// is set, is asked before each step of every created file (not for the
// standard handles or NUL), and before a group's flush of a whole file
// system; when it returns false, that step fails as the host's call would
// (a full disk for create, write and the flushes). Without a hook, the
// default, every step goes to the host unasked.
enum class SaveStep : uint8_t { create, write, flush, rename, flush_file_system };
using SaveStepHook = bool (*)(SaveStep step);
void set_save_step_hook(SaveStepHook hook);

}  // namespace pc98
