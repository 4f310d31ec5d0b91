#include "formats/format_context.h"

FormatContext::FormatContext() {
    mag.pixels = std::make_unique_for_overwrite<MagPixels>();
    zpf.record = std::make_unique_for_overwrite<uint8_t[]>(zpf_record_buffer_size);
}
