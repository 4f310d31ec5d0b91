// load_by_extension and save_by_extension over the table of formats: the search of the known
// extensions, scripts, plane files and the formats without a writer; pictures of several files
// saved whole or not at all, whatever step fails or is cut short.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "console/files.h"
#include "e2e_support.h"
#include "interpreter/load_save.h"
#include "formats/mag.h"
#include "interpreter/command_loop.h"
#include "interpreter_fixture.h"
#include "mag_test_support.h"

namespace {

class FormatSelection : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        script_fd = 0;
    }
    void TearDown() override {
        if (script_fd != 0) pc98::dos_close(script_fd);
        script_fd = 0;
        MagMachineTest::TearDown();
    }
    // A one-unit MAG picture of colour `colour` at dot (0, 0).
    void put_mag(const std::string& name, int colour) {
        MagFixture file;
        file.text = "PC98 " + name;
        file.x2 = 7;
        file.y1 = file.y2 = 3;
        file.encode({{dots(colour, colour, colour, colour), copy(1)}});
        write_file(path(name), file.bytes());
    }
    void put_text(const std::string& name, const std::string& text) {
        write_file(path(name), std::vector<uint8_t>(text.begin(), text.end()));
    }
    int load(const std::string& name) {
        area = SaveArea{-1, -1, -1, -1};
        return load_by_extension(path(name).c_str(), area);
    }
    int save(const std::string& name) { return save_by_extension(path(name).c_str(), SaveArea{0, 0, 639, 399}); }
    // The next line of the open script.
    std::string script_line() {
        char line[129];
        return read_line(line, 128, script_fd) ? line : "";
    }
    SaveArea area{};
};

}  // namespace

TEST_F(FormatSelection, ANameWithoutExtensionFindsTheFirstKnownExtension) {
    put_mag("PIC.MAG", 5);
    write_file(path("PIC.BMP"), {'B', 'M'});
    EXPECT_EQ(load("pic"), 0);
    EXPECT_EQ(output(), "PC98 PIC.MAG\n") << "PIC.MAG comes before PIC.BMP";
    EXPECT_EQ(page_dot(0, 0, 3), 5);
    EXPECT_EQ(area.ty, 3) << "the reader set the save area";
    EXPECT_EQ(script_fd, 0);
}

TEST_F(FormatSelection, NamesAreFoundWithoutRegardToCase) {
    put_mag("pic.mag", 9);
    EXPECT_EQ(load("pic"), 0);
    EXPECT_EQ(page_dot(0, 0, 3), 9);
    EXPECT_EQ(load("Pic.Mag"), 0);
    EXPECT_EQ(output(), "PC98 pic.mag\nPC98 pic.mag\n");
}

TEST_F(FormatSelection, AFileOfNoKnownExtensionIsACommandScript) {
    put_text("DEMO.TXT", "PSET 1 1 1\nQUIT\n");
    EXPECT_EQ(load("DEMO.TXT"), 0);
    ASSERT_NE(script_fd, 0);
    EXPECT_EQ(script_line(), "PSET 1 1 1\n");

    // A second script replaces the first; a name that opens nothing gives
    // -1, no script and a line on standard error only.
    put_text("NEXT", "GCLS\n");
    put_text("NEXT.TXT", "unused\n");
    int16_t first = script_fd;
    EXPECT_EQ(load("next"), 0) << "no known extension: the name itself";
    EXPECT_NE(script_fd, first);
    pc98::dos_close(first);  // the command loop's part
    EXPECT_EQ(script_line(), "GCLS\n");
    pc98::dos_close(script_fd);
    EXPECT_EQ(load("MISSING"), -1);
    EXPECT_EQ(script_fd, 0);
    EXPECT_EQ(load("MISSING.TXT"), -1);
    EXPECT_EQ(script_fd, 0);
    EXPECT_EQ(output(), "zpx: " + path("MISSING") + ": そのファイルはありません\n"
                        "zpx: " + path("MISSING.TXT") + ": そのファイルはありません\n");
}

TEST_F(FormatSelection, AFileOfAKnownFormatThatItsReaderRefusesIsNoScript) {
    write_file(path("X.PI"), {'P', 'i'});
    EXPECT_EQ(load("X"), -1) << "X finds X.PI";
    EXPECT_EQ(script_fd, 0);
    EXPECT_EQ(area.tx, -1) << "the save area is left alone";
}

