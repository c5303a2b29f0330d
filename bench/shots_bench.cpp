// The simulation step with full shot and effect pools: 4,096 shots flying
// straight over a 139 x 139 field (their impact tests run every step), 4,096
// effects (half animating in place, half moving) and 1,024 armed ground
// units (512 per faction) packed within each other's reach; the step body
// timed against the budget of 20 steps a second (50 ms), at game speeds 1
// and 5. Beside it, in the same run, the floor: a loop that only moves the
// same 8,192 nodes by their speed, as many times as the step runs its
// sub-steps. Pools are topped up between steps, outside the timing. Each
// run starts and ends its own session and checks that the pools it fills
// were full at every step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/asset_common.h"
#include "data/package.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/shots.h"
#include "world/model_list.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kSide = kPackFieldSide;

// Shot 1 is the units' weapon; shot 3 the benchmark's straight shot (speed
// 120, 200 ticks). Effect 40 animates in place for 1,000 frames, effect 41
// moves 30 a tick as long.
constexpr uint32_t kBenchShot = 3, kStillEffect = 40, kMovingEffect = 41;
constexpr int32_t kShotSpeed = 120, kEffectSpeed = 30;

LevelAssetSet BenchAssets(Bytes* effects) {
    LevelAssetSet assets = SimAssets_GroundUnits();
    ShotFileSpec shots;
    ShotSpec weapon;
    ShotSpec straight;
    straight.id = kBenchShot;
    straight.lifetime = 200;
    shots.shots = {weapon, straight};
    assets.shots = ShotFile_Write(shots);
    Bytes_PutU32(assets.shots, 512 + 736 + 0, kShotAccelerating);
    Bytes_PutU32(assets.shots, 512 + 736 + 12, kShotSpeed);

    EffectFileSpec effectSpec;
    EffectSpec still;
    still.id = kStillEffect;
    EffectSpec moving;
    moving.id = kMovingEffect;
    effectSpec.effects = {still, moving};
    *effects = EffectFile_Write(effectSpec);
    // Kind, frame count, speed, frame period, fade-in and fade-out, scales.
    const std::pair<uint32_t, uint32_t> words[] = {{12, 1000}, {40, 16}, {80, 20}, {84, 20}, {100, 4096}, {104, 8192}};
    for (uint32_t e = 0; e < 2; ++e) {
        for (auto [offset, value] : words) Bytes_PutU32(*effects, 512 + 192 * e + offset, value);
    }
    Bytes_PutU32(*effects, 512 + 192 + 0, kEffectMoving);
    Bytes_PutU32(*effects, 512 + 192 + 32, kEffectSpeed);
    return assets;
}

// The packed level's files with the benchmark's shots and effects.
bool WriteShotLevel(const std::string& dir) {
    LevelFileSpec level = BenchPack_Level();
    level.effectList = {u"units\\sim.eff"};
    Bytes effects;
    const LevelAssetSet assets = BenchAssets(&effects);
    if (!SimDirectory_WriteCustom(dir, level, assets, BenchPack_Field(), TechFile_Write())) return false;
    return Bytes_WriteFile(dir + "/units/sim.eff", effects) &&
           Bytes_WriteFile(dir + "/sprites/effect.spr", SpriteFile_Write({}));
}

// The packed level with every unit armed.
struct ShotSession : BenchSession {
    ShotSession() : BenchSession("bench-shots", WriteShotLevel) {
        if (ok) BenchPack_ArmEveryUnit();
    }
};

// The benchmark's own numbers, so that the game's generators stay the
// session's; each run starts its own.
struct BenchNumbers {
    uint32_t seed = 1;
    uint32_t Next() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    }
};

// What the pools hold: both full, or only one of them (to tell the shares
// apart).
enum PoolMix : int64_t { kBothPools = 0, kEffectsOnly = 1, kShotsOnly = 2 };

// Fills every free slot of the pools the mix names: shots at 2,000 over the
// field towards another point at that height, effects at 1,000 with a
// random heading.
void TopUpPools(int64_t mix, BenchNumbers& numbers) {
    WorldContext* world = Session_World();
    ShotDefinition* shot = ShotDefinition_FindOrReport(kBenchShot);
    EffectDefinition* still = EffectDefinition_FindOrReport(kStillEffect);
    EffectDefinition* moving = EffectDefinition_FindOrReport(kMovingEffect);
    const auto point = [&numbers](int32_t* x, int32_t* y) {
        const uint32_t row = 10 + numbers.Next() % (kSide - 20), column = 10 + numbers.Next() % (kSide - 20);
        *x = FieldLattice_X(row, column);
        *y = FieldLattice_Y(row);
    };
    for (uint32_t s = 0; s < kShotPoolCount && mix != kEffectsOnly; ++s) {
        if (ShotPool[s].node != 0) continue;
        int32_t x, y, tx, ty;
        point(&x, &y);
        point(&tx, &ty);
        Shot_Create(nullptr, nullptr, 2000, ty, tx, 2000, y, x, shot, world);
    }
    for (uint32_t s = 0; s < kEffectPoolCount && mix != kShotsOnly; ++s) {
        if (EffectPool[s].node != 0) continue;
        int32_t x, y;
        point(&x, &y);
        Effect_Create(0, 0, 0, 0, numbers.Next() & 0xFFFF, 1000, y, x, s % 2 == 0 ? still : moving, world);
    }
}

