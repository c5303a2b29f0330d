#include "tests/sim/sim_battle.h"

#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/ptr32.h"
#include "core/random.h"
#include "data/asset_common.h"
#include "data/package.h"
#include "recorder/state_hash.h"
#include "session/session.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/sim/sim_aircraft.h"
#include "tests/sim/sim_buildings.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/model_runtime.h"
#include "world/shots.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kSide = kSimBattleFieldSide;
// The weapon (shot 1) launches effect 40 and leaves effect 41 where it lands
// on the ground.
constexpr uint32_t kLaunchEffect = 40, kGroundEffect = 41;
constexpr uint32_t kGroupSize = 16;
// Each faction's block: its units on rows of 16 every other cell, its
// corner (row, column) one of the four around the field's middle.

uint32_t BlockRow(uint32_t faction) { return faction <= 2 ? 38 : 70; }
uint32_t BlockColumn(uint32_t faction) { return faction % 2 == 1 ? 36 : 70; }

// The scenario's own numbers (the session's generators stay the game's): a
// linear congruential generator restarted by every run, so equal runs draw
// equal numbers.
struct BattleNumbers {
    uint32_t state = 1;
    uint32_t Next() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
} battleNumbers;

// The size of the battle that runs.
SimBattleSize battleSize = kSimBattleWhole;

LevelAssetSet BattleAssets(Bytes* effects) {
    LevelAssetSet assets = SimAssets_Buildings();
    ShotFileSpec shots;
    ShotSpec weapon;
    weapon.lifetime = 300;
    weapon.launchEffect = kLaunchEffect;
    weapon.groundEffects = std::vector<uint32_t>(8, kGroundEffect);
    shots.shots = {weapon};
    assets.shots = ShotFile_Write(shots);
    // A straight shot flying 150 a tick: it covers the weapons' reach.
    Bytes_PutU32(assets.shots, 512 + 0, kShotAccelerating);
    Bytes_PutU32(assets.shots, 512 + 12, 150);
    EffectFileSpec effectSpec;
    effectSpec.effects = {EffectSpec{.id = kLaunchEffect}, EffectSpec{.id = kGroundEffect}};
    *effects = EffectFile_Write(effectSpec);
    // Frame count, frame period, fade-in and fade-out, scales: the launch
    // flash lives 40 frames; the ground mark, 400, drifts 30 a tick.
    const std::pair<uint32_t, uint32_t> words[] = {{40, 16}, {80, 20}, {84, 20}, {100, 4096}, {104, 8192}};
    for (uint32_t e = 0; e < 2; ++e) {
        Bytes_PutU32(*effects, 512 + 192 * e + 12, e == 0 ? 40 : 400);
        for (auto [offset, value] : words) Bytes_PutU32(*effects, 512 + 192 * e + offset, value);
    }
    Bytes_PutU32(*effects, 512 + 192 + 0, kEffectMoving);
    Bytes_PutU32(*effects, 512 + 192 + 32, 30);
    return assets;
}

std::vector<SimBuildingPlacement> BattlePlacements(const SimBattleSize& size) {
    std::vector<SimBuildingPlacement> placements;
    const uint32_t blockRows = (size.unitsPerFaction + 15) / 16;
    for (uint32_t f = 1; f <= kSimBattleFactions; ++f) {
        const uint32_t row = BlockRow(f), column = BlockColumn(f);
        for (uint32_t i = 0; i < size.unitsPerFaction; ++i) {
            placements.push_back({kSimUnitDesign, f, row + (i / 16) * 2, column + (i % 16) * 2});
        }
        // Launchers and pads in a row behind the block (away from the middle).
        const uint32_t back = f <= 2 ? row - 6 : row + blockRows * 2 + 4;
        for (uint32_t i = 0; i < size.launchersPerFaction; ++i) {
            placements.push_back({kSimLauncherDesign, f, back, column + i * 4});
        }
        for (uint32_t i = 0; i < size.padsPerFaction; ++i) {
            placements.push_back({kSimPadDesign, f, back + (f <= 2 ? -5 : 5), column + 2 + i * 8});
        }
    }
    return placements;
}

