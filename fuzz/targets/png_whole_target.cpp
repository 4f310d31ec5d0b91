// The fuzz target of the decoder of PNG files in up to 256 colours, taken
// whole on the host: the input is the file (see check_whole_picture).
#include "fuzz/targets/fuzz_target.h"
#include "fuzz/whole_picture_fuzz.h"

const char* const fuzz_target_name = "png_whole";

void fuzz_target_set_up() {}

FuzzVerdict fuzz_target_run(const uint8_t* data, size_t size, bool) {
    FuzzVerdict verdict;
    verdict.problem = check_whole_picture(WholeDecoder::png, data, size);
    return verdict;
}
