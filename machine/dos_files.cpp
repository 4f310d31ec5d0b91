#include "machine/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/host_text.h"
#include "machine/text_screen.h"

namespace pc98 {

namespace {

constexpr int handle_count = 20;  // FILES=20
constexpr uint8_t ctrl_z = 0x1A;

// The temporary files of the saves in progress, where a signal handler can
// remove them. The slots are the process's, as a signal may come on any
// thread: a created file takes one before its temporary file exists, its
// names are written while the slot is taken, the slot is armed once the
// file exists (from then on the handler removes it), held while a group
// holds the file, and given back after the file is gone or renamed. They
// come in chunks, made as the saves in progress need them (a group holds
// many files) and never given back, so that the handler finds every chunk
// made so far in order.
constexpr size_t temp_path_size = PATH_MAX + 64;
constexpr int slot_chunk_size = 128;
constexpr int slot_chunk_count = 128;
struct TempNames {
    char temp[temp_path_size];   // written here,
    char final[temp_path_size];  // renamed to this on closing
};
enum : uint8_t { slot_free, slot_taken, slot_armed, slot_held };
struct SlotChunk {
    TempNames names[slot_chunk_size];
    std::atomic<uint8_t> state[slot_chunk_size];  // slot_free when made
};
static_assert(std::atomic<uint8_t>::is_always_lock_free, "the signal handler reads the slots' states");
SlotChunk first_slots;
std::atomic<SlotChunk*> slot_chunks[slot_chunk_count] = {&first_slots};

TempNames& names_of(int slot) { return slot_chunks[slot / slot_chunk_size].load()->names[slot % slot_chunk_size]; }
std::atomic<uint8_t>& state_of(int slot) {
    return slot_chunks[slot / slot_chunk_size].load()->state[slot % slot_chunk_size];
}

// A free slot, taken; -1 when every one is in use.
int take_temp_slot() {
    for (int chunk = 0; chunk < slot_chunk_count; ++chunk) {
        SlotChunk* slots = slot_chunks[chunk].load();
        if (!slots) {
            SlotChunk* made = new (std::nothrow) SlotChunk;
            if (!made) return -1;
            if (slot_chunks[chunk].compare_exchange_strong(slots, made)) slots = made;
            else delete made;  // another thread made it first
        }
        for (int i = 0; i < slot_chunk_size; ++i) {
            uint8_t state = slot_free;
            if (slots->state[i].compare_exchange_strong(state, slot_taken)) return chunk * slot_chunk_size + i;
        }
    }
    return -1;
}

// The process's number, asked once (and again in a child after a fork).
std::atomic<pid_t> known_pid{0};

pid_t process_id() {
    pid_t pid = known_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        static const bool forgotten_at_fork =
            pthread_atfork(nullptr, nullptr, [] { known_pid.store(0, std::memory_order_relaxed); }) == 0;
        pid = getpid();
        if (forgotten_at_fork) known_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// Handles and everything else of this file but the temporary names are the
// thread's, as its machine is: each is trivially destroyed, so that what
// runs at exit after the thread's objects are gone still finds them as
// they were.
struct Handle {
    bool open = false;
    int fd = -1;
    DosMode mode = DosMode::binary;
    bool at_end = false;    // text mode: a 1Ah byte was read
    bool failed = false;    // a write failed or came up short
    int slot = -1;          // created host files: their names (temp_names), written there, renamed on closing
    bool in_set = false;    // created within a set: renamed when the set ends
    bool pending = false;   // of a set, closed and flushed: the slot waits for the set's end
    bool held = false;      // created while a group holds the sets: flushed by the group, the fd kept till the set ends
    bool nul = false;       // the device NUL: takes every byte, gives none
    uint64_t size = 0;      // bytes written
    uint64_t device = 0;    // created host files: their folder's device (0: unknown)
    uint64_t flushes = 0;   // held: the flush failures of that device when it was created
    MemoryFile* memory = nullptr;  // a file of the memory folder, or a created one (a draft)
    bool draft = false;
    size_t position = 0;    // in the memory file
};

constinit thread_local Handle handles[handle_count];
constinit thread_local MemoryFolder* memory_folder = nullptr;

Handle opened_handle(int fd, DosMode mode) {
    Handle h;
    h.open = true;
    h.fd = fd;
    h.mode = mode;
    return h;
}

const char* temp_path_of(const Handle& h) { return names_of(h.slot).temp; }
const char* final_path_of(const Handle& h) { return names_of(h.slot).final; }

// What a temporary file's name begins with: ".NAME.zpx-saving-PID-". A long
// name is shortened so that the temporary name stays within the folder's
// limit; the room kept for the rest does not depend on the process number,
// so that every process cuts a name alike and finds what another left.
constexpr char temp_marker[] = ".zpx-saving-";
constexpr size_t temp_room = 40;  // ".", the marker, the number, "-XXXXXX", with room to spare

// The longest name the folder's file system takes.
size_t name_limit(const std::string& dir) {
    const long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
    return limit > 0 && limit < NAME_MAX ? static_cast<size_t>(limit) : NAME_MAX;
}

// A cut never falls inside a UTF-8 character, for the file systems that
// check that names are UTF-8.
std::string temp_prefix(const std::string& base, size_t limit) {
    size_t cut = std::min(base.size(), limit > temp_room ? limit - temp_room : 0);
    while (cut > 0 && cut < base.size() && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    return "." + base.substr(0, cut) + temp_marker;
}

// The hook tests set on the steps of a save; none by default.
constinit thread_local SaveStepHook save_step_hook = nullptr;

// False, with errno as the host would set it, when the test's hook refuses the step.
bool step_allowed(SaveStep step) {
    if (!save_step_hook || save_step_hook(step)) return true;
    errno = step == SaveStep::rename ? EIO : ENOSPC;
    return false;
}

// The coarse clock is the one file times are taken from: a file made after
// this process started never looks older than it.
const timespec process_start = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}();

bool older_than_process(const struct stat& st) {
    return st.st_mtim.tv_sec < process_start.tv_sec ||
           (st.st_mtim.tv_sec == process_start.tv_sec && st.st_mtim.tv_nsec < process_start.tv_nsec);
}

// A name of the temporary files' pattern: ".", the marker, the process's
// number, "-" and six characters; its number, or 0 when it is none.
long temp_file_pid(const std::string& name, size_t prefix_length) {
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix_length, &end, 10);
    if (end == name.c_str() + prefix_length || *end != '-' || std::strlen(end + 1) != 6 || pid <= 0) return 0;
    return pid;
}

// A temporary file a killed save may have left: a file of ours, older than
// this process, of the pattern of some name.
bool stale_candidate(const std::string& dir, const std::string& name) {
    if (name.empty() || name[0] != '.') return false;
    const size_t marker = name.rfind(temp_marker);
    if (marker == std::string::npos || temp_file_pid(name, marker + sizeof temp_marker - 1) == 0) return false;
    struct stat st;
    const std::string path = dir + "/" + name;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && older_than_process(st);
}

// The candidates of each folder, listed once a process: a folder of many
// files saved one after another is read once, not once a file; so is the
// longest name it takes. A folder is known by its device, inode and birth,
// so that a new folder on an inode used before is looked at afresh; where
// the host gives no birth, each save looks at the folder.
#if defined(STATX_BTIME)
struct ListedFolder {
    uint32_t device_major, device_minor;
    uint64_t inode;
    int64_t born_seconds;
    uint32_t born_nanoseconds;
    size_t limit;
    std::vector<std::string> candidates;
};
std::mutex listed_mutex;
std::vector<ListedFolder> listed_folders;
#endif

std::vector<std::string> list_candidates(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (stale_candidate(dir, e->d_name)) names.push_back(e->d_name);
    closedir(d);
    return names;
}

// What a save needs to know of the folder it saves into.
struct FolderFacts {
    size_t limit = NAME_MAX;  // the longest name it takes
    uint64_t device = 0;      // of its file system; 0 when unknown
    int listed = -1;          // its entry in listed_folders; -1: listed at each save
};

FolderFacts look_up_folder(const std::string& dir) {
    FolderFacts facts;
#if defined(STATX_BTIME)
    struct statx sx;
    if (statx(AT_FDCWD, dir.c_str(), 0, STATX_INO | STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        facts.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        std::lock_guard lock(listed_mutex);
        auto folder = std::find_if(listed_folders.begin(), listed_folders.end(), [&](const ListedFolder& f) {
            return f.device_major == sx.stx_dev_major && f.device_minor == sx.stx_dev_minor &&
                   f.inode == sx.stx_ino && f.born_seconds == sx.stx_btime.tv_sec &&
                   f.born_nanoseconds == sx.stx_btime.tv_nsec;
        });
        if (folder == listed_folders.end()) {
            listed_folders.push_back(ListedFolder{sx.stx_dev_major, sx.stx_dev_minor, sx.stx_ino,
                                                  sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec, name_limit(dir),
                                                  list_candidates(dir)});
            folder = listed_folders.end() - 1;
        }
        facts.limit = folder->limit;
        facts.listed = static_cast<int>(folder - listed_folders.begin());
        return facts;
    }
#endif
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) facts.device = st.st_dev;
    facts.limit = name_limit(dir);
    return facts;
}

// Temporary files of this name that a killed save left behind: older than
// this process, of a process that no longer runs (or of this one's number,
// taken over from it), and ours.
void remove_stale_temp_files(const std::string& dir, const std::string& base, const FolderFacts& folder) {
    const std::string prefix = temp_prefix(base, folder.limit);
    const auto remove_if_stale = [&](const std::string& name) {
        if (name.compare(0, prefix.size(), prefix) != 0) return false;
        const long pid = temp_file_pid(name, prefix.size());
        if (pid == 0 || !stale_candidate(dir, name)) return false;
        if (pid != process_id() && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) return false;
        return unlink((dir + "/" + name).c_str()) == 0;
    };
#if defined(STATX_BTIME)
    if (folder.listed >= 0) {
        std::lock_guard lock(listed_mutex);
        std::vector<std::string>& candidates = listed_folders[static_cast<size_t>(folder.listed)].candidates;
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(), remove_if_stale), candidates.end());
        return;
    }
#endif
    for (const std::string& name : list_candidates(dir)) remove_if_stale(name);
}

