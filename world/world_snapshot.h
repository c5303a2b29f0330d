// A copy of every block a temporary army can change (the world record, the
// world-object, army, runtime, shot and effect pools, the faction table and
// its hit counters, the path reservations and both random generators), put
// back whole when the snapshot ends. Army previews and the computer player's
// guard probes create and destroy trial armies inside one, so the game state
// afterwards is byte-identical to the state before.
#pragma once

#include <cstdint>
#include <vector>

struct WorldContext;

class WorldSnapshot {
public:
    explicit WorldSnapshot(WorldContext* world);
    // The cheaper form for trial armies, which take the first free records
    // of the world-object, runtime and army pools and link in at the list's
    // head: of those three pools only the stretch from the first free record
    // over the next `freeRecords` free ones is kept (with the list's head
    // object); the rest as above.
    WorldSnapshot(WorldContext* world, uint32_t freeRecords);
    // Puts every saved block back, the world record last.
    ~WorldSnapshot();
    WorldSnapshot(const WorldSnapshot&) = delete;
    WorldSnapshot& operator=(const WorldSnapshot&) = delete;

private:
    struct SavedBlock {
        void* address = nullptr;
        std::vector<uint8_t> bytes;
    };
    void Save(void* address, uint64_t size);
    void SaveCommon(WorldContext* world);
    // Records [first free, the `freeRecords`-th free one] of a pool.
    template <class Record, class IsFree>
    void SaveFreeStretch(Record* pool, uint32_t count, uint32_t freeRecords, IsFree isFree);
    std::vector<SavedBlock> blocks_;
};
