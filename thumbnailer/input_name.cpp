#include "thumbnailer/input_name.h"

#include <cctype>

#include <zpx/picture.h>

namespace thumbnailer {

namespace {

// The length of the URI scheme the argument begins with ("file" of
// "file:/..."), 0 when it begins with none followed by ":/".
size_t scheme_length(const std::string& argument) {
    if (argument.empty() || !std::isalpha((unsigned char)argument[0])) return 0;
    size_t at = 1;
    while (at < argument.size() && (std::isalnum((unsigned char)argument[at]) || argument[at] == '+' ||
                                    argument[at] == '-' || argument[at] == '.'))
        ++at;
    return argument.compare(at, 2, ":/") == 0 ? at : 0;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower((unsigned char)c));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool same_text(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

InputName refused(const std::string& why) { return {"", why}; }

}  // namespace

InputName input_name(const std::string& argument) {
    const size_t scheme = scheme_length(argument);
    if (scheme == 0) return {argument, ""};
    if (!same_text(argument.substr(0, scheme), "file"))
        return refused("only file:// URIs are read, not " + argument.substr(0, scheme) + " ones");
    std::string rest = argument.substr(scheme + 1);  // "//host/path" or "/path"
    if (rest.compare(0, 2, "//") == 0) {
        const size_t slash = rest.find('/', 2);
        const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host.empty() && !same_text(host, "localhost"))
            return refused("a file URI of the host " + zpx::shown_name(host) + ": only this machine's files are read");
        rest = slash == std::string::npos ? "" : rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/') return refused("a file URI without a path");
    if (rest.find_first_of("?#") != std::string::npos)
        return refused("a file URI with a query or a fragment, which no file has");
    std::string path;
    for (size_t at = 0; at < rest.size(); ++at) {
        if (rest[at] != '%') {
            path.push_back(rest[at]);
            continue;
        }
        const int high = at + 1 < rest.size() ? hex_digit(rest[at + 1]) : -1;
        const int low = at + 2 < rest.size() ? hex_digit(rest[at + 2]) : -1;
        if (high < 0 || low < 0) return refused("a file URI with a bad escape (a % not followed by two hex digits)");
        if (high == 0 && low == 0) return refused("a file URI with an escaped NUL, which no file name holds");
        path.push_back(char(high * 16 + low));
        at += 2;
    }
    return {path, ""};
}

}  // namespace thumbnailer
