#include "monitor/title.h"

#include <cstring>

#include "console/tool_messages.h"
#include "host/host_text.h"

namespace {

const std::string prefix = "zpx \u2014 ";

// The length of the well-formed UTF-8 character at the start of `s`, or 0.
size_t utf8_character(std::string_view s) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(0);
    if (c < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    return length;
}

// The text as UTF-8 that a desktop takes: U+FFFD for each byte that begins
// no character, and no control characters.
std::string shown_text(std::string_view text) {
    std::string shown;
    while (!text.empty()) {
        const size_t length = utf8_character(text);
        if (length == 0) shown += "\uFFFD";
        else if (length == 1 && (static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7F)) shown += ' ';
        else shown.append(text.substr(0, length));
        text.remove_prefix(length ? length : 1);
    }
    return shown;
}

}  // namespace

std::string machine_title(const pc98::Machine* m, const std::string& machine_name) {
    if (!m) return prefix + _("no machine yet: run zpx");
    // zpx may be writing the records: take copies, and only what they end.
    const pc98::TitleNote note = m->title_note;
    const size_t note_length = strnlen(note.text, sizeof note.text);
    if (note_length > 0) return prefix + shown_text(std::string_view(note.text, note_length));
    const pc98::LoadedPicture picture = m->loaded_picture;
    const size_t length = strnlen(picture.name, sizeof picture.name);
    if (length == 0) return prefix + shown_text(machine_name);
    std::string title = prefix + shown_text(pc98::sjis_to_shown_utf8(std::string_view(picture.name, length)));
    if (picture.x2 >= picture.x1 && picture.y2 >= picture.y1)
        title += " (" + std::to_string(picture.x2 - picture.x1 + 1) + "\u00d7" +
                 std::to_string(picture.y2 - picture.y1 + 1) + ")";
    return title;
}

std::string message_title(const std::string& message) { return prefix + message; }
