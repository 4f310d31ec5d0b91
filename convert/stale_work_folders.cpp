#include "convert/stale_work_folders.h"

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
// it makes no work folder, so one of its number is an earlier process's.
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
