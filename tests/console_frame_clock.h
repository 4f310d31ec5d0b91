// Test support: a driven clock that counts the frames the program waits for
// and lets a test act at each one.
#pragma once

#include <functional>

#include "machine/clock.h"

class FrameClock : public pc98::DrivenClock {
public:
    void sleep_until_ns(uint64_t when) override {
        // A sleep to a retrace start is the wait for one frame.
        if (when > now && pc98::in_retrace(when)) {
            ++frames;
            if (on_frame) on_frame(frames);
        }
        DrivenClock::sleep_until_ns(when);
    }
    int frames = 0;
    std::function<void(int frame)> on_frame;
};
