// The fuzz target of the decoder of Pi files of 4 and 8 planes, taken
// whole on the host: the input is the file (see check_whole_picture).
#include "fuzz/targets/fuzz_target.h"
#include "fuzz/whole_picture_fuzz.h"

const char* const fuzz_target_name = "pi_whole";

void fuzz_target_set_up() {}

FuzzVerdict fuzz_target_run(const uint8_t* data, size_t size, bool) {
    FuzzVerdict verdict;
    verdict.problem = check_whole_picture(WholeDecoder::pi, data, size);
    return verdict;
}
