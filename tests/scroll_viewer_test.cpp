// SCROLL: the 800-line picture over both pages, scrolled to a line or with the keys.
#include <gtest/gtest.h>

#include "display/scroll_viewer.h"
#include "interpreter_fixture.h"
#include "platform/keyboard_bios.h"

namespace {

using pc98::machine;

// Each line of the picture carries its number: byte 0 of the B and R planes.
class Scroll : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        for (int page = 0; page < 2; ++page)
            for (int y = 0; y < 400; ++y) {
                const int c = page * 400 + y;
                machine->planes[page][0][y * 80] = static_cast<uint8_t>(c & 0xFF);
                machine->planes[page][1][y * 80] = static_cast<uint8_t>(c >> 8);
                machine->planes[page][3][y * 80 + 79] = 0x5A;  // the rest of the line travels too
            }
    }
    int line_on(int page, int y) const { return machine->planes[page][0][y * 80] | machine->planes[page][1][y * 80] << 8; }
    // The shown page holds picture lines n..n+399 and the other page the rest, in order.
    void expect_rotated_by(int n) const {
        for (int y = 0; y < 400; ++y) {
            ASSERT_EQ(line_on(0, y), (n + y) % 800) << "shown page line " << y;
            ASSERT_EQ(line_on(1, y), (n + 400 + y) % 800) << "other page line " << y;
            ASSERT_EQ(machine->planes[0][3][y * 80 + 79], 0x5A);
        }
        EXPECT_EQ(machine->gdc.areas[0].start_word, 0u) << "the display start is back at line 0";
        EXPECT_EQ(machine->gdc.areas[0].lines, 400);
    }
    // Holds `keys` from the start, and ESC from the given frame on.
    void hold_then_escape(std::initializer_list<uint8_t> keys, int escape_frame) {
        for (uint8_t k : keys) pc98::press_key(k);
        frames.on_frame = [escape_frame](int frame) {
            if (frame == escape_frame) pc98::press_key(pc98::key::esc);
        };
    }
    int scrolled_by_keys() {
        scroll_viewer(0);
        const int n = line_on(0, 0);
        expect_rotated_by(n);
        return n;
    }
};

TEST_F(Scroll, ToLine400ThePagesChangePlaces) {
    const int before = frames.frames;
    scroll_viewer(400);
    expect_rotated_by(400);
    EXPECT_GE(frames.frames - before, 400) << "one line a frame";
}

TEST_F(Scroll, ToLine799ItGoesOneLineUp) {
    const int before = frames.frames;
    scroll_viewer(799);
    expect_rotated_by(799);
    EXPECT_LT(frames.frames - before, 10) << "the shorter way round";
}

TEST_F(Scroll, EscapeAtOnceChangesNothing) {
    pc98::press_key(pc98::key::esc);
    EXPECT_EQ(scrolled_by_keys(), 0);
    pc98::release_key(pc98::key::esc);
    hold_then_escape({}, frames.frames + 3);
    EXPECT_EQ(scrolled_by_keys(), 0);
    EXPECT_NE(console_capture::take().find("line = 000"), std::string::npos) << "the line shows while no key is held";
}

TEST_F(Scroll, HeldKeysAddUpTheirSteps) {
    struct Case { std::initializer_list<uint8_t> keys; int step; };
    const Case cases[] = {
        {{pc98::key::down, pc98::key::keypad_2}, 5},
        {{pc98::key::down, pc98::key::keypad_8}, 3},
        {{pc98::key::up}, -4},  // from line 0 up: through the wrap at 799
    };
    for (const Case& c : cases) {
        hold_then_escape(c.keys, frames.frames + 30);
        const int n = scrolled_by_keys();
        EXPECT_NE(n, 0);
        EXPECT_EQ(((n % c.step) + c.step) % c.step, 0) << "moved " << n << " in steps of " << c.step;
        for (uint8_t k : c.keys) pc98::release_key(k);
        pc98::release_key(pc98::key::esc);
        // Start the next case from the picture as it was.
        scroll_viewer(static_cast<int16_t>((800 - n) % 800));
        expect_rotated_by(0);
    }
}

TEST_F(Scroll, WithoutMemoryNothingScrolls) {
    pc98::far_heap_reset(100000);  // three of the eight copies
    scroll_viewer(400);
    EXPECT_EQ(line_on(0, 0), 0);
    EXPECT_NE(console_capture::take().find("メモリが確保できません"), std::string::npos);
    EXPECT_EQ(pc98::far_heap_available(), 100000u) << "what was taken is given back";
}

}  // namespace
