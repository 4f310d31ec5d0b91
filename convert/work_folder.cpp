#include "convert/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char marker[] = ".zpx-convert-";
constexpr size_t random_length = 6;  // mkdtemp's XXXXXX

// The process number of a work folder's name, 0 when the name is not one.
long work_folder_pid(const char* name) {
    const size_t marker_length = sizeof marker - 1;
    if (std::strncmp(name, marker, marker_length) != 0) return 0;
    const char* digits = name + marker_length;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *digits < '0' || *digits > '9' || errno != 0 || pid <= 0 || *end != '-') return 0;
    const char* random = end + 1;
    if (std::strlen(random) != random_length) return 0;
    for (const char* c = random; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) return 0;
    return pid;
}

// A process that no longer runs. This process's own number counts as gone:
// it keeps one work folder at a time and removes it before it makes the next,
// so a folder of its number is one that an earlier process of that number left.
bool process_gone(long pid) {
    if (pid == long(getpid())) return true;
    return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Removes the files of the open folder; folders in it are left.
void remove_files_in(int folder) {
    int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* d = fdopendir(listing);
    if (!d) {
        close(listing);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        struct stat st;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            names.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string& name : names) unlinkat(folder, name.c_str(), 0);
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> here(4096);
    while (!getcwd(here.data(), here.size())) {
        if (errno != ERANGE) return "";
        here.resize(here.size() * 2);
    }
    return std::string(here.data()) + "/" + path;
}

}  // namespace

void remove_stale_work_folders(const std::string& parent) {
    const std::string where = parent.empty() ? "." : parent;
    int folder = open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    int listing = dup(folder);
    DIR* d = listing < 0 ? nullptr : fdopendir(listing);
    if (!d) {
        if (listing >= 0) close(listing);
        close(folder);
        return;
    }
    std::vector<std::string> stale;
    while (dirent* e = readdir(d)) {
        const long pid = work_folder_pid(e->d_name);
        if (pid == 0) continue;
        struct stat st;
        if (fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        if (process_gone(pid)) stale.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string& name : stale) {
        int work = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (work < 0) continue;
        remove_files_in(work);
        close(work);
        unlinkat(folder, name.c_str(), AT_REMOVEDIR);  // fails, and stays, when something else is in it
    }
    close(folder);
}

WorkFolder::~WorkFolder() {
    if (fd_ < 0) return;
    for (const std::string& name : names_) unlinkat(fd_, name.c_str(), 0);
    // Anything else (what a writer left on failing) is found by a listing.
    if (rmdir(path_.c_str()) != 0 && (errno == ENOTEMPTY || errno == EEXIST)) {
        remove_files_in(fd_);
        rmdir(path_.c_str());
    }
    close(fd_);
}

bool WorkFolder::create(const std::string& parent) {
    std::string prefix = parent;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    std::string name = prefix + marker + std::to_string(getpid()) + "-" + std::string(random_length, 'X');
    std::vector<char> templ(name.begin(), name.end());
    templ.push_back('\0');
    if (!mkdtemp(templ.data())) return false;
    path_ = templ.data();
    fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        const int saved = errno;
        rmdir(path_.c_str());
        errno = saved;
        return false;
    }
    return true;
}

std::string WorkFolder::dos_path(const std::string& name) const {
    // The open folder's own entry: whatever the host names above it are.
    return "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
}

std::string WorkFolder::host_path(const std::string& name) const { return path_ + "/" + name; }

bool WorkFolder::link(const std::string& name, const std::string& target) {
    const std::string whole = absolute(target);
    if (whole.empty() || symlinkat(whole.c_str(), fd_, name.c_str()) != 0) return false;
    names_.push_back(name);
    return true;
}

bool WorkFolder::move_out(const std::string& name, const std::string& to) {
    struct stat st;
    if (stat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // The owner only where the process may give it (a private file stays private).
        if (fchownat(fd_, name.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
        }
        fchmodat(fd_, name.c_str(), st.st_mode & 07777, 0);
    }
    return renameat(fd_, name.c_str(), AT_FDCWD, to.c_str()) == 0;
}
