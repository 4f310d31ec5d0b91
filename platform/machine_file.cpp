#include "platform/machine_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc98 {

namespace {

int machine_fd = -1;
bool machine_mapped_from_file = false;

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

bool machine_matches(const Machine& m) {
    return std::memcmp(m.magic, machine_magic, sizeof m.magic) == 0 &&
           m.layout_version == machine_layout_version && m.size == sizeof(Machine);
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

bool machine_attach(MachineAccess access, std::string& error) {
    std::string path;
    if (!machine_path(path, error)) return false;

    // O_NOFOLLOW refuses a link as the last component; the checks below refuse
    // a file that is not ours before anything is written to it.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    if (st.st_nlink > 1) {
        error = "the file " + path + " has another name (a hard link); refusing to use it as the machine";
        close(fd);
        return false;
    }
    if (!may_hold_a_machine(fd, st)) {
        error = "the file " + path + " is not a machine of zpx; refusing to replace it (set ZPX_MACHINE to another file)";
        close(fd);
        return false;
    }
    // The machine is private to its user, whatever mode an older file had.
    if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0) {
        error = describe_errno("cannot make the machine file private", path);
        close(fd);
        return false;
    }
    if (access == MachineAccess::exclusive && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = "the machine " + path +
                " is in use by another program; wait for it to end, or set ZPX_MACHINE "
                "to the file of another machine";
        close(fd);
        return false;
    }

    const bool was_new = st.st_size == 0;
    const bool right_size = st.st_size == static_cast<off_t>(sizeof(Machine));
    if (!right_size && access == MachineAccess::shared) {
        error = "the machine " + path + " has not been switched on by this version of zpx; run zpx first";
        close(fd);
        return false;
    }
    if (!right_size && ftruncate(fd, sizeof(Machine)) != 0) {
        error = describe_errno("cannot size the machine file", path);
        close(fd);
        return false;
    }
    void* map = mmap(nullptr, sizeof(Machine), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        error = describe_errno("cannot map the machine file", path);
        close(fd);
        return false;
    }
    Machine* m = static_cast<Machine*>(map);
    if (!right_size || !machine_matches(*m)) {
        if (access == MachineAccess::shared) {
            error = "the machine " + path + " does not match this version of zpx; run zpx first";
            munmap(map, sizeof(Machine));
            close(fd);
            return false;
        }
        if (!was_new)
            std::fprintf(stderr, "zpx: the machine file %s did not match; switched on a new machine\n",
                         path.c_str());
        std::memset(m, 0, sizeof(Machine));
        switch_on(*m);
    }
    machine_fd = fd;
    machine_mapped_from_file = true;
    machine = m;
    return true;
}

void machine_detach() {
    if (!machine) return;
    if (machine_mapped_from_file) {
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
    switch_on(*machine);
}

}  // namespace pc98
