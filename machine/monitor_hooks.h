// What the host does when the screen comes to show something: each time the
// graphics display comes on, and at the first write to plane memory of the
// page on view after the hook was set. The monitor launcher of zpx registers
// here; tests register nothing, so no window is ever started.
#pragma once

namespace pc98 {

// The hook and the watch are the thread's, as its machine is.
using ScreenShownHook = void (*)();
ScreenShownHook set_screen_shown_hook(ScreenShownHook hook);  // gives the one set before
void notify_display_on();

// True from the hook's registration until it was first called.
extern thread_local constinit bool view_page_watched;
void watched_plane_write(bool view_page);

// The writers of plane memory call these on each write, to the page that
// plane memory addresses, or to the page on view whichever that is.
inline void note_plane_write() {
    if (view_page_watched) [[unlikely]]
        watched_plane_write(false);
}
inline void note_view_page_write() {
    if (view_page_watched) [[unlikely]]
        watched_plane_write(true);
}

}  // namespace pc98
