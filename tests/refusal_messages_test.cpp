// No reader refuses a picture in silence: each picture format's reader, on
// files of its own format altered byte by byte in their first bytes and cut
// at each length, ends its output with a message that says why whenever it
// refuses the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp_test_support.h"
#include "formats/format_table.h"
#include "formats/refusal.h"
#include "fuzz/mutation_sweep.h"
#include "machine/far_heap.h"

namespace {

// The system's refusals, as the last line of the output begins: the
// format's own words, the shortage and read failures of the file helpers,
// and a refusal that names the file.
const char* const refusal_texts[] = {
    "MAGファイルではありません", "256色には対応していません", "MAKIファイルではありません",
    "Piファイルではありません", "対応していないモードです", "ファイルが読み込めません",
    "この形式の BMP ファイルは読めません", "サイズが大きすぎます", "ZPFファイルではありません",
    "PNGファイルではありません", "メモリが確保できません", "ファイルの読み込みに失敗しました",
};

bool ends_with_a_refusal(const std::string& output, const std::string& path) {
    if (output.empty() || output.back() != '\n') return false;
    const size_t start = output.rfind('\n', output.size() - 2);
    const std::string last = output.substr(start == std::string::npos ? 0 : start + 1);
    for (const char* text : refusal_texts)
        if (last.rfind(text, 0) == 0) return true;
    const std::string named = "ファイル " + path + " は読めません（";
    return last.rfind(named, 0) == 0 && last.size() > named.size() + 4;
}

class RefusalMessages : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        pc98::far_heap_reset();
    }

    // The file the writer of `extension` makes of a small painted rectangle.
    std::vector<uint8_t> saved(const char* extension) {
        const std::string name = std::string("SEED") + extension;
        EXPECT_EQ(save_format_file(formats, *format_of_extension(extension), path(name).c_str(), SaveArea{8, 4, 47, 19}),
                  0)
            << extension;
        return read_file(path(name));
    }

    // Every altered or cut copy of `seed` read as `extension`: each refusal ends
    // with a refusal message. The bytes swept are the first `header` ones.
    void sweep(const char* extension, const std::vector<uint8_t>& seed, const std::string& what, size_t header = 128) {
        const FileFormat* format = format_of_extension(extension);
        const std::string file = path(std::string("F") + extension);
        int refusals = 0, silent = 0;
        sweep_mutations(
            seed,
            [&](const std::vector<uint8_t>& bytes, const std::string& change) {
                write_file(file, bytes);
                clear_output();
                SaveArea area{0, 0, 639, 399};
                if (load_format_file(formats, *format, file.c_str(), area, nullptr) == Refusal::none) return;
                ++refusals;
                if (!ends_with_a_refusal(output(), file) && silent++ < 3)
                    ADD_FAILURE() << what << ": " << change << ": refused with \"" << output() << "\"";
            },
            [&](size_t position) { return position < header; });
        EXPECT_GT(refusals, 0) << what << ": the sweep reaches refusals";
    }
};

}  // namespace

TEST_F(RefusalMessages, EveryReaderSaysWhyItRefusesAFile) {
    for (int line = 0; line < 24; ++line)
        for (int x = 0; x < 64; ++x) set_page_dot(0, x, line, (x / 5 + line / 3) % 16);
    palette->entries[5] = PaletteEntry{3, 9, 12};
    for (const char* extension : {".MAG", ".MKI", ".PI", ".BMP", ".ZPF", ".PNG"})
        sweep(extension, saved(extension), extension);

    // BMP files of the other kinds the reader knows: rows top row first,
    // run-length rows, 8 bits a dot, a core header of 1 bit a dot.
    BmpFixture top;
    top.width = 12, top.height = -3;
    top.colours = sixteen_colours();
    top.data.assign(24, 0x5A);
    BmpFixture coded = top;
    coded.height = 3, coded.compression = 2;
    coded.data = {0x0C, 0x12, 0x00, 0x00, 0x00, 0x03, 0x45, 0x60, 0x00, 0x00, 0x00, 0x01};
    BmpFixture eight = top;
    eight.bits_per_dot = 8, eight.colours_used = 20;
    eight.colours.resize(20, {9, 9, 9});
    eight.data.assign(36, 17);
    BmpFixture core = top;
    core.header_size = 12, core.bits_per_dot = 1, core.height = 3;
    core.colours = {{0, 0, 0}, {255, 255, 255}};
    core.data.assign(12, 0xA5);
    for (const auto& [file, what] : {std::pair{&top, "BMP top row first"}, {&coded, "BMP RLE4"},
                                     {&eight, "BMP 8 bits"}, {&core, "BMP core header"}})
        sweep(".BMP", file->bytes(), what);
}
