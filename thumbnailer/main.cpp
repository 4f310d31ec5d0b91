// zpx-thumbnailer: the thumbnail of a PC-9801 picture as a PNG, for file
// managers (a freedesktop thumbnailer: zpx.thumbnailer runs it as
// `zpx-thumbnailer -s %s %u %o`). It reads the picture through the picture
// library on a machine of its own in memory, and writes nothing but the
// output. File managers run it on files from anywhere: whatever the file
// holds, a run ends within 2 s and takes at most 64 MB.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zpx/picture.h>

#include "thumbnailer/input_name.h"
#include "thumbnailer/png_output.h"
#include "thumbnailer/thumbnail.h"

#if defined(__SANITIZE_ADDRESS__)
#define THUMBNAILER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define THUMBNAILER_SANITIZED 1
#endif
#endif

namespace {

const char usage[] =
    "usage: zpx-thumbnailer [-s SIZE] INPUT OUTPUT\n"
    "Writes OUTPUT, a PNG thumbnail of INPUT, a picture of any format zpx loads\n"
    "(MAG, MAKI, Pi, ZPF, BMP, the plane files, ...), fitted into SIZE x SIZE dots\n"
    "with its aspect kept (a 200-line picture with its rows shown twice), never\n"
    "enlarged. INPUT is a path or a file:// URI.\n"
    "  -s SIZE    the thumbnail's longer side at most (default 128)\n"
    "  -h, --help, --version\n"
    "Exit status: 0 written, 1 not (the picture cannot be read, is damaged, or the\n"
    "output cannot be written; no output is left), 2 usage error.\n";

constexpr int default_size = 128;

// What a run may take, whatever its input holds.
constexpr rlim_t address_space_bytes = rlim_t(64) << 20;
constexpr rlim_t cpu_seconds = 1;  // then SIGXCPU; a second more, SIGKILL
constexpr timeval wall_time = {1, 500000};

char too_long[512] = "zpx-thumbnailer: the picture took too long to read\n";

void ended_early(int signal) {
    thumbnailer::remove_unfinished_output();
    if (signal == SIGALRM || signal == SIGXCPU) {
        ssize_t ignored = write(2, too_long, std::strlen(too_long));
        (void)ignored;
        _exit(1);
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
    _exit(1);
}

// Descriptors 0-2 open (on /dev/null when they are not), so that no file
// the run opens becomes standard output or error.
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // The lowest free descriptor: fd itself, as those below it are open.
            if (open("/dev/null", O_RDWR) < 0) return;
        }
}

void lower_limit(int resource, rlim_t soft, rlim_t hard) {
    rlimit limit;
    if (getrlimit(resource, &limit) != 0) return;
    if (limit.rlim_max != RLIM_INFINITY) {
        hard = std::min(hard, limit.rlim_max);
        soft = std::min(soft, hard);
    }
    limit.rlim_cur = soft;
    limit.rlim_max = hard;
    setrlimit(resource, &limit);
}

// The backstops: a wall-clock timer and a CPU-time limit that end the run
// with status 1 (its unfinished output removed), and a limit on the
// address space, so that an allocation past it fails as the readers'
// memory running short. The sanitizers' shadow memory takes terabytes of
// address space: their builds run without that limit.
void limit_run() {
    struct sigaction action {};
    action.sa_handler = ended_early;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGALRM, SIGXCPU, SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    lower_limit(RLIMIT_CPU, cpu_seconds, cpu_seconds + 1);
#ifndef THUMBNAILER_SANITIZED
    lower_limit(RLIMIT_AS, address_space_bytes, address_space_bytes);
#endif
    const itimerval timer{{0, 0}, wall_time};
    setitimer(ITIMER_REAL, &timer, nullptr);
}

// SIZE: a whole number from 1 on.
bool parse_size(const char* text, int& size) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || value < 1 || value > 1L << 30) return false;
    size = int(value);
    return true;
}

// Two names of one file (a thumbnail is never written over its picture).
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "zpx-thumbnailer: %s\nTry 'zpx-thumbnailer --help'.\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    open_standard_descriptors();
    limit_run();

    int size = default_size;
    std::string names[2];
    int named = 0;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!options_end && a == "--") {
            options_end = true;
        } else if (!options_end && (a == "--help" || a == "-h")) {
            std::fputs(usage, stdout);
            return 0;
        } else if (!options_end && a == "--version") {
            std::printf("zpx-thumbnailer %s\n", ZPX_VERSION);
            return 0;
        } else if (!options_end && a.compare(0, 2, "-s") == 0) {
            const char* value = a.size() > 2 ? argv[i] + 2 : i + 1 < argc ? argv[++i] : nullptr;
            if (!value) return usage_error("-s needs a SIZE");
            if (!parse_size(value, size))
                return usage_error("-s " + zpx::shown_name(value) + ": SIZE is a whole number from 1 on");
        } else if (!options_end && a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option " + zpx::shown_name(a));
        } else if (named < 2) {
            names[named++] = a;
        } else {
            return usage_error("one INPUT and one OUTPUT, not more");
        }
    }
    if (named < 2) return usage_error(named == 0 ? "no INPUT and no OUTPUT given" : "no OUTPUT given");
    const std::string& output = names[1];
    std::snprintf(too_long, sizeof too_long, "zpx-thumbnailer: %s: took too long to read\n",
                  zpx::shown_name(names[0]).c_str());

    const thumbnailer::InputName input = thumbnailer::input_name(names[0]);
    if (!input.error.empty()) {
        std::fprintf(stderr, "zpx-thumbnailer: %s: %s\n", zpx::shown_name(names[0]).c_str(), input.error.c_str());
        return 1;
    }
    const std::string shown = zpx::shown_name(input.path);
    if (same_file(input.path, output))
        return usage_error(shown + " is INPUT and OUTPUT: the thumbnail would replace the picture");
    const zpx::PictureResult read = zpx::read_file(input.path);
    if (read.status != zpx::Status::ok) {
        // A damaged picture is no thumbnail: what the file lacks would show as black.
        std::fprintf(stderr, "zpx-thumbnailer: %s: %s\n", shown.c_str(),
                     read.reason.empty() ? "damaged" : read.reason.c_str());
        return 1;
    }
    const thumbnailer::Image image = thumbnailer::make_thumbnail(read.picture, size);
    const std::vector<uint8_t> png = thumbnailer::encode_png(image);
    if (png.empty()) {
        std::fprintf(stderr, "zpx-thumbnailer: %s: the thumbnail could not be made\n", shown.c_str());
        return 1;
    }
    std::string error;
    if (!thumbnailer::write_output(output, png, error)) {
        std::fprintf(stderr, "zpx-thumbnailer: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