TEST_F(FormatSelection, SaveWritesOnlyFormatsWithAWriter) {
    for (int x = 0; x < 8; ++x) set_page_dot(0, x, 0, 11);
    EXPECT_EQ(save("out.mag"), 0);
    EXPECT_EQ(output(), "セーブエリア (0,0)-(639,399)\n");
    std::vector<uint8_t> file = read_file(path("out.mag"));
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "MAKI02  ");

    // Pi saves the save area and says so; MAKI the whole page, silently.
    clear_output();
    EXPECT_EQ(save("out.pi"), 0);
    EXPECT_EQ(output(), "セーブエリア (0,0)-(639,399)\n");
    EXPECT_EQ(read_file(path("out.pi")).at(1), 'i');
    clear_output();
    EXPECT_EQ(save("out.mki"), 0);
    EXPECT_EQ(output(), "");
    file = read_file(path("out.mki"));
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "MAKI01A ");

    // Nothing is written and standard output says nothing; standard error
    // tells each.
    clear_output();
    std::string told;
    for (const char* name : {"X", "X.RLE", "X.TXT", "X.BLK"}) {
        EXPECT_EQ(save(name), -1) << name;
        EXPECT_TRUE(read_file(path(name)).empty()) << name;
        told += "zpx: " + path(name) + ": この拡張子ではセーブできません\n";
    }
    EXPECT_EQ(output(), told);
}

TEST_F(FormatSelection, PngIsSavedAndFoundAfterTheSystemsOwnFormats) {
    for (int x = 0; x < 8; ++x) set_page_dot(0, x, 0, 11);
    EXPECT_EQ(save_by_extension(path("shot.png").c_str(), SaveArea{0, 0, 7, 1}), 0);
    EXPECT_EQ(output(), "セーブエリア (0,0)-(7,1)\n");
    clear_output();
    for (int x = 0; x < 8; ++x) set_page_dot(0, x, 0, 0);

    EXPECT_EQ(load("shot"), 0) << "a name without extension finds SHOT.PNG";
    EXPECT_EQ(page_dot(0, 3, 0), 11);
    EXPECT_EQ(area.tx, 0);
    EXPECT_EQ(area.bx, 7) << "the picture's size becomes the save area";
    EXPECT_EQ(area.by, 1);

    put_mag("SHOT.MAG", 5);
    EXPECT_EQ(load("shot"), 0);
    EXPECT_EQ(page_dot(0, 0, 3), 5) << "SHOT.MAG comes before SHOT.PNG";
}

TEST_F(FormatSelection, ALoadedPictureIsRecordedForTheMonitorAndAPaletteFileIsNot) {
    put_mag("PIC.MAG", 5);
    ASSERT_EQ(load("pic"), 0);
    const pc98::LoadedPicture& loaded = pc98::machine->loaded_picture;
    EXPECT_STREQ(loaded.name, "pic.MAG") << "the name as typed, with the extension found, without the directory";
    EXPECT_EQ(loaded.x1, 0);
    EXPECT_EQ(loaded.y1, 3);
    EXPECT_EQ(loaded.x2, 7);
    EXPECT_EQ(loaded.y2, 3);

    write_file(path("COLOURS.RGB"), std::vector<uint8_t>(48, 1));
    ASSERT_EQ(load("COLOURS.RGB"), 0);
    EXPECT_STREQ(loaded.name, "pic.MAG");
    EXPECT_NE(load("MISSING.MAG"), 0);
    EXPECT_STREQ(loaded.name, "pic.MAG") << "a file that was not loaded is no picture";
}

