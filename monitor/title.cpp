#include "monitor/title.h"

#include <cstring>

#include "console/tool_messages.h"
#include "host/host_text.h"

namespace {
const std::string prefix = "zpx \u2014 ";
}

std::string machine_title(const pc98::Machine* m, const std::string& machine_name) {
    if (!m) return prefix + _("no machine yet: run zpx");
    // zpx may be writing the record: take a copy, and only what it ends.
    const pc98::LoadedPicture picture = m->loaded_picture;
    const size_t length = strnlen(picture.name, sizeof picture.name);
    if (length == 0) return prefix + machine_name;
    std::string title = prefix + pc98::sjis_to_shown_utf8(std::string_view(picture.name, length));
    if (picture.x2 >= picture.x1 && picture.y2 >= picture.y1)
        title += " (" + std::to_string(picture.x2 - picture.x1 + 1) + "\u00d7" +
                 std::to_string(picture.y2 - picture.y1 + 1) + ")";
    return title;
}

std::string message_title(const std::string& message) { return prefix + message; }
