// The picture's position in a Pi file's extension data. The data is a run
// of records of a tag byte and four bytes; tag 1 holds the picture's left
// edge and top line as two big-endian words (as converters of the time
// write it for a picture that does not begin at (0, 0)). Other tags are
// passed over.
#pragma once

#include <cstdint>
#include <vector>

// Takes the extension data a byte at a time, as the readers read it.
class PiExtensionScan {
public:
    void take(uint8_t byte);
    bool has_position() const { return found_; }
    uint16_t x() const { return x_; }
    uint16_t y() const { return y_; }

private:
    uint8_t record_[5] = {};
    int held_ = 0;
    bool found_ = false;
    uint16_t x_ = 0, y_ = 0;
};

// The extension data that gives the position (x, y): one record of tag 1.
std::vector<uint8_t> pi_position_extension(uint16_t x, uint16_t y);
