#include "machine/machine_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/host_terminal.h"

namespace pc98 {

namespace {

// Of the thread's machine, as `machine` is.
constinit thread_local int machine_fd = -1;
constinit thread_local bool machine_mapped_from_file = false;

std::string describe_errno(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// A directory is safe when it is a real directory of ours that no one else may write.
bool check_directory(const std::string& dir, std::string& error) {
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        error = describe_errno("cannot use the machine directory", dir);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        error = "the machine directory " + dir + " is a symbolic link; refusing to use it";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "the machine directory " + dir + " is not a directory";
        return false;
    }
    if (st.st_uid != geteuid()) {
        error = "the machine directory " + dir + " belongs to another user; refusing to use it";
        return false;
    }
    if ((st.st_mode & 022) != 0) {
        error = "the machine directory " + dir + " is writable by others; refusing to use it";
        return false;
    }
    return true;
}

bool make_private_directory(const std::string& dir, std::string& error) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = describe_errno("cannot create the machine directory", dir);
        return false;
    }
    return check_directory(dir, error);
}

// Only an empty file or one that begins with the machine's magic (of any
// layout version or size, damaged or not) may become a machine: anything else
// is a file of the user's that ZPX_MACHINE names by mistake.
bool may_hold_a_machine(int fd, const struct stat& st) {
    if (st.st_size == 0) return true;
    char magic[sizeof machine_magic];
    return pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
           std::memcmp(magic, machine_magic, sizeof magic) == 0;
}

// Whether the file begins with the header of a machine of this layout.
bool header_matches(int fd) {
    struct {
        char magic[sizeof machine_magic];
        uint32_t layout_version;
        uint32_t size;
    } header;
    static_assert(sizeof header == offsetof(Machine, planes));
    return pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
           std::memcmp(header.magic, machine_magic, sizeof header.magic) == 0 &&
           header.layout_version == machine_layout_version && header.size == sizeof(Machine);
}

}  // namespace

bool machine_path(std::string& path, std::string& error) {
    if (const char* named = std::getenv("ZPX_MACHINE"); named && *named) {
        path = named;
        return true;
    }
    std::string dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        dir = std::string(runtime) + "/zpx";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zpx-" + std::to_string(geteuid());
    }
    if (!make_private_directory(dir, error)) return false;
    path = dir + "/machine";
    return true;
}

namespace {

// What a run waits for a machine that another program holds: $ZPX_WAIT
// seconds, 30 unless it is a number.
long long wait_seconds() {
    constexpr long long default_wait = 30, longest_wait = 100000000;
    const char* text = std::getenv("ZPX_WAIT");
    if (!text || !*text) return default_wait;
    char* end = nullptr;
    errno = 0;
    const unsigned long long seconds = std::strtoull(text, &end, 10);
    if (*end != '\0' || text[0] == '-' || text[0] == '+') return default_wait;
    return errno == ERANGE || seconds > longest_wait ? longest_wait : static_cast<long long>(seconds);
}

// The process that holds a lock on the file, from /proc/locks; 0 when that
// cannot be told (no such file, another pid namespace).
long lock_holder(const struct stat& st) {
    FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks) return 0;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    long holder = 0;
    char line[512];
    // "1: FLOCK  ADVISORY  WRITE 8325 fe:00:10952802 0 EOF"; a waiter's line
    // has "->" before the kind of lock and is passed over.
    while (holder == 0 && std::fgets(line, sizeof line, locks)) {
        char kind[16], mode[16], access[16], file[64];
        long pid = 0;
        if (std::sscanf(line, "%*[^:]: %15s %15s %15s %ld %63s", kind, mode, access, &pid, file) == 5 &&
            std::strcmp(kind, "FLOCK") == 0 && std::strcmp(file, wanted) == 0 && pid > 0)
            holder = pid;
    }
    std::fclose(locks);
    return holder;
}

enum class LockOutcome { taken, refused };

