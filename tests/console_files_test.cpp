// Lines, blocks, buffers, numeric arguments and path names.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/dos_file.h"
#include "console/files.h"
#include "console/memory.h"
#include "console/arguments.h"
#include "console/paths.h"
#include "console/output.h"
#include "console_capture.h"
#include "machine/dos_files.h"
#include "machine/far_heap.h"
#include "host/host_text.h"
#include "test_machine.h"

namespace {

class Files : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        pc98::far_heap_reset();
        echo_fd = 1;
        console_capture::start();
    }
    void TearDown() override {
        console_capture::stop();
        pc98::far_heap_reset();
        MachineTest::TearDown();
    }
    int16_t open_with(const std::string& bytes, pc98::DosMode mode = pc98::DosMode::text) {
        std::string path = dir.file("in.txt");
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return pc98::dos_open(path.c_str(), pc98::DosAccess::read, mode);
    }
    TempDir dir;
};

TEST_F(Files, ReadLineDropsLeadingBlanksKeepsTabsAndTheLineFeed) {
    int16_t h = open_with("  LOAD X\n\t TAB\r\nLAST");
    char buffer[129];
    ASSERT_NE(read_line(buffer, 128, h), nullptr);
    EXPECT_STREQ(buffer, "LOAD X\n");
    ASSERT_NE(read_line(buffer, 128, h), nullptr);
    EXPECT_STREQ(buffer, "\t TAB\n") << "text mode drops the CR";
    EXPECT_EQ(read_line(buffer, 128, h), nullptr) << "a last line without a line feed is no line";
    EXPECT_STREQ(buffer, "LAST") << "but what came of it can still be read";
    EXPECT_EQ(read_line(buffer, 128, h), nullptr);
    EXPECT_STREQ(buffer, "");
    pc98::dos_close(h);
}

TEST_F(Files, ReadLineCutsALongLineAndReadsTheRestNext) {
    int16_t h = open_with("ABCDEFGHIJKLMNOPQRSTUVWXY\n\x1aNEVER\n");
    char buffer[21];
    ASSERT_NE(read_line(buffer, 20, h), nullptr);
    EXPECT_STREQ(buffer, "ABCDEFGHIJKLMNOPQRST");
    ASSERT_NE(read_line(buffer, 20, h), nullptr);
    EXPECT_STREQ(buffer, "UVWXY\n");
    EXPECT_EQ(read_line(buffer, 20, h), nullptr) << "1Ah ends the input in text mode";
    pc98::dos_close(h);
}

