// Outputs written together: a writer's writes land only at its commit, as
// write_file would have written them; a flush that fails fails exactly the
// writes of the files it covers; a kill at any step of a batch leaves each
// output old or new, and whole; the converter's groups and their messages.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <zpx/picture.h>

#include "convert/batch_runner.h"
#include "convert/convert_options.h"
#include "e2e_support.h"
#include "machine/dos_files.h"
#include "mag_test_support.h"
#include "test_machine.h"

namespace {

// The steps of the saves on this thread, as the file layer's hook sees them,
// each written as a letter to `log` where there is one: c(reate), w(rite),
// f(lush of a file alone), r(ename), F(lush of a file system).
namespace steps {

struct Plan {
    bool fail_file_system_flushes = false;
    size_t fail_flush = 0;   // the flush of a file alone that fails, counted from 1; 0: none
    bool fail_every_flush = false;
    size_t fail_rename = 0;  // counted from 1; 0: none
    size_t end_at = 0;       // the step, counted from 1, at which the process gets `signal`; 0: none
    int signal = SIGKILL;
    int log = -1;
};

Plan plan;
size_t taken = 0, flushes = 0, renames = 0;

bool hook(pc98::SaveStep step) {
    static const char letters[] = "cwfrF";
    const char letter = letters[size_t(step)];
    if (plan.log >= 0 && write(plan.log, &letter, 1) != 1) _exit(99);
    if (++taken == plan.end_at) raise(plan.signal);
    switch (step) {
        case pc98::SaveStep::flush_file_system: return !plan.fail_file_system_flushes;
        case pc98::SaveStep::flush: ++flushes; return !plan.fail_every_flush && flushes != plan.fail_flush;
        case pc98::SaveStep::rename: return ++renames != plan.fail_rename;
        default: return true;
    }
}

void watch(const Plan& p) {
    plan = p;
    taken = flushes = renames = 0;
    pc98::set_save_step_hook(hook);
}

void stop() { pc98::set_save_step_hook(nullptr); }

}  // namespace steps

std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The files of a folder with their bytes, the hidden ones (temporary files) apart.
struct Folder {
    std::map<std::string, std::string> files;
    std::vector<std::string> hidden;
};

Folder folder(const std::string& path) {
    Folder f;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.') f.hidden.push_back(name);
        else f.files[name] = e2e::contents(entry.path().string());
    }
    return f;
}

zpx::Picture picture(int seed) {
    zpx::Picture p;
    p.width = 24;
    p.height = 10;
    for (int i = 0; i < 16; ++i)
        p.palette.colours.push_back({uint8_t((i + seed) % 16), uint8_t((15 - i) % 16), uint8_t((i * 7 + seed) % 16)});
    for (int i = 0; i < p.width * p.height; ++i) p.indices.push_back(uint8_t((i / 3 + i * seed) % 16));
    return p;
}

// The writes of the library tests: a picture of one file, one of five (the
// plane files and their palette file) and one of two.
struct Write {
    std::string name;
    std::vector<std::string> files;  // the files it writes, in the order written
};
const std::vector<Write> library_writes = {
    {"A.MAG", {"A.MAG"}},
    {"X.B1", {"X.B1", "X.R1", "X.G1", "X.E1", "X.ALG"}},
    {"F.FRM", {"F.FRM", "F.PAL"}},
};

