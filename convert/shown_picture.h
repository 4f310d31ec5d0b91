// The picture zpx-convert writes, composed from the picture as read: the
// whole screen (--screen), a 200-line picture's rows twice (--doubled), and
// for PNG each dot enlarged (--scale) and the rows stretched (--aspect).
#pragma once

#include <zpx/picture.h>

#include "convert/convert_options.h"

zpx::Picture shown_picture(zpx::Picture picture, const ConvertOptions& options);

// Each dot scale x scale; with aspect_4_3 the rows are also stretched by
// 6/5, as a monitor of 4:3 shows the 640 x 400 screen at 640 x 480.
zpx::Picture enlarged(zpx::Picture picture, int scale, bool aspect_4_3);
