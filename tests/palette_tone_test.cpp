// The tone in both modes, TONE with a number and interactively, SPAL, and the
// commands that change entries: RGB, HSV, MONO and NEGA.
#include <cstring>
#include <string>
#include <vector>

#include "palette/tone.h"
#include "palette_fixture.h"
#include "machine/keyboard_bios.h"

namespace {

using Rgb = std::array<int, 3>;

class Tone : public PaletteTest {};

TEST_F(Tone, SetPaletteEntryTakesTheLowByteAndCapsAtFifteen) {
    struct Case { int16_t given; int stored; };
    for (Case c : {Case{20, 15}, Case{-1, 15}, Case{256, 0}, Case{15, 15}, Case{0, 0}}) {
        set_palette_entry(2, c.given, 3, 4);
        EXPECT_EQ(stored(2), (Rgb{c.stored, 3, 4})) << "red " << c.given;
    }
}

TEST_F(Tone, RgbToneScalesEachComponent) {
    set_palette_entry(1, 12, 15, 7);
    struct Case { int tone; Rgb shown; };
    for (Case c : {Case{200, {15, 15, 14}}, Case{100, {12, 15, 7}}, Case{50, {6, 7, 3}}, Case{0, {0, 0, 0}}}) {
        palette->tone = static_cast<uint8_t>(c.tone);
        apply_palette();
        EXPECT_EQ(shown(1), c.shown) << "tone " << c.tone;
    }
    EXPECT_EQ(stored(1), (Rgb{12, 15, 7})) << "the entries keep their values";
    for (int i = 0; i < 16; ++i) EXPECT_EQ(shown(i), (Rgb{0, 0, 0})) << "tone 0 shows black for " << i;

    // A resident block another program filled beyond 15: 128 at tone 200 is 256.
    palette->entries[4] = PaletteEntry{128, 200, 16};
    palette->tone = 200;
    apply_palette();
    EXPECT_EQ(shown(4), (Rgb{15, 15, 15})) << "large products show as 15, not as their low byte";
}

TEST_F(Tone, HsvToneScalesTheValue) {
    set_palette_entry(7, 7, 7, 7);
    set_palette_entry(1, 1, 1, 1);
    set_palette_entry(2, 15, 0, 0);
    EXPECT_EQ(shown(7), (Rgb{7, 7, 7})) << "RGB mode at tone 100 shows the entries as stored";

    set_tone_mode("HSV");
    EXPECT_EQ(shown(7), (Rgb{7, 7, 7})) << "SPAL does not apply the palette";
    ASSERT_EQ(tone_command("100"), 0);
    EXPECT_EQ(shown(7), (Rgb{6, 6, 6})) << "value 46 scales back to 6";
    EXPECT_EQ(shown(1), (Rgb{0, 0, 0}));
    EXPECT_EQ(shown(2), (Rgb{15, 0, 0}));
    tone_command("50");
    EXPECT_EQ(shown(2), (Rgb{7, 0, 0}));
    tone_command("200");
    EXPECT_EQ(shown(7), (Rgb{13, 13, 13})) << "value 92 of 200 %";

    for (const char* other : {"RGB", "", "HSVX", "hsv"}) {
        set_tone_mode("HSV");
        set_tone_mode(other);
        EXPECT_EQ(tone_mode, ToneMode::rgb) << "'" << other << "'";
    }
}

TEST_F(Tone, ToneCommandClampsItsNumber) {
    struct Case { const char* argument; int tone; };
    for (Case c : {Case{"50", 50}, Case{"250", 200}, Case{"-5", 0}, Case{"ABC", 0}, Case{"200", 200}, Case{"0", 0}}) {
        palette->tone = 100;
        EXPECT_EQ(tone_command(c.argument), 0);
        EXPECT_EQ(palette->tone, c.tone) << c.argument;
    }
    tone_command("50");
    EXPECT_EQ(shown(15), (Rgb{7, 7, 7})) << "TONE 50 halves 15";
    EXPECT_EQ(shown(2), (Rgb{6, 0, 0})) << "and 12";
    EXPECT_EQ(output(), "") << "TONE with a number prints nothing";
}

// Presses ESC once the interactive display has shown `lines` lines.
struct EscAfter {
    static inline int lines = 0;
    static inline std::string seen;
    static void sink(int16_t, const uint8_t* bytes, size_t count) {
        seen.append(reinterpret_cast<const char*>(bytes), count);
        for (size_t i = 0; i < count; ++i)
            if (bytes[i] == '\n' && --lines == 0) pc98::press_key(pc98::key::esc);
    }
    // The tones shown, in order.
    static std::vector<int> tones() {
        std::vector<int> t;
        for (size_t at = seen.find("tone = "); at != std::string::npos; at = seen.find("tone = ", at + 1))
            t.push_back(std::stoi(seen.substr(at + 7, 3)));
        return t;
    }
};

TEST_F(Tone, AdjustToneWithEscHeldAtTheStartKeepsTheTone) {
    palette->tone = 77;
    pc98::press_key(pc98::key::esc);
    pc98::press_key(pc98::key::up);
    EXPECT_EQ(adjust_tone(), 77);
    const std::string text = output();
    EXPECT_EQ(text.find("tone ="), std::string::npos) << "nothing shown";
    EXPECT_NE(text.find("\x1b[>5l"), std::string::npos) << "the cursor is shown again";
    EXPECT_EQ(text.substr(text.size() - 5), "\x1b[37m");
}

TEST_F(Tone, AdjustToneMovesOneStepAPassForEachKeyAndStaysInRange) {
    struct Case {
        int start;
        std::vector<uint8_t> keys;
        int passes;
        std::vector<int> tones;
    };
    using namespace pc98::key;
    for (const Case& c : {Case{198, {up}, 4, {199, 200, 200, 200}},
                          Case{100, {keypad_8}, 2, {101, 102}},
                          Case{100, {up, keypad_8}, 2, {102, 104}},
                          Case{2, {down, keypad_2}, 3, {0, 0, 0}},
                          Case{50, {}, 2, {50, 50}},
                          Case{50, {up, down}, 2, {50, 50}}}) {
        for (uint8_t k : {esc, up, down, keypad_8, keypad_2}) pc98::release_key(k);
        palette->tone = static_cast<uint8_t>(c.start);
        for (uint8_t k : c.keys) pc98::press_key(k);
        EscAfter::lines = c.passes;
        EscAfter::seen.clear();
        pc98::set_console_sink(EscAfter::sink);
        const int result = adjust_tone();
        EXPECT_EQ(EscAfter::tones(), c.tones) << "from " << c.start;
        EXPECT_EQ(result, c.tones.back());
        EXPECT_EQ(palette->tone, c.tones.back());
    }
}

TEST_F(Tone, AdjustToneShowsEachToneAtTheTopLeftInChangingColours) {
    pc98::press_key(pc98::key::up);
    EscAfter::lines = 8;
    EscAfter::seen.clear();
    pc98::set_console_sink(EscAfter::sink);
    adjust_tone();
    // The screen clear goes to echo_fd, which is standard output here.
    std::string expected = "\x1b[>5h\x1b[2J";
    for (int pass = 0; pass < 8; ++pass)
        expected += "\x1b[1;1H\x1b[" + std::to_string(31 + pass % 7) + "mtone = " + std::to_string(101 + pass) + "\r\n";
    expected += "\x1b[>5l\x1b[37m";
    EXPECT_EQ(EscAfter::seen, expected);
}

TEST_F(Tone, ToneAloneAdjustsInteractively) {
    palette->tone = 60;
    pc98::press_key(pc98::key::esc);
    EXPECT_EQ(tone_command(""), 0);
    EXPECT_EQ(palette->tone, 60);
}

TEST_F(Tone, RgbAndHsvSetOneEntry) {
    EXPECT_EQ(rgb_command("3 15 7 0"), 0);
    EXPECT_EQ(stored(3), (Rgb{15, 7, 0}));
    EXPECT_EQ(shown(3), (Rgb{15, 7, 0}));
    EXPECT_EQ(rgb_command("4 1 2 3 9 9"), 0) << "extra numbers are ignored";
    EXPECT_EQ(stored(4), (Rgb{1, 2, 3}));
    EXPECT_EQ(hsv_command("5 300 50 80"), 0);
    EXPECT_EQ(stored(5), (Rgb{12, 6, 12}));
    EXPECT_EQ(hsv_command("6 -60 150 250"), 0) << "hue, saturation and value brought into range";
    EXPECT_EQ(stored(6), (Rgb{15, 0, 15}));

    for (const char* short_of_four : {"3 1 2", "", "A 1 2 3", "3 1 2 X"}) {
        EXPECT_EQ(rgb_command(short_of_four), -1) << short_of_four;
        EXPECT_EQ(hsv_command(short_of_four), -1) << short_of_four;
    }
    EXPECT_EQ(stored(3), (Rgb{15, 7, 0}));
    EXPECT_EQ(output(), "") << "too few numbers print nothing";
}

TEST_F(Tone, AnEntryNumberOutsideTheBlockIsReported) {
    for (const char* argument : {"16 1 1 1", "-1 1 1 1", "256 1 1 1"}) {
        const PaletteBlock before = *palette;
        EXPECT_EQ(rgb_command(argument), -1);
        EXPECT_EQ(hsv_command(argument), -1);
        EXPECT_EQ(std::memcmp(&before, palette, sizeof before), 0) << argument << " changed the palette";
        EXPECT_EQ(output(), std::string("エラー： ") + argument + "\n" + "エラー： " + argument + "\n");
    }
}

TEST_F(Tone, MonoWeighsTheComponents) {
    struct Case { Rgb colour; int grey; };
    const Case cases[] = {{{15, 0, 0}, 4}, {{0, 15, 0}, 8}, {{0, 0, 15}, 1}, {{15, 15, 15}, 15}, {{0, 0, 0}, 0}};
    for (int i = 0; i < 5; ++i)
        set_palette_entry(int16_t(i), int16_t(cases[i].colour[0]), int16_t(cases[i].colour[1]), int16_t(cases[i].colour[2]));
    palette->tone = 50;
    make_mono();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(stored(i), (Rgb{cases[i].grey, cases[i].grey, cases[i].grey})) << i;
    EXPECT_EQ(palette->tone, 50) << "MONO keeps the tone";
    EXPECT_EQ(shown(1), (Rgb{4, 4, 4})) << "which applies to the new entries";
}

TEST_F(Tone, NegaInvertsAndTwiceRestores) {
    set_palette_entry(3, 15, 7, 0);
    const PaletteBlock before = *palette;
    make_negative();
    EXPECT_EQ(stored(3), (Rgb{0, 8, 15}));
    EXPECT_EQ(stored(0), (Rgb{15, 15, 15}));
    EXPECT_EQ(shown(3), (Rgb{0, 8, 15}));
    make_negative();
    EXPECT_EQ(std::memcmp(&before, palette, sizeof before), 0);
}

}  // namespace
