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
    std::vector<SavedBlock> blocks_;
};
