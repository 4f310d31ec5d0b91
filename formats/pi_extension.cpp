#include "formats/pi_extension.h"

namespace {
constexpr uint8_t position_tag = 1;
constexpr int record_size = 5;
}  // namespace

void PiExtensionScan::take(uint8_t byte) {
    record_[held_++] = byte;
    if (held_ < record_size) return;
    held_ = 0;
    if (found_ || record_[0] != position_tag) return;
    found_ = true;
    x_ = uint16_t(record_[1] << 8 | record_[2]);
    y_ = uint16_t(record_[3] << 8 | record_[4]);
}

std::vector<uint8_t> pi_position_extension(uint16_t x, uint16_t y) {
    return {position_tag, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y)};
}
