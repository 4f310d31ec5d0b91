// The one owner of an open DOS file: closed when the owner goes out of scope,
// so that a reader or writer that gives up simply returns. A created file
// that was not finished is abandoned then, so a writer that gives up leaves
// the older file as it was.
#pragma once

#include <cstdint>

#include "machine/dos_files.h"

class DosFile {
public:
    DosFile() = default;
    ~DosFile() { abandon(); }
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    // Opens for reading; false after the open-error message.
    bool open(const char* path, pc98::DosMode mode = pc98::DosMode::binary);
    // Creates the file safely: the older file of its name is replaced only by
    // finish() after every write succeeded; false after the open-error message.
    bool create(const char* path, pc98::DosMode mode = pc98::DosMode::binary);

    int16_t handle() const { return handle_; }
    bool is_open() const { return handle_ >= 0; }

    // Writes all of `data`. After the first failed write nothing more is
    // written: the file is abandoned on closing anyway, and its message
    // stands once. False once a write has failed.
    bool put(const void* data, uint32_t size);
    bool failed() const { return failed_; }

    // Closes a created file: 0 when it replaced the older one; -1 when a
    // write or the close failed (the file is abandoned), and so reported.
    int finish();
    // The close's own result; the owner holds no file afterwards.
    int close();
    // Closes without saving: a created file leaves the older one as it was.
    void abandon();

private:
    int16_t handle_ = -1;
    bool failed_ = false;  // a write failed and its message stands
};

// The files created while it lives are saved as one set (a picture of several
// files and its palette): each replaces its older file only when all of them
// were written in full, else every older file stays (pc98::dos_begin_set).
// A set that is not committed is abandoned when it goes out of scope.
class DosFileSet {
public:
    DosFileSet() { pc98::dos_begin_set(); }
    ~DosFileSet() {
        if (open_) pc98::dos_abandon_set();
    }
    DosFileSet(const DosFileSet&) = delete;
    DosFileSet& operator=(const DosFileSet&) = delete;

    // Ends the set with the result of its writers: 0 when every file replaced
    // its older one; -1 when a writer failed (the set is abandoned, the
    // writer's message stands) or the files could not replace the older ones
    // (and so reported).
    int commit(int written);

private:
    bool open_ = true;
};