uint32_t Live(const ShotSlot* pool) {
    uint32_t n = 0;
    for (uint32_t s = 0; s < kShotPoolCount; ++s) n += pool[s].node != 0 ? 1 : 0;
    return n;
}
uint32_t Live(const EffectSlot* pool) {
    uint32_t n = 0;
    for (uint32_t s = 0; s < kEffectPoolCount; ++s) n += pool[s].node != 0 ? 1 : 0;
    return n;
}

// The floor: each shot node moves by its velocity, each effect node by its
// speed along x, once per sub-step.
void MoveNodesOnly(int32_t subSteps) {
    for (int32_t step = 0; step < subSteps; ++step) {
        for (uint32_t s = 0; s < kShotPoolCount; ++s) {
            const ShotSlot& slot = ShotPool[s];
            if (slot.node == 0) continue;
            WorldObject* node = Ptr32_ToPointer<WorldObject>(slot.node);
            for (int i = 0; i < 3; ++i) node->matrix.m[9 + i] += slot.velocity[i];
        }
        for (uint32_t s = 0; s < kEffectPoolCount; ++s) {
            const EffectSlot& slot = EffectPool[s];
            if (slot.node == 0) continue;
            WorldObject* node = Ptr32_ToPointer<WorldObject>(slot.node);
            node->matrix.m[9] += static_cast<int32_t>(AssetBytes_Get32(Ptr32_ToPointer<void>(slot.definition), 32));
        }
    }
}

void BM_ShotEffectStep(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    ShotSession session;
    if (!session.ok) {
        run.Fail("the session did not start");
        return;
    }
    BenchNumbers numbers;
    TickStep = static_cast<int32_t>(state.range(0));
    WorldModelListInUse = state.range(2) == 0;
    std::vector<double> steps, floors;
    uint64_t shotsAtStart = 0, effectsAtStart = 0;
    for (auto _ : state) {
        TopUpPools(state.range(1), numbers);
        shotsAtStart += Live(ShotPool);
        effectsAtStart += Live(EffectPool);
        auto start = std::chrono::steady_clock::now();
        GameSession_RunStep();
        auto end = std::chrono::steady_clock::now();
        steps.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        start = std::chrono::steady_clock::now();
        MoveNodesOnly(TickStep);
        end = std::chrono::steady_clock::now();
        floors.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    WorldModelListInUse = true;
    uint32_t armies = 0, targeting = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        armies += ArmyPool[slot].node != 0 ? 1 : 0;
        targeting += ArmyPool[slot].node != 0 && ArmyPool[slot].target != 0 ? 1 : 0;
    }
    const BenchPercentiles floor = BenchTimes_Percentiles(floors);
    BenchTimes_ReportStep(state, BenchTimes_Percentiles(steps));
    state.counters["floor_median_ms"] = floor.median;
    state.counters["floor_p99_ms"] = floor.p99;
    state.counters["shots"] = static_cast<double>(shotsAtStart) / static_cast<double>(steps.size());
    state.counters["effects"] = static_cast<double>(effectsAtStart) / static_cast<double>(steps.size());
    state.counters["armies"] = armies;
    state.counters["with_target"] = targeting;
    // Every step starts with the pools the mix names full.
    const uint64_t stepCount = state.iterations();
    const bool shotsFull = state.range(1) == kEffectsOnly || shotsAtStart == uint64_t{kShotPoolCount} * stepCount;
    const bool effectsFull = state.range(1) == kShotsOnly || effectsAtStart == uint64_t{kEffectPoolCount} * stepCount;
    if (!shotsFull || !effectsFull) run.Fail("the pools were not full at every step");
}
// Arguments: the game speed, the pool mix (both pools; effects only; shots
// only) and the model walks (0 from the model list and its band index, 1
// along the whole world list: the searches as they were before the index).
// A step along the whole world list takes about half a second at speed 1,
// so those variants run 10 steps.
BENCHMARK(BM_ShotEffectStep)
    ->Args({1, kBothPools, 0})
    ->Args({5, kBothPools, 0})
    ->Args({1, kEffectsOnly, 0})
    ->Args({1, kShotsOnly, 0})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShotEffectStep)
    ->Args({1, kBothPools, 1})
    ->Args({5, kBothPools, 1})
    ->Args({1, kShotsOnly, 1})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
