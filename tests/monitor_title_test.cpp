// The monitor window's title from the machine: the title's note before the
// picture last loaded, and always text a desktop can show.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "monitor/title.h"
#include "machine/loaded_picture.h"
#include "test_machine.h"

namespace {

class MonitorTitle : public MachineTest {};

TEST_F(MonitorTitle, TheNoteStandsBeforeThePictureUntilAPictureIsLoaded) {
    EXPECT_EQ(machine_title(pc98::machine, "machine"), "zpx \u2014 machine");
    pc98::record_loaded_picture("DIR\\\x82\xd3\x82\xad.MAG", 0, 0, 639, 399);  // ふく.MAG in Shift_JIS
    EXPECT_EQ(machine_title(pc98::machine, "machine"), "zpx \u2014 ふく.MAG (640\u00d7400)");
    pc98::record_title_note("X.MAG: no such file");
    EXPECT_EQ(machine_title(pc98::machine, "machine"), "zpx \u2014 X.MAG: no such file");
    pc98::record_loaded_picture("Y.MAG", 0, 0, 99, 49);
    EXPECT_EQ(machine_title(pc98::machine, "machine"), "zpx \u2014 Y.MAG (100\u00d750)");
}

TEST_F(MonitorTitle, ANoteIsKeptWholeCharactersAndShownAsValidUtf8) {
    auto repeat = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += s;
        return r;
    };
    struct Case {
        const char* what;
        std::string note, shown;
    } const cases[] = {
        // The machine holds 191 bytes: the 31st あ would end past them.
        {"too long: cut before a character", repeat("a", 100) + repeat("あ", 40), repeat("a", 100) + repeat("あ", 30)},
        {"a byte that begins no character", "A\xff" "B", "A\uFFFD" "B"},
        {"a character cut short", "A\xe3\x81", "A\uFFFD\uFFFD"},
        {"an over-long form and a surrogate", "\xc0\xaf\xed\xa0\x80", repeat("\uFFFD", 5)},
        {"control characters", "A\nB\x1b" "C", "A B C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc98::record_title_note(c.note);
        EXPECT_EQ(machine_title(pc98::machine, "machine"), "zpx \u2014 " + c.shown);
    }
}

}  // namespace