// The file systems that files held for a group were written on. Each has a
// folder of it opened before the first such file was created there, so
// that a flush of the whole file system through it tells of every failure
// to write since; and the flushes that failed so far, so that a file
// created before the last of them is flushed alone, as the failure may have
// been its own (whoever's flush it came to).
struct FlushDevice {
    uint64_t device;
    int folder;  // -1: none could be opened; each file is flushed alone
    std::atomic<uint64_t> failures{0};
    std::mutex flushing;
};
std::mutex flush_devices_mutex;
std::list<FlushDevice> flush_devices;

FlushDevice* flush_device_of(uint64_t device) {
    std::lock_guard lock(flush_devices_mutex);
    for (FlushDevice& d : flush_devices)
        if (d.device == device) return &d;
    return nullptr;
}

// The flush failures of the folder's file system so far, the file system
// taken on for flushing when it is new.
uint64_t flush_failures(uint64_t device, const std::string& dir) {
    std::lock_guard lock(flush_devices_mutex);
    for (FlushDevice& d : flush_devices)
        if (d.device == device) return d.failures.load();
    FlushDevice& d = flush_devices.emplace_back();
    d.device = device;
    d.folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return 0;
}

// A flush of a whole file system tells of failures to write since Linux 5.8.
bool whole_flush_tells_failures() {
    static const bool tells = [] {
        utsname u{};
        int major = 0, minor = 0;
        if (uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &major, &minor) != 2) return false;
        return major > 5 || (major == 5 && minor >= 8);
    }();
    return tells;
}

