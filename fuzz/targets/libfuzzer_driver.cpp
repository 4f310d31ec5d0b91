// libFuzzer's entry points for a target: a failed check prints the finding
// and aborts, so libFuzzer keeps the input as a crash.
#include <cstdlib>
#include <string>

#include "fuzz/targets/finding_report.h"
#include "fuzz/targets/fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_target_set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzVerdict verdict = fuzz_target_run(data, size, false);
    if (verdict.problem.empty()) return 0;
    report_finding(verdict.problem, data, size, std::string("fuzz-") + fuzz_target_name + "-replay");
    std::abort();
}
