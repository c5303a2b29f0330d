// PROVISIONAL: replaced by the pooled low-memory allocator.
#include "core/lowmemory.h"

#include <sys/mman.h>
#include <cstring>
#include <cstdlib>

void* LowMemory_Alloc(size_t size, bool zero) {
    size_t total = size + 16;
    void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    *static_cast<size_t*>(p) = total;
    (void)zero;
    return static_cast<char*>(p) + 16;
}
void LowMemory_Free(void* address) {
    if (!address) return;
    char* p = static_cast<char*>(address) - 16;
    munmap(p, *reinterpret_cast<size_t*>(p));
}
void* LowMemory_Realloc(void*, size_t) { abort(); }
size_t LowMemory_BlockSize(void* address) { return address ? *reinterpret_cast<size_t*>(static_cast<char*>(address) - 16) - 16 : 0; }
void* LowMemory_Malloc(size_t size) { return LowMemory_Alloc(size ? size : 1, false); }
void* LowMemory_Calloc(size_t count, size_t size) { return LowMemory_Alloc(count * size + 1, true); }
void LowMemory_InstallSdlAllocator() {}
void LowMemory_Report(const char*) {}
LowMemoryStats LowMemory_Stats() { return {}; }
