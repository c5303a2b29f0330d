// Weapons, shots and effects in a headless session: a turret and a twin
// turret fire at enemy ground units driving past until one dies; the dead
// unit's death effects start, its wreck (an effect of kind 1) fires its four
// splinters outward one emitter point after the other, and its remains army
// takes its place. Two runs, the second with every arena block elsewhere,
// agree on the state hashes and on every tick's random draws. The shot and
// effect pools, filled to the last slot, refuse the next one cleanly.
//
// The fixture's meshes carry no faces, so the turret scenario answers the
// model rays itself (through the ray seam of World_RayHit) with the models'
// bounding spheres: who is hit does not depend on the model hit test, and the
// scenario checks who fires, who dies and what follows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/asset_common.h"
#include "session/session.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/model_mesh.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/model_runtime.h"
#include "world/shots.h"
#include "world/unit_classes.h"
#include "world/world_object.h"

// The ray seam of World_RayHit (declared here with its type, so that the
// test does not depend on which header carries it).
extern bool (*WorldRayHitHook)(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                               const WorldObject* excluded, int32_t* distance, WorldObject** node);

namespace {

constexpr uint32_t kSide = 48;

// Designs and models share their ids.
// The turrets stand on a base (model 70) that carries them at its
// attachment point; designs 7 and 8 are the base with the turret or the twin
// turret on it.
constexpr uint32_t kTurret = 7, kTwinTurret = 8, kTank = 1, kRemains = 90, kBase = 70;
// Shots: the turrets' cannon and the wreck's splinters.
constexpr uint32_t kCannon = 2, kSplinter = 5;
// Effects: the spark of a hit (turned at random), the wreck (kind 1: four splinters, then its
// owner action destroys the dead model) and the smoke that follows it.
constexpr uint32_t kSpark = 20, kWreck = 30, kSmoke = 31;
constexpr int32_t kTankHealth = 300, kCannonDamage = 60;
constexpr int32_t kWreckPointDistance = 400, kSplinterSpeed = 200;

struct File {
    std::string path;
    Bytes bytes;
};

// The asset files of the scenarios and the node meshes they name.
LevelAssetSet CombatAssets(std::vector<File>* extra) {
    // Effects.
    EffectFileSpec effectSpec;
    EffectSpec spark;
    spark.id = kSpark;
    EffectSpec wreck;
    wreck.id = kWreck;
    wreck.shotTicks = 2;
    wreck.shotId = kSplinter;
    wreck.sprite = u"sprites\\wreck.spr";
    EffectSpec smoke;
    smoke.id = kSmoke;
    effectSpec.effects = {spark, wreck, smoke};
    Bytes effects = EffectFile_Write(effectSpec);
    struct Words {
        uint32_t record;
        std::vector<std::pair<uint32_t, uint32_t>> words;
    };
    // Kind, frame count, owner-action delay, frame period (one frame a tick).
    // The spark turns at random (a draw of the simulation's generator).
    const Words effectWords[] = {{0, {{0, kEffectPlain}, {12, 3}, {40, 16}, {48, 1}}},
                                 {1, {{0, kEffectEmitter}, {12, 16}, {36, 12}, {40, 16}}},
                                 {2, {{0, kEffectPlain}, {12, 6}, {40, 16}}}};
    for (const Words& w : effectWords) {
        for (auto [offset, value] : w.words) Bytes_PutU32(effects, 512 + 192 * w.record + offset, value);
    }

    // Shots: both straight (kind 3, no ramp time); the cannon's hits spark
    // on every model class, the splinters pass through everything.
    ShotFileSpec shotSpec;
    ShotSpec cannon;
    cannon.id = kCannon;
    cannon.lifetime = 50;
    ShotSpec splinter;
    splinter.id = kSplinter;
    splinter.lifetime = 8;
    shotSpec.shots = {cannon, splinter};
    Bytes shots = ShotFile_Write(shotSpec);
    Bytes_PutU32(shots, 512 + 0, kShotAccelerating);
    Bytes_PutU32(shots, 512 + 12, 600);
    for (uint32_t c = 0; c < 8; ++c) {
        Bytes_PutU32(shots, 512 + 144 + 4 * c, kSpark);
        Bytes_PutU32(shots, 512 + 176 + 4 * c, kCannonDamage);
    }
    Bytes_PutU32(shots, 512 + 736 + 0, kShotAccelerating);
    Bytes_PutU32(shots, 512 + 736 + 12, kSplinterSpeed);

    // Models.
    ModelFileSpec models;
    ModelSpec turret;
    turret.id = kTurret;
    turret.shotId = kCannon;
    turret.runtimeClass = 7;
    turret.health = 2000;
    turret.nodes = {MeshNode(u"turret", {1}), MeshNode(u"pitch", {2}), MeshNode(u"barrel")};
    ModelSpec twin = turret;
    twin.id = kTwinTurret;
    twin.runtimeClass = 8;
    twin.nodes = {MeshNode(u"turret", {1}), MeshNode(u"twinpitch", {2, 3}), MeshNode(u"barrel"), MeshNode(u"barrel")};
    ModelSpec tank;
    tank.id = kTank;
    tank.shotId = kCannon;
    tank.runtimeClass = 1;
    tank.health = kTankHealth;
    tank.destructionEffects = {kWreck, kSmoke};
    tank.nodes = {MeshNode(u"tank")};
    ModelSpec remains;
    remains.id = kRemains;
    remains.shotId = kCannon;
    remains.health = 50;
    remains.nodes = {MeshNode(u"remains")};
    ModelSpec base;
    base.id = kBase;
    base.shotId = kCannon;
    base.health = 5000;
    ModelNodeSpec point;
    point.sprite = std::nullopt;
    base.nodes = {MeshNode(u"base", {1}), point};
    base.nodes[1].localPitch = 0x4000;  // the turret stands upright on its base
    models.models = {turret, twin, tank, remains, base};
    Bytes modelBytes = ModelFile_Write(models);
    using WordList = std::vector<std::pair<uint32_t, int32_t>>;
    // The turrets: turn rates, pitch limits, reload 8 ticks, spin, recoil,
    // sight and radius; no remains.
    const WordList turretWords = {{16, 0x400}, {20, 0x100}, {28, 0x400}, {32, 0x100}, {36, -0x3000}, {40, 0x3000},
                                  {48, 8},     {52, 0x100}, {56, 2},     {60, 10},    {72, 40000},  {116, -1},
                                  {220, 500}};
    // The tank drives (the harness's ground-unit words), is unarmed (no
    // reload word) and leaves the remains.
    const WordList tankWords = {{12, 120},    {16, 0x300},  {24, 40},   {28, 0x80},  {36, 0x3000}, {72, 20000},
                                {116, kRemains}, {132, 0}, {140, 2},  {192, 8192}, {196, 0x1000}, {200, 0x3000},
                                {220, 300},   {612, 4},     {616, 0x3D00}};
    const WordList remainsWords = {{116, -1}, {220, 300}};
    const WordList baseWords = {{72, 40000}, {116, -1}, {220, 600}};
    const WordList* words[] = {&turretWords, &turretWords, &tankWords, &remainsWords, &baseWords};
    for (size_t m = 0; m < models.models.size(); ++m) {
        for (auto [offset, value] : *words[m]) {
            Bytes_PutU32(modelBytes, ModelFile_RecordOffset(models, m) + offset, static_cast<uint32_t>(value));
        }
    }
    ArmyFileSpec armies;
    for (uint32_t id : {kTurret, kTwinTurret, kTank, kRemains}) {
        ArmyNodeSpec node;
        node.modelId = id;
        ArmySpec design;
        design.id = id;
        design.nodes = {node};
        if (id == kTurret || id == kTwinTurret) {
            ArmyNodeSpec carrier;
            carrier.modelId = kBase;
            carrier.children = {1};
            design.nodes = {carrier, node};
        }
        armies.armies.push_back(design);
    }

    // Node meshes: child slots (kind 0) carry the child's offset, x ahead
    // and z up; the barrel has its muzzle (kind 2), the tank its two
    // destruction points (kind 3) and the wreck four emitter points (kind 2)
    // around its centre.
    constexpr int32_t d = kWreckPointDistance;
    *extra = {
        {"sprites/effect.spr", SpriteFile_Write({})},
        {"sprites/base.spr", MeshFile(400, 600, {MeshEntry(0, 0, 0, 0, 200)})},
        {"sprites/turret.spr", MeshFile(401, 500, {MeshEntry(0, 0, 0, 0, 300)})},
        {"sprites/pitch.spr", MeshFile(402, 200, {MeshEntry(0, 0, 200, 0, 0)})},
        {"sprites/twinpitch.spr", MeshFile(403, 200, {MeshEntry(0, 0, 200, -100, 0), MeshEntry(1, 0, 200, 100, 0)})},
        {"sprites/barrel.spr", MeshFile(404, 150, {MeshEntry(0, 2, 0, 0, 300)})},
        {"sprites/tank.spr", MeshFile(405, 300, {MeshEntry(0, 3, 0, 0, 0), MeshEntry(1, 3, 0, 200, 0)})},
        {"sprites/remains.spr", MeshFile(406, 300, {})},
        {"sprites/wreck.spr",
         MeshFile(407, 100,
                  {MeshEntry(0, 2, 0, 0, d), MeshEntry(1, 2, 0, d, 0), MeshEntry(2, 2, 0, 0, -d),
                   MeshEntry(3, 2, 0, -d, 0)})},
        {"units/sim.eff", std::move(effects)},
    };
    return {std::move(shots), std::move(modelBytes), ArmyFile_Write(armies)};
}

struct Placement {
    uint32_t design, faction, row, column;
};

bool WriteCombatDirectory(const std::string& root, const std::vector<Placement>& placements) {
    LevelFileSpec level;
    level.activeFactionCount = 3;
    level.levelNumber = 1;
    level.effectList = {u"units\\sim.eff"};
    for (const Placement& p : placements) {
        level.placements.push_back(SimPlacement_AtCell(p.design, p.faction, p.row, p.column));
    }
    FieldFileSpec field;
    field.width = kSide;
    field.height = kSide;
    field.water = [](const FieldCellPlace&) { return -100; };
    std::vector<File> extra;
    const LevelAssetSet assets = CombatAssets(&extra);
    if (!SimDirectory_WriteCustom(root, level, assets, field, TechFile_Write())) return false;
    for (const File& file : extra) {
        if (!Bytes_WriteFile(root + "/" + file.path, file.bytes)) return false;
    }
    return true;
}

WorldObject* NodeOf(const Army& army) { return Ptr32_ToPointer<WorldObject>(army.node); }
ModelRuntime* RuntimeOf(const Army& army) { return Ptr32_ToPointer<ModelRuntime>(army.runtime); }
// The turret carried by a base army, else null.
ModelRuntime* TurretOf(const Army& army) {
    const ModelRuntime* runtime = RuntimeOf(army);
    if (runtime == nullptr || AssetBytes_Get32(ModelRuntime_Definition(runtime), 8) != kBase) return nullptr;
    return Ptr32_ToPointer<ModelRuntime>(runtime->attachments[0].child);
}
// The army's design: its root model, or the turret its base carries.
uint32_t DesignOf(const Army& army) {
    const ModelRuntime* runtime = RuntimeOf(army);
    if (const ModelRuntime* turret = TurretOf(army); turret != nullptr) runtime = turret;
    return runtime == nullptr ? 0 : AssetBytes_Get32(ModelRuntime_Definition(runtime), 8);
}
uint32_t IdOf(const void* record) { return record == nullptr ? 0 : AssetBytes_Get32(record, 8); }

// What the class code released, through recorders in front of the real
// Shot_Create and Effect_Create.
struct Fired {
    uint32_t tick, ownerSlot, barrel;  // barrel: the nearer of the twin's two, else 0
    int32_t fromX, fromY, fromZ;
};
struct Started {
    uint32_t tick, definition, ownerKind, ownerArmySlot;
    int32_t x, y, z;
};
struct Recorded {
    uint32_t tick = 0;
    std::vector<Fired> shots;
    std::vector<Started> effects;
};
Recorded recorded;

ShotSlot* RecordShot(ModelRuntime* target, Army* owner, int32_t z, int32_t y, int32_t x, int32_t fromZ, int32_t fromY,
                     int32_t fromX, ShotDefinition* definition, WorldContext* world) {
    Fired fired{recorded.tick, owner == nullptr ? kArmyPoolCount : ArmyPool_IndexOf(owner), 0, fromX, fromY, fromZ};
    if (owner != nullptr && DesignOf(*owner) == kTwinTurret) {
        // The barrel whose muzzle is nearer to the shot's start.
        const WorldObject* turret = Ptr32_ToPointer<WorldObject>(TurretOf(*owner)->root);
        const WorldObject* pitch = Ptr32_ToPointer<WorldObject>(turret->children[0]);
        int64_t best = INT64_MAX;
        for (uint32_t b = 0; b < 2; ++b) {
            const WorldObject* barrel = Ptr32_ToPointer<WorldObject>(pitch->children[b]);
            const int64_t dx = int64_t{barrel->matrix.m[9]} - fromX, dy = int64_t{barrel->matrix.m[10]} - fromY;
            const int64_t dz = int64_t{barrel->matrix.m[11]} - fromZ;
            if (dx * dx + dy * dy + dz * dz < best) best = dx * dx + dy * dy + dz * dz, fired.barrel = b;
        }
    }
    recorded.shots.push_back(fired);
    return Shot_Create(target, owner, z, y, x, fromZ, fromY, fromX, definition, world);
}

EffectSlot* RecordEffect(uint32_t ownerKind, uint32_t owner, uint32_t angle20, uint32_t angle16, uint32_t angle12,
                         int32_t z, int32_t y, int32_t x, EffectDefinition* definition, WorldContext* world) {
    uint32_t ownerSlot = kArmyPoolCount;
    if (ownerKind == kEffectOwnerRuntime && owner != 0) {
        const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(owner);
        if (runtime->army != 0) ownerSlot = ArmyPool_IndexOf(Ptr32_ToPointer<Army>(runtime->army));
    }
    recorded.effects.push_back({recorded.tick, IdOf(definition), ownerKind, ownerSlot, x, y, z});
    return Effect_Create(ownerKind, owner, angle20, angle16, angle12, z, y, x, definition, world);
}

// Where the segment from `start` along `vector` (of `length`) enters the
// node's bounding sphere, in world units from the start (0 when it starts
// inside); -1 when it misses.
int64_t SphereEntry(const int64_t start[3], const FixedVector& vector, int64_t length, const WorldObject* object) {
    if (length <= 0 || object->radius <= 0) return -1;
    const int64_t c[3] = {object->matrix.m[9] - start[0], object->matrix.m[10] - start[1],
                          object->matrix.m[11] - start[2]};
    const __int128 along = static_cast<__int128>(c[0]) * vector.x + static_cast<__int128>(c[1]) * vector.y +
                           static_cast<__int128>(c[2]) * vector.z;
    const int64_t p = static_cast<int64_t>(along / length);
    const __int128 centre2 =
        static_cast<__int128>(c[0]) * c[0] + static_cast<__int128>(c[1]) * c[1] + static_cast<__int128>(c[2]) * c[2];
    const __int128 r2 = static_cast<__int128>(object->radius) * object->radius;
    const __int128 off2 = centre2 - static_cast<__int128>(p) * p;
    if (off2 > r2) return -1;
    int64_t half = static_cast<int64_t>(std::sqrt(static_cast<double>(r2 - off2)));
    while (static_cast<__int128>(half) * half > r2 - off2) --half;
    while (static_cast<__int128>(half + 1) * (half + 1) <= r2 - off2) ++half;
    if (p + half < 0 || p - half > length) return -1;
    return p - half < 0 ? 0 : p - half;
}

// The model rays of the scenario: the nearest bounding sphere of a model
// node (ties to the later object of the world list).
bool SphereRayHit(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                  const WorldObject* excluded, int32_t* distance, WorldObject** node) {
    FixedVector vector;
    FixedMath_VectorFromAngles(&vector, elevation, heading, length);
    const int64_t start[3] = {x, y, z};
    int64_t best = -1;
    for (WorldObject* object = Ptr32_ToPointer<WorldObject>(Session_World()->objects); object != nullptr;
         object = Ptr32_ToPointer<WorldObject>(object->next)) {
        if (object->kind != kObjectModelNode || object == excluded || (object->flags & kObjectNoRayHits) != 0) continue;
        const int64_t entry = SphereEntry(start, vector, length, object);
        if (entry < 0 || (best >= 0 && entry > best)) continue;
        best = entry;
        *node = object;
    }
    if (best < 0) return false;
    *distance = static_cast<int32_t>(best);
    return true;
}

// An army as the scenario sees it after a tick.
struct Seen {
    uint32_t design, faction;
    int32_t x, y;
};

// A splinter shot at its launch (age 0) and a tick later.
struct Splinter {
    uint32_t tick, slot, age;
    int32_t x, y, z;
};

// What one run of the turret scenario saw.
struct CombatRun {
    SimResult result;
    std::vector<std::map<uint32_t, Seen>> armies;  // per tick, by pool slot
    std::vector<Splinter> splinters;
    std::vector<std::vector<uint32_t>> draws;  // per tick, the simulation's random numbers
    uint32_t maxShots = 0, maxEffects = 0;
};

std::vector<uint32_t>* drawsOfTick = nullptr;
uint32_t CountingDraw() {
    const uint32_t value = Random_NextSecondary();
    if (drawsOfTick != nullptr) drawsOfTick->push_back(value);
    return value;
}

constexpr uint32_t kCombatTicks = 600;

// Each turret faces east along its row, where two tanks drive west towards
// it, turn back east after 250 ticks and come again after 500: the targets
// stay close to the turrets' resting heading.
constexpr uint32_t kTurretColumn = 8;
std::vector<Placement> CombatPlacements() {
    std::vector<Placement> placements = {{kTurret, 1, 20, kTurretColumn}, {kTwinTurret, 1, 30, kTurretColumn}};
    for (uint32_t row : {20u, 30u}) {
        placements.push_back({kTank, 2, row, 24});
        placements.push_back({kTank, 2, row, 31});
    }
    return placements;
}

CombatRun RunCombat(uint32_t padding, uint32_t ticks = kCombatTicks) {
    CombatRun run;
    recorded = Recorded{};
    SimOptions options;
    options.ticks = ticks;
    options.every = 100;
    options.paddingBytes = padding;
    run.draws.resize(ticks + 1);
    options.beforeTick = [&](uint32_t tick) {
        recorded.tick = tick;
        drawsOfTick = &run.draws[tick];
        if (tick == 1) {
            UnitClassOutputs = {RecordShot, RecordEffect};
            WorldRayHitHook = SphereRayHit;
            RandomHook_Next = CountingDraw;
        }
        if (tick % 250 != 1) return;
        for (uint32_t slot = 0, n = 0; slot < kArmyPoolCount; ++slot) {
            Army* army = &ArmyPool[slot];
            if (army->node == 0 || DesignOf(*army) != kTank) continue;
            const int32_t row = (NodeOf(*army)->matrix.m[10] - 999) / -1999;
            const uint32_t column = (tick / 250) % 2 == 0 ? 14 + 6 * (n++ % 2) : 42;
            Army_OrderMoveTo(FieldLattice_Y(row), FieldLattice_X(row, column), army);
        }
    };
    options.afterTick = [&](uint32_t tick) {
        drawsOfTick = nullptr;
        std::map<uint32_t, Seen> seen;
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            const Army& army = ArmyPool[slot];
            if (army.node == 0) continue;
            seen[slot] = {DesignOf(army), army.faction, NodeOf(army)->matrix.m[9], NodeOf(army)->matrix.m[10]};
        }
        run.armies.push_back(std::move(seen));
        uint32_t shots = 0, effects = 0;
        for (uint32_t s = 0; s < kShotPoolCount; ++s) {
            const ShotSlot& slot = ShotPool[s];
            if (slot.node == 0) continue;
            ++shots;
            if (IdOf(Ptr32_ToPointer<void>(slot.definition)) == kSplinter && slot.age <= 1) {
                const WorldObject* node = Ptr32_ToPointer<WorldObject>(slot.node);
                run.splinters.push_back({tick, s, slot.age, node->matrix.m[9], node->matrix.m[10], node->matrix.m[11]});
            }
        }
        for (uint32_t s = 0; s < kEffectPoolCount; ++s) effects += EffectPool[s].node != 0 ? 1 : 0;
        run.maxShots = std::max(run.maxShots, shots);
        run.maxEffects = std::max(run.maxEffects, effects);
    };
    run.result = Sim_Run(options);
    UnitClassOutputs = {Shot_Create, Effect_Create};
    WorldRayHitHook = nullptr;
    drawsOfTick = nullptr;
    return run;
}

