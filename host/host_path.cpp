#include "host/host_path.h"

#include <cctype>

namespace host_path {

NameParts split_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    NameParts parts;
    parts.folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) dot = name.size();
    parts.stem = name.substr(0, dot);
    parts.extension = name.substr(dot);
    return parts;
}

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper((unsigned char)c));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower((unsigned char)c));
    return text;
}

}  // namespace host_path
