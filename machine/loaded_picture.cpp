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
}

}  // namespace pc98