// Takes the machine's lock, waiting up to `deadline` for a program that
// holds it, with one line on standard error when this run has to wait.
LockOutcome lock_machine(int fd, const std::string& path, const struct stat& st,
                         std::chrono::steady_clock::time_point deadline, long long wait, bool& announced,
                         std::string& error) {
    int unseen_holders = 0;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error = describe_errno("cannot lock the machine file", path);
            return LockOutcome::refused;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error = "the machine " + path +
                    " is in use by another program; wait for it to end, or set ZPX_MACHINE "
                    "to the file of another machine";
            return LockOutcome::refused;
        }
        if (!announced) {
            // No holder to be seen: it has let go just now, so try again at once.
            const long holder = lock_holder(st);
            if (holder == 0 && ++unseen_holders < 3) continue;
            const std::string whom = holder > 0 ? "process " + std::to_string(holder) : "another program";
            std::fprintf(stderr,
                         "zpx: the machine %s is in use by %s; waiting for it to end (at most %lld s, see ZPX_WAIT)\n",
                         path.c_str(), whom.c_str(), wait);
            announced = true;
        }
        const timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
    return LockOutcome::taken;
}

bool write_fully(int fd, const void* bytes, size_t count, off_t at) {
    const char* from = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = pwrite(fd, from, count, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        from += n;
        count -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

// Gives every block of the machine file a place on the disk, so that no
// write through the mapping can find the disk full. 0 or the error; a file
// system that cannot reserve blocks answers 0 (a fresh machine's blocks are
// then reserved by writing it).
int reserve_blocks(int fd) {
    int failure;
    do failure = posix_fallocate(fd, 0, sizeof(Machine));
    while (failure == EINTR);
    return failure == EOPNOTSUPP || failure == EINVAL ? 0 : failure;
}

// Writes a freshly switched-on machine through the descriptor, the header
// last, so that a reader never takes a half-written file for a machine.
bool write_fresh_machine(int fd) {
    std::unique_ptr<Machine> fresh(new Machine);
    switch_on(*fresh);
    constexpr size_t header = offsetof(Machine, planes);
    const char* bytes = reinterpret_cast<const char*>(fresh.get());
    if (write_fully(fd, bytes + header, sizeof(Machine) - header, header) && write_fully(fd, bytes, header, 0))
        return true;
    const int failure = errno;
    fresh.reset();
    errno = failure;
    return false;
}

// A fault inside the mapping means the file no longer backs it: another
// program has cut it short. Nothing of the machine can be trusted after
// that, so the program ends with one line naming the file, as a signal-safe
// handler can: the terminal put back, the line written, _exit. The guard is
// process-wide, as the handler runs on whichever thread faults: one machine
// file is mapped a process.
uintptr_t mapping_first = 0, mapping_end = 0;
std::string cut_short_message;
struct sigaction bus_action_before;
bool bus_handler_installed = false;

void on_bus_error(int signal, siginfo_t* info, void* context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (info->si_code > 0 && at >= mapping_first && at < mapping_end) {
        restore_terminal_from_signal();
        ssize_t ignored = ::write(2, cut_short_message.data(), cut_short_message.size());
        (void)ignored;
        _exit(2);
    }
    // Not the machine's: the handler that was there before, else the default
    // action, which a fault meets again when the instruction is retried.
    const struct sigaction& before = bus_action_before;
    if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
        before.sa_sigaction(signal, info, context);
        return;
    }
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    if (info->si_code <= 0) raise(SIGBUS);  // sent by a program: delivered when the handler returns
}

void guard_mapping(const void* map, const std::string& path) {
    cut_short_message = std::string(program_invocation_short_name) + ": the machine file " + path +
                        " was cut short by another program; cannot go on\n";
    mapping_first = reinterpret_cast<uintptr_t>(map);
    mapping_end = mapping_first + sizeof(Machine);
    if (bus_handler_installed) return;
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    bus_handler_installed = sigaction(SIGBUS, &action, &bus_action_before) == 0;
}

void unguard_mapping() {
    if (bus_handler_installed) sigaction(SIGBUS, &bus_action_before, nullptr);
    bus_handler_installed = false;
    mapping_first = mapping_end = 0;
}

// The rest of attaching, on the opened file of the machine (locked for
// exclusive access; `created` when this program made it): judges its
// contents, switches on a fresh machine where needed and maps it. Closes the
// descriptor when it fails.
bool attach_opened(int fd, const std::string& path, const struct stat& st, MachineAccess access, bool created,
                   std::string& error) {
    const auto refuse = [&](const std::string& why) {
        error = why;
        close(fd);
        return false;
    };
    if (st.st_nlink > 1)
        return refuse("the file " + path + " has another name (a hard link); refusing to use it as the machine");
    if (!may_hold_a_machine(fd, st))
        return refuse("the file " + path +
                      " is not a machine of zpx; refusing to replace it (set ZPX_MACHINE to another file)");
    // The machine is private to its user, whatever mode an older file had.
    if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0)
        return refuse(describe_errno("cannot make the machine file private", path));

    const bool was_new = st.st_size == 0;
    const bool right_size = st.st_size == static_cast<off_t>(sizeof(Machine));
    const bool matches = right_size && header_matches(fd);
    if (access == MachineAccess::shared) {
        if (!right_size)
            return refuse("the machine " + path + " has not been switched on by this version of zpx; run zpx first");
        if (!matches) return refuse("the machine " + path + " does not match this version of zpx; run zpx first");
    } else {
        // A machine that cannot get its blocks is not left half made: a file
        // made by this program goes again, an empty one is left empty.
        const auto no_room = [&](int failure) {
            const bool full = failure == ENOSPC || failure == EDQUOT || failure == EFBIG;
            error = (full ? "there is no room for the machine file " : "cannot write the machine file ") + path +
                    ": " + std::strerror(failure);
            if (created) unlink(path.c_str());
            else if (was_new && ftruncate(fd, 0) != 0) error += " (and it could not be emptied again)";
            close(fd);
            return false;
        };
        if (!right_size && ftruncate(fd, sizeof(Machine)) != 0) return no_room(errno);
        if (const int failure = reserve_blocks(fd)) return no_room(failure);
        if (!matches) {
            if (!write_fresh_machine(fd)) return no_room(errno);
            if (!was_new)
                std::fprintf(stderr, "zpx: the machine file %s did not match; switched on a new machine\n",
                             path.c_str());
        }
    }
    void* map = mmap(nullptr, sizeof(Machine), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return refuse(describe_errno("cannot map the machine file", path));
    guard_mapping(map, path);
    machine_fd = fd;
    machine_mapped_from_file = true;
    machine = static_cast<Machine*>(map);
    return true;
}

}  // namespace