class GroupCommit : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(dir.file("alone"));
        std::filesystem::create_directory(dir.file("group"));
        // What write_file writes, one picture at a time.
        for (size_t i = 0; i < library_writes.size(); ++i)
            ASSERT_TRUE(zpx::write_file(picture(int(i)), dir.file("alone/" + library_writes[i].name)));
        alone = folder(dir.file("alone")).files;
    }
    void TearDown() override { steps::stop(); }

    // Older files for every write but the last, which has none.
    void put_older_files() {
        std::filesystem::remove_all(dir.file("group"));
        std::filesystem::create_directory(dir.file("group"));
        for (size_t i = 0; i + 1 < library_writes.size(); ++i)
            for (const std::string& file : library_writes[i].files) write_file(group(file), bytes("old " + file));
    }
    std::string group(const std::string& name) const { return dir.file("group/" + name); }

    // Each file of the write as it is now: new (as write_file writes it), old, or missing.
    std::string state(const Write& write) const {
        std::string words;
        for (const std::string& file : write.files) {
            const std::string now = e2e::contents(group(file));
            words += std::string(words.empty() ? "" : " ") +
                     (!std::filesystem::exists(group(file)) ? "none"
                      : now == alone.at(file)               ? "new"
                      : now == "old " + file                ? "old"
                                                            : "other");
        }
        return words;
    }
    static std::string all(const Write& write, const std::string& word) {
        std::string words;
        for (size_t i = 0; i < write.files.size(); ++i) words += (i ? " " : "") + word;
        return words;
    }

    TempDir dir;
    std::map<std::string, std::string> alone;
};

}  // namespace

TEST_F(GroupCommit, WritesWaitForTheCommitAndThenLandAsWriteFileWritesThem) {
    put_older_files();
    zpx::Writer writer, on_another_thread;
    ASSERT_TRUE(writer.write_file(picture(0), group("A.MAG")));
    std::thread([&] { ASSERT_TRUE(on_another_thread.write_file(picture(1), group("X.B1"))); }).join();
    writer.append(std::move(on_another_thread));
    EXPECT_EQ(on_another_thread.writes(), 0u);
    ASSERT_TRUE(writer.write_file(picture(2), group("F.FRM"), ".FRM")) << "the format named apart from the path";
    EXPECT_EQ(writer.writes(), 3u);
    EXPECT_EQ(writer.files(), 8u);
    uint64_t size = 0;
    for (const auto& [name, content] : alone) size += content.size();
    EXPECT_EQ(writer.bytes(), size);

    Folder waiting = folder(dir.file("group"));
    EXPECT_EQ(waiting.hidden.size(), 8u) << "each file under its temporary name";
    for (const Write& write : library_writes)
        EXPECT_EQ(state(write), all(write, write.name == "F.FRM" ? "none" : "old"))
            << "nothing in place before the commit";

    const std::vector<zpx::Result> landed = writer.commit();
    ASSERT_EQ(landed.size(), 3u);
    for (const zpx::Result& r : landed) EXPECT_EQ(r.status, zpx::Status::ok) << r.reason;
    EXPECT_EQ(writer.writes(), 0u);
    const Folder done = folder(dir.file("group"));
    EXPECT_EQ(done.files, alone);
    EXPECT_TRUE(done.hidden.empty());
    EXPECT_TRUE(writer.commit().empty()) << "nothing waits after a commit";

    {
        zpx::Writer dropped;
        ASSERT_TRUE(dropped.write_file(picture(5), group("A.MAG")));
    }
    EXPECT_EQ(folder(dir.file("group")).files, alone) << "a writer dropped before its commit replaces nothing";
    EXPECT_TRUE(folder(dir.file("group")).hidden.empty());
}

