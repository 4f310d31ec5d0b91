// Test support for the palette: a machine with a running program, the
// graphics library set up, a private palette with the default colours, and
// what reaches the console collected as UTF-8 without carriage returns.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "console/memory.h"
#include "console/output.h"
#include "display/drawing.h"
#include "display/screen.h"
#include "palette/palette.h"
#include "machine/dos_files.h"
#include "machine/dos_memory.h"
#include "machine/far_heap.h"
#include "host/host_text.h"
#include "machine/pc98.h"
#include "test_machine.h"

class PaletteTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        console().clear();
        pc98::set_console_sink(collect);
        echo_fd = 1;
        pc98::far_heap_reset();
        pc98::dos_start_program();
        ASSERT_EQ(init_graphics_library(), 0);
        view_page = draw_page = 0;
        pc98::select_view_page(0);
        pc98::select_draw_page(0);
        palette_owner = PaletteOwner::private_block;
        palette = static_cast<PaletteBlock*>(alloc_buffer(sizeof(PaletteBlock)));
        ASSERT_NE(palette, nullptr);
        set_default_palette();
        tone_mode = ToneMode::rgb;
    }
    void TearDown() override {
        if (palette_owner == PaletteOwner::private_block) release_buffer(palette);
        palette = nullptr;
        release_graphics_library();
        pc98::set_console_sink(nullptr);
        MachineTest::TearDown();
    }

    // Everything written to standard output since the last call, as UTF-8.
    static std::string output() {
        std::string text;
        for (char c : pc98::sjis_to_utf8(console()))
            if (c != '\r') text += c;
        console().clear();
        return text;
    }

    // The colour the palette registers show for an index: red, green, blue.
    static std::array<int, 3> shown(int index) {
        const auto& r = pc98::machine->palette;
        return {r.red[index], r.green[index], r.blue[index]};
    }
    static std::array<int, 3> stored(int index) {
        const PaletteEntry& e = palette->entries[index];
        return {e.red, e.green, e.blue};
    }

private:
    static std::string& console() {
        static std::string bytes;
        return bytes;
    }
    static void collect(int16_t, const uint8_t* bytes, size_t count) {
        console().append(reinterpret_cast<const char*>(bytes), count);
    }
};
