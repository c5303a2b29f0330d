// What the codec needs from the engine core, for the fuzz targets alone: an
// arena over the C heap and a log that writes nothing, so a target is the
// codec's own file and these few lines.
#include <cstdlib>

#include "core/arena.h"
#include "core/log.h"

// Like the engine's 96 MiB arena, a larger block is refused with 18.
static uint32_t heapAlloc(uint32_t size, void** out) {
    *out = size <= 0x6000000 ? malloc(size == 0 ? 1 : size) : nullptr;
    return *out != nullptr ? 0 : 18;
}

static uint32_t heapFree(void* address) {
    free(address);
    return 0;
}

ArenaHookTable ArenaHooks = {heapAlloc, heapFree, nullptr, nullptr, nullptr};

void Log_Write(const char*, ...) {}
