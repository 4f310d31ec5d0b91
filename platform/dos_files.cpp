#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/host_text.h"

namespace pc98 {

namespace {

constexpr int handle_count = 20;  // FILES=20
constexpr uint8_t ctrl_z = 0x1A;

struct Handle {
    bool open = false;
    int fd = -1;
    DosMode mode = DosMode::binary;
    bool at_end = false;    // text mode: a 1Ah byte was read
    bool failed = false;    // a write failed or came up short
    std::string temp_path;  // created files: written here, renamed on closing
    std::string final_path;
};

Handle handles[handle_count];
ConsoleSink console_sink = nullptr;
ConsoleSource console_source = nullptr;
bool standard_handles_ready = false;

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
        if (!handles[h].open) return static_cast<int16_t>(h);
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

int write_host(Handle& h, int16_t handle, const uint8_t* bytes, size_t count) {
    if (handle == 1 || handle == 2) {
        if (console_sink) {
            console_sink(handle, bytes, count);
            return static_cast<int>(count);
        }
    }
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
    return static_cast<int>(done);
}

long read_host(int fd, uint8_t* bytes, size_t count) {
    if (fd == 0 && console_source) return console_source(bytes, count);
    for (;;) {
        ssize_t n = read(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void discard(Handle& h) {
    if (h.fd > 2) close(h.fd);
    if (!h.temp_path.empty()) unlink(h.temp_path.c_str());
    h = Handle{};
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
        std::string name = sjis_to_utf8(parts[i]);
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

int16_t dos_open(const char* path, DosAccess access, DosMode mode) {
    std::string host;
    if (!dos_host_path(path, host, false)) return -1;
    int16_t h = new_handle();
    if (h < 0) return -1;
    int flags = access == DosAccess::read ? O_RDONLY : access == DosAccess::write ? O_WRONLY : O_RDWR;
    int fd = open(host.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return -1;
    }
    handles[h] = Handle{true, fd, mode, false, false, {}, {}};
    return h;
}

int16_t dos_create(const char* path, DosMode mode) {
    std::string host;
    if (!dos_host_path(path, host, true)) return -1;
    int16_t h = new_handle();
    if (h < 0) return -1;
    if (host == "/dev/null") {
        int fd = open(host.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        handles[h] = Handle{true, fd, mode, false, false, {}, {}};
        return h;
    }
    struct stat st;
    const bool replacing = stat(host.c_str(), &st) == 0;
    if (replacing && S_ISDIR(st.st_mode)) return -1;
    size_t slash = host.rfind('/');
    std::string dir = slash == std::string::npos ? "." : host.substr(0, slash);
    std::string base = slash == std::string::npos ? host : host.substr(slash + 1);
    std::string temp = dir + "/." + base + ".saving-XXXXXX";
    std::vector<char> templ(temp.begin(), temp.end());
    templ.push_back('\0');
    int fd = mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // A file that is replaced keeps its permissions (a private file stays
    // private); a new one gets read and write for whoever the umask allows.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, replacing && S_ISREG(st.st_mode) ? st.st_mode & 0777 : 0666 & ~mask);
    static bool cleanup_registered = false;
    if (!cleanup_registered) {
        std::atexit(dos_abandon_open_files);
        cleanup_registered = true;
    }
    handles[h] = Handle{true, fd, mode, false, false, templ.data(), host};
    return h;
}

int dos_read(int16_t handle, void* buffer, uint16_t count, uint16_t& got) {
    got = 0;
    Handle* h = handle_of(handle);
    if (!h) return dos_error_bad_handle;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (h->mode == DosMode::binary) {
        long n = read_host(h->fd, out, count);
        if (n < 0) return dos_error_read_fault;
        got = static_cast<uint16_t>(n);
        return 0;
    }
    // Text mode: CR never arrives, 1Ah ends the data for good.
    uint8_t chunk[512];
    while (got < count && !h->at_end) {
        size_t want = std::min<size_t>(count - got, sizeof chunk);
        long n = read_host(h->fd, chunk, want);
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
    if (h->temp_path.empty()) {
        close(h->fd);
        *h = Handle{};
        return 0;
    }
    bool ok = !h->failed && fsync(h->fd) == 0;
    ok = close(h->fd) == 0 && ok;
    h->fd = -1;
    if (ok && rename(h->temp_path.c_str(), h->final_path.c_str()) == 0) {
        h->temp_path.clear();
        *h = Handle{};
        return 0;
    }
    discard(*h);
    return dos_error_write_fault;
}

bool dos_is_terminal(int16_t handle) {
    Handle* h = handle_of(handle);
    return h && isatty(h->fd);
}

long dos_seek(int16_t handle, long offset, int whence) {
    Handle* h = handle_of(handle);
    if (!h) return -1;
    h->at_end = false;
    off_t r = lseek(h->fd, offset, whence);
    return r < 0 ? -1 : static_cast<long>(r);
}

void set_console_sink(ConsoleSink sink) { console_sink = sink; }
void set_console_source(ConsoleSource source) { console_source = source; }

void dos_abandon_open_files() {
    for (int h = 3; h < handle_count; ++h)
        if (handles[h].open && !handles[h].temp_path.empty()) discard(handles[h]);
}

}  // namespace pc98
