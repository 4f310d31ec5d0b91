#include "fuzz/targets/format_rows.h"

namespace {

std::vector<const FileFormat*> distinct_rows(bool writers) {
    std::vector<const FileFormat*> rows;
    for (int i = 0; i < file_format_count; ++i) {
        const FileFormat& row = file_formats[i];
        if (writers ? !row.write : row.kind != FormatKind::picture) continue;
        bool seen = false;
        for (const FileFormat* other : rows) seen |= writers ? other->write == row.write : other->read == row.read;
        if (!seen) rows.push_back(&row);
    }
    return rows;
}

}  // namespace

std::vector<const FileFormat*> picture_reader_rows() {
    return distinct_rows(false);
}

std::vector<const FileFormat*> writer_rows() {
    return distinct_rows(true);
}
