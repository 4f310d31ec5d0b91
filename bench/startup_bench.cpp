// zpx from start-up to exit on an empty input: switching the machine on (a
// machine file already there), the palette, the graphics library, the command
// loop's start and the end of input.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

int run_zpx_on_empty_input(const std::string& machine_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env_text = {"ZPX_MACHINE=" + machine_file, "ZPX_MONITOR=off"};
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(ZPX_BINARY), nullptr};
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, ZPX_BINARY, &actions, nullptr, argv, env.data()) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

void BM_StartupToExitOnEmptyInput(benchmark::State& state) {
    char templ[] = "/tmp/zpx-bench-XXXXXX";
    const std::string dir = mkdtemp(templ);
    const std::string machine_file = dir + "/machine";
    run_zpx_on_empty_input(machine_file);  // the first run switches the machine on
    for (auto _ : state) {
        if (run_zpx_on_empty_input(machine_file) != 0) {
            state.SkipWithError("zpx did not end with status 0");
            break;
        }
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_StartupToExitOnEmptyInput)->Unit(benchmark::kMillisecond);

}  // namespace
