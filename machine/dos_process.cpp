#include "machine/dos_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host_text.h"

namespace pc98 {

namespace {

bool ascii_iequal(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (x != b[i]) return false;
    }
    return true;
}

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The command processor's own listing commands, as a POSIX shell gives them.
std::string posix_form(const std::string& command) {
    std::string c = trimmed(command);
    if (ascii_iequal(c, "DIR")) return "ls -l";
    if (ascii_iequal(c, "DIR /W")) return "ls -C";
    return command;
}

}  // namespace

bool dos_getenv(const char* name, std::string& value) {
    const char* v = std::getenv(name);
    if (!v) return false;
    value = utf8_to_sjis(v);
    return true;
}

namespace {

// Runs the shell, with "-c command" when there is a command, and waits for it.
int run_shell(const char* shell, const std::string* command) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (command)
            execl(shell, shell, "-c", command->c_str(), static_cast<char*>(nullptr));
        else
            execl(shell, shell, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

}  // namespace

int run_command_processor(const char* command_line) {
    const char* comspec = std::getenv("COMSPEC");
    const char* shell = comspec && *comspec ? comspec : std::getenv("SHELL");
    if (!shell || !*shell) shell = "/bin/sh";
    if (!command_line) return run_shell(shell, nullptr);
    std::string command = sjis_to_utf8(command_line);
    if (!(comspec && *comspec)) command = posix_form(command);
    return run_shell(shell, &command);
}

int run_wide_listing() {
    const std::string listing = "ls -C";
    return run_shell("/bin/sh", &listing);
}

}  // namespace pc98
