#include "convert/output_format.h"

#include <cctype>

#include "console/tool_messages.h"
#include "convert/info_report.h"

namespace {

std::string table_extension(const std::string& target) {
    std::string extension = "." + target;
    for (char& c : extension) c = char(std::toupper((unsigned char)c));
    return extension;
}

}  // namespace

const FileFormat* output_table_format(const std::string& target) {
    if (target == "png") return nullptr;
    return format_of_extension(table_extension(target).c_str());
}

bool output_format_known(const std::string& target, std::string& error) {
    if (target == "png") return true;
    const FileFormat* format = output_table_format(target);
    if (!format || format->kind != FormatKind::picture || !format->searched) {
        error = tool_format("unknown output format %s", shown_name(target).c_str());
        return false;
    }
    if (!format->write) {
        error = tool_format("no writer for %s pictures yet", target.c_str());
        return false;
    }
    return true;
}

bool writes_single_file(const std::string& target) {
    const FileFormat* format = output_table_format(target);
    return !format || format->companion == nullptr;
}
