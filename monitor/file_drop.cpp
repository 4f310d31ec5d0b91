#include "monitor/file_drop.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

constexpr int zpx_machine_in_use = 2;  // zpx's status when the machine is held by another program

pid_t running = -1;
std::string running_path;

std::string zpx_directory;

std::string zpx_beside_us() {
    if (zpx_directory.empty()) return {};
    std::string zpx = zpx_directory + "/zpx";
    return access(zpx.c_str(), X_OK) == 0 ? zpx : std::string();
}

}  // namespace

void set_drop_directory(const std::string& directory) { zpx_directory = directory; }

bool start_drop(const std::string& path) {
    if (running > 0) return false;
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string beside = zpx_beside_us();
    // Everything is ready before fork: the child only calls what is safe there.
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ZPX_MONITOR=", 12) != 0 && std::strncmp(*e, "ZPX_WAIT=", 9) != 0)
            env_text.emplace_back(*e);
    env_text.emplace_back("ZPX_MONITOR=off");  // this monitor shows the machine already
    env_text.emplace_back("ZPX_WAIT=0");       // a machine in use is told at once: the window says it is busy
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string program = beside.empty() ? "zpx" : beside;
    char* argv[] = {program.data(), const_cast<char*>(name.c_str()), nullptr};
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        close_range(3, ~0u, 0);
        if (chdir(directory.c_str()) != 0) _exit(127);
        if (beside.empty()) execvpe("zpx", argv, env.data());
        else execve(argv[0], argv, env.data());
        _exit(127);
    }
    running = child;
    running_path = path;
    return true;
}

DropOutcome poll_drop(std::string& path) {
    if (running <= 0) return DropOutcome::none;
    int status = 0;
    pid_t got = waitpid(running, &status, WNOHANG);
    if (got == 0 || (got < 0 && errno == EINTR)) return DropOutcome::running;
    running = -1;
    path = running_path;
    if (got < 0 || !WIFEXITED(status)) return DropOutcome::failed;
    if (WEXITSTATUS(status) == 0) return DropOutcome::loaded;
    return WEXITSTATUS(status) == zpx_machine_in_use ? DropOutcome::busy : DropOutcome::failed;
}
