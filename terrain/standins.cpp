// Stand-ins: the computer players' loader takes its fifteen work buffers from the arena and
// loads "engine\ki.dat" whole, as the computer player will; nothing reads
// them yet. The builders' direction follows below.
#include "terrain/standins.h"

#include "core/arena.h"
#include "data/package.h"

static void* aiBuffers[15];
static void* aiTuningData;

bool Ai_Load(uint32_t* error) {
    static const uint32_t sizes[15] = {1024, 512, 1024, 4096, 64, 512, 1024, 1024, 512, 8192, 2048, 8192, 512, 1024, 512};
    for (int i = 0; i < 15; ++i) {
        if (uint32_t result = ArenaHooks.Alloc(sizes[i], &aiBuffers[i]); result != 0) {
            *error = result;
            return false;
        }
    }
    aiTuningData = Package_LoadEntryChecked(u"engine\\ki.dat", error);
    return aiTuningData != nullptr;
}

#include "core/standin_calls.h"

void Ai_DirectBuilder(Army* army, uint32_t faction, WorldContext* world) {
    StandInService_Record("Ai_DirectBuilder", {static_cast<int64_t>(reinterpret_cast<uintptr_t>(army)), faction,
                                               static_cast<int64_t>(reinterpret_cast<uintptr_t>(world))});
}

