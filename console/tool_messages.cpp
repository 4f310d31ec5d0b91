#include "console/tool_messages.h"

#include <libintl.h>

#include <cstdarg>
#include <cstdio>

#include "console/messages.h"

namespace {
constexpr char catalog_domain[] = "zpx-tools";
bool translating = false;
}  // namespace

void choose_tool_language() { translating = bind_message_catalog(catalog_domain); }

const char* tool_text(const char* english) { return translating ? dgettext(catalog_domain, english) : english; }

std::string tool_format(const char* english_format, ...) {
    const char* format = tool_text(english_format);
    va_list args;
    va_start(args, english_format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}
