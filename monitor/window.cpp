#include "monitor/window.h"

#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/tool_messages.h"
#include "monitor/file_drop.h"
#include "monitor/keymap.h"
#include "monitor/machine_link.h"
#include "monitor/title.h"
#include "monitor/window_title.h"
#include "machine/clock.h"
#include "machine/key_layout.h"
#include "machine/keyboard_bios.h"
#include "machine/machine.h"
#include "machine/machine_file.h"
#include "host/png_file.h"
#include "machine/text_screen.h"
#include "machine/video_output.h"

namespace {

using pc98::screen_height;
using pc98::screen_width;

constexpr int snapshot_key = SDL_SCANCODE_F12;
constexpr uint64_t housekeeping_ns = 1'000'000'000;  // look for a new or replaced machine file
constexpr uint64_t message_ns = 2'000'000'000;       // how long a message stays in the title
constexpr int blink_frames = 16;                     // frames of each phase of blinking text and cursor
// A quick tap's press stays where no program looked for this long at most.
constexpr uint64_t tap_hold_ns = 500'000'000;
constexpr int max_zoom = 8;
constexpr int default_zoom = 2;

volatile sig_atomic_t end_requested = 0;
void request_end(int) { end_requested = 1; }

// From the start, before the monitor link names this process: a monitor told
// to end always clears the link first.
void install_end_handlers() {
    struct sigaction end {};
    end.sa_handler = request_end;
    sigemptyset(&end.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &end, nullptr);
}

uint64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

// Everything the picture depends on. Comparing the machine with a copy of it
// each frame is what keeps an idle monitor from drawing: comparing 128 KB
// costs far less than computing and presenting a picture.
struct Shown {
    uint8_t view_page;
    uint8_t display_on;
    uint8_t text_on;      // the text layer is drawn: the machine's text display and the window's choice
    uint8_t blink_phase;  // 1 while blinking things are shown; always 1 when nothing blinks
    pc98::TextScreen text;
    pc98::DisplayArea areas[2];
    uint8_t red[16], green[16], blue[16];
    uint8_t planes[pc98::plane_count][pc98::plane_bytes];
};

uint8_t shown_page(const pc98::Machine& m, int page) {
    return static_cast<uint8_t>((page >= 0 ? page : m.view_page) & 1);
}

// Whether anything of the text screen blinks: the cursor, or a cell with the blink attribute.
bool text_blinks(const pc98::TextScreen& t) {
    if (t.cursor_shown) return true;
    for (const auto& row : t.attributes)
        for (uint8_t a : row)
            if ((a & pc98::text_blink) && (a & pc98::text_shown)) return true;
    return false;
}

uint8_t text_layer_on(const pc98::Machine& m, bool wanted) { return wanted && m.text.display_on ? 1 : 0; }

uint8_t blink_phase(const pc98::Machine& m, bool wanted, uint64_t frame) {
    if (!text_layer_on(m, wanted) || !text_blinks(m.text_screen)) return 1;
    return (frame / blink_frames) % 2 == 0 ? 1 : 0;
}

void take_shown(const pc98::Machine& m, int page, bool text_wanted, uint64_t frame, Shown& s) {
    s.text_on = text_layer_on(m, text_wanted);
    s.blink_phase = blink_phase(m, text_wanted, frame);
    s.text = m.text_screen;
    s.view_page = shown_page(m, page);
    s.display_on = page >= 0 ? 1 : m.gdc.display_on;
    std::memcpy(s.areas, m.gdc.areas, sizeof s.areas);
    std::memcpy(s.red, m.palette.red, sizeof s.red);
    std::memcpy(s.green, m.palette.green, sizeof s.green);
    std::memcpy(s.blue, m.palette.blue, sizeof s.blue);
    std::memcpy(s.planes, m.planes[s.view_page], sizeof s.planes);
}

bool shown_differs(const pc98::Machine& m, int page, bool text_wanted, uint64_t frame, const Shown& s) {
    if (s.text_on != text_layer_on(m, text_wanted)) return true;
    if (s.text_on && (s.blink_phase != blink_phase(m, text_wanted, frame) ||
                      std::memcmp(&s.text, &m.text_screen, sizeof s.text) != 0))
        return true;
    return s.view_page != shown_page(m, page) || s.display_on != (page >= 0 ? 1 : m.gdc.display_on) ||
           std::memcmp(s.areas, m.gdc.areas, sizeof s.areas) != 0 ||
           std::memcmp(s.red, m.palette.red, sizeof s.red) != 0 ||
           std::memcmp(s.green, m.palette.green, sizeof s.green) != 0 ||
           std::memcmp(s.blue, m.palette.blue, sizeof s.blue) != 0 ||
           std::memcmp(s.planes, m.planes[s.view_page], sizeof s.planes) != 0;
}

// The picture's place in a drawable of w x h: the largest whole-number scale
// of 640 x 400 (or 640 x 480 stretched to 4:3) that fits, centred; a window
// smaller than one to one gets the picture shrunk to fit, keeping its shape.
SDL_Rect picture_rect(int w, int h, bool four_by_three) {
    const int base_w = screen_width, base_h = four_by_three ? 480 : screen_height;
    const int scale = std::min(w / base_w, h / base_h);
    int pw, ph;
    if (scale >= 1) {
        pw = base_w * scale;
        ph = base_h * scale;
    } else if (w * base_h <= h * base_w) {
        pw = w;
        ph = w * base_h / base_w;
    } else {
        ph = h;
        pw = h * base_w / base_h;
    }
    return {(w - pw) / 2, (h - ph) / 2, std::max(pw, 1), std::max(ph, 1)};
}

class Monitor {
public:
    explicit Monitor(const WindowOptions& o) : options(o) {}
    ~Monitor();
    bool open(std::string& error);
    void run();

private:
    void handle(const SDL_Event& event);
    bool window_key(const SDL_KeyboardEvent& key);
    void key_down(const SDL_KeyboardEvent& key);
    void key_up(SDL_Scancode scancode, bool may_tap = true);
    void release_all_keys();
    void deliver_taps();
    void housekeeping(uint64_t now);
    void frame();
    void render();
    void present();
    void write_snapshot();
    void drop_file(const char* path);
    void show_message(const std::string& message);
    void update_title();
    void toggle_fullscreen();
    void size_window(int zoom);