// The writes A.MAG, X.B1 (five files) and F.FRM (no older files) land
// together while the hook refuses steps of the landing.
TEST_F(GroupCommit, AFlushThatFailsFailsExactlyTheWritesOfTheFilesItCovers) {
    const std::string no_space = std::strerror(ENOSPC);
    struct Case {
        const char* how;
        steps::Plan plan;
        std::vector<std::string> reasons;  // of each write; empty: it landed
    } cases[] = {
        {"the file system's flush fails, each file's own goes through", {true}, {"", "", ""}},
        {"the file system's flush fails and so does X.R1's",
         {true, 3},
         {"", "cannot write " + group("X.R1") + " (" + no_space + ")", ""}},
        {"the file system's flush fails and so does F.PAL's",
         {true, 8},
         {"", "", "cannot write " + group("F.PAL") + " (" + no_space + ")"}},
        {"every flush fails",
         {true, 0, true},
         {"cannot write " + group("A.MAG") + " (" + no_space + ")",
          "cannot write " + group("X.B1") + " (" + no_space + ")",
          "cannot write " + group("F.FRM") + " (" + no_space + ")"}},
        {"the second rename of X's set fails", {false, 0, false, 3}, {"", "cannot write " + group("X.B1"), ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        put_older_files();
        zpx::Writer writer;
        for (size_t i = 0; i < library_writes.size(); ++i)
            ASSERT_TRUE(writer.write_file(picture(int(i)), group(library_writes[i].name)));
        steps::watch(c.plan);
        const std::vector<zpx::Result> landed = writer.commit();
        steps::stop();
        ASSERT_EQ(landed.size(), library_writes.size());
        for (size_t i = 0; i < library_writes.size(); ++i) {
            const Write& write = library_writes[i];
            const bool failed = !c.reasons[i].empty();
            EXPECT_EQ(landed[i].status, failed ? zpx::Status::cannot_write : zpx::Status::ok) << write.name;
            EXPECT_EQ(landed[i].reason, c.reasons[i]) << write.name;
            const std::string before = i + 1 < library_writes.size() ? "old" : "none";
            EXPECT_EQ(state(write), all(write, failed ? before : "new")) << write.name;
        }
        EXPECT_TRUE(folder(dir.file("group")).hidden.empty()) << "no temporary file stays";
    }
}

// A file system's flush that fails tells of any file written there before
// it, whoever's flush it was: the files of another writer that were
// waiting then are flushed alone, though their file system's flush goes
// through. (Each writer holds enough files for a flush of the file system.)
TEST_F(GroupCommit, AWriteMadeBeforeAnotherWritersFailedFlushIsFlushedAlone) {
    zpx::Writer earlier, later;
    ASSERT_TRUE(earlier.write_file(picture(1), group("X.B1")));
    ASSERT_TRUE(later.write_file(picture(1), group("Y.B1")));
    steps::watch({true});
    EXPECT_TRUE(later.commit().at(0)) << "its own flushes went through";
    steps::watch({});
    EXPECT_TRUE(earlier.commit().at(0));
    EXPECT_EQ(steps::flushes, 5u) << "X's files flushed alone";
    steps::stop();
    EXPECT_EQ(state(library_writes[1]), all(library_writes[1], "new"));
}

TEST_F(GroupCommit, AProgramThatEndsBeforeTheCommitLeavesTheOlderFilesAndNoTemporaryFile) {
    for (int signal : {0, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal ? strsignal(signal) : "exit");
        put_older_files();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            zpx::Writer writer;
            for (size_t i = 0; i < library_writes.size(); ++i)
                if (!writer.write_file(picture(int(i)), group(library_writes[i].name))) _exit(2);
            if (signal) raise(signal);
            std::exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "the signal still ends the program";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
        }
        for (const Write& write : library_writes)
            EXPECT_EQ(state(write), all(write, write.name == "F.FRM" ? "none" : "old"));
        EXPECT_TRUE(folder(dir.file("group")).hidden.empty());
    }
}

namespace {

// The converter's batches, run in a child process of the test's own: small
// MAG pictures P1..P7, each of its own dots, converted to PNG in groups of
// six files (the first flushed as a file system, the second, of one file,
// alone), and a file that is no picture among them.
class GroupCommitBatch : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(dir.file("in"));
        std::filesystem::create_directory(dir.file("out"));
        std::filesystem::create_directory(dir.file("alone"));
        for (int k = 1; k <= 7; ++k) {
            MagFixture mag;
            mag.x2 = 7, mag.y2 = 7;
            for (int i = 0; i < 48; ++i) mag.palette[size_t(i)] = uint8_t(i * 5);
            mag.encode(std::vector<std::vector<Unit>>(8, {dots(k, 1, 2, 3), dots(4, k + 5, 6, 7)}));
            const std::string input = dir.file("in/P" + std::to_string(k) + ".MAG");
            write_file(input, mag.bytes());
            inputs.push_back(input);
            // What the converter makes of it alone.
            ASSERT_EQ(e2e::shell("'" ZPX_CONVERT_BINARY "' -j 1 -o '" + dir.file("alone/") + "' '" + input +
                                 "' 2>/dev/null"),
                      0);
        }
        write_file(dir.file("in/BROKEN.MAG"), bytes("MAKI02  no picture"));
        alone = folder(dir.file("alone")).files;
        ASSERT_EQ(alone.size(), 7u);
    }

    std::string output(int k) const { return "P" + std::to_string(k) + ".png"; }
    std::string old_text(int k) const { return "old " + output(k); }
    void put_older_files() {
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directory(dir.file("out"));
        for (int k = 1; k <= 7; ++k) write_file(dir.file("out/" + output(k)), bytes(old_text(k)));
    }

    struct Run {
        int status = -1;  // the failed count, or -1
        int signal = 0;   // the signal that ended it
        std::string err;  // its standard error
        std::string log;  // its save steps
    };

    // run_batch as zpx-convert runs it, with `args` and the hook's plan.
    Run batch(const std::vector<std::string>& args, steps::Plan plan) {
        const std::string err = dir.file("err"), log = dir.file("log");
        const pid_t child = fork();
        if (child == 0) {
            const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
            plan.log = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (err_fd < 0 || null_fd < 0 || plan.log < 0 || dup2(err_fd, 2) < 0 || dup2(null_fd, 1) < 0) _exit(98);
            std::vector<std::string> words = {"zpx-convert"};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& word : words) argv.push_back(word.data());
            ConvertOptions options;
            std::string error;
            if (!parse_convert_options(int(argv.size()), argv.data(), options, error)) _exit(97);
            pc98::dos_ending_signals_settled();
            steps::watch(plan);
            const BatchCounts counts = run_batch(options, GroupLimits{6, uint64_t(64) << 20, std::chrono::hours(1)});
            _exit(int(counts.failed));
        }
        Run r;
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) return r;
        if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
        r.err = e2e::contents(err);
        r.log = e2e::contents(log);
        return r;
    }

    std::vector<std::string> args(const std::string& jobs, bool broken = false) const {
        std::vector<std::string> a = {"-j", jobs, "--overwrite", "-o", dir.file("out/")};
        for (size_t i = 0; i < inputs.size(); ++i) {
            a.push_back(inputs[i]);
            if (broken && i == 1) a.push_back(dir.file("in/BROKEN.MAG"));
        }
        return a;
    }

    TempDir dir;
    std::vector<std::string> inputs;
    std::map<std::string, std::string> alone;
};

}  // namespace

