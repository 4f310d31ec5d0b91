// SCROLL: the 800-line picture over both pages, scrolled to a line or with the keys.
#include <gtest/gtest.h>

#include "display/scroll_viewer.h"
#include "interpreter_fixture.h"
#include "machine/keyboard_bios.h"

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

// At every frame the shown ring holds, from the display start on, a whole
// window of consecutive picture lines, and the window moves by the step.
TEST_F(Scroll, EveryFrameShowsAWholeWindowOfThePicture) {
    struct Case { std::initializer_list<uint8_t> keys; int16_t target; int frames; int step; };
    const Case cases[] = {
        {{}, 401, 0, -1},                                         // 0, 799 .. 401: through both wraps
        {{pc98::key::down, pc98::key::keypad_2}, 0, 170, 5},     // past 400 and round past 799
        {{pc98::key::up}, 0, 110, -4},
    };
    for (const Case& c : cases) {
        int previous = 0, moves = 0, broken = 0;
        std::string first_fault;
        for (uint8_t k : c.keys) pc98::press_key(k);
        const int escape_at = frames.frames + c.frames;
        frames.on_frame = [&](int frame) {
            const int start = static_cast<int>(machine->gdc.areas[0].start_word / 40);
            const int n = line_on(0, start);
            for (int y = 0; y < 400; ++y)
                if (line_on(0, (start + y) % 400) != (n + y) % 800 && !broken++)
                    first_fault = "ring line " + std::to_string((start + y) % 400) + " at n " + std::to_string(n);
            if (n % 400 != start && !broken++) first_fault = "display start " + std::to_string(start) + " for n " + std::to_string(n);
            if (n != previous) {
                ++moves;
                if (n != (previous + c.step + 800) % 800 && !broken++)
                    first_fault = "moved from " + std::to_string(previous) + " to " + std::to_string(n);
            }
            previous = n;
            if (c.target == 0 && frame == escape_at) pc98::press_key(pc98::key::esc);
        };
        scroll_viewer(c.target);
        frames.on_frame = nullptr;
        EXPECT_EQ(broken, 0) << first_fault;
        EXPECT_GE(moves, c.target ? 399 : c.frames - 2);
        const int n = line_on(0, 0);
        expect_rotated_by(n);
        for (uint8_t k : c.keys) pc98::release_key(k);
        pc98::release_key(pc98::key::esc);
        scroll_viewer(static_cast<int16_t>((800 - n) % 800));  // back to the picture as it was
        expect_rotated_by(0);
    }
}

// The line display changes colour, and the key buffer is emptied, every fifth
// frame, except that the counter goes from 95 to 0 in four.
TEST_F(Scroll, TheLineDisplayCyclesItsColourAndEmptiesTheKeys) {
    const int base = frames.frames;
    std::string flushed_after;  // viewer frames after which the key buffer was empty
    frames.on_frame = [&](int frame) {
        const int k = frame - base;  // viewer frame k is about to run
        if (k > 1 && !pc98::key_waiting()) flushed_after += std::to_string(k - 1) + " ";
        pc98::push_key(0x1C0D);
        if (k == 111) pc98::press_key(pc98::key::esc);
    };
    console_capture::take();
    scroll_viewer(0);
    frames.on_frame = nullptr;
    pc98::release_key(pc98::key::esc);

    const std::string out = console_capture::take();
    std::vector<int> colours;
    for (size_t at = out.find("line = "); at != std::string::npos; at = out.find("line = ", at + 1)) {
        const size_t m = out.rfind("\x1b[", at);
        colours.push_back(std::stoi(out.substr(m + 2)));
    }
    ASSERT_EQ(colours.size(), 110u);
    std::vector<int> runs;  // frames shown in each colour
    for (size_t i = 0; i < colours.size(); ++i)
        if (i == 0 || colours[i] != colours[i - 1]) {
            if (i) {
                EXPECT_EQ(colours[i], colours[i - 1] == 37 ? 31 : colours[i - 1] + 1) << "frame " << i + 1;
            }
            runs.push_back(1);
        } else {
            ++runs.back();
        }
    EXPECT_EQ(colours[0], 31);
    std::vector<int> expected(19, 5);
    expected.insert(expected.end(), {4, 5, 5, 1});
    EXPECT_EQ(runs, expected);
    std::string changes;
    for (int k = 5; k <= 95; k += 5) changes += std::to_string(k) + " ";
    EXPECT_EQ(flushed_after, changes + "99 104 109 ");
    EXPECT_NE(out.find("\x1b[37m"), std::string::npos);
}

TEST_F(Scroll, WithoutMemoryNothingScrolls) {
    pc98::far_heap_reset(100000);  // three of the eight copies
    scroll_viewer(400);
    EXPECT_EQ(line_on(0, 0), 0);
    EXPECT_NE(console_capture::take().find("メモリが確保できません"), std::string::npos);
    EXPECT_EQ(pc98::far_heap_available(), 100000u) << "what was taken is given back";
}

}  // namespace
