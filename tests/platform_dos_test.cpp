#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "machine/dos_files.h"
#include "machine/dos_memory.h"
#include "machine/far_heap.h"
#include "host/host_text.h"
#include "test_machine.h"

using namespace pc98;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_all(int16_t h) {
    std::string out;
    char buf[7];  // small on purpose: text mode must carry state across reads
    uint16_t got;
    while (dos_read(h, buf, sizeof buf, got) == 0 && got > 0) out.append(buf, got);
    return out;
}

}  // namespace

class DosMemory : public MachineTest {};

TEST_F(DosMemory, ChainStartsAtTheListOfListsAndEndsWithZ) {
    uint16_t seg, off;
    dos_list_of_lists(seg, off);
    uint16_t mcb = dos_peek_word(seg, static_cast<uint16_t>(off - 2));
    int blocks = 0;
    while (true) {
        uint8_t kind = dos_peek(mcb, 0);
        ASSERT_TRUE(kind == 'M' || kind == 'Z');
        ++blocks;
        if (kind == 'Z') break;
        mcb = static_cast<uint16_t>(mcb + dos_peek_word(mcb, 3) + 1);
    }
    EXPECT_EQ(blocks, 2) << "DOS's own block and the free rest";
}

TEST_F(DosMemory, ProgramBlocksAreFreedAtItsEndButSelfOwnedOnesStay) {
    dos_start_program();
    uint16_t psp = dos_psp();
    ASSERT_NE(psp, 0);
    uint16_t env = dos_peek_word(psp, psp_environment);
    EXPECT_EQ(dos_peek_word(static_cast<uint16_t>(env - 1), 1), psp) << "environment owned by the PSP";
    uint16_t mine = 0, kept = 0;
    ASSERT_EQ(dos_allocate(4, mine), 0);
    ASSERT_EQ(dos_allocate(4, kept), 0);
    dos_poke_word(static_cast<uint16_t>(kept - 1), 1, kept);  // the block owns itself
    dos_end_program();
    EXPECT_EQ(dos_peek_word(static_cast<uint16_t>(mine - 1), 1), 0) << "freed with the program";
    EXPECT_EQ(dos_peek_word(static_cast<uint16_t>(kept - 1), 1), kept) << "a self-owned block stays";

    // A program that never ended has its blocks freed when the next one starts.
    dos_start_program();
    uint16_t unused = 0, free_at_start = 0, free_later = 0;
    dos_allocate(0xFFFF, unused, &free_at_start);
    uint16_t stale = 0;
    ASSERT_EQ(dos_allocate(100, stale), 0);
    dos_start_program();
    EXPECT_EQ(dos_peek_word(static_cast<uint16_t>(stale - 1), 1), 0) << "the stale block is free";
    dos_allocate(0xFFFF, unused, &free_later);
    EXPECT_EQ(free_later, free_at_start);
}

TEST_F(DosMemory, AllocationFailsCleanlyAndFreeingCoalesces) {
    uint16_t a = 0, b = 0, largest = 0;
    EXPECT_EQ(dos_allocate(0xFFFF, a, &largest), 8);
    EXPECT_GT(largest, 1000);
    ASSERT_EQ(dos_allocate(100, a), 0);
    ASSERT_EQ(dos_allocate(100, b), 0);
    EXPECT_EQ(dos_free(a), 0);
    EXPECT_EQ(dos_free(b), 0);
    EXPECT_EQ(dos_free(0x1234), 9) << "not a block";
    uint16_t c = 0;
    ASSERT_EQ(dos_allocate(201, c), 0);
    EXPECT_EQ(c, a) << "the two freed blocks joined";
}