TEST_F(Files, ArgIntDefaultsWrapsAndClamps) {
    struct Case {
        const char* text;
        int16_t default_value, min, max, expected;
    } cases[] = {
        {"", -1, 0, 200, -1},             // the default is not clamped
        {"12abc", 0, -100, 100, 12},
        {"abc", 7, -100, 100, 0},         // no digits: 0
        {"abc", 1, 1, 10, 1},             // then clamped
        {" -3", 0, -100, 100, -3},
        {"\t+5", 0, -100, 100, 5},
        {"700", 0, 0, 639, 639},
        {"-5", 639, 0, 639, 0},
        {"65539", 0, 0, 639, 3},          // 16-bit wrap before clamping
        {"40000", 0, -32768, 32767, -25536},
        {"20000", 1000, 0, 10000, 10000},
        {"- 3", 0, -100, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arg_int(c.text, c.default_value, c.min, c.max), c.expected) << '"' << c.text << '"';
}

TEST_F(Files, WithExtensionReplacesOrAddsTheExtension) {
    struct Case {
        std::string path, extension, expected;
    } cases[] = {
        {"PIC", ".MAG", "PIC.MAG"},
        {"A:\\DIR\\PIC.B1", ".ALG", "A:\\DIR\\PIC.ALG"},
        {"PICTURE1.DAT", ".MAG", "PICTURE1.MAG"},
        {"  PIC.X", ".MAG", "PIC.MAG"},
        {"DIR.X/PIC", ".PAL", "DIR.X/PIC.PAL"},            // a dot in the directory is no extension
        {"A.B.C", ".MAG", "A.B.MAG"},
        // Host names are longer than DOS ones: directory and name stay whole.
        {"LONGNAME99.X", ".MAG", "LONGNAME99.MAG"},
        {std::string(70, 'D') + "\\" + "NAME", ".MAG", std::string(70, 'D') + "\\NAME.MAG"},
        // 表 ends in 5Ch, which is no separator there.
        {pc98::utf8_to_sjis("表.B1"), ".ALG", pc98::utf8_to_sjis("表.ALG")},
        {pc98::utf8_to_sjis("DIR\\表\\ソ.B1"), ".PAL", pc98::utf8_to_sjis("DIR\\表\\ソ.PAL")},
    };
    for (const Case& c : cases) EXPECT_EQ(with_extension(c.path.c_str(), c.extension.c_str()), c.expected) << c.path;

    std::string huge(with_extension_size + 100, 'N');
    EXPECT_EQ(std::string(with_extension(huge.c_str(), ".MAG")).size(), with_extension_size - 1)
        << "a result longer than the buffer is cut, never written past it";
}

TEST_F(Files, UpperCasingLeavesTheSecondByteOfDoubleByteCharactersAlone) {
    // ヂ is 83h 61h: its second byte is an "a".
    std::string text = pc98::utf8_to_sjis("load ヂa.mag");
    upper_case_letters(text.data());
    EXPECT_EQ(text, pc98::utf8_to_sjis("LOAD ヂA.MAG"));
}

TEST_F(Files, ReadBlockReturnsTheCountAskedForAtTheEndOfAFile) {
    int16_t h = open_with(std::string(1000, 'x'), pc98::DosMode::binary);
    static uint8_t buffer[32000];
    EXPECT_EQ(read_block(h, buffer, 32000), 32000);
    EXPECT_EQ(console_capture::take(), "");
    pc98::dos_close(h);
    EXPECT_EQ(read_block(h, buffer, 10), 0) << "a closed handle fails";
    EXPECT_EQ(console_capture::take(), "ファイルの読み込みに失敗しました\n");
}

TEST_F(Files, WriteBlockReportsFailedAndShortWrites) {
    uint8_t bytes[100] = {};
    EXPECT_EQ(write_block(77, bytes, sizeof bytes), 0);
    EXPECT_EQ(console_capture::take(), "ファイルの書き込みに失敗しました\n");

    // A file size limit stands in for a full disk: the write comes up short.
    int16_t h = pc98::dos_create(dir.file("out.bin").c_str(), pc98::DosMode::binary);
    ASSERT_GE(h, 0);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 50;
    setrlimit(RLIMIT_FSIZE, &small);
    const uint16_t result = write_block(h, bytes, sizeof bytes);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(console_capture::take(), "ファイルの書き込みに失敗しました\n");
    pc98::dos_close(h);
}

// A writer that returns after create() without finish() leaves the older
// file as it was and nothing beside it; finish() replaces it.
TEST_F(Files, AnOwnerGoneWithoutFinishAbandonsTheCreatedFile) {
    const std::string keep = dir.file("keep.mag");
    FILE* f = std::fopen(keep.c_str(), "wb");
    std::fputs("precious", f);
    std::fclose(f);
    auto names = [&] {
        std::string listed;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            listed += entry.path().filename().string() + "\n";
        return listed;
    };
    auto content = [&] {
        std::ifstream in(keep, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    {
        DosFile file;
        ASSERT_TRUE(file.create(keep.c_str()));
        EXPECT_TRUE(file.put("half", 4));
    }
    {
        DosFile file;
        ASSERT_TRUE(file.create(dir.file("NEW.MAG").c_str()));
        EXPECT_TRUE(file.put("half", 4));
        ASSERT_TRUE(file.create(dir.file("OTHER.MAG").c_str())) << "a second create abandons the first";
    }
    EXPECT_EQ(content(), "precious");
    EXPECT_EQ(names(), "keep.mag\n");
    {
        DosFile file;
        ASSERT_TRUE(file.create(keep.c_str()));
        EXPECT_TRUE(file.put("whole", 5));
        EXPECT_EQ(file.finish(), 0);
    }
    EXPECT_EQ(content(), "whole");
    EXPECT_EQ(names(), "keep.mag\n");
    EXPECT_EQ(console_capture::take(), "");
}

TEST_F(Files, AllocBufferReportsTheSizeAskedForAndWhatIsLeft) {
    pc98::far_heap_reset(1000);
    void* kept = alloc_buffer(300);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(console_capture::take(), "");
    EXPECT_EQ(alloc_buffer(5000), nullptr);
    EXPECT_EQ(console_capture::take(), "メモリが確保できません\n要求サイズ 5000バイト\n残りメモリ 700バイト\n");
    release_buffer(kept);
    EXPECT_EQ(pc98::far_heap_available(), 1000u);
}

TEST_F(Files, EachFailedFileIsKeptOnceWithWhy) {
    take_file_failures();
    std::filesystem::create_directory(dir.file("sub.mag"));
    report_open_error(dir.file("none.mag").c_str());
    report_open_error(dir.file("sub.mag").c_str());
    report_create_error(dir.file("nodir/x.mag").c_str());
    static uint8_t buffer[16];
    for (int i = 0; i < 3; ++i) read_block(77, buffer, sizeof buffer);  // one file failing again and again
    alloc_buffer(0xFFFFFFFFu);
    const struct {
        std::string path;
        FileFailure why;
    } expected[] = {
        {dir.file("none.mag"), FileFailure::not_found},
        {dir.file("sub.mag"), FileFailure::not_opened},
        {dir.file("nodir/x.mag"), FileFailure::not_created},
        {"", FileFailure::not_read},
        {"", FileFailure::no_memory},
    };
    const std::vector<FailedFile> kept = take_file_failures();
    ASSERT_EQ(kept.size(), std::size(expected));
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].path, expected[i].path) << i;
        EXPECT_EQ(kept[i].why, expected[i].why) << i;
    }
    EXPECT_TRUE(take_file_failures().empty()) << "taken once";
    // A run of failures keeps a few, not all.
    for (int i = 0; i < 1000; ++i) report_open_error(std::to_string(i).c_str());
    EXPECT_LT(take_file_failures().size(), 100u);
    console_capture::take();
}

TEST_F(Files, MessagesGoToTheEchoHandle) {
    report_open_error("PIC.MAG");
    report_save_area(1, 2, 3, 4);
    EXPECT_EQ(console_capture::take(), "ファイル PIC.MAG がオープンできません\nセーブエリア (1,2)-(3,4)\n");
    int16_t nul = pc98::dos_open("NUL", pc98::DosAccess::write, pc98::DosMode::text);
    echo_fd = nul;
    report_open_error("PIC.MAG");
    alloc_buffer(0xFFFFFFFFu);
    EXPECT_EQ(console_capture::take(), "");
    echo_fd = 1;
    pc98::dos_close(nul);
}

}  // namespace
