// The world hash.
#include "recorder/state_hash.h"

#include <cstring>

#include "core/ptr32.h"
#include "core/random.h"
#include "core/settings.h"
#include "session/session.h"
#include "session/tick.h"
#include "terrain/path_reservation.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

// The index of the army a link names, or 0xFFFFFFFF for none.
static uint32_t armyIndex(uint32_t link) {
    if (link == 0 || ArmyPool == nullptr) return 0xFFFFFFFFu;
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(Ptr32_ToPointer(link)) -
                                  reinterpret_cast<uintptr_t>(ArmyPool)) /
                                 sizeof(Army));
}

uint64_t StateHash_ComputeWorld() {
    uint64_t h = kStateHashBasis;
    h = StateHash_Fold(h, Tick_Number());
    h = StateHash_Fold(h, RandomSecondaryState);
    WorldContext* world = Session_World();
    if (world != nullptr) {
        for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;
             object = Ptr32_ToPointer<WorldObject>(object->next)) {
            h = StateHash_Fold(h, object->kind);
            h = StateHash_Fold(h, static_cast<uint32_t>(object->matrix.m[9]));
            h = StateHash_Fold(h, static_cast<uint32_t>(object->matrix.m[10]));
            h = StateHash_Fold(h, static_cast<uint32_t>(object->matrix.m[11]));
        }
    }
    if (ArmyPool != nullptr) {
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            const Army& army = ArmyPool[slot];
            if (army.node == 0) continue;
            const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army.runtime);
            const uint32_t values[10] = {slot,        army.asset,
                                         army.faction, army.flags,
                                         army.mode,   static_cast<uint32_t>(army.gen),
                                         army.ai,     armyIndex(army.target),
                                         armyIndex(army.assigned),
                                         runtime == nullptr ? 0u : static_cast<uint32_t>(runtime->health)};
            for (uint32_t value : values) h = StateHash_Fold(h, value);
        }
    }
    for (const FactionRecord& record : Factions.records) {
        h = StateHash_Fold(h, static_cast<uint32_t>(record.stockA));
        h = StateHash_Fold(h, static_cast<uint32_t>(record.stockB));
        h = StateHash_Fold(h, record.energyUsed);
    }
    // In the improved pathing mode: a marker, then the reservation table word
    // by word, hashed from a copy taken at once.
    if (PathingMode.mode == kPathingImproved) {
        h = StateHash_Fold(h, 1);
        static uint32_t scratch[sizeof(PathReservationTable) / 4];
        std::memcpy(scratch, PathReservationTable, sizeof scratch);
        for (uint32_t word : scratch) h = StateHash_Fold(h, word);
    }
    return h;
}
