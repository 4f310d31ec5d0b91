// The file a thumbnailer's INPUT names: a path, used as it is, or a file
// URI ("file:///home/u/a%20b.mag", "file://localhost/...", "file:/..."),
// its path percent-decoded. An argument is a URI when it begins with a
// scheme and ":/"; a scheme other than file, a host other than localhost,
// a path that is not absolute, a query or a fragment, a bad escape and an
// escaped NUL are refused.
#pragma once

#include <string>

namespace thumbnailer {

struct InputName {
    std::string path;
    std::string error;  // why the argument names no file; empty when `path` is one
};

InputName input_name(const std::string& argument);

}  // namespace thumbnailer
