// Host file names as the programs take them apart: bytes stay as they are.
#pragma once

#include <string>

namespace host_path {

// A path as its folder (with the final "/", empty for none), stem and
// extension (with its dot, empty for none; a leading dot starts no extension).
struct NameParts {
    std::string folder, stem, extension;
};
NameParts split_name(const std::string& path);

// ASCII letters in upper or in lower case; other bytes as they are.
std::string upper(std::string text);
std::string lower(std::string text);

}  // namespace host_path