// Flushes the device's file system; false when it failed or cannot be
// flushed as a whole. `failures` is then its count of failed flushes.
bool flush_whole_device(uint64_t device, uint64_t& failures) {
    FlushDevice* d = device ? flush_device_of(device) : nullptr;
    if (!d) return false;
    std::lock_guard lock(d->flushing);
    const bool flushed = d->folder >= 0 && whole_flush_tells_failures() &&
                         step_allowed(SaveStep::flush_file_system) && syncfs(d->folder) == 0;
    if (!flushed && d->folder >= 0) ++d->failures;
    failures = d->failures.load();
    return flushed;
}

// A flush of a whole file system also writes out what other programs wrote
// there: it pays for many files, not for a few, which are flushed each alone.
constexpr size_t flushed_alone_up_to = 4;

// Flushes the temporary file of the slot alone: 0, or the host's error.
int flush_alone(int slot) {
    if (!step_allowed(SaveStep::flush)) return errno;
    const int fd = open(names_of(slot).temp, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    const int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

// Signals that end the run remove the temporary files first, then take
// their course: the handler that was there before, else the default action.
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction previous_actions[NSIG];

void remove_temp_files_now() {
    for (int chunk = 0; chunk < slot_chunk_count; ++chunk) {
        SlotChunk* slots = slot_chunks[chunk].load();
        if (!slots) break;
        for (int i = 0; i < slot_chunk_size; ++i) {
            const uint8_t state = slots->state[i].load();
            if (state == slot_armed || state == slot_held) unlink(slots->names[i].temp);
        }
    }
}

void ending_signal_handler(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    remove_temp_files_now();
    const struct sigaction& before = previous_actions[signal];
    if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
        before.sa_sigaction(signal, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    errno = saved_errno;
}

// Put in place before each save, also over a handler installed since. A
// signal that the run ignores, or that only interrupts a command (a console
// break), never removes the file of a save that goes on. The handlers are
// the process's: one thread at a time puts them in place.
// Where the program said its handlers are settled, the guard is put in
// place once and trusted to stay.
std::mutex guard_mutex;
std::atomic<bool> signals_settled{false};
std::atomic<bool> guard_settled{false};

void guard_against_ending_signals() {
    if (guard_settled.load()) return;
    std::lock_guard<std::mutex> lock(guard_mutex);
    for (int signal : ending_signals) {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == ending_signal_handler) continue;
        if (now.sa_handler == SIG_IGN) continue;
        if (signal == SIGINT && now.sa_handler != SIG_DFL) continue;
        previous_actions[signal] = now;
        struct sigaction guard {};
        guard.sa_sigaction = ending_signal_handler;
        guard.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&guard.sa_mask);
        for (int other : ending_signals) sigaddset(&guard.sa_mask, other);
        sigaction(signal, &guard, nullptr);
    }
    if (signals_settled.load()) guard_settled.store(true);
}

// Where a save through a symbolic link lands: the file the chain of links
// ends at, which may not exist yet; `st` is its status where `exists`.
std::string link_target(std::string path, struct stat& st, bool& exists) {
    for (int hops = 0; hops < 40; ++hops) {
        exists = lstat(path.c_str(), &st) == 0;
        if (!exists || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = readlink(path.c_str(), target.data(), PATH_MAX);
        if (n <= 0) break;
        std::string next(target.data(), static_cast<size_t>(n));
        if (next[0] != '/') {
            const size_t slash = path.rfind('/');
            next = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + next;
        }
        path = next;
    }
    // A loop of links, or one that cannot be read: what the host makes of it.
    exists = stat(path.c_str(), &st) == 0;
    return path;
}

constinit thread_local ConsoleSink console_sink = nullptr;
constinit thread_local ConsoleSource console_source = nullptr;
constinit thread_local bool standard_handles_ready = false;

void ready_standard_handles() {
    if (standard_handles_ready) return;
    for (int h = 0; h < 3; ++h) {
        handles[h].open = true;
        handles[h].fd = h;
        handles[h].mode = DosMode::text;
    }
    standard_handles_ready = true;
}

Handle* handle_of(int16_t h) {
    ready_standard_handles();
    if (h < 0 || h >= handle_count || !handles[h].open) return nullptr;
    return &handles[h];
}

int16_t new_handle() {
    ready_standard_handles();
    for (int h = 5; h < handle_count; ++h)  // 3 and 4 are AUX and PRN on DOS
        if (!handles[h].open && !handles[h].pending) return static_cast<int16_t>(h);
    return -1;
}

bool ascii_iequal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

// Splits a DOS path into its components; a "\" that is the second byte of a
// Shift_JIS character is part of the name.
std::vector<std::string> split_dos_path(const char* path, bool& absolute) {
    std::vector<std::string> parts;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(path);
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') p += 2;
    absolute = *p == '\\' || *p == '/';
    std::string current;
    for (; *p; ++p) {
        if (sjis_lead_byte(*p) && p[1]) {
            current += static_cast<char>(*p++);
            current += static_cast<char>(*p);
        } else if (*p == '\\' || *p == '/') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(*p);
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

// Like ascii_iequal for Shift_JIS text: the second byte of a double-byte
// character is compared as it is.
bool sjis_iequal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (sjis_lead_byte(x) && i + 1 < a.size()) {
            if (x != y || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

// The entry of `dir` whose name is `name` (UTF-8) or `raw` (the name's
// Shift_JIS bytes, as old archives leave names on disk), exactly, else
// without regard to case.
bool find_entry(const std::string& dir, const std::string& name, const std::string& raw, std::string& found) {
    struct stat st;
    for (const std::string* candidate : {&name, &raw}) {
        std::string exact = (dir.empty() ? "." : dir) + "/" + *candidate;
        if (lstat(exact.c_str(), &st) == 0) {
            found = *candidate;
            return true;
        }
    }
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool hit = false;
    while (dirent* e = readdir(d)) {
        if (ascii_iequal(e->d_name, name) || sjis_iequal(e->d_name, raw)) {
            found = e->d_name;
            hit = true;
            break;
        }
    }
    closedir(d);
    return hit;
}

// A last component without a base name (".MAG", or nothing before the
// extension) names no DOS file.
bool has_base_name(const std::string& component) {
    return component == "." || component == ".." || (!component.empty() && component[0] != '.');
}

bool is_nul_device(const std::vector<std::string>& parts) {
    return !parts.empty() && ascii_iequal(parts.back(), "NUL");
}

bool is_nul_path(const char* path) {
    bool absolute = false;
    return is_nul_device(split_dos_path(path, absolute));
}

// The memory folder's file of the DOS name, without regard to case; nullptr when it has none.
MemoryFile* memory_file(const char* path) { return memory_folder->find(path); }

int write_memory(Handle& h, const uint8_t* bytes, size_t count) {
    std::vector<uint8_t>& data = h.memory->bytes;
    if (h.position + count > data.size()) data.resize(h.position + count);
    std::memcpy(data.data() + h.position, bytes, count);
    h.position += count;
    return static_cast<int>(count);
}

int write_host(Handle& h, int16_t handle, const uint8_t* bytes, size_t count) {
    if (handle == 1 || handle == 2) {
        text_screen_write(bytes, count);  // the machine's own screen gets every byte, as written
        if (console_sink) {
            console_sink(handle, bytes, count);
            return static_cast<int>(count);
        }
    }
    if (h.memory) return write_memory(h, bytes, count);
    if (h.nul) return static_cast<int>(count);
    if (h.slot >= 0 && !step_allowed(SaveStep::write)) return -1;
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(h.fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done ? static_cast<int>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    h.size += done;
    return static_cast<int>(done);
}

long read_host(Handle& h, uint8_t* bytes, size_t count) {
    if (h.memory) {
        const std::vector<uint8_t>& data = h.memory->bytes;
        const size_t n = h.position < data.size() ? std::min(count, data.size() - h.position) : 0;
        if (n) std::memcpy(bytes, data.data() + h.position, n);
        h.position += n;
        return static_cast<long>(n);
    }
    if (h.nul) return 0;
    const int fd = h.fd;
    if (fd == 0 && console_source) return console_source(bytes, count);
    for (;;) {
        ssize_t n = read(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void forget_temp_file(int16_t handle) {
    Handle& h = handles[handle];
    if (h.slot >= 0) state_of(h.slot).store(slot_free);
    h.slot = -1;
}

// A created memory file that was not saved leaves the folder as it was.
void drop_draft(Handle& h) {
    if (!h.draft || !memory_folder) return;
    for (auto at = memory_folder->drafts.begin(); at != memory_folder->drafts.end(); ++at)
        if (&*at == h.memory) {
            memory_folder->drafts.erase(at);
            break;
        }
}

// A created memory file, saved: it joins the folder in the place of the file of its name.
void keep_draft(Handle& h) {
    if (MemoryFile* older = memory_file(h.memory->name.c_str())) {
        older->bytes = std::move(h.memory->bytes);
        drop_draft(h);
        return;
    }
    for (auto at = memory_folder->drafts.begin(); at != memory_folder->drafts.end(); ++at)
        if (&*at == h.memory) {
            memory_folder->files.splice(memory_folder->files.end(), memory_folder->drafts, at);
            break;
        }
}

void discard(int16_t handle) {
    Handle& h = handles[handle];
    if (h.fd > 2) close(h.fd);
    if (h.slot >= 0) unlink(temp_path_of(h));
    forget_temp_file(handle);
    drop_draft(h);
    h = Handle{};
}

// The set being saved: how deep the begins nest, whether a file of it
// failed, and its files closed so far, in the order they were closed.
constinit thread_local int set_depth = 0;
constinit thread_local bool set_failed = false;
struct SetFiles {
    int16_t handles[handle_count];
    int count = 0;
    void clear() { count = 0; }
    void push_back(int16_t h) { handles[count++] = h; }
    size_t size() const { return static_cast<size_t>(count); }
    int16_t operator[](size_t i) const { return handles[i]; }
    const int16_t* begin() const { return handles; }
    const int16_t* end() const { return handles + count; }
};
constinit thread_local SetFiles set_files{};

// A second name for the older file at `path`, in the form of a temporary
// name, so that a rename that fails can put it back; empty when the host
// gives none.
std::string second_name(const std::string& path, size_t limit) {
    const size_t slash = path.rfind('/');
    const std::string dir = path.substr(0, slash);
    const std::string start =
        dir + "/" + temp_prefix(path.substr(slash + 1), limit) + std::to_string(process_id()) + "-";
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != sizeof random) return "";
        std::string name = start;
        for (unsigned char r : random) name += letters[r % (sizeof letters - 1)];
        if (link(path.c_str(), name.c_str()) == 0) return name;
        if (errno != EEXIST) return "";
    }
    return "";
}

// What became of a file of the set before its rename.
struct Older {
    std::string final_path;
    bool existed = false;
    std::string second;  // the older file's second name; empty when it has none
};

// The ending signals held back while it lives.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        for (int signal : ending_signals) sigaddset(&ending, signal);
        pthread_sigmask(SIG_BLOCK, &ending, &before_);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

// Renames the temporary files of a set's slots over their older files,
// back to back (with the ending signals held back by the caller). Gives
// how many were renamed, their slots given back: all of them, or, when a
// rename failed (its error in `error`), none of those renamed stays, their
// older files put back, and the slots from that count on are still armed.
size_t rename_slots(const int* slots, size_t count, int& error) {
    std::vector<Older> older(count);
    for (size_t i = 0; i + 1 < count; ++i) {
        // The last file's rename is the last step: nothing after it to put back.
        Older& o = older[i];
        o.final_path = names_of(slots[i]).final;
        struct stat st;
        o.existed = lstat(o.final_path.c_str(), &st) == 0;
        if (o.existed && S_ISREG(st.st_mode)) {
            const size_t slash = o.final_path.rfind('/');
            o.second = second_name(o.final_path, name_limit(o.final_path.substr(0, slash)));
        }
    }
    size_t renamed = 0;
    for (; renamed < count; ++renamed) {
        const TempNames& names = names_of(slots[renamed]);
        if (!step_allowed(SaveStep::rename) || rename(names.temp, names.final) != 0) {
            error = errno;
            break;
        }
        state_of(slots[renamed]).store(slot_free);
    }
    if (renamed < count) {
        // Put back what was renamed, last first; a new file that had no older one goes.
        for (size_t i = renamed; i-- > 0;) {
            Older& o = older[i];
            if (!o.second.empty()) {
                if (rename(o.second.c_str(), o.final_path.c_str()) == 0) o.second.clear();
            } else if (!o.existed) {
                unlink(o.final_path.c_str());
            }
        }
    }
    for (const Older& o : older)
        if (!o.second.empty()) unlink(o.second.c_str());
    return renamed;
}

// Renames every file of the set over its older one, back to back, with the
// ending signals held back; false, and the set as it was, when one fails.
bool rename_set() {
    EndingSignalsHeld held;
    int slots[handle_count];
    for (size_t i = 0; i < set_files.size(); ++i) slots[i] = handles[set_files[i]].slot;
    int error = 0;
    const size_t renamed = rename_slots(slots, set_files.size(), error);
    for (size_t i = 0; i < renamed; ++i) handles[set_files[i]] = Handle{};
    return renamed == set_files.size();
}

// Creates the file of `name`, whose last six characters are replaced by
// letters no file of the folder has, as mkostemp does, but with the
// permissions asked for (less the umask).
int create_exclusive(char* name, mode_t permissions) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local uint64_t state = 0;
    if (state == 0 && getrandom(&state, sizeof state, GRND_NONBLOCK) != sizeof state)
        state = static_cast<uint64_t>(time(nullptr)) ^ reinterpret_cast<uintptr_t>(&state);
    state |= 1;
    char* end = name + std::strlen(name);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        for (char* c = end - 6; c < end; ++c) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;  // xorshift64
            *c = letters[state % (sizeof letters - 1)];
        }
        const int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The group the thread's sets are held for; none by default.
constinit thread_local SaveGroup* holding = nullptr;

// Closes the files of a set that were created for a group, which are still
// open, flushing them first when `flush`; false when one failed.
bool close_held_files(const SetFiles& files, bool flush) {
    bool ok = true;
    for (int16_t h : files) {
        Handle& f = handles[h];
        if (f.fd < 0) continue;
        if (flush) ok = step_allowed(SaveStep::flush) && fsync(f.fd) == 0 && ok;
        ok = close(f.fd) == 0 && ok;
        f.fd = -1;
    }
    return ok;
}

// Removes the temporary file of a slot and gives the slot back.
void drop_temp_file(int slot) {
    unlink(names_of(slot).temp);
    state_of(slot).store(slot_free);
}

}  // namespace

bool dos_host_path(const char* path, std::string& host, bool for_create) {
    bool absolute = false;
    std::vector<std::string> parts = split_dos_path(path, absolute);
    if (is_nul_device(parts)) {
        host = "/dev/null";
        return true;
    }
    if (parts.empty() || !has_base_name(parts.back())) return false;
    std::string dir = absolute ? "" : ".";
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string name = sjis_to_host_bytes(parts[i]);
        bool last = i + 1 == parts.size();
        std::string found;
        if (name == "." || name == "..") {
            found = name;
        } else if (!find_entry(dir.empty() ? "/" : dir, name, parts[i], found)) {
            if (!(last && for_create)) return false;
            found = name;
        }
        dir = (dir == "." && !absolute) ? found : dir + "/" + found;
    }
    host = dir;
    return true;
}

std::string dos_name_of_host_path(std::string_view host_path) {
    const size_t size = host_path.size();
    std::vector<bool> literal(size, false);
    auto is_blank = [&](size_t i) { return host_path[i] == ' ' || host_path[i] == '\t'; };
    for (size_t i = 0; i < size && is_blank(i); ++i) literal[i] = true;  // trimmed from a typed name
    for (size_t i = size; i > 0 && is_blank(i - 1); --i) literal[i - 1] = true;
    for (size_t i = 0; i < size; ++i)
        if (host_path[i] == '\\') literal[i] = true;  // a separator only on DOS
    const char first = size > 0 ? host_path[0] : '\0';
    if (size >= 2 && host_path[1] == ':' && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
        literal[1] = true;  // no drive
    const size_t slash = host_path.rfind('/');
    const size_t last = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view component = host_path.substr(last);
    if (!component.empty() && component[0] == '.' && component != "." && component != "..")
        literal[last] = true;  // a base name on the host
    return host_bytes_to_sjis(host_path, literal);
}

int16_t dos_open(const char* path, DosAccess access, DosMode mode) {
    if (memory_folder && !is_nul_path(path)) {
        MemoryFile* file = memory_file(path);
        int16_t h = file ? new_handle() : -1;
        if (h < 0) return -1;
        handles[h] = opened_handle(-1, mode);
        handles[h].memory = file;
        return h;
    }
    std::string host;
    if (!dos_host_path(path, host, false)) return -1;
    int16_t h = new_handle();
    if (h < 0) return -1;
    if (host == "/dev/null") {
        handles[h] = opened_handle(-1, mode);
        handles[h].nul = true;
        return h;
    }
    int flags = access == DosAccess::read ? O_RDONLY : access == DosAccess::write ? O_WRONLY : O_RDWR;
    // Without blocking, so that a FIFO or a device cannot hold the open up;
    // only a regular file is then read, blocking again (no other flag of
    // the file's status was asked for).
    int fd = open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return -1;
    }
    handles[h] = opened_handle(fd, mode);
    return h;
}

int16_t dos_create(const char* path, DosMode mode) {
    if (memory_folder && !is_nul_path(path)) {
        int16_t h = new_handle();
        if (h < 0) return -1;
        memory_folder->drafts.push_back(MemoryFile{path, {}});
        handles[h] = opened_handle(-1, mode);
        handles[h].memory = &memory_folder->drafts.back();
        handles[h].draft = true;
        handles[h].in_set = set_depth > 0;
        return h;
    }
    std::string host;
    if (!dos_host_path(path, host, true)) return -1;
    return dos_create_host(host, mode);
}

int16_t dos_create_host(std::string host, DosMode mode) {
    int16_t h = new_handle();
    if (h < 0) return -1;
    if (host == "/dev/null") {
        handles[h] = opened_handle(-1, mode);
        handles[h].nul = true;
        return h;
    }
    // Through a symbolic link the file it points at is replaced, not the link.
    struct stat st;
    bool replacing = false;
    host = link_target(host, st, replacing);
    if (replacing && S_ISDIR(st.st_mode)) return -1;
    size_t slash = host.rfind('/');
    std::string dir = slash == std::string::npos ? "." : host.substr(0, slash);
    std::string base = slash == std::string::npos ? host : host.substr(slash + 1);
    // A name the folder cannot hold would fail only at the rename, after
    // everything was written: it is refused now.
    const FolderFacts folder = look_up_folder(dir);
    if (base.size() > folder.limit) {
        errno = ENAMETOOLONG;
        return -1;
    }
    remove_stale_temp_files(dir, base, folder);
    std::string temp = dir + "/" + temp_prefix(base, folder.limit) + std::to_string(process_id()) + "-XXXXXX";
    if (temp.size() >= temp_path_size || host.size() >= temp_path_size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (!step_allowed(SaveStep::create)) return -1;
    static const bool cleanup_registered = std::atexit(dos_abandon_open_files) == 0;
    (void)cleanup_registered;
    guard_against_ending_signals();
    const bool held = holding && set_depth > 0;
    // Before the file's first byte: what failed to reach that file system so far.
    const uint64_t flushes = held && folder.device ? flush_failures(folder.device, dir) : 0;
    const int slot = take_temp_slot();
    if (slot < 0) {
        errno = EMFILE;
        return -1;
    }
    // The name is filled in where a signal handler finds it before the file exists.
    char* templ = names_of(slot).temp;
    std::memcpy(templ, temp.c_str(), temp.size() + 1);
    std::memcpy(names_of(slot).final, host.c_str(), host.size() + 1);
    // A file that is replaced keeps its owner, group and permissions where
    // the process may set them (a private file stays private, from its first
    // byte); a new one gets what a new file of the folder gets (the umask).
    const bool keeps_older = replacing && S_ISREG(st.st_mode);
    const int fd = create_exclusive(templ, keeps_older ? 0600 : 0666);
    if (fd < 0) {
        state_of(slot).store(slot_free);
        return -1;
    }
    state_of(slot).store(slot_armed);
    if (keeps_older) {
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Not ours to give away: the file becomes ours, as a new one would.
        }
        fchmod(fd, st.st_mode & 07777);
    }
    handles[h] = opened_handle(fd, mode);
    handles[h].slot = slot;
    handles[h].in_set = set_depth > 0;
    handles[h].held = held;
    handles[h].device = folder.device;
    handles[h].flushes = flushes;
    return h;
}

int dos_read(int16_t handle, void* buffer, uint16_t count, uint16_t& got) {
    got = 0;
    Handle* h = handle_of(handle);
    if (!h) return dos_error_bad_handle;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (h->mode == DosMode::binary) {
        long n = read_host(*h, out, count);
        if (n < 0) return dos_error_read_fault;
        got = static_cast<uint16_t>(n);
        return 0;
    }
    // Text mode: CR never arrives, 1Ah ends the data for good.
    uint8_t chunk[512];
    while (got < count && !h->at_end) {
        size_t want = std::min<size_t>(count - got, sizeof chunk);
        long n = read_host(*h, chunk, want);
        if (n < 0) return got ? 0 : dos_error_read_fault;
        if (n == 0) break;
        for (long i = 0; i < n; ++i) {
            if (chunk[i] == ctrl_z) {
                h->at_end = true;
                break;
            }
            if (chunk[i] != '\r') out[got++] = chunk[i];
        }
        // A device or pipe that delivered less than asked has no more for now.
        if (n < static_cast<long>(want) && got > 0) break;
    }
    return 0;
}

int dos_write(int16_t handle, const void* buffer, uint16_t count, uint16_t& written) {
    written = 0;
    Handle* h = handle_of(handle);
    if (!h) return dos_error_bad_handle;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    int n;
    if (h->mode == DosMode::text) {
        std::vector<uint8_t> converted;
        converted.reserve(count + count / 8);
        for (uint16_t i = 0; i < count; ++i) {
            if (in[i] == '\n') converted.push_back('\r');
            converted.push_back(in[i]);
        }
        n = write_host(*h, handle, converted.data(), converted.size());
        if (n == static_cast<int>(converted.size())) n = count;
        else if (n > 0) n = 0;  // cannot tell how much of the text got out
    } else {
        n = write_host(*h, handle, in, count);
    }
    if (n < 0) {
        h->failed = true;
        return dos_error_write_fault;
    }
    if (n < count) h->failed = true;
    written = static_cast<uint16_t>(n);
    return 0;
}

int dos_close(int16_t handle) {
    Handle* h = handle_of(handle);
    if (!h) return dos_error_bad_handle;
    if (handle < 3) return 0;
    if (h->draft) {
        if (h->failed) {
            if (h->in_set) set_failed = true;
            discard(handle);
            return dos_error_write_fault;
        }
        if (h->in_set) {
            h->open = false;
            h->pending = true;
            set_files.push_back(handle);
            return 0;
        }
        keep_draft(*h);
        *h = Handle{};
        return 0;
    }
    if (h->slot < 0) {
        if (h->fd >= 0) close(h->fd);
        *h = Handle{};
        return 0;
    }
    if (h->held && h->in_set && !h->failed) {
        // Flushed with the group's files; closed when the set ends.
        h->open = false;
        h->pending = true;
        set_files.push_back(handle);
        return 0;
    }
    bool ok = !h->failed && step_allowed(SaveStep::flush) && fsync(h->fd) == 0;
    ok = close(h->fd) == 0 && ok;
    h->fd = -1;
    if (ok && h->in_set) {
        // The temporary file stays, where a signal handler can still remove it.
        h->open = false;
        h->pending = true;
        set_files.push_back(handle);
        return 0;
    }
    if (ok && step_allowed(SaveStep::rename) && rename(temp_path_of(*h), final_path_of(*h)) == 0) {
        forget_temp_file(handle);
        *h = Handle{};
        return 0;
    }
    if (h->in_set) set_failed = true;
    discard(handle);
    return dos_error_write_fault;
}

bool dos_is_terminal(int16_t handle) {
    Handle* h = handle_of(handle);
    return h && !h->memory && !h->nul && isatty(h->fd);
}

long dos_seek(int16_t handle, long offset, int whence) {
    Handle* h = handle_of(handle);
    if (!h) return -1;
    h->at_end = false;
    if (h->memory) {
        const long base = whence == SEEK_SET   ? 0
                          : whence == SEEK_CUR ? static_cast<long>(h->position)
                          : whence == SEEK_END ? static_cast<long>(h->memory->bytes.size())
                                               : -1;
        if (base < 0 || offset < -base || offset > LONG_MAX - base) return -1;
        h->position = static_cast<size_t>(base + offset);
        return base + offset;
    }
    if (h->nul) return 0;
    off_t r = lseek(h->fd, offset, whence);
    return r < 0 ? -1 : static_cast<long>(r);
}

int dos_abandon(int16_t handle) {
    Handle* h = handle_of(handle);
    if (!h) return dos_error_bad_handle;
    if (h->in_set) set_failed = true;
    if (handle >= 3) discard(handle);
    return 0;
}

ConsoleSink set_console_sink(ConsoleSink sink) { return std::exchange(console_sink, sink); }
ConsoleSource set_console_source(ConsoleSource source) { return std::exchange(console_source, source); }

void dos_abandon_open_files() {
    for (int h = 3; h < handle_count; ++h)
        if ((handles[h].open || handles[h].pending) && (handles[h].slot >= 0 || handles[h].draft))
            discard(static_cast<int16_t>(h));
    set_files.clear();
    set_depth = 0;
    set_failed = false;
    // The files groups hold will never land.
    for (int chunk = 0; chunk < slot_chunk_count; ++chunk) {
        SlotChunk* slots = slot_chunks[chunk].load();
        if (!slots) break;
        for (int i = 0; i < slot_chunk_size; ++i)
            if (slots->state[i].load() == slot_held) drop_temp_file(chunk * slot_chunk_size + i);
    }
}

void dos_begin_set() {
    if (set_depth++ > 0) return;
    set_failed = false;
    set_files.clear();
}

int dos_end_set() {
    if (set_depth == 0) return 0;
    if (--set_depth > 0) return set_failed ? dos_error_write_fault : 0;
    // A file still open was never finished: the set is not whole.
    for (int h = 3; h < handle_count; ++h)
        if (handles[h].open && handles[h].in_set) {
            discard(static_cast<int16_t>(h));
            set_failed = true;
        }
    // Files in memory join their folder once the host's files are in place.
    SetFiles in_memory{}, on_host{};
    for (int16_t h : set_files) (handles[h].draft ? in_memory : on_host).push_back(h);
    set_files = on_host;
    const bool for_group = !set_failed && holding && in_memory.size() == 0 && on_host.size() > 0;
    if (for_group && !close_held_files(on_host, false)) set_failed = true;
    if (for_group && !set_failed) {
        // The group lands the set: its files wait there, still armed.
        for (int16_t h : on_host) {
            const Handle& f = handles[h];
            holding->files_.push_back(SaveGroup::File{f.slot, f.device, f.flushes});
            holding->bytes_ += f.size;
            state_of(f.slot).store(slot_held);
            handles[h] = Handle{};
        }
        holding->ends_.push_back(holding->files_.size());
        set_files.clear();
        return 0;
    }
    // Files written for a group that the set does not go to are flushed now.
    if (!set_failed && !close_held_files(on_host, true)) set_failed = true;
    const bool saved = !set_failed && rename_set();
    for (int16_t h : in_memory)
        if (saved) {
            keep_draft(handles[h]);
            handles[h] = Handle{};
        }
    for (const SetFiles* files : {&on_host, &in_memory})
        for (int16_t h : *files)
            if (handles[h].pending) discard(h);
    set_files.clear();
    set_failed = false;
    return saved ? 0 : dos_error_write_fault;
}

void dos_abandon_set() {
    set_failed = true;
    dos_end_set();
}

void dos_ending_signals_settled() {
    std::lock_guard<std::mutex> lock(guard_mutex);
    signals_settled.store(true);
}

SaveGroup::SaveGroup(SaveGroup&& other) noexcept
    : files_(std::move(other.files_)), ends_(std::move(other.ends_)), bytes_(std::exchange(other.bytes_, 0)) {
    other.files_.clear();
    other.ends_.clear();
}

SaveGroup& SaveGroup::operator=(SaveGroup&& other) noexcept {
    if (this != &other) {
        abandon();
        append(std::move(other));
    }
    return *this;
}

SaveGroup::~SaveGroup() {
    abandon();
    if (holding == this) holding = nullptr;
}

void SaveGroup::append(SaveGroup&& later) {
    if (&later == this) return;
    const size_t before = files_.size();
    files_.insert(files_.end(), later.files_.begin(), later.files_.end());
    for (size_t end : later.ends_) ends_.push_back(before + end);
    bytes_ += std::exchange(later.bytes_, 0);
    later.files_.clear();
    later.ends_.clear();
}

void SaveGroup::abandon() {
    for (const File& file : files_) drop_temp_file(file.slot);
    files_.clear();
    ends_.clear();
    bytes_ = 0;
}

std::vector<LandedSet> SaveGroup::land() {
    std::vector<LandedSet> landed(ends_.size());
    // One flush of each file system; a file that it may not have covered
    // is flushed alone.
    std::vector<int> unflushed(files_.size(), 0);  // the host's error
    std::vector<uint64_t> devices;
    for (const File& file : files_)
        if (std::find(devices.begin(), devices.end(), file.device) == devices.end()) devices.push_back(file.device);
    for (uint64_t device : devices) {
        uint64_t failures = 0;
        const size_t here = size_t(std::count_if(files_.begin(), files_.end(),
                                                  [&](const File& file) { return file.device == device; }));
        const bool flushed = here > flushed_alone_up_to && flush_whole_device(device, failures);
        for (size_t i = 0; i < files_.size(); ++i)
            if (files_[i].device == device && (!flushed || failures != files_[i].flushes))
                unflushed[i] = flush_alone(files_[i].slot);
    }
    EndingSignalsHeld signals_held;
    std::vector<int> slots;
    for (size_t set = 0, begin = 0; set < ends_.size(); begin = ends_[set++]) {
        const size_t end = ends_[set];
        LandedSet& result = landed[set];
        size_t kept = begin;  // the files from here on are removed
        for (size_t i = begin; i < end && !result.error; ++i)
            if (unflushed[i]) result = LandedSet{unflushed[i], true, i - begin};
        if (!result.error) {
            slots.clear();
            for (size_t i = begin; i < end; ++i) slots.push_back(files_[i].slot);
            int error = 0;
            kept = begin + rename_slots(slots.data(), slots.size(), error);
            if (kept < end) result = LandedSet{error ? error : EIO, false, kept - begin};
        }
        for (size_t i = kept; i < end; ++i) drop_temp_file(files_[i].slot);
    }
    files_.clear();
    ends_.clear();
    bytes_ = 0;
    return landed;
}

SaveGroup* dos_hold_sets(SaveGroup* group) { return std::exchange(holding, group); }

void set_save_step_hook(SaveStepHook hook) { save_step_hook = hook; }

MemoryFile* MemoryFolder::find(const std::string& name) {
    for (MemoryFile& file : files)
        if (ascii_iequal(file.name, name)) return &file;
    return nullptr;
}

void MemoryFolder::add(const std::string& name, std::vector<uint8_t> bytes) {
    if (MemoryFile* file = find(name)) file->bytes = std::move(bytes);
    else files.push_back(MemoryFile{name, std::move(bytes)});
}

void use_memory_folder(MemoryFolder* folder) {
    // No handle outlives the folder of its file.
    for (int h = 3; h < handle_count; ++h)
        if (handles[h].memory) {
            if (handles[h].pending && set_depth > 0) set_failed = true;
            discard(static_cast<int16_t>(h));
        }
    memory_folder = folder;
}

}  // namespace pc98
