#include "formats/format_context.h"

FormatContext::FormatContext() {
    mag.pixels = std::make_unique<MagPixels>();
    zpf.record.resize(zpf_record_buffer_size);
}