TEST_F(GroupCommitBatch, ABatchInGroupsLandsWhatEachFileGivesAlone) {
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        put_older_files();
        const Run r = batch(args(jobs), {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Folder out = folder(dir.file("out"));
        EXPECT_EQ(out.files, alone);
        EXPECT_TRUE(out.hidden.empty());
    }
}

// P5 does not reach the disk: it alone fails, told in its turn, and keeps
// its older file.
TEST_F(GroupCommitBatch, AnOutputThatDoesNotReachTheDiskFailsAloneAndIsToldInItsTurn) {
    const std::string expected = "zpx-convert: " + dir.file("in/BROKEN.MAG") +
                                 ": damaged (not a readable MAG picture)\n"
                                 "zpx-convert: " +
                                 inputs[4] + ": cannot write " + dir.file("out/P5.png") + " (" + std::strerror(ENOSPC) +
                                 ")\n";
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        put_older_files();
        steps::Plan plan;
        plan.fail_file_system_flushes = true;  // so each file is flushed alone, in the order of the inputs
        plan.fail_flush = 5;
        const Run r = batch(args(jobs, true), plan);
        EXPECT_EQ(r.status, 2) << "P5 and the file that is no picture failed";
        EXPECT_EQ(r.err, expected);
        Folder out = folder(dir.file("out"));
        for (int k = 1; k <= 7; ++k)
            EXPECT_EQ(out.files[output(k)], k == 5 ? old_text(k) : alone.at(output(k))) << output(k);
        EXPECT_TRUE(out.hidden.empty());
    }
}

