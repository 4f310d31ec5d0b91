// Pictures zpx-convert takes whole on the host instead of on its machine:
// MAG and Pi pictures the machine cannot show (256 colours, or past the
// 640 x 800 canvas), and, for the writers of 256-colour files (-t mag,
// -t pi), PNG pictures of more than 16 colours or past the canvas and BMP
// pictures of 8 bits a dot, whose colours the machine would reduce. They
// are written as PNG (8 bits a dot for more than 16 colours), MAG or Pi at
// their own size, colours and position; the other targets take them on the
// machine, as far as it shows them.
#pragma once

#include <string>

#include "convert/canvas_image.h"
#include "convert/convert_options.h"
#include "formats/decoded_picture.h"
#include "formats/format_context.h"
#include "formats/format_table.h"
#include "formats/picture_info.h"

struct WholePicture {
    bool taken = false;   // read here; the machine does not read it
    std::string failure;  // why it could not be read or converted, in English; empty when it was
    DecodedPicture picture;
};

// Reads input (of the format chosen for it) whole when the conversion asks
// for it; taken stays false when the machine is to read it.
// `formats` tells whether a PNG picture reduced to 256 colours is dithered.
WholePicture read_whole_picture(const std::string& input, const FileFormat& format, const ConvertOptions& options,
                                const FormatContext& formats);

// What --info tells of it.
PictureInfo whole_picture_info(const DecodedPicture& picture, const FileFormat& format);

// Writes it to path in the target (png, mag or pi). False with the reason in error.
bool write_whole_picture(const std::string& path, const DecodedPicture& picture, const ConvertOptions& options,
                         std::string& error);

// A picture taken from the canvas as a whole picture of the 16 colours
// (components 0..15), placed at (x, y): for the writers that keep a
// position other than (0, 0).
DecodedPicture canvas_picture(const IndexImage& image, const uint8_t colours[16][3], int x, int y);

// Writes bytes an encoder made to path; false with the reason in error
// (an empty encoding: the picture is more than the format holds).
bool write_encoded(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