    WindowOptions options;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::unique_ptr<Shown> shown = std::make_unique<Shown>();
    std::unique_ptr<pc98::ScreenImage> image = std::make_unique<pc98::ScreenImage>();
    bool attached = false;
    bool have_picture = false;  // `shown` and the texture hold a picture of the machine
    bool needs_present = true;
    bool quit = false;
    uint64_t next_housekeeping = 0;
    bool scancode_down[SDL_NUM_SCANCODES] = {};
    int holders[pc98::key_groups * 8] = {};  // host keys holding each PC-9801 key
    bool text_layer = true;  // the window draws the text screen over the graphics
    bool fullscreen = false;
    int zoom = default_zoom;     // the window's scale while not fullscreen
    uint64_t frame_number = 0;  // frames of this window, for blinking and for taps
    uint64_t pressed_ns[SDL_NUM_SCANCODES] = {};
    // A release that came within a frame of its press waits for the next frame,
    // so that the machine sees the key held; a tap's hold is withdrawn later
    // if no program looked.
    struct Tap {
        int code;
        uint64_t release_frame;
        uint64_t withdraw_ns;
    };
    std::vector<Tap> taps;
    std::string machine_name;
    std::string title;
    std::string message;
    uint64_t message_until = 0;
};

Monitor::~Monitor() {
    release_all_keys();
    link_detach();
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    // No SDL_Quit: the process ends next, and unloading the GL driver first
    // only hides where its last allocations came from.
}

bool Monitor::open(std::string& error) {
    install_end_handlers();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    bool waiting = false;
    attached = link_attach(waiting, error);
    if (!attached && !waiting) return false;
    if (attached) link_claim();

    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const bool driver_chosen = driver && *driver;
    if (!driver_chosen && !(display && *display) && !(wayland && *wayland)) {
        error = _("no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set); "
                  "zpx-monitor --png FILE writes the screen without one");
        return false;
    }
    // Only the displays that are named: no other back end is tried (and none prints).
    if (!driver_chosen) SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland && *wayland ? "wayland,x11" : "x11");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = tool_format("cannot open a window on %s (%s); zpx-monitor --png FILE writes the screen without one",
                            wayland && *wayland ? wayland : display && *display ? display : driver, SDL_GetError());
        return false;
    }
    // SDL falls back on drivers that show nothing; a window nobody sees is no window.
    const std::string used = SDL_GetCurrentVideoDriver();
    if (!driver_chosen && (used == "offscreen" || used == "dummy")) {
        error = _("cannot open a window (no display answered); zpx-monitor --png FILE writes the "
                  "screen without one");
        return false;
    }
    const int base_h = options.four_by_three ? 480 : screen_height;
    int scale = std::clamp(options.scale, 1, max_zoom);
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        while (scale > 1 && (screen_width * scale > usable.w || base_h * scale > usable.h)) --scale;
    zoom = scale;
    window = SDL_CreateWindow("zpx", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                              screen_width * scale, base_h * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (window) renderer = SDL_CreateRenderer(window, -1, 0);
    if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer)
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                    screen_width, screen_height);
    if (!texture) {
        error = tool_format("cannot open a window (%s); zpx-monitor --png FILE writes the screen without one",
                            SDL_GetError());
        return false;
    }
    SDL_SetWindowMinimumSize(window, screen_width / 4, base_h / 4);
    SDL_StopTextInput();  // keys, not text: no input method in between
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    std::string path, ignored;
    if (pc98::machine_path(path, ignored)) machine_name = path.substr(path.rfind('/') + 1);
    update_title();
    // Shown once the renderer has settled on the window (it may make a new one).
    SDL_ShowWindow(window);
    return true;
}