class SimShotsTest : public SimSessionTest {
protected:
    SimShotsTest() : SimSessionTest("simshots") {}
    void TearDown() override {
        UnitClassOutputs = {Shot_Create, Effect_Create};
        WorldRayHitHook = nullptr;
        SimSessionTest::TearDown();
    }
};

// A tank that died: its slot, the tick it was last seen and where.
struct Death {
    uint32_t slot, lastTick;
    int32_t x, y;
};
std::vector<Death> DeathsOf(const CombatRun& run) {
    std::vector<Death> deaths;
    for (size_t t = 1; t < run.armies.size(); ++t) {
        for (const auto& [slot, before] : run.armies[t - 1]) {
            if (before.design != kTank) continue;
            const auto after = run.armies[t].find(slot);
            if (after == run.armies[t].end() || after->second.design != kTank) {
                deaths.push_back({slot, static_cast<uint32_t>(t), before.x, before.y});
            }
        }
    }
    return deaths;
}

TEST_F(SimShotsTest, TurretsFireAtPassingTanksUntilOneDiesAndItsWreckAndRemainsFollow) {
    ASSERT_TRUE(WriteCombatDirectory(root_.path(), CombatPlacements()));
    const CombatRun run = RunCombat(0);
    ASSERT_TRUE(run.result.started) << "error " << run.result.error;
    ASSERT_EQ(run.armies.size(), kCombatTicks);
    EXPECT_EQ(run.result.freeAfter, run.result.freeBefore);

    uint32_t turretSlot = kArmyPoolCount, twinSlot = kArmyPoolCount;
    for (const auto& [slot, seen] : run.armies.front()) {
        if (seen.design == kTurret) turretSlot = slot;
        if (seen.design == kTwinTurret) twinSlot = slot;
    }
    ASSERT_LT(turretSlot, kArmyPoolCount);
    ASSERT_LT(twinSlot, kArmyPoolCount);

    // Both turrets fired; the twin's first shot left from its second barrel
    // and the barrels took turns.
    std::vector<uint32_t> twinBarrels;
    uint32_t turretShots = 0;
    for (const Fired& fired : recorded.shots) {
        if (fired.ownerSlot == turretSlot) ++turretShots;
        if (fired.ownerSlot == twinSlot) twinBarrels.push_back(fired.barrel);
    }
    EXPECT_GT(turretShots, 2u);
    ASSERT_GT(twinBarrels.size(), 2u);
    for (size_t i = 0; i < twinBarrels.size(); ++i) EXPECT_EQ(twinBarrels[i], i % 2 == 0 ? 1u : 0u) << "shot " << i;

    // Tanks died. Each one's death started its wreck at its first death
    // point, owned by its model, and two ticks later its smoke; the wreck's
    // owner action then removed the army and its remains (faction 0) stand
    // where it stood.
    const std::vector<Death> deaths = DeathsOf(run);
    ASSERT_FALSE(deaths.empty());
    for (const Death& death : deaths) {
        SCOPED_TRACE(death.slot);
        const Started* wreck = nullptr;
        const Started* smoke = nullptr;
        for (const Started& effect : recorded.effects) {
            if (effect.ownerKind != kEffectOwnerRuntime || effect.ownerArmySlot != death.slot) continue;
            if (effect.definition == kWreck && wreck == nullptr) wreck = &effect;
            if (effect.definition == kSmoke && smoke == nullptr) smoke = &effect;
        }
        ASSERT_NE(wreck, nullptr);
        ASSERT_NE(smoke, nullptr);
        EXPECT_EQ(smoke->tick, wreck->tick + 2);
        EXPECT_EQ(wreck->x, death.x);
        EXPECT_EQ(wreck->y, death.y);
        // The owner action ran after the wreck's twelfth frame.
        EXPECT_EQ(death.lastTick, wreck->tick + 11);
        bool remains = false;
        for (const auto& [slot, seen] : run.armies[death.lastTick]) {
            remains = remains || (seen.design == kRemains && seen.faction == 0 && seen.x == death.x && seen.y == death.y);
        }
        EXPECT_TRUE(remains);
    }

    // Each wreck fired its four splinters two ticks apart, outward from its
    // centre through its emitter points in turn: each starts at its point,
    // 400 from the centre, and a tick later is 600 out on the same line;
    // points 0 and 2 (1 and 3) lie opposite, neighbours square.
    std::vector<const Started*> wrecks;
    for (const Started& effect : recorded.effects) {
        if (effect.definition == kWreck) wrecks.push_back(&effect);
    }
    ASSERT_EQ(wrecks.size(), deaths.size());
    for (const Started* wreck : wrecks) {
        struct Track {
            uint32_t tick;
            double start[3], next[3];
        };
        std::vector<Track> tracks;
        for (const Splinter& s : run.splinters) {
            if (s.tick < wreck->tick || s.tick > wreck->tick + 16) continue;
            const double d[3] = {static_cast<double>(s.x) - wreck->x, static_cast<double>(s.y) - wreck->y,
                                 static_cast<double>(s.z) - wreck->z};
            if (s.age == 0) {
                tracks.push_back({s.tick - wreck->tick, {d[0], d[1], d[2]}, {}});
            } else if (!tracks.empty()) {
                std::copy(d, d + 3, tracks.back().next);
            }
        }
        ASSERT_EQ(tracks.size(), 4u);
        const auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        for (size_t i = 0; i < tracks.size(); ++i) {
            SCOPED_TRACE(i);
            const Track& t = tracks[i];
            EXPECT_EQ(t.tick, 2 + 2 * i);
            EXPECT_NEAR(std::sqrt(dot(t.start, t.start)), kWreckPointDistance, 4);
            const double out = kWreckPointDistance + kSplinterSpeed;
            EXPECT_NEAR(std::sqrt(dot(t.next, t.next)), out, 4);
            EXPECT_NEAR(dot(t.start, t.next), kWreckPointDistance * out, 0.02 * kWreckPointDistance * out);
        }
        const double d2 = double{kWreckPointDistance} * kWreckPointDistance;
        EXPECT_NEAR(dot(tracks[0].start, tracks[2].start), -d2, 0.02 * d2);
        EXPECT_NEAR(dot(tracks[1].start, tracks[3].start), -d2, 0.02 * d2);
        EXPECT_NEAR(dot(tracks[0].start, tracks[1].start), 0, 0.02 * d2);
    }
}

