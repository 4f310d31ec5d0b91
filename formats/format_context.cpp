#include "formats/format_context.h"

// The writers' work buffers are taken uncleared (default-initialised, as
// std::make_unique_for_overwrite would, which not every C++ library of the
// page's build has): each is written before it is read.
FormatContext::FormatContext() {
    mag.pixels.reset(new MagPixels);
    zpf.record.reset(new uint8_t[zpf_record_buffer_size]);
}