void Monitor::update_title() {
    const uint64_t now = now_ns();
    std::string wanted = now < message_until ? message_title(message)
                                             : machine_title(attached ? pc98::machine : nullptr, machine_name);
    if (wanted == title) return;
    title = wanted;
    set_window_title(window, title);
}

void Monitor::show_message(const std::string& text) {
    message = text;
    message_until = now_ns() + message_ns;
    update_title();
}

void Monitor::run() {
    uint64_t next_frame = now_ns();
    while (!quit && !end_requested) {
        uint64_t now = now_ns();
        int wait_ms = next_frame > now ? static_cast<int>((next_frame - now + 999'999) / 1'000'000) : 0;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, wait_ms)) {
            do handle(event);
            while (!quit && SDL_PollEvent(&event));
        }
        if (end_requested) quit = true;
        if (quit) break;
        now = now_ns();
        if (now < next_frame) continue;
        next_frame += pc98::frame_ns;
        if (next_frame <= now) next_frame = now + pc98::frame_ns;  // after a stall: no catching up
        housekeeping(now);
        frame();
    }
}

void Monitor::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        quit = true;
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
            needs_present = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // The releases of keys held now go to another window.
            release_all_keys();
            break;
        }
        break;
    case SDL_KEYDOWN:
        key_down(event.key);
        break;
    case SDL_KEYUP:
        key_up(event.key.keysym.scancode);
        break;
    case SDL_DROPFILE:
        drop_file(event.drop.file);
        SDL_free(event.drop.file);
        break;
    }
}

// The window's own keys: F11 and Alt+Enter fullscreen, Ctrl with + - 0 the
// zoom, Ctrl+A the aspect, Ctrl+T the text layer. docs/keys.md lists them.
bool Monitor::window_key(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    const uint16_t mod = key.keysym.mod;
    const bool enter = sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
    if (sym == SDLK_F11 || (enter && (mod & KMOD_ALT))) {
        if (!key.repeat) toggle_fullscreen();
        return true;
    }
    if (!(mod & KMOD_CTRL)) return false;
    if (sym == SDLK_PLUS || sym == SDLK_EQUALS || sym == SDLK_KP_PLUS) {
        size_window(zoom + 1);
    } else if (sym == SDLK_MINUS || sym == SDLK_KP_MINUS) {
        size_window(zoom - 1);
    } else if (sym == SDLK_0 || sym == SDLK_KP_0) {
        size_window(default_zoom);
    } else if (sym == SDLK_a) {
        if (key.repeat) return true;
        options.four_by_three = !options.four_by_three;
        size_window(zoom);
        needs_present = true;
    } else if (sym == SDLK_t) {
        if (!key.repeat) text_layer = !text_layer;
    } else {
        return false;
    }
    return true;
}