TEST_F(SimShotsTest, TwoRunsAgreeOnTheHashesAndTheRandomDrawsOfEveryTick) {
    ASSERT_TRUE(WriteCombatDirectory(root_.path(), CombatPlacements()));
    const CombatRun first = RunCombat(0);
    const std::vector<Fired> firstShots = recorded.shots;
    const CombatRun second = RunCombat(4096 + 160);  // every arena block elsewhere
    ASSERT_TRUE(first.result.started);
    ASSERT_TRUE(second.result.started);
    // Something happened worth comparing.
    EXPECT_FALSE(DeathsOf(first).empty());
    EXPECT_GT(first.maxShots, 0u);
    ASSERT_EQ(first.result.checkpoints.size(), kCombatTicks / 100);
    ASSERT_EQ(second.result.checkpoints.size(), first.result.checkpoints.size());
    for (size_t i = 0; i < first.result.checkpoints.size(); ++i) {
        const SimCheckpoint& a = first.result.checkpoints[i];
        const SimCheckpoint& b = second.result.checkpoints[i];
        SCOPED_TRACE(a.tick);
        EXPECT_EQ(a.stateHash, b.stateHash);
        EXPECT_EQ(a.wideHash, b.wideHash);
        EXPECT_EQ(a.armyHash, b.armyHash);
    }
    size_t draws = 0;
    for (uint32_t tick = 1; tick <= kCombatTicks; ++tick) {
        ASSERT_EQ(first.draws[tick], second.draws[tick]) << "tick " << tick;
        draws += first.draws[tick].size();
    }
    EXPECT_GT(draws, 0u);
    ASSERT_EQ(firstShots.size(), recorded.shots.size());
}

