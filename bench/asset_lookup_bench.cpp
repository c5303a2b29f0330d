// The asset lookups by id that the battle and a savegame load ask per object:
// ArmyAsset_Find over a full table of unit designs (a walk of the 768 slots,
// each a record read) and SpriteAsset_Find over the list of sprite files (a
// walk of the linked list). Each run builds its records in the arena, looks
// up the last id and a missing one, checks the answer and gives everything
// back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_run.h"
#include "core/arena.h"
#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/sprite_asset.h"

namespace {

void* Record(uint32_t bytes, std::vector<void*>* taken) {
    void* p = nullptr;
    if (ArenaHooks.Alloc(bytes, &p) != 0) return nullptr;
    std::memset(p, 0, bytes);
    taken->push_back(p);
    return p;
}

void Put32(void* base, uint32_t offset, uint32_t value) { std::memcpy(static_cast<char*>(base) + offset, &value, 4); }

void BM_ArmyAssetFind(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    const bool found = state.range(0) != 0;
    std::vector<void*> taken;
    for (uint32_t i = 0; i < kArmyAssetSlots; ++i) {
        void* record = Record(64, &taken);
        if (record == nullptr) return run.Fail("the arena refused a record");
        Put32(record, 8, 1000 + i);
        ArmyAssetTable[i] = static_cast<ArmyAssetRecord*>(record);
    }
    const uint32_t id = found ? 1000 + kArmyAssetSlots - 1 : 7;
    for (auto _ : state) benchmark::DoNotOptimize(ArmyAsset_Find(id));
    if ((ArmyAsset_Find(id) != nullptr) != found) run.Fail("the wrong answer");
    for (ArmyAssetRecord*& record : ArmyAssetTable) record = nullptr;
    for (void* p : taken) ArenaHooks.Free(p);
}
BENCHMARK(BM_ArmyAssetFind)->Arg(1)->Arg(0)->ArgName("found");

void BM_SpriteAssetFind(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    const uint32_t files = static_cast<uint32_t>(state.range(0));
    SpriteAsset* const head = SpriteAssetListHead;
    std::vector<void*> taken;
    void* next = nullptr;
    for (uint32_t i = 0; i < files; ++i) {
        void* file = Record(192, &taken);
        if (file == nullptr) return run.Fail("the arena refused a file");
        Put32(file, 184, 1 + i);
        Put32(file, 180, Ptr32_FromPointer(next));
        next = file;
    }
    SpriteAssetListHead = static_cast<SpriteAsset*>(next);
    // The first file listed is the last one in the list.
    for (auto _ : state) benchmark::DoNotOptimize(SpriteAsset_Find(1));
    if (SpriteAsset_Find(1) != taken.front()) run.Fail("the wrong answer");
    SpriteAssetListHead = head;
    for (void* p : taken) ArenaHooks.Free(p);
}
BENCHMARK(BM_SpriteAssetFind)->Arg(64)->Arg(256)->Arg(1024);

}  // namespace
