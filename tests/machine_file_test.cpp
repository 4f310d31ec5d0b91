#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "machine/machine_file.h"
#include "machine/pc98.h"
#include "test_machine.h"

using namespace pc98;

namespace {

// Runs `body` in a child process with ZPX_MACHINE set; returns its exit status.
template <class Body>
int in_child(const std::string& machine_file, Body body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("ZPX_MACHINE", machine_file.c_str(), 1);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Forks `body` with standard error into `err_file`, lets it run to the
// point where it reads one byte from the pipe, calls `meanwhile`, then lets
// it go on. Returns the raw wait status.
template <class Body, class Meanwhile>
int in_child_with_pause(const std::string& err_file, Body body, Meanwhile meanwhile) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return -1;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        close(ready[0]);
        close(go[1]);
        auto pause_here = [&] {
            char byte = 0;
            if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(20);
        };
        _exit(body(pause_here));
    }
    close(ready[1]);
    close(go[0]);
    char byte = 0;
    if (read(ready[0], &byte, 1) == 1) meanwhile();
    if (write(go[1], &byte, 1) != 1) kill(pid, SIGKILL);
    close(ready[0]);
    close(go[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int attach_and(MachineAccess access, int (*work)()) {
    std::string error;
    if (!machine_attach(access, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 10;
    }
    int r = work();
    machine_detach();
    return r;
}

mode_t umask_now() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

TEST(MachineFile, StateIsKeptAcrossProcesses) {
    TempDir dir;
    std::string file = dir.file("machine");
    EXPECT_EQ(in_child(file, [] { return attach_and(MachineAccess::exclusive, [] {
                  machine->planes[1][2][123] = 0x5A;
                  write_palette_register(7, 1, 2, 3);
                  return 0;
              }); }), 0);
    EXPECT_EQ(in_child(file, [] { return attach_and(MachineAccess::exclusive, [] {
                  return machine->planes[1][2][123] == 0x5A && machine->palette.blue[7] == 3 ? 0 : 1;
              }); }), 0);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    chmod(file.c_str(), 0644);
    EXPECT_EQ(in_child(file, [] { return attach_and(MachineAccess::shared, [] { return 0; }); }), 0);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "an older file open to others is made private";
}

TEST(MachineFile, OnlyAnEmptyFileOrADamagedMachineIsReplacedWithAFreshMachine) {
    TempDir dir;
    const std::string magic(machine_magic, sizeof machine_magic);
    struct Case {
        const char* name;
        std::string bytes;
        bool replaced;
    };
    const Case cases[] = {
        {"text", "not a machine at all", false},
        {"png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false},
        {"empty", "", true},
        {"truncated machine", magic + std::string("\x02\0\0\0", 4), true},
        {"machine of another layout", magic + std::string(400, '\x7f'), true},
    };
    for (const Case& c : cases) {
        std::string file = dir.file(c.name);
        std::ofstream(file, std::ios::binary) << c.bytes;
        EXPECT_EQ(in_child(file, [] { return attach_and(MachineAccess::exclusive, [] {
                      return std::memcmp(machine->magic, machine_magic, 8) == 0 && machine->gdc.areas[0].lines == 400 ? 0 : 1;
                  }); }), c.replaced ? 0 : 10) << c.name;
        std::ifstream in(file, std::ios::binary);
        std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        if (!c.replaced) {
            EXPECT_EQ(now, c.bytes) << c.name << " is kept as it was";
            EXPECT_EQ(st.st_mode & 0777, 0666u & ~umask_now()) << c.name << " keeps its mode";
        }
    }

    // A machine that is also reachable by another name is someone's file.
    std::string file = dir.file("machine"), other = dir.file("other-name");
    EXPECT_EQ(in_child(file, [] { return attach_and(MachineAccess::exclusive, [] { return 0; }); }), 0);
    ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    EXPECT_EQ(in_child(file, [] { return attach_and(MachineAccess::exclusive, [] { return 0; }); }), 10);
}

TEST(MachineFile, LinksAndOtherPeoplesFilesAreRefused) {
    TempDir dir;
    std::string target = dir.file("target"), link = dir.file("link");
    std::ofstream(target) << "keep";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(in_child(link, [] { return attach_and(MachineAccess::exclusive, [] { return 0; }); }), 10);
    std::ifstream in(target);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep") << "nothing written through the link";
}

TEST(MachineFile, ASecondProgramIsToldHowToUseAnotherMachine) {
    TempDir dir;
    std::string file = dir.file("machine");
    setenv("ZPX_MACHINE", file.c_str(), 1);
    std::string error;
    ASSERT_TRUE(machine_attach(MachineAccess::exclusive, error)) << error;
    EXPECT_EQ(in_child(file, [] {
                  std::string e;
                  setenv("ZPX_WAIT", "0", 1);
                  if (machine_attach(MachineAccess::exclusive, e)) return 1;
                  return e.find("ZPX_MACHINE") != std::string::npos ? 0 : 2;
              }), 0);
    EXPECT_EQ(in_child(file, [] { return attach_and(MachineAccess::shared, [] { return 0; }); }), 0)
        << "the monitor attaches without the lock";
    machine_detach();
    unsetenv("ZPX_MACHINE");
}

TEST(MachineFile, TheDefaultDirectoryIsPrivate) {
    TempDir dir;
    unsetenv("ZPX_MACHINE");
    setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    std::string path, error;
    ASSERT_TRUE(machine_path(path, error)) << error;
    EXPECT_EQ(path, dir.path + "/zpx/machine");
    struct stat st;
    ASSERT_EQ(stat((dir.path + "/zpx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    chmod((dir.path + "/zpx").c_str(), 0777);
    EXPECT_FALSE(machine_path(path, error)) << "a directory others may write is refused";
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(MachineFile, AMachineCutShortUnderAProgramEndsItWithOneLineNotABusError) {
    TempDir dir;
    const std::string file = dir.file("machine"), err = dir.file("err");
    ASSERT_EQ(in_child(file, [] { return attach_and(MachineAccess::exclusive, [] { return 0; }); }), 0);
    setenv("ZPX_MACHINE", file.c_str(), 1);
    const std::string line = std::string(program_invocation_short_name) + ": the machine file " + file +
                             " was cut short by another program; cannot go on\n";
    // Another program cuts the file down to its first page while the program
    // runs on it; the program then reaches past it.
    struct Case {
        const char* name;
        MachineAccess access;
        bool writes;
    } cases[] = {
        {"a run writing", MachineAccess::exclusive, true},
        {"the monitor reading", MachineAccess::shared, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(truncate(file.c_str(), sizeof(Machine)), 0);
        const int status = in_child_with_pause(
            err,
            [&](auto pause_here) {
                std::string e;
                if (!machine_attach(c.access, e)) return 10;
                pause_here();
                if (c.writes) machine->planes[1][3][plane_bytes - 1] = 0x55;
                return machine->planes[1][3][plane_bytes - 1] == 0x77 ? 11 : 12;
            },
            [&] { truncate(file.c_str(), 4096); });
        ASSERT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 2) << c.name;
        EXPECT_EQ(file_text(err), line) << c.name;
    }

    // A fault outside the machine, or a bus error sent by another program, is
    // no business of the machine's: it ends the program as it ends one that
    // has no machine (by the signal, or by a sanitizer's report).
    const std::string other = dir.file("other");
    for (const bool faults : {true, false}) {
        int status[2];
        std::string said[2];
        for (const bool attached : {true, false}) {
            status[attached] = in_child_with_pause(
                err,
                [&](auto pause_here) {
                    std::string e;
                    if (attached && !machine_attach(MachineAccess::exclusive, e)) return 10;
                    int fd = open(other.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
                    if (fd < 0 || ftruncate(fd, 8192) != 0) return 13;
                    auto* bytes =
                        static_cast<volatile char*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
                    if (bytes == MAP_FAILED) return 14;
                    pause_here();
                    if (faults) bytes[5000] = 1;
                    else raise(SIGBUS);
                    return 0;
                },
                [&] { truncate(other.c_str(), 0); });
            said[attached] = file_text(err);
        }
        const char* what = faults ? "a fault elsewhere" : "a bus error sent";
        EXPECT_FALSE(WIFEXITED(status[true]) && WEXITSTATUS(status[true]) == 0) << what << " went unnoticed";
        EXPECT_EQ(status[true], status[false]) << what;
        EXPECT_EQ(said[true].find("cut short"), std::string::npos) << what << ": " << said[true];
    }
    unsetenv("ZPX_MACHINE");
}

TEST(MachineFile, AMachineSwitchedOnInClearedMemoryIsAMachineSwitchedOn) {
    std::unique_ptr<Machine> used(new Machine);
    std::memset(used.get(), 0x6B, sizeof(Machine));
    switch_on(*used);
    std::unique_ptr<Machine, decltype(&std::free)> fresh(static_cast<Machine*>(std::calloc(1, sizeof(Machine))),
                                                         &std::free);
    ASSERT_TRUE(fresh);
    switch_on_cleared(*fresh);
    EXPECT_EQ(std::memcmp(used.get(), fresh.get(), sizeof(Machine)), 0);
}
