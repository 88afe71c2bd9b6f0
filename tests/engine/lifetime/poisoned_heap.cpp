// This test program's operator new and delete: freed memory is filled with
// 0xDD before it goes back to the heap, so that an object used after its
// destruction reads pointers that fault instead of stale values that still
// look right.
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <new>

void* operator new(size_t size) {
    for (;;) {
        if (void* block = malloc(size ? size : 1)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* operator new[](size_t size) { return operator new(size); }

void operator delete(void* block) noexcept {
    if (!block) return;
    memset(block, 0xDD, _msize(block));
    free(block);
}

void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, size_t) noexcept { operator delete(block); }
void operator delete[](void* block, size_t) noexcept { operator delete(block); }