bool machine_attach(MachineAccess access, std::string& error) {
    std::string path;
    if (!machine_path(path, error)) return false;
    const long long wait = access == MachineAccess::exclusive ? wait_seconds() : 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
    bool announced = false;

    for (;;) {
        // O_NOFOLLOW refuses a link as the last component; the checks below
        // refuse a file that is not ours before anything is written to it.
        int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        bool created = false;
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno == EEXIST) continue;  // made by another program just now
            created = fd >= 0;
        }
        if (fd < 0) {
            if (errno == ELOOP)
                error = "the machine file " + path + " is a symbolic link; refusing to use it";
            else
                error = describe_errno("cannot open the machine file", path);
            return false;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = "the machine file " + path + " is not a regular file";
            close(fd);
            return false;
        }
        if (st.st_uid != geteuid()) {
            error = "the machine file " + path + " belongs to another user; refusing to use it";
            close(fd);
            return false;
        }
        if (access == MachineAccess::exclusive) {
            // What the file holds is judged only under the lock: another run
            // may be switching it on right now.
            if (lock_machine(fd, path, st, deadline, wait, announced, error) == LockOutcome::refused) {
                close(fd);
                return false;
            }
            // While this run waited, the name may have come to stand for
            // another file (a new machine without room is taken away again):
            // then it starts over on the file the name stands for now.
            struct stat named;
            if (lstat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
                close(fd);
                continue;
            }
            if (fstat(fd, &st) != 0) {
                error = describe_errno("cannot use the machine file", path);
                close(fd);
                return false;
            }
        }
        return attach_opened(fd, path, st, access, created, error);
    }
}

void machine_detach() {
    if (!machine) return;
    if (machine_mapped_from_file) {
        unguard_mapping();
        munmap(machine, sizeof(Machine));
        close(machine_fd);  // releases the lock
        machine_fd = -1;
        machine_mapped_from_file = false;
    } else {
        munmap(machine, sizeof(Machine));
    }
    machine = nullptr;
}

void machine_attach_anonymous() {
    machine_detach();
    void* map = mmap(nullptr, sizeof(Machine), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        std::perror("zpx: cannot map an anonymous machine");
        std::abort();
    }
    machine = static_cast<Machine*>(map);
    switch_on_cleared(*machine);
}

}  // namespace pc98
