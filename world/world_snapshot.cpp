// The snapshot of the state a temporary army can change (see world_snapshot.h).
#include "world/world_snapshot.h"

#include <cstring>

#include "core/ptr32.h"
#include "core/random.h"
#include "terrain/path_reservation.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/model_list.h"
#include "world/model_runtime.h"
#include "world/shots.h"
#include "world/world_object.h"

// Takes byte copies of live game memory on construction and writes them back on destruction. Both
// constructors pass their blocks through Save, which appends address and bytes to blocks_, and
// finish with SaveCommon; they differ in how much of the three large pools they copy. Restoring
// uses the recorded addresses, so the saved memory must stay allocated in place for the snapshot's
// whole life.
WorldSnapshot::WorldSnapshot(WorldContext* world) {
    if (world != nullptr) {
        Save(world, sizeof(WorldContext));
        Save(Ptr32_ToPointer<void>(world->objectPool), uint64_t{world->objectCount} * sizeof(WorldObject));
        Save(Ptr32_ToPointer<void>(world->soundTable), uint64_t{world->soundCount} * 8);
    }
    Save(ArmyPool, kArmyPoolBytes);
    Save(ModelRuntimePoolBase, uint64_t{kModelRuntimePoolCount} * sizeof(ModelRuntime));
    SaveCommon(world);
}

WorldSnapshot::WorldSnapshot(WorldContext* world, uint32_t freeRecords) {
    if (world != nullptr) {
        Save(world, sizeof(WorldContext));
        Save(Ptr32_ToPointer<void>(world->soundTable), uint64_t{world->soundCount} * 8);
        // The head object is usually in use, so the free stretch below may not cover it; if it
        // does, both copies hold the same bytes.
        Save(Ptr32_ToPointer<void>(world->objects), sizeof(WorldObject));
        SaveFreeStretch(Ptr32_ToPointer<WorldObject>(world->objectPool), world->objectCount, freeRecords,
                        [](const WorldObject& o) { return (o.flags & kObjectInUse) == 0; });
    }
    // A null pool gets a count of 0, because the scan reads records before Save can test the
    // pointer.
    SaveFreeStretch(ArmyPool, ArmyPool != nullptr ? kArmyPoolCount : 0, freeRecords,
                    [](const Army& a) { return a.node == 0; });
    SaveFreeStretch(ModelRuntimePoolBase, ModelRuntimePoolBase != nullptr ? kModelRuntimePoolCount : 0, freeRecords,
                    [](const ModelRuntime& r) { return r.root == 0; });
    SaveCommon(world);
}

template <class Record, class IsFree>
void WorldSnapshot::SaveFreeStretch(Record* pool, uint32_t count, uint32_t freeRecords, IsFree isFree) {
    // With free records 2, 5 and 6 and freeRecords 2, first is 2 and last is 5, so four records
    // are saved, including 3 and 4 in use. With none free, first stays at count and nothing is
    // saved.
    uint32_t first = count, last = count, seen = 0;
    for (uint32_t i = 0; i < count && seen < freeRecords; ++i) {
        if (!isFree(pool[i])) continue;
        if (seen++ == 0) first = i;
        last = i;
    }
    if (first < count) Save(&pool[first], uint64_t{last - first + 1} * sizeof(Record));
}

void WorldSnapshot::SaveCommon(WorldContext*) {
    Save(ShotPool, kShotPoolBytes);
    Save(EffectPool, kEffectPoolBytes);
    Save(&Factions, sizeof Factions);
    Save(FactionHitCounters, sizeof FactionHitCounters);
    Save(PathReservationTable, sizeof PathReservationTable);
    Save(&RandomPrimaryState, sizeof RandomPrimaryState);
    Save(&RandomSecondaryState, sizeof RandomSecondaryState);
}

WorldSnapshot::~WorldSnapshot() {
    for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
        std::memcpy(block->address, block->bytes.data(), block->bytes.size());
    }
    // The list came back as bytes: the model list is built from it again.
    WorldModelList_Rebuild();
}

void WorldSnapshot::Save(void* address, uint64_t size) {
    // Lets callers pass unallocated pools or empty tables unchecked.
    if (address == nullptr || size == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(address);
    blocks_.push_back({address, std::vector<uint8_t>(bytes, bytes + size)});
}
