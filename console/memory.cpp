#include "console/memory.h"

#include "console/files.h"
#include "console/output.h"
#include "machine/far_heap.h"

void* alloc_buffer(uint32_t size) {
    void* block = pc98::far_heap_allocate(size);
    if (!block) {
        fd_printf(echo_fd, SJIS("メモリが確保できません\n"));
        fd_printf(echo_fd, SJIS("要求サイズ %luバイト\n残りメモリ %luバイト\n"),
                  static_cast<unsigned long>(size),
                  static_cast<unsigned long>(pc98::far_heap_available()));
        // Why a file failed, if a file was being read or written; a shortage
        // alone is no file failure.
        keep_file_failure(FileFailure::no_memory, "");
    }
    return block;
}

void release_buffer(void* block) {
    pc98::far_heap_release(block);
}
