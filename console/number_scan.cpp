#include "console/number_scan.h"

const char* scan_number(const char* text, int16_t& value) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return nullptr;
    uint16_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) magnitude = static_cast<uint16_t>(magnitude * 10 + (*p - '0'));
    if (negative) magnitude = static_cast<uint16_t>(0u - magnitude);
    value = static_cast<int16_t>(magnitude);
    return p;
}

int scan_numbers(const char* text, int count, int16_t* values) {
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        p = scan_number(p, values[i]);
        if (!p) return i;
    }
    return count;
}
