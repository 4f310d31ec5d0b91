// A target as a replay program: each file given (a folder: each file in it)
// is run as one input. A file X with an X.expected beside it must also give
// the load result that file holds ("0" or "-1"). Exit status 1 when any
// input failed, after its finding is printed.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets/finding_report.h"
#include "fuzz/targets/fuzz_target.h"

namespace {

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void add_inputs(const std::string& path, std::vector<std::string>& inputs) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        std::fprintf(stderr, "%s: not found\n", path.c_str());
        std::exit(2);
    }
    if (!S_ISDIR(info.st_mode)) {
        inputs.push_back(path);
        return;
    }
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' && !ends_with(entry->d_name, ".expected")) names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) inputs.push_back(path + "/" + name);
}

std::vector<uint8_t> read_input(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The expected load result, when the input has an .expected file.
bool expected_result(const std::string& path, int& result) {
    std::ifstream file(path + ".expected");
    return static_cast<bool>(file >> result);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) add_inputs(argv[i], inputs);
    fuzz_target_set_up();
    const std::string program = std::string("fuzz-") + fuzz_target_name + "-replay";
    int failed = 0;
    double slowest = 0;
    std::string slowest_input;
    for (const std::string& path : inputs) {
        std::vector<uint8_t> bytes = read_input(path);
        int expected = 0;
        bool has_expected = expected_result(path, expected);
        auto start = std::chrono::steady_clock::now();
        FuzzVerdict verdict = fuzz_target_run(bytes.data(), bytes.size(), has_expected);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > slowest) slowest = seconds, slowest_input = path;
        std::string problem = verdict.problem;
        if (problem.empty() && has_expected && verdict.result != expected)
            problem = "the load gave " + std::to_string(verdict.result) + ", not the expected " + std::to_string(expected);
        if (problem.empty()) continue;
        ++failed;
        std::fprintf(stderr, "%s:\n", path.c_str());
        report_finding(problem, bytes.data(), bytes.size(), program);
    }
    std::printf("%s: %zu inputs, %d failed; slowest %.1f ms (%s)\n", program.c_str(), inputs.size(), failed,
                slowest * 1000, slowest_input.c_str());
    return failed ? 1 : 0;
}