void Monitor::toggle_fullscreen() {
    fullscreen = !fullscreen;
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!fullscreen) size_window(zoom);
    needs_present = true;
}

// Whole-number zoom of the window, as large as the display allows; none while fullscreen.
void Monitor::size_window(int wanted) {
    if (fullscreen) return;
    const int base_h = options.four_by_three ? 480 : screen_height;
    int z = std::clamp(wanted, 1, max_zoom);
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &usable) == 0)
        while (z > 1 && (screen_width * z > usable.w || base_h * z > usable.h)) --z;
    zoom = z;
    SDL_SetWindowMinimumSize(window, screen_width / 4, base_h / 4);
    SDL_SetWindowSize(window, screen_width * z, base_h * z);
    needs_present = true;
}

void Monitor::drop_file(const char* path) {
    if (!attached) {
        show_message(_("no machine yet: run zpx"));
        return;
    }
    const std::string file = path;
    const std::string name = file.substr(file.rfind('/') + 1);
    if (!start_drop(file)) show_message(tool_format("busy: %s not loaded, zpx is still loading a file", name.c_str()));
}

void Monitor::key_down(const SDL_KeyboardEvent& key) {
    const SDL_Scancode scancode = key.keysym.scancode;
    if (scancode == snapshot_key) {
        if (!key.repeat) write_snapshot();
        return;
    }
    if (window_key(key)) return;
    const int code = pc98_key_code(scancode);
    if (code < 0 || !attached) return;
    if (!scancode_down[scancode]) {
        scancode_down[scancode] = true;
        pressed_ns[scancode] = now_ns();
        if (holders[code]++ == 0) pc98::press_key(static_cast<uint8_t>(code));
    }
    // Every press and every repeat goes into the key buffer, as typematic does.
    if (!pc98_modifier_key(code)) {
        const SDL_Keymod mod = SDL_GetModState();
        const uint8_t character = pc98::key_character(static_cast<uint8_t>(code), mod & KMOD_SHIFT,
                                                      mod & KMOD_CTRL, mod & KMOD_CAPS);
        pc98::push_key(static_cast<uint16_t>(code << 8 | character));
    }
}

void Monitor::key_up(SDL_Scancode scancode, bool may_tap) {
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES || !scancode_down[scancode]) return;
    scancode_down[scancode] = false;
    const int code = pc98_key_code(scancode);
    if (code < 0 || --holders[code] != 0 || !attached) return;
    if (may_tap && now_ns() - pressed_ns[scancode] < pc98::frame_ns) {
        taps.push_back({code, frame_number + 1, 0});
        return;
    }
    pc98::release_key(static_cast<uint8_t>(code));
}

// A tapped key is released one frame after its press, and is held for a
// frame from the next look at its group, so that a program that looks only
// now and then still sees it.
void Monitor::deliver_taps() {
    const uint64_t now = now_ns();
    for (size_t i = 0; i < taps.size();) {
        Tap& tap = taps[i];
        const uint8_t code = static_cast<uint8_t>(tap.code);
        if (tap.withdraw_ns == 0 && frame_number >= tap.release_frame) {
            if (holders[code] == 0) {
                pc98::release_key(code);
                pc98::hold_key_for(code, pc98::frame_ns);
            }
            tap.withdraw_ns = now + tap_hold_ns;
        }
        if (tap.withdraw_ns != 0 && now >= tap.withdraw_ns) {
            pc98::withdraw_unstarted_hold(code, pc98::frame_ns);
            taps.erase(taps.begin() + static_cast<long>(i));
            continue;
        }
        ++i;
    }
}

