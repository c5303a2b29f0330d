// What the image asset code needs from the rest of the engine, for its fuzz
// targets alone: a small arena over the C heap (blocks up to 1 MiB, so that
// huge frames are refused quickly; the largest block is a fixed 1 MiB block,
// shrinking keeps it), a log that writes nothing, and a package
// lookup that finds nothing.
#include <cstdlib>

#include "core/arena.h"
#include "core/log.h"
#include "core/ptr32.h"

static uint32_t heapAlloc(uint32_t size, void** out) {
    *out = size <= (1u << 20) ? malloc(size == 0 ? 1 : size) : nullptr;
    return *out != nullptr ? 0 : 18;
}

static uint32_t heapFree(void* address) {
    free(address);
    return 0;
}

static uint32_t heapTakeLargest(void** out, uint32_t* size) {
    *size = 1u << 20;
    *out = malloc(*size);
    return *out != nullptr ? 0 : 18;
}

static uint32_t heapResize(uint32_t, void*) { return 0; }

ArenaHookTable ArenaHooks = {heapAlloc, heapFree, heapTakeLargest, heapResize, nullptr};

void Log_Write(const char*, ...) {}
void File_NoteCurrentPath(const char16_t*) {}
[[noreturn]] void Ptr32(uint64_t) { abort(); }

void* Package_LoadEntry(const char16_t*, uint32_t*, uint32_t* error) {
    *error = 1;
    return nullptr;
}
void Package_FreeEntry(void* buffer) { free(buffer); }
