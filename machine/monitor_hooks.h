// What the host does when the display comes on (the monitor launcher of zpx
// registers here; tests register nothing, so no window is ever started).
#pragma once

namespace pc98 {

using DisplayOnHook = void (*)();
void set_display_on_hook(DisplayOnHook hook);
void notify_display_on();

}  // namespace pc98
