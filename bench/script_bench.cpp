// zpx running a script of 10,000 commands, from start-up to exit: the script
// named on the command line, and the same lines piped into standard input.
// Wall time is the benchmark's time; "child_cpu_ms" is the CPU time zpx
// itself took. ZPX_BENCH_BINARY names another zpx to time (an older build).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int command_count = 10'000;

// Commands that print nothing and touch no file: what is timed is reading
// and dispatching lines.
std::string script_text() {
    std::string text;
    const char* const commands[] = {"TX ", "TY ", "COLOR ", "GOX ", "GOY "};
    for (int i = 0; i < command_count; ++i) text += commands[i % 5] + std::to_string(i % 300) + "\n";
    return text;
}

const char* zpx_binary() {
    const char* other = std::getenv("ZPX_BENCH_BINARY");
    return other && *other ? other : ZPX_BINARY;
}

double children_cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// zpx in `dir` with the arguments, standard input from `input_fd`; its exit status.
int run_zpx(const std::string& dir, const std::vector<std::string>& args, int input_fd) {
    const std::string machine_file = dir + "/machine";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_adddup2(&actions, input_fd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env_text = {"ZPX_MACHINE=" + machine_file, "ZPX_MONITOR=off"};
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(zpx_binary())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, zpx_binary(), &actions, nullptr, argv.data(), env.data()) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

struct ScriptBench {
    ScriptBench() {
        char templ[] = "/tmp/zpx-bench-XXXXXX";
        dir = mkdtemp(templ);
        std::ofstream(dir + "/script.txt") << text;
        null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        run_zpx(dir, {}, null_fd);  // the first run switches the machine on
    }
    ~ScriptBench() {
        close(null_fd);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    const std::string text = script_text();
    std::string dir;
    int null_fd = -1;
};

template <class RunOnce>
void time_runs(benchmark::State& state, RunOnce run_once) {
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_before = children_cpu_ms();
        const auto start = std::chrono::steady_clock::now();
        if (run_once() != 0) {
            state.SkipWithError("zpx did not end with status 0");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu += children_cpu_ms() - cpu_before;
    }
    state.counters["child_cpu_ms"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}

void BM_ScriptOf10000Commands(benchmark::State& state) {
    ScriptBench bench;
    time_runs(state, [&] { return run_zpx(bench.dir, {"script.txt"}, bench.null_fd); });
}
BENCHMARK(BM_ScriptOf10000Commands)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PipedInputOf10000Commands(benchmark::State& state) {
    ScriptBench bench;
    time_runs(state, [&] {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return -1;  // zpx must not hold the writing end
        std::thread writer([&] {
            size_t done = 0;
            while (done < bench.text.size()) {
                const ssize_t n = write(fds[1], bench.text.data() + done, bench.text.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            close(fds[1]);
        });
        const int status = run_zpx(bench.dir, {}, fds[0]);
        close(fds[0]);
        writer.join();
        return status;
    });
}
BENCHMARK(BM_PipedInputOf10000Commands)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