// Only the keys this window pressed: closing it or leaving it changes
// nothing else in the machine.
// Taps too are ended at once.
void Monitor::release_all_keys() {
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
        if (scancode_down[s]) key_up(static_cast<SDL_Scancode>(s), false);
    if (attached)
        for (const Tap& tap : taps) {
            const uint8_t code = static_cast<uint8_t>(tap.code);
            if (tap.withdraw_ns != 0) pc98::withdraw_unstarted_hold(code, pc98::frame_ns);
            else if (holders[code] == 0) pc98::release_key(code);
        }
    taps.clear();
}

void Monitor::housekeeping(uint64_t now) {
    if (now < next_housekeeping) return;
    next_housekeeping = now + housekeeping_ns;
    if (attached && link_file_replaced()) {
        release_all_keys();
        link_detach();
        attached = false;
        have_picture = false;
    }
    if (!attached) {
        bool waiting;
        std::string error;  // zpx may be switching the machine on: try again later
        attached = link_attach(waiting, error);
        if (!attached && !have_picture) {
            // Black until there is a machine to show.
            std::memset(image->rgb, 0, sizeof image->rgb);
            SDL_UpdateTexture(texture, nullptr, image->rgb, screen_width * 3);
            have_picture = true;
            needs_present = true;
        }
        if (attached) have_picture = false;
    }
    if (attached) link_claim();
}

void Monitor::frame() {
    ++frame_number;
    if (attached) {
        deliver_taps();
        if (!have_picture || shown_differs(*pc98::machine, options.page, text_layer, frame_number, *shown)) render();
    }
    std::string loaded;
    switch (poll_drop(loaded)) {
    case DropOutcome::busy:
        show_message(tool_format("busy: %s not loaded, another zpx runs on the machine",
                                 loaded.substr(loaded.rfind('/') + 1).c_str()));
        break;
    case DropOutcome::failed:
        show_message(tool_format("could not load %s", loaded.substr(loaded.rfind('/') + 1).c_str()));
        break;
    default:
        break;
    }
    update_title();
    if (needs_present) present();
}

void Monitor::render() {
    const pc98::Machine& m = *pc98::machine;
    take_shown(m, options.page, text_layer, frame_number, *shown);
    if (options.page >= 0)
        pc98::render_page(m, options.page, *image);
    else
        pc98::render_screen(m, *image);
    if (shown->text_on) pc98::overlay_text(m, *image, shown->blink_phase);
    SDL_UpdateTexture(texture, nullptr, image->rgb, screen_width * 3);
    have_picture = true;
    needs_present = true;
}

void Monitor::present() {
    needs_present = false;
    int w, h;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    const SDL_Rect dest = picture_rect(w, h, options.four_by_three);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &dest);
    SDL_RenderPresent(renderer);
    if (attached) __atomic_add_fetch(&pc98::machine->monitor.frames, 1, __ATOMIC_RELAXED);
}

// Exactly the 640 x 400 dots the screen shows, whatever the window's size.
void Monitor::write_snapshot() {
    if (!attached) return;
    char stamp[32];
    time_t t = time(nullptr);
    tm local;
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime_r(&t, &local));
    std::string path;
    struct stat st;
    for (int n = 1; n < 100; ++n) {
        path = options.snapshot_dir + "/zpx-screen-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
        if (lstat(path.c_str(), &st) != 0) break;
    }
    auto snapshot = std::make_unique<pc98::ScreenImage>();
    if (options.page >= 0)
        pc98::render_page(*pc98::machine, options.page, *snapshot);
    else
        pc98::render_screen(*pc98::machine, *snapshot);
    std::string error;
    if (pc98::write_png(path, &snapshot->rgb[0][0][0], screen_width, screen_height, 3, error)) {
        std::printf(_("zpx-monitor: wrote %s\n"), path.c_str());
        show_message(tool_format("saved %s", path.substr(path.rfind('/') + 1).c_str()));
    } else {
        std::fprintf(stderr, "zpx-monitor: %s\n", error.c_str());
        show_message(tool_format("not saved: %s", error.c_str()));
    }
    std::fflush(stdout);
}

}  // namespace

int run_window(const WindowOptions& options) {
    Monitor monitor(options);
    std::string error;
    if (!monitor.open(error)) {
        std::fprintf(stderr, "zpx-monitor: %s\n", error.c_str());
        return 1;
    }
    monitor.run();
    return 0;
}