namespace {

// The steps of a save as the file layer takes them, counted by its hook: the
// one numbered `stop_at` fails, or ends the process as a kill would.
namespace steps {
std::vector<pc98::SaveStep> taken;
size_t stop_at = 0;  // 0: none
bool kill = false;

bool hook(pc98::SaveStep step) {
    taken.push_back(step);
    if (taken.size() != stop_at) return true;
    if (kill) raise(SIGKILL);
    return false;
}

void watch(size_t at, bool as_kill) {
    taken.clear();
    stop_at = at;
    kill = as_kill;
    pc98::set_save_step_hook(hook);
}

void stop_watching() { pc98::set_save_step_hook(nullptr); }

}  // namespace steps

// A command that saves a picture of several files, and its files in the
// order they are renamed.
struct SavedSet {
    std::string command;
    std::vector<std::string> files;
};

const std::vector<std::string> plane_set = {"X.B1", "X.R1", "X.G1", "X.E1", "X.ALG"};
const std::vector<std::string> frm_set = {"X.FRM", "X.PAL"};
const SavedSet saved_sets[] = {
    {"SAVE X.B1", plane_set}, {"SAVE X.E1", plane_set}, {"SAVEB X", plane_set},
    {"SAVE X.FRM", frm_set},  {"SAVEF X", frm_set},
};

class SavedSets : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        for (int x = 0; x < 640; x += 3) pset(int16_t(x), int16_t(x % 400), int16_t(x % 16));
        set_palette_entry(3, 15, 0, 7);
    }
    void TearDown() override {
        steps::stop_watching();
        InterpreterTest::TearDown();
    }
    static std::string old_text(const std::string& name) { return "old " + name; }
    void clear_folder() {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry);
    }
    void put_old_set(const SavedSet& set) {
        for (const std::string& name : set.files) put(name, old_text(name));
    }
    void put(const std::string& name, const std::string& text) {
        write_file(folder + "/" + name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The command on the set's files in `folder`.
    void save(const SavedSet& set) {
        const size_t blank = set.command.find(' ');
        run((set.command.substr(0, blank + 1) + folder + "/" + set.command.substr(blank + 1)).c_str());
    }
    // Each file of the set as "old", "new" or "none", in the set's order.
    std::string state(const SavedSet& set) const {
        std::string words;
        for (const std::string& name : set.files) {
            const std::vector<uint8_t> bytes = read_file(folder + "/" + name);
            const std::string text(bytes.begin(), bytes.end());
            if (!words.empty()) words += ' ';
            words += !std::filesystem::exists(folder + "/" + name) ? "none" : text == old_text(name) ? "old" : "new";
        }
        return words;
    }
    // The state of a set whose first `renamed` files are new and whose others are `rest`.
    static std::string expected(const SavedSet& set, size_t renamed, const std::string& rest) {
        std::string words;
        for (size_t i = 0; i < set.files.size(); ++i) words += (i ? " " : "") + (i < renamed ? "new" : rest);
        return words;
    }
    // Whatever the folder holds besides the set's files: temporary files.
    std::string others(const SavedSet& set) const {
        std::string names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename();
            if (std::find(set.files.begin(), set.files.end(), name) == set.files.end()) names += name + " ";
        }
        return names;
    }
    // The lines that report a failed file.
    size_t failure_lines() const {
        const std::string text = console_capture::text();
        size_t count = 0;
        for (const char* line : {"ファイルの書き込みに失敗しました\n", " がオープンできません\n"})
            for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
        return count;
    }
    TempDir dir;
    std::string folder = dir.path;
};

bool later(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

std::string step_name(pc98::SaveStep step) {
    switch (step) {
        case pc98::SaveStep::create: return "create";
        case pc98::SaveStep::write: return "write";
        case pc98::SaveStep::flush: return "flush";
        case pc98::SaveStep::rename: return "rename";
        case pc98::SaveStep::flush_file_system: return "flush of the file system";
    }
    return "?";
}

}  // namespace

TEST_F(SavedSets, EveryFileIsFlushedBeforeTheFirstRenameAndTheRenamesComeLast) {
    for (const SavedSet& set : saved_sets) {
        clear_folder();
        put_old_set(set);
        steps::watch(0, false);
        save(set);
        steps::stop_watching();
        EXPECT_EQ(state(set), expected(set, set.files.size(), "")) << set.command;
        EXPECT_EQ(others(set), "") << set.command;
        std::string order;
        for (pc98::SaveStep step : steps::taken)
            if (step != pc98::SaveStep::write) order += step_name(step)[0];
        const size_t n = set.files.size();
        EXPECT_EQ(order.substr(order.size() - n), std::string(n, 'r')) << set.command << ": " << order;
        EXPECT_EQ(std::count(order.begin(), order.end(), 'c'), long(n)) << set.command << ": " << order;
        EXPECT_EQ(std::count(order.begin(), order.end(), 'f'), long(n)) << set.command << ": " << order;
    }
}