// A kill at each step of a batch: SIGKILL anywhere, and the ending signals
// wherever they are not held back. The outputs renamed before it are new,
// the others old, each whole; the ending signals leave no temporary file,
// and the next run removes what a SIGKILL left.
TEST_F(GroupCommitBatch, AKillAtAnyStepLeavesEachOutputOldOrNewAndWhole) {
    put_older_files();
    const std::string all_steps = batch(args("1"), {}).log;
    ASSERT_EQ(std::count(all_steps.begin(), all_steps.end(), 'r'), 7) << all_steps;
    size_t killed_after_a_landing = 0;
    for (int signal : {SIGKILL, SIGTERM})
        for (size_t n = 1; n <= all_steps.size(); ++n) {
            // The ending signals wait while a group's files are renamed.
            if (signal != SIGKILL && all_steps[n - 1] == 'r') continue;
            put_older_files();
            steps::Plan plan;
            plan.end_at = n;
            plan.signal = signal;
            const Run r = batch(args("1"), plan);
            const std::string where = std::string(strsignal(signal)) + " at step " + std::to_string(n) + " of " +
                                      all_steps + " (" + all_steps[n - 1] + ")";
            ASSERT_EQ(r.signal, signal) << where;
            ASSERT_EQ(r.log, all_steps.substr(0, n)) << where;
            const long renamed = std::count(all_steps.begin(), all_steps.begin() + long(n - 1), 'r');
            killed_after_a_landing += renamed > 0 && renamed < 7;
            Folder out = folder(dir.file("out"));
            ASSERT_EQ(out.files.size(), 7u) << where;
            for (int k = 1; k <= 7; ++k)
                EXPECT_EQ(out.files[output(k)], k <= renamed ? alone.at(output(k)) : old_text(k))
                    << where << ": " << output(k);
            if (signal != SIGKILL) {
                EXPECT_TRUE(out.hidden.empty()) << where;
            }
        }
    EXPECT_GT(killed_after_a_landing, 0u) << "a batch lands its groups as it goes";

    // What a SIGKILL left, removed by the next run: it starts after the
    // last of those files was written, by the clock file times come from.
    put_older_files();
    steps::Plan plan;
    plan.end_at = all_steps.find_first_of("fF") + 1;
    batch(args("1"), plan);
    const std::vector<std::string> left = folder(dir.file("out")).hidden;
    ASSERT_EQ(left.size(), 6u) << "the first group's files";
    const auto later = [](const timespec& a, const timespec& b) {
        return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
    };
    timespec newest{};
    for (const std::string& name : left) {
        struct stat st;
        ASSERT_EQ(stat(dir.file("out/" + name).c_str(), &st), 0);
        if (later(st.st_mtim, newest)) newest = st.st_mtim;
    }
    for (timespec now{}; clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && !later(now, newest);) usleep(1000);
    std::string command = "'" ZPX_CONVERT_BINARY "' -j 1 --overwrite -o '" + dir.file("out/") + "'";
    for (const std::string& input : inputs) command += " '" + input + "'";
    EXPECT_EQ(e2e::shell(command + " 2>/dev/null"), 0);
    const Folder out = folder(dir.file("out"));
    EXPECT_EQ(out.files, alone);
    EXPECT_TRUE(out.hidden.empty()) << "the killed run's temporary files are gone";
}