TEST_F(DosMemory, FarPointersStayInsideTheArena) {
    EXPECT_EQ(dos_far_pointer(0x0000, 0x0000, 1), nullptr);
    EXPECT_EQ(dos_far_pointer(0xFFFF, 0x0000, 1), nullptr);
    EXPECT_NE(dos_far_pointer(arena_first_segment, 0, arena_bytes), nullptr);
    EXPECT_EQ(dos_far_pointer(arena_first_segment, 1, arena_bytes), nullptr);
    dos_poke(0xF000, 0, 1);  // ignored
    EXPECT_EQ(dos_peek(0xF000, 0), 0);
}

TEST(FarHeap, BudgetAndForcedFailures) {
    far_heap_reset(1000);
    void* a = far_heap_allocate(600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(far_heap_available(), 400u);
    EXPECT_EQ(far_heap_allocate(401), nullptr);
    far_heap_release(a);
    EXPECT_EQ(far_heap_available(), 1000u);
    far_heap_fail_on(2);
    void* first = far_heap_allocate(10);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(far_heap_allocate(10), nullptr) << "the second request fails";
    void* third = far_heap_allocate(10);
    EXPECT_NE(third, nullptr);
    far_heap_release(first);
    far_heap_release(third);
    far_heap_reset();
}

class DosFiles : public ::testing::Test {
protected:
    TempDir dir;
    std::string dos(const std::string& name) { return dir.path + "/" + name; }
};

TEST_F(DosFiles, NamesResolveWithoutRegardToCase) {
    spit(dir.file("pic.mag"), "data");
    ASSERT_EQ(mkdir(dir.file("Sub").c_str(), 0700), 0);
    spit(dir.file("Sub/Inner.Txt"), "inner");
    int16_t h = dos_open(dos("PIC.MAG").c_str(), DosAccess::read, DosMode::binary);
    ASSERT_GE(h, 0);
    EXPECT_EQ(read_all(h), "data");
    dos_close(h);
    h = dos_open((dir.path + "\\SUB\\INNER.TXT").c_str(), DosAccess::read, DosMode::binary);
    ASSERT_GE(h, 0) << "backslash separators and case-blind directories";
    EXPECT_EQ(read_all(h), "inner");
    dos_close(h);
    EXPECT_LT(dos_open(dos("MISSING.MAG").c_str(), DosAccess::read, DosMode::binary), 0);
    EXPECT_LT(dos_open(dos("SUB").c_str(), DosAccess::read, DosMode::binary), 0) << "a directory is no file";
}

TEST_F(DosFiles, TextModeDropsCarriageReturnsAndEndsAtControlZ) {
    spit(dir.file("s.txt"), "LOAD X\r\nQUIT\r\n\x1aGARBAGE");
    int16_t h = dos_open(dos("S.TXT").c_str(), DosAccess::read, DosMode::text);
    ASSERT_GE(h, 0);
    EXPECT_EQ(read_all(h), "LOAD X\nQUIT\n");
    dos_close(h);
    h = dos_open(dos("S.TXT").c_str(), DosAccess::read, DosMode::binary);
    EXPECT_EQ(read_all(h).size(), 22u) << "binary mode delivers every byte";
    dos_close(h);

    int16_t w = dos_create(dos("OUT.TXT").c_str(), DosMode::text);
    ASSERT_GE(w, 0);
    uint16_t written;
    ASSERT_EQ(dos_write(w, "a\nb\n", 4, written), 0);
    EXPECT_EQ(written, 4);
    EXPECT_EQ(dos_close(w), 0);
    EXPECT_EQ(slurp(dir.file("OUT.TXT")), "a\r\nb\r\n");
}

TEST_F(DosFiles, CreatingReplacesANameThatDiffersOnlyInCase) {
    spit(dir.file("out.mag"), "old");
    ASSERT_EQ(chmod(dir.file("out.mag").c_str(), 0640), 0);
    int16_t h = dos_create(dos("OUT.MAG").c_str(), DosMode::binary);
    ASSERT_GE(h, 0);
    uint16_t written;
    dos_write(h, "new", 3, written);
    EXPECT_EQ(slurp(dir.file("out.mag")), "old") << "the old file stays until the new one is complete";
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(slurp(dir.file("out.mag")), "new");
    EXPECT_NE(access(dir.file("OUT.MAG").c_str(), F_OK), 0) << "no second file in another case";
    struct stat st;
    ASSERT_EQ(stat(dir.file("out.mag").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's permissions are kept";

    h = dos_create(dos("FRESH.MAG").c_str(), DosMode::binary);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_close(h), 0);
    const mode_t mask = umask(0);
    umask(mask);
    ASSERT_EQ(stat(dir.file("FRESH.MAG").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "a new file follows the umask";
}

TEST_F(DosFiles, AFailedWriteLeavesTheOldFileAndNoPartialFile) {
    spit(dir.file("keep.mag"), "precious");
    // The child runs with a file size limit, so its write comes up short.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        int16_t h = dos_create(dos("KEEP.MAG").c_str(), DosMode::binary);
        uint16_t written = 0;
        int r = dos_write(h, "0123456789", 10, written);
        bool short_write = r != 0 || written < 10;
        _exit(short_write && dos_close(h) != 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the short write is reported and the close fails";
    EXPECT_EQ(slurp(dir.file("keep.mag")), "precious");
    EXPECT_EQ(std::system(("test $(ls -A '" + dir.path + "' | wc -l) -eq 1").c_str()), 0) << "no partial file left";
}

// The names in the directory, hidden ones too, one a line, in order.
std::string listing(const std::string& dir) {
    const std::string list = dir + ".ls";
    if (std::system(("ls -A '" + dir + "' > '" + list + "'").c_str()) != 0) return "(no listing)";
    std::string names = slurp(list);
    unlink(list.c_str());
    return names;
}

TEST_F(DosFiles, ASaveEndedByASignalOrAnExitLeavesNoTemporaryFile) {
    spit(dir.file("keep.mag"), "precious");
    struct Case {
        const char* how;
        int signal;  // 0: a normal exit
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"exit", 0}};
    for (const Case& c : cases) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGINT, SIG_DFL);  // a break that ends the run
            int16_t h = dos_create(dos("KEEP.MAG").c_str(), DosMode::binary);
            uint16_t written = 0;
            dos_write(h, "half", 4, written);
            if (c.signal) raise(c.signal);
            std::exit(3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (c.signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.how << " still ends the run";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << c.how;
        }
        EXPECT_EQ(slurp(dir.file("keep.mag")), "precious") << c.how;
        EXPECT_EQ(listing(dir.path), "keep.mag\n") << c.how;
    }
}

TEST_F(DosFiles, AbandoningAHandleKeepsTheOldFileAndClosesTheHandle) {
    spit(dir.file("keep.mag"), "precious");
    int16_t created = dos_create(dos("KEEP.MAG").c_str(), DosMode::binary);
    int16_t fresh = dos_create(dos("FRESH.MAG").c_str(), DosMode::binary);
    int16_t opened = dos_open(dos("KEEP.MAG").c_str(), DosAccess::read, DosMode::binary);
    ASSERT_GE(created, 0);
    ASSERT_GE(fresh, 0);
    ASSERT_GE(opened, 0);
    uint16_t written = 0;
    ASSERT_EQ(dos_write(created, "whole", 5, written), 0);
    ASSERT_EQ(dos_write(fresh, "whole", 5, written), 0);
    for (int16_t h : {created, fresh, opened}) {
        EXPECT_EQ(dos_abandon(h), 0);
        EXPECT_EQ(dos_close(h), dos_error_bad_handle) << "handle " << h << " is closed";
    }
    EXPECT_EQ(slurp(dir.file("keep.mag")), "precious");
    EXPECT_EQ(listing(dir.path), "keep.mag\n") << "no new file, no temporary file";
    EXPECT_EQ(dos_abandon(1), 0);
    EXPECT_TRUE(dos_close(1) == 0) << "standard output stays open";
    EXPECT_EQ(dos_abandon(created), dos_error_bad_handle);
}

TEST_F(DosFiles, TheNextSaveRemovesWhatAKilledSaveLeftOfTheSameName) {
    // A process that has ended, and one that still runs (this one's parent).
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const std::string stale = ".pic.mag.zpx-saving-" + std::to_string(ended) + "-abc123";
    const std::string running = ".pic.mag.zpx-saving-" + std::to_string(getppid()) + "-def456";
    const std::string other_name = ".other.mag.zpx-saving-" + std::to_string(ended) + "-ghi789";
    const std::string not_ours = ".pic.mag.saving-jkl012";
    for (const std::string& name : {stale, running, other_name, not_ours}) {
        spit(dir.file(name), "left");
        timespec old_times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir.file(name).c_str(), old_times, 0), 0);
    }
    const std::string fresh = ".pic.mag.zpx-saving-" + std::to_string(ended) + "-mno345";
    spit(dir.file(fresh), "just now");  // newer than this process: perhaps a save that runs

    int16_t h = dos_create(dos("pic.mag").c_str(), DosMode::binary);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_NE(access(dir.file(stale).c_str(), F_OK), 0) << "the killed save's file is removed";
    for (const std::string& name : {running, other_name, not_ours, fresh})
        EXPECT_EQ(access(dir.file(name).c_str(), F_OK), 0) << name << " stays";
}

// Whether the bytes are UTF-8 throughout, no character cut.
bool whole_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

TEST_F(DosFiles, TemporaryNamesFitBesideTheLongestNameTheFolderTakes) {
    const size_t limit = static_cast<size_t>(pathconf(dir.path.c_str(), _PC_NAME_MAX));
    std::string kana;
    while (kana.size() + 3 + 4 <= limit) kana += "あ";  // three bytes each on the host
    struct Case {
        std::string name;  // on the host, UTF-8
        bool taken;
    } cases[] = {
        {std::string(limit - 4, 'a') + ".MAG", true},
        {kana + ".MAG", true},
        {std::string(limit - 3, 'b') + ".MAG", false},
    };
    for (const Case& c : cases) {
        const std::string shown = c.name.substr(0, 6) + "... of " + std::to_string(c.name.size()) + " bytes";
        const int16_t h = dos_create(dos(utf8_to_sjis(c.name)).c_str(), DosMode::binary);
        if (!c.taken) {
            EXPECT_LT(h, 0) << shown << ": refused before anything is written";
            EXPECT_EQ(listing(dir.path), "") << shown;
            continue;
        }
        ASSERT_GE(h, 0) << shown;
        uint16_t written = 0;
        ASSERT_EQ(dos_write(h, "new", 3, written), 0);
        std::string temp = listing(dir.path);
        ASSERT_FALSE(temp.empty());
        temp.pop_back();
        EXPECT_LE(temp.size(), limit) << temp;
        EXPECT_TRUE(whole_utf8(temp)) << temp;
        EXPECT_EQ(temp.compare(0, 7, "." + c.name.substr(0, 6)), 0) << temp;
        EXPECT_EQ(dos_close(h), 0) << shown;
        EXPECT_EQ(slurp(dir.file(c.name)), "new") << shown;
        EXPECT_EQ(listing(dir.path), c.name + "\n") << shown;
        unlink(dir.file(c.name).c_str());
    }
}

// A set ends whole only when each of its files was closed after writing in full.
TEST_F(DosFiles, ASetReplacesItsOlderFilesOnlyWhenEveryFileWasFinished) {
    struct Case {
        const char* how;
        bool nested;
        int finished;  // how many of the two files are closed before the set ends
        bool abandon;  // the set is abandoned
        bool saved;
    } cases[] = {
        {"both finished", false, 2, false, true},
        {"one never closed", false, 1, false, false},
        {"abandoned", false, 2, true, false},
        {"inside another set", true, 2, false, true},
        {"inside another set, inner abandoned", true, 2, true, false},
    };
    for (const Case& c : cases) {
        spit(dir.file("a.mag"), "old a");
        spit(dir.file("b.mag"), "old b");
        if (c.nested) dos_begin_set();
        dos_begin_set();
        int16_t a = dos_create(dos("A.MAG").c_str(), DosMode::binary);
        int16_t b = dos_create(dos("B.MAG").c_str(), DosMode::binary);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        uint16_t written = 0;
        dos_write(a, "new a", 5, written);
        dos_write(b, "new b", 5, written);
        EXPECT_EQ(dos_close(a), 0) << c.how;
        if (c.finished == 2) {
            EXPECT_EQ(dos_close(b), 0) << c.how;
        }
        EXPECT_EQ(slurp(dir.file("a.mag")), "old a") << c.how << ": not before the set ends";
        if (c.abandon) {
            dos_abandon_set();
        } else {
            EXPECT_EQ(dos_end_set(), c.saved ? 0 : dos_error_write_fault) << c.how;
        }
        if (c.nested) {
            EXPECT_EQ(dos_end_set(), c.saved ? 0 : dos_error_write_fault) << c.how << ": the outer set";
        }
        EXPECT_EQ(slurp(dir.file("a.mag")), c.saved ? "new a" : "old a") << c.how;
        EXPECT_EQ(slurp(dir.file("b.mag")), c.saved ? "new b" : "old b") << c.how;
        EXPECT_EQ(listing(dir.path), "a.mag\nb.mag\n") << c.how << ": no temporary file";
        EXPECT_EQ(dos_close(b), dos_error_bad_handle) << c.how << ": no handle left open";
    }
}

TEST_F(DosFiles, SavingThroughALinkReplacesTheFileItPointsAt) {
    ASSERT_EQ(mkdir(dir.file("pictures").c_str(), 0700), 0);
    spit(dir.file("pictures/real.mag"), "old");
    ASSERT_EQ(chmod(dir.file("pictures/real.mag").c_str(), 0604), 0);
    ASSERT_EQ(symlink("pictures/real.mag", dir.file("pic.mag").c_str()), 0);
    ASSERT_EQ(symlink("pic.mag", dir.file("chain.mag").c_str()), 0);
    ASSERT_EQ(symlink("pictures/new.mag", dir.file("dangling.mag").c_str()), 0);

    for (const char* name : {"PIC.MAG", "CHAIN.MAG"}) {
        int16_t h = dos_create(dos(name).c_str(), DosMode::binary);
        ASSERT_GE(h, 0) << name;
        uint16_t written;
        dos_write(h, name, 3, written);
        EXPECT_EQ(dos_close(h), 0);
        EXPECT_EQ(slurp(dir.file("pictures/real.mag")), std::string(name, 3)) << name;
    }
    struct stat st;
    ASSERT_EQ(lstat(dir.file("pic.mag").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(stat(dir.file("pictures/real.mag").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u) << "the target keeps its mode";

    int16_t h = dos_create(dos("DANGLING.MAG").c_str(), DosMode::binary);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(access(dir.file("pictures/new.mag").c_str(), F_OK), 0) << "a dangling link's target is created";
    EXPECT_EQ(listing(dir.file("pictures")), "new.mag\nreal.mag\n") << "no temporary file beside the target";
}

TEST_F(DosFiles, AFileInAReadOnlyDirectoryStaysAsItWas) {
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("ro").c_str(), 0755), 0);
    spit(dir.file("ro/keep.mag"), "precious");
    ASSERT_EQ(chmod(dir.file("ro/keep.mag").c_str(), 0666), 0);  // the file itself may be written
    ASSERT_EQ(chmod(dir.file("ro").c_str(), 0555), 0);
    // Root writes into any directory: the child saves as nobody instead.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        _exit(dos_create(dos("ro/KEEP.MAG").c_str(), DosMode::binary) < 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save is refused";
    EXPECT_EQ(slurp(dir.file("ro/keep.mag")), "precious");
    EXPECT_EQ(listing(dir.file("ro")), "keep.mag\n");
    chmod(dir.file("ro").c_str(), 0700);
}

TEST_F(DosFiles, FifosAndDevicesAreNeverOpenedForReading) {
    ASSERT_EQ(mkfifo(dir.file("fifo.mag").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero.mag").c_str()), 0);
    for (const char* name : {"FIFO.MAG", "ZERO.MAG"})
        for (DosMode mode : {DosMode::binary, DosMode::text})
            EXPECT_LT(dos_open(dos(name).c_str(), DosAccess::read, mode), 0) << name << " opens at once, refused";
    int16_t h = dos_open("NUL", DosAccess::read, DosMode::text);
    EXPECT_GE(h, 0) << "the device NUL is still there";
    dos_close(h);
}

TEST_F(DosFiles, NulSwallowsEverything) {
    int16_t h = dos_open("NUL", DosAccess::write, DosMode::text);
    ASSERT_GE(h, 0);
    uint16_t written;
    EXPECT_EQ(dos_write(h, "x\n", 2, written), 0);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(dos_close(h), 0);
}

TEST(HostText, ShiftJisRoundTripsAndBadBytesAreReplaced) {
    std::string sjis = utf8_to_sjis("ぷろんぷと>");
    EXPECT_EQ(sjis.size(), 11u);
    EXPECT_EQ(sjis_to_utf8(sjis), "ぷろんぷと>");
    EXPECT_EQ(sjis_to_utf8("\x5C"), "\\") << "ASCII passes unchanged";
    EXPECT_EQ(sjis_to_utf8("A\x81"), "A\xEF\xBF\xBD") << "a cut double-byte character";
    EXPECT_EQ(utf8_to_sjis("a\xF0\x9F\x98\x80" "b"), "a?b") << "a character Shift_JIS lacks";
}

TEST(HostText, HostBytesTravelInShiftJisWithoutLoss) {
    struct Case {
        std::string host;
        bool text;  // all of it becomes Shift_JIS text, no stand-in
    } cases[] = {
        {"PIC.MAG", true},
        {"表示 ｱｲ.mag", true},
        {"\xFF\xFE.mag", false},                // no UTF-8
        {"\x82\xA0.mag", false},                // a Shift_JIS name on disk
        {"caf\xC3\xA9.mag", false},             // a character Shift_JIS lacks
        {"\xE3\x80\x9C.mag", false},            // one whose Shift_JIS gives another back
        {"\xEE\x80\x80\xEE\x82\xBB.mag", false},  // the user-defined characters that stand-ins use
        {"a\xF0\x9F\x98\x80" "b\xE3\x81", false},  // four bytes, and a character cut short
        {std::string("\x00\x01\xBB\xBC\xFF", 5), false},  // the ends of both rows
    };
    for (const Case& c : cases) {
        const std::string sjis = host_bytes_to_sjis(c.host);
        EXPECT_EQ(sjis_to_host_bytes(sjis), c.host) << c.host;
        if (c.text) EXPECT_EQ(sjis, utf8_to_sjis(c.host)) << c.host;
        else EXPECT_NE(sjis_to_utf8(sjis), c.host) << c.host << ": a stand-in was expected";
    }
    // The flagged bytes are stand-ins whatever they are, and come back the same.
    const std::string name = " a\\b";
    const std::string flagged = host_bytes_to_sjis(name, {true, false, true});
    EXPECT_EQ(flagged.find_first_of(" \\"), std::string::npos) << "a flagged byte stayed as it was";
    EXPECT_EQ(sjis_to_host_bytes(flagged), name);
}

TEST(HostText, StandInsShowTheirBytesOrEscapes) {
    // A UTF-8 console shows UTF-8 characters, whichever bytes were stand-ins.
    const struct {
        std::string host, shown;
    } utf8_cases[] = {
        {"\xFF\xFE.mag", "\\xFF\\xFE.mag"},
        {"\x82\xA0.mag", "\\x82\\xA0.mag"},
        {"caf\xC3\xA9 \xE8\xA1\xA8", "caf\xC3\xA9 \xE8\xA1\xA8"},
        {"\xC2\x9B" "1m", "\\xC2\\x9B1m"},  // a control character of the upper range
    };
    for (const auto& c : utf8_cases) {
        const std::vector<bool> every(c.host.size(), true);
        EXPECT_EQ(sjis_to_shown_utf8(host_bytes_to_sjis(c.host)), c.shown) << c.host;
        EXPECT_EQ(sjis_to_shown_utf8(host_bytes_to_sjis(c.host, every)), c.shown) << c.host;
    }
    const std::string escape = host_bytes_to_sjis("\x1B[2J", {true});
    EXPECT_EQ(sjis_to_shown_utf8(escape), "\\x1B[2J");
    EXPECT_EQ(sjis_shown(escape), "\\x1B[2J");
    // A Shift_JIS console shows the bytes that are Shift_JIS text.
    const struct {
        std::string host, shown;
    } sjis_cases[] = {
        {"\xFF\xFE.mag", "\\xFF\\xFE.mag"},
        {"\x82\xA0.mag", "\x82\xA0.mag"},
        {"\x80\xFD\x9B" "1", "\\x80\\xFD\\x9B1"},  // no character, and a first byte without its second
    };
    for (const auto& c : sjis_cases) EXPECT_EQ(sjis_shown(host_bytes_to_sjis(c.host)), c.shown) << c.host;
}

TEST_F(DosFiles, AHostPathNamesExactlyThatFile) {
    // Each name is its own file; the names typed at the prompt would read
    // some of them otherwise (a drive, a separator, blanks trimmed, no base
    // name, another case, the same characters in the other encoding).
    const std::string names[] = {
        "\xFF\xFE.mag", "\x82\xA0.mag", "\xE3\x81\x82.mag", " lead.mag", "trail.mag ", "back\\slash.mag",
        "c:drive.mag", ".hidden.mag", "Case.mag", "case.mag", "caf\xC3\xA9.mag",
    };
    for (const std::string& name : names) spit(dir.file(name), name);
    ASSERT_EQ(mkdir(dir.file("\xFF sub").c_str(), 0700), 0);
    spit(dir.file("\xFF sub/in.mag"), "inner");
    for (const std::string& name : names) {
        const std::string dos = dos_name_of_host_path(dir.file(name));
        std::string host;
        ASSERT_TRUE(dos_host_path(dos.c_str(), host, false)) << name;
        EXPECT_EQ(host, dir.file(name));
        int16_t h = dos_open(dos.c_str(), DosAccess::read, DosMode::binary);
        ASSERT_GE(h, 0) << name;
        EXPECT_EQ(read_all(h), name);
        dos_close(h);
    }
    int16_t h = dos_open(dos_name_of_host_path(dir.file("\xFF sub/in.mag")).c_str(), DosAccess::read, DosMode::binary);
    ASSERT_GE(h, 0) << "a directory of such a name";
    EXPECT_EQ(read_all(h), "inner");
    dos_close(h);

    // A name that is not there is created as given; one in another case is found.
    h = dos_create(dos_name_of_host_path(dir.file("\xFE new.mag ")).c_str(), DosMode::binary);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(access(dir.file("\xFE new.mag ").c_str(), F_OK), 0);
    std::string host;
    EXPECT_TRUE(dos_host_path(dos_name_of_host_path(dir.file("\xFF\xFE.MAG")).c_str(), host, false));
    EXPECT_EQ(host, dir.file("\xFF\xFE.mag"));
}
