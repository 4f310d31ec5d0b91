#include "fuzz/targets/finding_report.h"

#include <cstdio>

void report_finding(const std::string& problem, const uint8_t* data, size_t size, const std::string& replay_program) {
    std::fprintf(stderr, "FINDING in %s: %s\n", replay_program.c_str(), problem.c_str());
    std::fprintf(stderr, "input (%zu bytes, hex; xxd -r -p turns it back into the file):\n", size);
    for (size_t i = 0; i < size; ++i) {
        std::fprintf(stderr, "%02x", data[i]);
        if (i % 32 == 31 || i + 1 == size) std::fputc('\n', stderr);
    }
    std::fprintf(stderr, "reproduce: xxd -r -p > finding.bin (paste the hex), then build/%s finding.bin\n",
                 replay_program.c_str());
}