bool IsUnit(const Army& army) { return army.node != 0 && army.asset == kSimUnitDesign; }

// A point of the field's middle, drawn from the scenario's numbers.
void BattlePoint(int32_t* x, int32_t* y) {
    const uint32_t row = 30 + battleNumbers.Next() % 70, column = 30 + battleNumbers.Next() % 70;
    *x = FieldLattice_X(row, column);
    *y = FieldLattice_Y(row);
}

// After the level start: every unit armed with the reach and damage of the
// packed benchmarks, two aircraft at home on each pad.
void PrepareBattle() {
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        Army& army = ArmyPool[slot];
        if (!IsUnit(army)) continue;
        army.partMaxima[2] = 30000;
        army.classDamage[0] = army.classDamage[1] = 40;
    }
    for (ModelRuntime* pad : Sim_RuntimesOfClass(22)) SimPad_Stock(pad, 240, kSimBattleAircraftPerPad);
}

// An enemy unit for the launcher in `slot`, searched from a drawn slot on.
void AimLauncher(Army& launcher) {
    const uint32_t from = battleNumbers.Next() % kArmyPoolCount;
    for (uint32_t n = 0; n < kArmyPoolCount; ++n) {
        Army& unit = ArmyPool[(from + n) % kArmyPoolCount];
        if (!IsUnit(unit) || unit.faction == launcher.faction) continue;
        launcher.target = Ptr32_FromPointer(&unit);
        launcher.mode = kArmyModeTarget;
        return;
    }
}

void BeforeBattleStep(uint32_t tick) {
    if (tick == 1) PrepareBattle();
    WorldContext* world = Session_World();
    if (world == nullptr || ArmyPool == nullptr) return;
    if (tick % kSimBattleOrderPeriod == 1) {
        // Each group of 16 units (in pool order, per faction) goes to one
        // drawn point, the units spread around it.
        uint32_t inGroup[8] = {};
        int32_t groupX[8] = {}, groupY[8] = {};
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            Army& army = ArmyPool[slot];
            if (!IsUnit(army) || army.faction >= 8) continue;
            uint32_t& n = inGroup[army.faction];
            if (n % kGroupSize == 0) BattlePoint(&groupX[army.faction], &groupY[army.faction]);
            const int32_t dx = static_cast<int32_t>(n % 4) * 900 - 1350, dy = static_cast<int32_t>(n / 4 % 4) * 900 - 1350;
            Army_OrderMoveTo(groupY[army.faction] + dy, groupX[army.faction] + dx, &army);
            ++n;
        }
    }
    if (tick % 20 == 1) {
        uint32_t n = 0;
        for (ModelRuntime* pad : Sim_RuntimesOfClass(22)) {
            int32_t x, y;
            BattlePoint(&x, &y);
            SimPad_OrderLaunch(pad, 0, x, y, (n++ * 0x2400) & 0xFFFF, 1);
        }
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            Army& army = ArmyPool[slot];
            if (army.node != 0 && army.asset == kSimLauncherDesign && army.target == 0) AimLauncher(army);
        }
    }
    // Shots across the battle into every free shot slot but a tenth (left
    // for the units' own), and effects into every free effect slot but a
    // tenth.
    const uint32_t shotsKept = kShotPoolCount / battleSize.poolDivisor;
    const uint32_t effectsKept = kEffectPoolCount / battleSize.poolDivisor;
    ShotDefinition* shot = ShotDefinition_FindOrReport(1);
    uint32_t live = 0;
    for (uint32_t s = 0; s < kShotPoolCount; ++s) live += ShotPool[s].node != 0 ? 1 : 0;
    for (; live < shotsKept - shotsKept / 10; ++live) {
        int32_t x, y, tx, ty;
        BattlePoint(&x, &y);
        BattlePoint(&tx, &ty);
        if (Shot_Create(nullptr, nullptr, 600, ty, tx, 1500, y, x, shot, world) == nullptr) break;
    }
    EffectDefinition* effects[2] = {EffectDefinition_FindOrReport(kLaunchEffect),
                                    EffectDefinition_FindOrReport(kGroundEffect)};
    live = 0;
    for (uint32_t s = 0; s < kEffectPoolCount; ++s) live += EffectPool[s].node != 0 ? 1 : 0;
    for (; live < effectsKept - effectsKept / 10; ++live) {
        int32_t x, y;
        BattlePoint(&x, &y);
        if (Effect_Create(0, 0, 0, 0, battleNumbers.Next() & 0xFFFF, 1000, y, x, effects[live % 2], world) == nullptr) {
            break;
        }
    }
}

