// Test support: a machine of the test's own, and a driven clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/machine_file.h"

// Each test gets a freshly switched-on machine in an anonymous mapping and a
// clock that moves only when the program waits.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc98::machine_attach_anonymous();
        pc98::set_clock(&clock);
    }
    void TearDown() override {
        pc98::set_clock(nullptr);
        pc98::machine_detach();
    }
    pc98::DrivenClock clock;
};

// A temporary directory removed with everything in it when the test ends.
class TempDir {
public:
    TempDir() {
        char templ[] = "/tmp/zpx-test-XXXXXX";
        path = mkdtemp(templ);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};
