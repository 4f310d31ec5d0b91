// Test support: a machine of the test's own with the graphics library set up
// and both pages at 0.
#pragma once

#include "display/drawing.h"
#include "display/screen.h"
#include "machine/far_heap.h"
#include "machine/pc98.h"
#include "test_machine.h"

class LibraryTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        pc98::far_heap_reset();
        ASSERT_EQ(init_graphics_library(), 0);
        draw_page = view_page = 0;
        pc98::select_draw_page(0);
    }
    void TearDown() override {
        release_graphics_library();
        MachineTest::TearDown();
    }
};