uint64_t ObjectListHash() {
    uint64_t h = kStateHashBasis;
    const WorldContext* world = Session_World();
    if (world == nullptr) return h;
    for (const WorldObject* o = Ptr32_ToPointer<WorldObject>(world->objects); o != nullptr;
         o = Ptr32_ToPointer<WorldObject>(o->next)) {
        const uint32_t words[] = {o->kind, static_cast<uint32_t>(o->matrix.m[9]), static_cast<uint32_t>(o->matrix.m[10]),
                                  static_cast<uint32_t>(o->matrix.m[11]), static_cast<uint32_t>(o->radius),
                                  o->flags & ~0x100Cu};
        for (uint32_t word : words) h = StateHash_Fold(h, word);
    }
    return h;
}

}  // namespace

bool SimBattle_WriteDirectory(const std::string& root, const SimBattleSize& size) {
    Bytes effects;
    const LevelAssetSet assets = BattleAssets(&effects);
    const auto adjust = [](LevelFileSpec& level) {
        level.activeFactionCount = kSimBattleFactions;
        level.assignableFactionCount = kSimBattleFactions;
        for (auto& block : level.factions) block.stockA = 100000;
        level.effectList = {u"units\\sim.eff"};
    };
    if (!SimBuildings_WriteDirectory(root, BattlePlacements(size), kSide, 100000, nullptr, adjust)) return false;
    // SimBuildings_WriteDirectory wrote its own assets: the battle's shots
    // and effects replace its shot file, and every plain node is a box the
    // line of fire and the shots hit.
    return Bytes_WriteFile(root + "/units/sim.sht", assets.shots) && Bytes_WriteFile(root + "/units/sim.eff", effects) &&
           Bytes_WriteFile(root + "/sprites/effect.spr", SpriteFile_Write({})) &&
           SimDirectory_WriteBoxNodes(root, 250, 400, 0xFF808080u);
}

SimOptions SimBattle_Options(uint32_t steps, int32_t tickStep, std::function<void(uint32_t tick)> afterStep,
                             const SimBattleSize& size) {
    battleNumbers = BattleNumbers{};
    battleSize = size;
    SimOptions options;
    options.ticks = steps;
    options.every = steps + 1;  // no checkpoints: the trace lines take their place
    options.playMask = (1u << (kSimBattleFactions + 1)) - 1;
    options.localFaction = 1;
    options.inputs = {{SimInput::Speed, 1, 0, tickStep}};
    options.beforeTick = BeforeBattleStep;
    options.afterTick = std::move(afterStep);
    return options;
}

std::string SimBattle_TraceLine(uint32_t tick) {
    uint32_t armies = 0, shots = 0, effects = 0;
    for (uint32_t s = 0; ArmyPool != nullptr && s < kArmyPoolCount; ++s) armies += ArmyPool[s].node != 0 ? 1 : 0;
    for (uint32_t s = 0; ShotPool != nullptr && s < kShotPoolCount; ++s) shots += ShotPool[s].node != 0 ? 1 : 0;
    for (uint32_t s = 0; EffectPool != nullptr && s < kEffectPoolCount; ++s) effects += EffectPool[s].node != 0 ? 1 : 0;
    char line[256];
    snprintf(line, sizeof line, "%u %016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %u %u %u %08x %08x", tick,
             Sim_ArmyPoolHash(), Sim_ShotEffectPoolHash(), ObjectListHash(), armies, shots, effects,
             RandomPrimaryState, RandomSecondaryState);
    std::string text = line;
    if (tick % 100 == 0) {
        snprintf(line, sizeof line, " %016" PRIx64, Sim_WideHash());
        text += line;
    }
    return text + "\n";
}
