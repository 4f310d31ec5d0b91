// Test support: the interpreter's state as start-up leaves it, on a machine
// and a console of the test's own.
#pragma once

#include <cstring>

#include "console/output.h"
#include "console_capture.h"
#include "console_frame_clock.h"
#include "display/drawing.h"
#include "display/graphic_text.h"
#include "display/screen.h"
#include "interpreter/command_loop.h"
#include "interpreter/commands.h"
#include "interpreter/load_save.h"
#include "palette/palette.h"
#include "machine/dos_files.h"
#include "machine/far_heap.h"
#include "test_machine.h"

class InterpreterTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        pc98::set_clock(&frames);
        pc98::far_heap_reset();
        console_capture::start();
        nul_fd = pc98::dos_open("NUL", pc98::DosAccess::write, pc98::DosMode::text);
        echo_fd = 1;
        script_fd = 0;
        in_command_loop = false;
        palette = &block;
        palette_owner = PaletteOwner::private_block;
        set_default_palette();
        ASSERT_EQ(init_graphics_library(), 0);
        save_area = {0, 0, 639, 399};
        view_page = 0;
        draw_page = 0;
        text_x = 0;
        text_y = 0;
        text_color = 15;
        text_zoom = 1;
        renew_run_formats();
    }
    void TearDown() override {
        release_graphics_library();
        if (script_fd != 0) pc98::dos_close(script_fd);
        script_fd = 0;
        in_command_loop = false;
        pc98::dos_close(nul_fd);
        nul_fd = -1;
        echo_fd = 1;
        palette = nullptr;
        console_capture::stop();
        MachineTest::TearDown();
    }
    // A line as the command loop hands it on.
    void run(const char* line) {
        CommandRequest request;
        ASSERT_TRUE(parse_command_line(line, request)) << line;
        execute_command(request);
    }
    FrameClock frames;
    PaletteBlock block{};
};