TEST_F(SavedSets, AFailureAtAnyStepLeavesTheOlderSetWholeAndNoTemporaryFile) {
    for (const SavedSet& set : saved_sets)
        for (bool had_old_files : {true, false}) {
            // Step n fails, one run after the other, until a run takes fewer steps.
            for (size_t n = 1;; ++n) {
                ASSERT_LT(n, 100u) << set.command << " never completes";
                clear_folder();
                if (had_old_files) put_old_set(set);
                console_capture::written.clear();
                steps::watch(n, false);
                save(set);
                steps::stop_watching();
                if (steps::taken.size() < n) {
                    EXPECT_EQ(state(set), expected(set, set.files.size(), "")) << set.command;
                    EXPECT_EQ(failure_lines(), 0u) << set.command;
                    break;
                }
                const std::string where = set.command + (had_old_files ? "" : " (no older files)") + ", " +
                                          step_name(steps::taken[n - 1]) + " at step " + std::to_string(n);
                EXPECT_EQ(state(set), expected(set, 0, had_old_files ? "old" : "none")) << where;
                EXPECT_EQ(others(set), "") << where;
                EXPECT_EQ(failure_lines(), 1u) << where << "\n" << console_capture::text();
            }
        }
}

// A kill can come at any step. Before the first rename the older set stays
// whole; between two renames the files renamed so far are new and the others
// old, as the file layer says it must leave them; the next save into the
// folder, by a process of its own, removes the temporary files of them all.
TEST_F(SavedSets, AKillAtAnyStepLeavesOneSetExceptBetweenTwoRenames) {
    int between_renames = 0;
    for (const SavedSet& set : {saved_sets[0], saved_sets[3]}) {
        put_old_set(set);
        steps::watch(0, false);
        save(set);
        steps::stop_watching();
        const std::vector<pc98::SaveStep> all = steps::taken;
        ASSERT_FALSE(all.empty());
        for (size_t n = 1; n <= all.size(); ++n) {
            put_old_set(set);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                steps::watch(n, true);
                save(set);
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            const std::string where = set.command + ", killed before " + step_name(all[n - 1]) + " at step " +
                                      std::to_string(n);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << where;
            const size_t renamed = size_t(std::count(all.begin(), all.begin() + long(n - 1), pc98::SaveStep::rename));
            between_renames += renamed > 0;
            EXPECT_EQ(state(set), expected(set, renamed, "old")) << where;
        }
    }
    EXPECT_EQ(between_renames, int(plane_set.size() - 1 + frm_set.size() - 1));
    SavedSet all_files{"", plane_set};
    all_files.files.insert(all_files.files.end(), frm_set.begin(), frm_set.end());
    EXPECT_NE(others(all_files), "") << "the killed saves left their temporary files";

    // The next run starts after the last of those files was written, by the
    // clock that file times come from.
    timespec newest{};
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat st;
        if (stat(entry.path().c_str(), &st) == 0 && !later(newest, st.st_mtim)) newest = st.st_mtim;
    }
    for (timespec now{}; clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && !later(now, newest);) usleep(1000);
    TempDir run_dir;
    const e2e::Outcome r =
        e2e::run_zpx(run_dir, "", "SAVE " + folder + "/X.B1\nSAVE " + folder + "/X.FRM\nQUIT\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(others(all_files), "") << "the next save removed them";
    EXPECT_EQ(state(all_files), expected(all_files, all_files.files.size(), ""));
}

// A file system that is full after a part of the set: the older set stays.
TEST_F(SavedSets, OnAFileSystemThatFillsUpTheOlderSetStaysWhole) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    folder = dir.file("small");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const long page = sysconf(_SC_PAGESIZE);
    for (const SavedSet& set : {saved_sets[0], saved_sets[3]}) {
        // Pages free beside the older files: the new set takes 33 of them.
        for (long room : {0, 4, 8, 16, 24, 31, 32, 64}) {
            const std::string size = "size=" + std::to_string((long(set.files.size()) + room) * page);
            if (mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0)
                GTEST_SKIP() << "no small file system here: " << std::strerror(errno);
            put_old_set(set);
            console_capture::written.clear();
            save(set);
            const std::string where = set.command + " with " + std::to_string(room) + " pages free";
            EXPECT_EQ(state(set), expected(set, 0, room < 33 ? "old" : "new")) << where;
            EXPECT_EQ(others(set), "") << where;
            // Each file that no longer fits says so.
            EXPECT_EQ(failure_lines() > 0, room < 33) << where << "\n" << console_capture::text();
            ASSERT_EQ(umount2(folder.c_str(), MNT_DETACH), 0);
        }
    }
}
