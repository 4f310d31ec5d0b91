// The fuzz entry points of the decoders that take pictures whole on the
// host (MAG and Pi of every kind, PNG in up to 256 colours, 8-bit BMP):
// each decodes the bytes and checks what must hold whatever they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class WholeDecoder { mag, pi, png, bmp };

// Empty when every check held, else what failed: a refusal is one of the
// decoder's kinds and leaves the picture as it was; a decoded picture is
// within the budget of dots, has a dot for each place of its size, a
// palette of 1 to 256 entries (16 or 256 for MAG and Pi) and no dot outside
// it, and where its data ended fits it (a Pi picture cut short has no dot
// past the row after the last whole one). A MAG or Pi picture (of up to a
// million dots) is then encoded again and decoded from that file, whole, as
// the very same picture, its position and 200-line flag included.
std::string check_whole_picture(WholeDecoder decoder, const uint8_t* data, size_t size);
