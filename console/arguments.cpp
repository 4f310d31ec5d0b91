#include "console/arguments.h"

std::string file_name_argument(const char* argument) {
    std::string name(argument);
    const size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = name.find_last_not_of(" \t");
    return name.substr(first, last + 1 - first);
}

int16_t arg_int(const char* text, int16_t default_value, int16_t min, int16_t max) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '\0') return default_value;  // no argument, or blanks only
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The value wraps at 16 bits, as the number would in a 16-bit int.
    uint16_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) magnitude = static_cast<uint16_t>(magnitude * 10 + (*p - '0'));
    if (negative) magnitude = static_cast<uint16_t>(0u - magnitude);
    int16_t value = static_cast<int16_t>(magnitude);
    if (value > max) value = max;
    if (value < min) value = min;
    return value;
}