TEST_F(SimShotsTest, FullShotAndEffectPoolsRefuseTheNextOneAndRunOnCleanly) {
    ASSERT_TRUE(WriteCombatDirectory(root_.path(), {{kRemains, 0, 24, 24}}));
    uint32_t shotsMade = 0, effectsMade = 0;
    bool extraShot = true, extraEffect = true;
    uint32_t shotsAfter = kShotPoolCount, effectsAfter = kEffectPoolCount;
    uint32_t objectsBefore = 0, objectsFull = 0, objectsAfter = 0;
    bool slotsLinked = true;
    const auto countObjects = [] {
        uint32_t count = 0;
        for (const WorldObject* o = Ptr32_ToPointer<WorldObject>(Session_World()->objects); o != nullptr;
             o = Ptr32_ToPointer<WorldObject>(o->next)) {
            ++count;
        }
        return count;
    };
    SimOptions options;
    options.ticks = 40;
    options.every = 40;
    options.beforeTick = [&](uint32_t tick) {
        if (tick != 2) return;
        WorldContext* world = Session_World();
        ShotDefinition* splinter = ShotDefinition_FindOrReport(kSplinter);
        EffectDefinition* spark = EffectDefinition_FindOrReport(kSpark);
        ASSERT_NE(splinter, nullptr);
        ASSERT_NE(spark, nullptr);
        objectsBefore = countObjects();
        const int32_t x = FieldLattice_X(24, 24), y = FieldLattice_Y(24);
        while (shotsMade <= kShotPoolCount &&
               Shot_Create(nullptr, nullptr, 500, y, x + 10000, 500, y, x, splinter, world) != nullptr) {
            ++shotsMade;
        }
        while (effectsMade <= kEffectPoolCount &&
               Effect_Create(0, 0, 0, 0, 0, 500, y, x, spark, world) != nullptr) {
            ++effectsMade;
        }
        extraShot = Shot_Create(nullptr, nullptr, 500, y, x + 10000, 500, y, x, splinter, world) != nullptr;
        extraEffect = Effect_Create(0, 0, 0, 0, 0, 500, y, x, spark, world) != nullptr;
        objectsFull = countObjects();
        // Every slot names its own node, and the node its slot.
        std::set<uint32_t> nodes;
        for (uint32_t s = 0; s < kShotPoolCount; ++s) {
            const WorldObject* node = Ptr32_ToPointer<WorldObject>(ShotPool[s].node);
            slotsLinked = slotsLinked && node != nullptr && node->kind == kObjectShot &&
                          node->owner == Ptr32_FromPointer(&ShotPool[s]) && nodes.insert(ShotPool[s].node).second;
        }
        for (uint32_t s = 0; s < kEffectPoolCount; ++s) {
            const WorldObject* node = Ptr32_ToPointer<WorldObject>(EffectPool[s].node);
            slotsLinked = slotsLinked && node != nullptr && node->kind == kObjectEffect &&
                          node->owner == Ptr32_FromPointer(&EffectPool[s]) && nodes.insert(EffectPool[s].node).second;
        }
    };
    options.afterTick = [&](uint32_t tick) {
        if (tick != 40) return;
        shotsAfter = effectsAfter = 0;
        for (uint32_t s = 0; s < kShotPoolCount; ++s) shotsAfter += ShotPool[s].node != 0 ? 1 : 0;
        for (uint32_t s = 0; s < kEffectPoolCount; ++s) effectsAfter += EffectPool[s].node != 0 ? 1 : 0;
        objectsAfter = countObjects();
    };
    const SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << "error " << result.error;
    EXPECT_EQ(shotsMade, kShotPoolCount);
    EXPECT_EQ(effectsMade, kEffectPoolCount);
    EXPECT_FALSE(extraShot);
    EXPECT_FALSE(extraEffect);
    EXPECT_TRUE(slotsLinked);
    EXPECT_EQ(objectsFull, objectsBefore + kShotPoolCount + kEffectPoolCount);
    // The splinters' eight ticks and the sparks' three frames are over: both
    // pools are empty again and the world list holds what it held before.
    EXPECT_EQ(shotsAfter, 0u);
    EXPECT_EQ(effectsAfter, 0u);
    EXPECT_EQ(objectsAfter, objectsBefore);
    EXPECT_EQ(result.freeAfter, result.freeBefore);
}

}  // namespace
