#include "monitor/window_title.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>

// After SDL's headers, which bring in Xlib's.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

// What is left of the title when no conversion to WM_NAME's kinds of text is
// to be had: the ASCII characters, and "?" for each other one.
std::string ascii_title(const std::string& title) {
    std::string ascii;
    for (unsigned char c : title)
        if (c < 0x80) ascii += static_cast<char>(c);
        else if ((c & 0xC0) != 0x80) ascii += '?';
    return ascii;
}

void set_x11_title(Display* display, Window window, const std::string& title) {
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // STRING when every character is Latin-1, else COMPOUND_TEXT; a positive
    // result counts characters no character set took, left out.
    XTextProperty text{};
    char* list[] = {const_cast<char*>(title.c_str())};
    std::string fallback;
    const bool converted = Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &text) >= Success;
    if (!converted) {
        fallback = ascii_title(title);
        text.value = reinterpret_cast<unsigned char*>(fallback.data());
        text.encoding = XA_STRING;
        text.format = 8;
        text.nitems = fallback.size();
    }
    XSetWMName(display, window, &text);
    if (converted && text.value) XFree(text.value);
    XFlush(display);
}

}  // namespace

void choose_title_character_type() {
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (!chosen || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void set_window_title(SDL_Window* window, const std::string& title) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        set_x11_title(info.info.x11.display, info.info.x11.window, title);
    else
        SDL_SetWindowTitle(window, title.c_str());
}
