// zpx-view FILE: the desktop's viewer. It shows a picture on the user's
// machine by a run of zpx, which brings up the monitor window when none is
// there, on a text screen cleared first so that no old message stands over
// the picture. A file it cannot show is named with the reason on standard
// error and in the window's title. Only pictures are taken: zpx would run a
// file of any other extension as a command script.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/tool_messages.h"
#include "machine/loaded_picture.h"
#include "machine/machine_file.h"
#include "machine/monitor_start.h"
#include "host/standard_descriptors.h"
#include "machine/text_screen.h"

namespace {

constexpr int status_usage = 2;
constexpr int status_not_a_picture = 2;
constexpr int status_no_file = 3;  // as zpx's for a file it could not load
constexpr int status_no_machine = 2;

void usage(FILE* to) {
    std::fputs(_("usage: zpx-view FILE\n"
                 "Shows a PC-9801 picture (MAG, MAKI, Pi, ZPF, BMP, RLE, FRM, BLK or plane files) on the\n"
                 "machine's screen; the monitor window comes up with it when none is open.\n"),
               to);
}

bool is_picture_name(const std::string& name) {
    static const char* const extensions[] = {".MAG", ".MKI", ".PI", ".ZPF", ".BMP", ".RLE",
                                             ".FRM", ".BLK", ".B1", ".R1", ".G1", ".E1"};
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* extension : extensions) {
        const size_t length = std::strlen(extension);
        if (upper.size() >= length && upper.compare(upper.size() - length, length, extension) == 0) return true;
    }
    return false;
}

// The reason on standard error and in the window's title, with a monitor
// brought up to show it when none is there.
int not_shown(const std::string& path, const std::string& name, const std::string& reason, int status) {
    std::fprintf(stderr, "zpx-view: %s: %s\n", path.c_str(), reason.c_str());
    std::string error;
    // A machine not made yet is switched on here, so that the window has one to show.
    if (pc98::machine_attach(pc98::MachineAccess::shared, error) ||
        pc98::machine_attach(pc98::MachineAccess::exclusive, error)) {
        pc98::record_title_note(name + ": " + reason);
        pc98::bring_up_monitor();
        pc98::machine_detach();
    }
    return status;
}

// The zpx beside this program (the build tree, or the same bin directory),
// else the one on PATH.
std::string zpx_program() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    if (n > 0 && n < static_cast<ssize_t>(sizeof self)) {
        std::string beside(self, static_cast<size_t>(n));
        beside.erase(beside.rfind('/') + 1);
        beside += "zpx";
        if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    return "zpx";
}

struct Run {
    int status = 0;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

// `zpx -c ./NAME` in the file's directory (an argument that begins with "/"
// or "-" would be an option), its output and errors kept.
void run_zpx(const std::string& directory, const std::string& name, Run& run) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        run.status = 127;
        run.err = tool_format("cannot run zpx: %s\n", std::strerror(errno));
        return;
    }
    // Everything is ready before fork: the child only calls what is safe there.
    std::string program = zpx_program(), option = "-c", file = "./" + name;
    const std::string cannot_run = tool_format("cannot run %s: ", program.c_str());
    char* argv[] = {program.data(), option.data(), file.data(), nullptr};
    const pid_t child = fork();
    if (child == 0) {
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (chdir(directory.c_str()) == 0) {
            if (program.find('/') != std::string::npos) execv(argv[0], argv);
            else execvp(argv[0], argv);
        }
        const char* reason = std::strerror(errno);
        ssize_t ignored = write(STDERR_FILENO, cannot_run.data(), cannot_run.size());
        ignored = write(STDERR_FILENO, reason, std::strlen(reason));
        ignored = write(STDERR_FILENO, "\n", 1);
        (void)ignored;
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (child < 0) {
        close(out[0]);
        close(err[0]);
        run.status = 127;
        run.err = tool_format("cannot run zpx: %s\n", std::strerror(errno));
        return;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int raw = 0;
    while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// The last line of the text, taken out of it.
std::string take_last_line(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t newline = text.rfind('\n');
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    std::string line = text.substr(start);
    text.erase(start);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    pc98::open_closed_standard_descriptors();
    choose_tool_language();
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc != 2) {
        usage(stderr);
        return status_usage;
    }
    const std::string path = argv[1];
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (!is_picture_name(name)) return not_shown(path, name, _("not a picture of a format zpx shows"), status_not_a_picture);
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return not_shown(path, name, errno == ENOENT ? _("no such file") : std::strerror(errno), status_no_file);
    if (S_ISDIR(st.st_mode)) return not_shown(path, name, std::strerror(EISDIR), status_no_file);
    if (access(path.c_str(), R_OK) != 0) return not_shown(path, name, std::strerror(errno), status_no_file);

    std::string error;
    if (!pc98::machine_attach(pc98::MachineAccess::exclusive, error))
        return not_shown(path, name, error, status_no_machine);
    pc98::clear_text_vram(pc98::machine->text_screen);
    pc98::record_title_note("");
    pc98::machine_detach();

    Run run;
    run_zpx(directory, name, run);
    std::string reason;
    if (run.status != 0) {
        // zpx's last words, taken out of what it wrote so they are not said
        // twice: the system's own on standard output where it said any (the
        // line naming the file on standard error then goes with them).
        if (!run.out.empty()) {
            reason = take_last_line(run.out);
            std::string named = run.err;
            if (take_last_line(named).rfind("zpx: ./" + name + ": ", 0) == 0) run.err = named;
        } else {
            reason = take_last_line(run.err);
        }
        if (reason.rfind("zpx: ", 0) == 0) reason.erase(0, 5);
        if (reason.empty()) reason = tool_format("zpx ended with status %d", run.status);
    }
    std::fwrite(run.out.data(), 1, run.out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(run.err.data(), 1, run.err.size(), stderr);
    if (run.status == 0) return 0;
    return not_shown(path, name, reason, run.status);
}
