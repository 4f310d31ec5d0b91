// The window's title where desktops read it.
#pragma once

#include <string>

struct SDL_Window;

// Once, before the first window: a character type of UTF-8, the locale's own
// when it is UTF-8, so that the window system's text conversions take every
// character of a title whatever the locale.
void choose_title_character_type();

// Titles the window with UTF-8 text. On X11 the window's _NET_WM_NAME holds
// the UTF-8 bytes, and WM_NAME the same text as STRING (Latin-1) when it fits
// or COMPOUND_TEXT; SDL's own title path would label UTF-8 bytes as Latin-1.
void set_window_title(SDL_Window* window, const std::string& title);
