// The simulation step with full shot and effect pools: 4,096 shots flying
// straight over a 139 x 139 field (their impact tests run every step), 4,096
// effects (half animating in place, half moving) and 1,024 armed ground
// units (512 per faction) packed within each other's reach; the step body
// timed against the budget of 20 steps a second (50 ms), at game speeds 1
// and 5. Beside it, in the same run, the floor: a loop that only moves the
// same 8,192 nodes by their speed, as many times as the step runs its
// sub-steps. Pools are topped up between steps, outside the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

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
#include "world/world_object.h"

namespace {

constexpr uint32_t kSide = 139;
constexpr int32_t kSpacing = 700;
constexpr uint32_t kPerSide = 32;  // 32 x 32 units
int32_t PackX(uint32_t i) { return FieldLattice_X(70, 50) + static_cast<int32_t>(i % kPerSide) * kSpacing; }
int32_t PackY(uint32_t i) { return FieldLattice_Y(70) + static_cast<int32_t>(i / kPerSide) * kSpacing; }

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

struct ShotSession {
    TempDataRoot root;
    LevelImage* image = nullptr;
    FieldGridHeader* grid = nullptr;
    bool ok = false;

    ShotSession() {
        MemoryArena_Create();
        FileSystem_InstallSlots();
        if (!root.Enter("bench-shots")) return;
        const std::string& dir = root.path();
        LevelFileSpec level;
        level.activeFactionCount = 2;
        level.levelNumber = 1;
        level.effectList = {u"units\\sim.eff"};
        const uint32_t designs[] = {1, 2, 17, 19};
        for (uint32_t i = 0; i < kPerSide * kPerSide; ++i) {
            LevelPlacementSpec placement;
            placement.assetId = designs[(i / 2) % 4];
            placement.faction = 1 + (i & 1);
            placement.x = PackX(i);
            placement.y = PackY(i);
            placement.angle = (i * 0x1234) & 0xFFFF;
            level.placements.push_back(placement);
        }
        FieldFileSpec field;
        field.width = kSide;
        field.height = kSide;
        field.ground = [](const FieldCellPlace& p) { return static_cast<int32_t>((p.row * 37 + p.column * 11) % 400); };
        Bytes effects;
        const LevelAssetSet assets = BenchAssets(&effects);
        if (!SimDirectory_WriteCustom(dir, level, assets, field, TechFile_Write())) return;
        if (!Bytes_WriteFile(dir + "/units/sim.eff", effects) ||
            !Bytes_WriteFile(dir + "/sprites/effect.spr", SpriteFile_Write({}))) {
            return;
        }
        Sim_InstallHooks();
        Random_Seed(7);
        Random_UseSecondary();
        uint32_t size = 0, error = 0;
        image = static_cast<LevelImage*>(Package_LoadEntry(u"level\\sim.lev", &size, &error));
        grid = FieldGrid_LoadValidated(u"level\\sim.fld", &error);
        if (image == nullptr || grid == nullptr) return;
        image->fieldPath = Ptr32_FromPointer(grid);
        LobbyPlayerCount = 1;
        LobbyPlayers[0] = LobbyPlayerRecord{};
        LobbyPlayers[0].faction = 1;
        std::memset(Factions.playState, 0, sizeof Factions.playState);
        Factions.playState[0] = Factions.playState[1] = Factions.playState[2] = 1;
        ok = Session_StartNew(image, u"level\\sim.lev", &error);
        if (!ok) return;
        // Every unit armed with the same reach and hurting both kinds of unit.
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            Army& army = ArmyPool[slot];
            if (army.node == 0) continue;
            army.partMaxima[2] = 30000;
            army.classDamage[0] = army.classDamage[1] = 40;
        }
    }
    ~ShotSession() {
        GameSession_End();
        Package_FreeEntry(image);
        Package_FreeEntry(grid);
        MemoryArena_Destroy();
    }
};

// The benchmark's own numbers, so that the game's generators stay the
// session's.
uint32_t benchSeed = 1;
uint32_t NextNumber() {
    benchSeed = benchSeed * 1103515245u + 12345u;
    return benchSeed >> 8;
}

// What the pools hold: both full, or only one of them (to tell the shares
// apart).
enum PoolMix : int64_t { kBothPools = 0, kEffectsOnly = 1, kShotsOnly = 2 };

// Fills every free slot of the pools the mix names: shots at 2,000 over the
// field towards another point at that height, effects at 1,000 with a
// random heading.
void TopUpPools(int64_t mix) {
    WorldContext* world = Session_World();
    ShotDefinition* shot = ShotDefinition_FindOrReport(kBenchShot);
    EffectDefinition* still = EffectDefinition_FindOrReport(kStillEffect);
    EffectDefinition* moving = EffectDefinition_FindOrReport(kMovingEffect);
    const auto point = [](int32_t* x, int32_t* y) {
        const uint32_t row = 10 + NextNumber() % (kSide - 20), column = 10 + NextNumber() % (kSide - 20);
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
        Effect_Create(0, 0, 0, 0, NextNumber() & 0xFFFF, 1000, y, x, s % 2 == 0 ? still : moving, world);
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

struct Percentiles {
    double median, p99;
};
Percentiles Of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)]};
}

void BM_ShotEffectStep(benchmark::State& state) {
    ShotSession session;
    if (!session.ok) {
        state.SkipWithError("the session did not start");
        return;
    }
    benchSeed = 1;
    TickStep = static_cast<int32_t>(state.range(0));
    std::vector<double> steps, floors;
    uint64_t shotsAtStart = 0, effectsAtStart = 0;
    for (auto _ : state) {
        TopUpPools(state.range(1));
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
    uint32_t armies = 0, targeting = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        armies += ArmyPool[slot].node != 0 ? 1 : 0;
        targeting += ArmyPool[slot].node != 0 && ArmyPool[slot].target != 0 ? 1 : 0;
    }
    const Percentiles step = Of(steps), floor = Of(floors);
    state.counters["median_ms"] = step.median;
    state.counters["p99_ms"] = step.p99;
    state.counters["median_budget_pct"] = step.median / 50.0 * 100.0;
    state.counters["p99_budget_pct"] = step.p99 / 50.0 * 100.0;
    state.counters["floor_median_ms"] = floor.median;
    state.counters["floor_p99_ms"] = floor.p99;
    state.counters["shots"] = static_cast<double>(shotsAtStart) / static_cast<double>(steps.size());
    state.counters["effects"] = static_cast<double>(effectsAtStart) / static_cast<double>(steps.size());
    state.counters["armies"] = armies;
    state.counters["with_target"] = targeting;
    TickStep = 1;
}
// Arguments: the game speed and the pool mix (both pools; effects only;
// shots only).
BENCHMARK(BM_ShotEffectStep)
    ->Args({1, kBothPools})
    ->Args({5, kBothPools})
    ->Args({1, kEffectsOnly})
    ->Args({1, kShotsOnly})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace
