#include "machine/loaded_picture.h"

#include <cstring>

#include "host/host_text.h"
#include "machine/machine.h"

namespace pc98 {

void record_loaded_picture(const char* path, int x1, int y1, int x2, int y2) {
    if (!machine) return;
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (sjis_lead_byte(static_cast<unsigned char>(*p)) && p[1]) ++p;  // a trail byte may be 5Ch
        else if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    }
    LoadedPicture& l = machine->loaded_picture;
    l.x1 = static_cast<int16_t>(x1);
    l.y1 = static_cast<int16_t>(y1);
    l.x2 = static_cast<int16_t>(x2);
    l.y2 = static_cast<int16_t>(y2);
    std::strncpy(l.name, name, sizeof l.name - 1);
    l.name[sizeof l.name - 1] = '\0';
    machine->title_note.text[0] = '\0';
}

void record_title_note(std::string_view text) {
    if (!machine) return;
    char (&note)[sizeof machine->title_note.text] = machine->title_note.text;
    size_t length = text.size();
    if (length >= sizeof note) {
        length = sizeof note - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(note, text.data(), length);
    note[length] = '\0';
}

}  // namespace pc98
