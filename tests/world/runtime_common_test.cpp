// The common runtime tick (regeneration and decay, dismantling, destruction,
// research), the smoke step, damage with attribution, turret turning, the
// overlap and reach tests, the line of fire per shot kind on a scripted model
// ray, the placement check, settling and collisions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/random.h"
#include "core/standin_calls.h"
#include "data/effect_asset.h"
#include "terrain/field_area.h"
#include "terrain/field_grid.h"
#include "terrain/field_ray.h"
#include "tests/fixtures/asset_files.h"
#include "tests/terrain/path_support.h"
#include "tests/world/ray_script.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/runtime_common.h"
#include "world/hit_test.h"
#include "world/world_object.h"

namespace {

// Static: addresses go into 32-bit fields.
PathTestWorld testWorld;
ShotRecord shot;
alignas(4) uint8_t effectRecords[2][192];

// Definition words.
constexpr uint32_t kTurnSpeed = 16, kRaiseSpeed = 20, kTurnAcceleration = 28, kRaiseAcceleration = 32;
constexpr uint32_t kLowestPitch = 36, kHighestPitch = 40, kHeightOffset = 84, kMaximum = 96, kFlagByte = 104;
constexpr uint32_t kBuilderEffect = 196, kValue = 388, kDismantleEffect = 400, kBuildRadius = 412;
constexpr uint32_t kClearance = 416, kBuildReach = 424, kHealthStep = 436, kSmokeThreshold = 592;
constexpr uint32_t kSmokeEffect = 596, kSmokeInterval = 600, kSmokeSpread = 604;

// Classes: 5 has no class tick and settles as no building; 4 is a building.
constexpr uint32_t kPlainPart = 5, kBuilding = 4, kFactory = 13, kBuilder = 18, kGate = 23;

std::vector<uint32_t> scriptedDraws;
size_t drawIndex = 0;
uint32_t ScriptedRandom() { return drawIndex < scriptedDraws.size() ? scriptedDraws[drawIndex++] : 0; }

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// A 40 x 40 field of level dry ground at height 0, explored by faction 1,
// copied into the arena (the world reaches it through a 32-bit field).
FieldGridHeader* LevelGridInArena() {
    FieldFileSpec spec = PlaneSpec(40, 40);
    spec.ground = [](const FieldCellPlace&) { return 0; };
    FieldImage field(spec);
    for (uint32_t r = 0; r < 40; ++r) {
        for (uint32_t c = 0; c < 40; ++c) {
            field.cell(r, c)->water = -100;
            field.cell(r, c)->visibility[1] |= 0x80;
        }
    }
    void* block = nullptr;
    EXPECT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(field.bytes.size()), &block), 0u);
    memcpy(block, field.bytes.data(), field.bytes.size());
    return static_cast<FieldGridHeader*>(block);
}

class RuntimeCommonTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureArena();
        FixedMath_BuildSineTable();
        testWorld.Reset(nullptr);
        Factions = {};
        TickStep = 1;
        savedRandom_ = RandomHook_Next;
        RandomHook_Next = ScriptedRandom;
        scriptedDraws.clear();
        drawIndex = 0;
        StandInServiceCalls_Take();
        void* effects = nullptr;
        ASSERT_EQ(ArenaHooks.Alloc(kEffectPoolBytes, &effects), 0u);
        memset(effects, 0, kEffectPoolBytes);
        EffectPool = static_cast<EffectSlot*>(effects);
        EffectPoolOrigin = static_cast<uint8_t*>(effects) - 1;
        // The effects' world objects come from a pool of their own.
        void* objects = nullptr;
        ASSERT_EQ(ArenaHooks.Alloc(64 * sizeof(WorldObject), &objects), 0u);
        memset(objects, 0, 64 * sizeof(WorldObject));
        World_SetObjectPool(64, static_cast<WorldObject*>(objects), &testWorld.world);
        savedFlags_ = FactionServiceSlots.GameFlags;
        FactionServiceSlots.GameFlags = nullptr;
    }
    void TearDown() override {
        ArenaHooks.Free(Ptr32_ToPointer<void>(testWorld.world.objectPool));
        testWorld.world.objectPool = 0;
        testWorld.world.objectCount = 0;
        ArenaHooks.Free(EffectPool);
        EffectPool = nullptr;
        EffectPoolOrigin = nullptr;
        RandomHook_Next = savedRandom_;
        FactionServiceSlots.GameFlags = savedFlags_;
        RayScript_Uninstall();
        TickStep = 1;
    }

    // An army of one node at (x, y) with the class and radius (+220); the
    // clearance (+416) equals the radius.
    static Army* Add(int32_t x, int32_t y, uint32_t runtimeClass = kPlainPart, uint32_t radius = 500,
                     uint32_t faction = 1) {
        Army* army = testWorld.Add(y, x, {.faction = faction, .runtimeClass = runtimeClass, .radius = radius});
        Put(army, kClearance, radius);
        return army;
    }
    static ModelRuntime* R(Army* army) { return PathTestWorld::RuntimeOf(army); }
    static WorldObject* Node(Army* army) { return Ptr32_ToPointer<WorldObject>(army->node); }
    static uint8_t* Def(Army* army) { return Ptr32_ToPointer<uint8_t>(R(army)->definition); }
    static void Put(Army* army, uint32_t offset, int64_t value) {
        PathTestWorld::Put(Def(army), offset, static_cast<uint32_t>(value));
    }
    // Mounts `part`'s node on `carrier`'s node and its runtime in entry `slot`.
    static void Mount(Army* carrier, uint32_t slot, Army* part) {
        ModelRuntime* parent = R(carrier);
        parent->attachments[slot].child = Ptr32_FromPointer(R(part));
        parent->attachmentCount = std::max(parent->attachmentCount, slot + 1);
        Node(part)->parent = Ptr32_FromPointer(Node(carrier));
        R(part)->army = Ptr32_FromPointer(carrier);
    }
    // The recorded calls of a stand-in service; for "Effect_Create" the
    // effects made since the last look, as (owner kind, owner, angle words
    // +20, +16, +12, z, y, x, definition), taken out of the pool.
    static std::vector<StandInServiceCall> Calls(const char* service) {
        std::vector<StandInServiceCall> out;
        if (strcmp(service, "Effect_Create") == 0) {
            for (uint32_t i = 0; EffectPool != nullptr && i < kEffectPoolCount; ++i) {
                EffectSlot& slot = EffectPool[i];
                if (slot.node == 0) continue;
                WorldObject* node = Ptr32_ToPointer<WorldObject>(slot.node);
                out.push_back({"Effect_Create",
                               {slot.ownerKind, slot.owner, static_cast<uint32_t>(node->heading),
                                static_cast<uint32_t>(node->pitch), static_cast<uint32_t>(node->roll),
                                node->matrix.m[11], node->matrix.m[10], node->matrix.m[9], slot.definition}});
                WorldObject_Unlink(node);
                slot = {};
            }
            return out;
        }
        for (auto& call : StandInServiceCalls_Take()) {
            if (strcmp(call.service, service) == 0) out.push_back(call);
        }
        return out;
    }
    // A mesh in the arena with the given attachment entries; identity rotation on the node.
    static void GiveMesh(Army* army, const std::vector<ModelMeshEntrySpec>& entries) {
        const Bytes bytes = ModelMesh_Write(entries);
        void* block = nullptr;
        ASSERT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(bytes.size()), &block), 0u);
        memcpy(block, bytes.data(), bytes.size());
        WorldObject* node = Node(army);
        node->mesh = Ptr32_FromPointer(block);
        node->matrix.m[0] = node->matrix.m[4] = node->matrix.m[8] = 0x10000000;
    }

    RandomFn savedRandom_ = nullptr;
    uint32_t (*savedFlags_)() = nullptr;
};

// ---------------------------------------------------------------------------
// The common tick

TEST_F(RuntimeCommonTest, RegenerationAndDecayStopAtThreeQuarters) {
    struct Case {
        const char* name;
        int32_t health;
        uint32_t state;
        int32_t regenTimer;
        int32_t expected;
    };
    // Maximum 1000 (3/4 = 750), step 10.
    const Case cases[] = {
        {"at 3/4, powered: stays", 750, 0, 0, 750},
        {"at 3/4, unpowered: stays", 750, 0x1, 0, 750},
        {"3/4 + 1, unpowered: down to 3/4, not below", 751, 0x1, 0, 750},
        {"above, unpowered: one step", 800, 0x1, 0, 790},
        {"below, powered: one step", 700, 0, 0, 710},
        {"just below, powered: up to 3/4, not past", 745, 0, 0, 750},
        {"above, powered: no decay", 900, 0, 0, 900},
        {"below, unpowered: no regeneration", 700, 0x1, 0, 700},
        {"0x400: no regeneration", 700, 0x400, 0, 700},
        {"0x400 unpowered: still decays", 800, 0x401, 0, 790},
        {"health 0: nothing", 0, 0, 0, 0},
        {"timer not run out: nothing", 700, 0, 1, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testWorld.Reset(nullptr);
        Army* army = Add(0, 0);
        Put(army, kMaximum, 1000);
        Put(army, kHealthStep, 10);
        ModelRuntime* r = R(army);
        r->health = c.health;
        r->state = c.state;
        r->regenTimer = c.regenTimer;
        ModelRuntime_TickTree(&testWorld.world, r);
        EXPECT_EQ(r->health, c.expected);
        EXPECT_EQ(r->regenTimer, c.regenTimer == 0 ? 4 : c.regenTimer - 1);
        EXPECT_EQ(r->slowTimer, 11);  // 0 - 1 + 12
    }
}

TEST_F(RuntimeCommonTest, DismantlingRefundsEveryTwelveTicksAndEnds) {
    Army* army = Add(300, 200);
    Put(army, kMaximum, 160);   // a loss of 10 per step
    Put(army, kValue, 320);     // a refund of 10 per step
    Put(army, kDismantleEffect, Ptr32_FromPointer(effectRecords[0]));
    ModelRuntime* r = R(army);
    Node(army)->matrix.m[11] = 70;
    Node(army)->heading = 0x1234;
    r->health = 25;
    r->state = 0x10;
    Factions.records[1].stockA = 5;

    ModelRuntime_TickTree(&testWorld.world, r);  // slow timer 0 - 1: a step
    EXPECT_EQ(r->health, 15);
    EXPECT_EQ(Factions.records[1].stockA, 15);
    EXPECT_EQ(r->slowTimer, 11);
    for (int i = 0; i < 11; ++i) ModelRuntime_TickTree(&testWorld.world, r);
    EXPECT_EQ(r->health, 15);
    ModelRuntime_TickTree(&testWorld.world, r);
    EXPECT_EQ(r->health, 5);
    EXPECT_EQ(Factions.records[1].stockA, 25);
    EXPECT_TRUE(Calls("Effect_Create").empty());

    for (int i = 0; i < 12; ++i) ModelRuntime_TickTree(&testWorld.world, r);
    EXPECT_EQ(r->health, 0);
    EXPECT_EQ(Factions.records[1].stockA, 35);
    EXPECT_EQ(r->state, 0x220u);  // 0x10 off, 0x200 and 0x20 on
    auto effects = Calls("Effect_Create");
    ASSERT_EQ(effects.size(), 1u);
    // Owner kind 1 (this runtime), the root's angles and position, the definition's +400.
    EXPECT_EQ(effects[0].args, (std::vector<int64_t>{1, Address(r), 0x1234, 0, 0, 70, 200, 300,
                                                     Address(effectRecords[0])}));
    // Gone without remains: no destruction sequence follows.
    r->destroyed = Ptr32_FromPointer(r);
    ModelRuntime_TickTree(&testWorld.world, r);
    EXPECT_TRUE(Calls("ModelRuntime_SpawnDeathEffects").empty());

    // A value or a maximum of 0: nothing refunded, never ends.
    for (uint32_t zeroed : {kValue, kMaximum}) {
        SCOPED_TRACE(zeroed);
        testWorld.Reset(nullptr);
        Army* idle = Add(0, 0);
        Put(idle, kMaximum, 160);
        Put(idle, kValue, 320);
        Put(idle, zeroed, 0);
        R(idle)->health = 25;
        R(idle)->state = 0x10;
        Factions.records[1].stockA = 0;
        for (int i = 0; i < 200; ++i) ModelRuntime_TickTree(&testWorld.world, R(idle));
        EXPECT_EQ(R(idle)->health, 25);
        EXPECT_EQ(R(idle)->state, 0x10u);
        EXPECT_EQ(Factions.records[1].stockA, 0);
    }
}

TEST_F(RuntimeCommonTest, TheDestructionSequenceRunsTickStepTimes) {
    Army* army = Add(0, 0);
    ModelRuntime* r = R(army);
    r->destroyed = Ptr32_FromPointer(r);
    r->effectCountdowns[0] = 5;
    r->effectCountdowns[7] = 0;
    TickStep = 3;
    ModelRuntime_TickTree(&testWorld.world, r);
    // Three steps of the (real) death-effect sequence: each counts down once.
    EXPECT_EQ(r->effectCountdowns[0], 2);
    EXPECT_EQ(r->effectCountdowns[7], -3);
    // Alive, or destroyed without the link: nothing.
    r->destroyed = 0;
    ModelRuntime_TickTree(&testWorld.world, r);
    EXPECT_EQ(r->effectCountdowns[0], 2);
    EXPECT_EQ(r->effectCountdowns[7], -3);
}

TEST_F(RuntimeCommonTest, ResearchIsRequestedRunsAndIsGranted) {
    Army* army = Add(0, 0);
    ModelRuntime* r = R(army);
    r->health = 1;
    r->state = 0x80 | 0x100;  // requested, but busy producing
    r->researchTech = 9;
    r->researchDuration = 3;
    r->researchCost = 100;
    r->researchEnergy = 7;
    r->energyUse = 20;
    Factions.records[1].stockA = 500;

    ModelRuntime_TickTree(&testWorld.world, r);
    EXPECT_EQ(r->state, 0x180u);  // busy keeps the request waiting
    r->state = 0x80;
    Factions.records[1].stockA = 99;
    ModelRuntime_TickTree(&testWorld.world, r);
    EXPECT_EQ(r->state, 0x80u);  // cannot afford it
    Factions.records[1].stockA = 100;
    ModelRuntime_TickTree(&testWorld.world, r);
    EXPECT_EQ(r->state, 0x40u);  // running
    EXPECT_EQ(Factions.records[1].stockA, 0);
    EXPECT_EQ(r->researchCost, 0u);
    EXPECT_EQ(r->energyUse, 27u);
    EXPECT_EQ(r->researchProgress, 0u);

    r->state |= 0x1;  // unpowered: no progress
    ModelRuntime_TickTree(&testWorld.world, r);
    EXPECT_EQ(r->researchProgress, 0u);
    r->state &= ~0x1u;
    ModelRuntime_TickTree(&testWorld.world, r);
    ModelRuntime_TickTree(&testWorld.world, r);
    EXPECT_EQ(r->researchProgress, 2u);
    EXPECT_FALSE(TechnologySet_Has(Factions.records[1].technologies, 9));
    ModelRuntime_TickTree(&testWorld.world, r);
    EXPECT_TRUE(TechnologySet_Has(Factions.records[1].technologies, 9));
    EXPECT_EQ(r->state, 0u);
    EXPECT_EQ(r->energyUse, 20u);
}

TEST_F(RuntimeCommonTest, AttachedRuntimesInheritTheHaltAndTickToo) {
    Army* carrier = Add(0, 0);
    Army* part = Add(0, 0);
    Army* inner = Add(0, 0);
    Mount(carrier, 1, part);
    Mount(part, 0, inner);
    R(carrier)->state = 0x8;
    R(carrier)->regenTimer = R(part)->regenTimer = R(inner)->regenTimer = 10;
    ModelRuntime_TickTree(&testWorld.world, R(carrier));
    EXPECT_EQ(R(part)->state, 0x8u);
    EXPECT_EQ(R(inner)->state, 0x8u);
    EXPECT_EQ(R(inner)->regenTimer, 9);
    // Without the bit nothing is given.
    R(carrier)->state = 0;
    R(part)->state = 0;
    R(inner)->state = 0;
    ModelRuntime_TickTree(&testWorld.world, R(carrier));
    EXPECT_EQ(R(inner)->state, 0u);
}

// ---------------------------------------------------------------------------
// The smoke step

TEST_F(RuntimeCommonTest, SmokeBelowTheThresholdCyclesThroughTheSmokePoints) {
    Army* army = Add(1000, 2000);
    Put(army, kMaximum, 200);
    Put(army, kSmokeThreshold, 50);
    Put(army, kSmokeInterval, 30);
    Put(army, kSmokeEffect, Ptr32_FromPointer(effectRecords[1]));
    GiveMesh(army, {{.index = 0, .kind = 3, .x = 10, .y = 20, .z = 30}, {.index = 1, .kind = 3, .x = -5},
                    {.index = 2, .kind = 2, .x = 99}});
    ModelRuntime* r = R(army);
    r->health = 100;  // 50 %: not below
    ModelRuntime_EmitDamageSmoke(&testWorld.world, r);
    EXPECT_TRUE(Calls("Effect_Create").empty());

    r->health = 99;
    const int32_t expectedX[] = {1010, 995, 1010, 1010};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        scriptedDraws = {0xABCD1234u, 0x00005678u};
        drawIndex = 0;
        r->smokeCountdown = 0;
        ModelRuntime_EmitDamageSmoke(&testWorld.world, r);
        EXPECT_EQ(drawIndex, 2u);  // no interval draw without a spread
        EXPECT_EQ(r->smokeCountdown, 30);
        auto effects = Calls("Effect_Create");
        ASSERT_EQ(effects.size(), 1u);
        EXPECT_EQ(effects[0].args[0], 0);
        EXPECT_EQ(effects[0].args[1], 0);
        EXPECT_EQ(effects[0].args[2], 0xABCD);
        EXPECT_EQ(effects[0].args[3], 0x1FFF + 0x1678);
        EXPECT_EQ(effects[0].args[4], 0x1234);
        EXPECT_EQ(effects[0].args[7], expectedX[i]);
        EXPECT_EQ(effects[0].args[8], Address(effectRecords[1]));
    }
    EXPECT_EQ(r->smokePoint, 1);  // 0, 1, missing (-1 then 0), 0

    // A running countdown only counts down, by the tick step.
    TickStep = 4;
    ModelRuntime_EmitDamageSmoke(&testWorld.world, r);
    EXPECT_EQ(r->smokeCountdown, 26);
    EXPECT_TRUE(Calls("Effect_Create").empty());

    // With a spread the interval draw comes first, taken unsigned.
    Put(army, kSmokeSpread, 7);
    scriptedDraws = {0xFFFFFFFFu, 0, 0};
    drawIndex = 0;
    r->smokeCountdown = 0;
    ModelRuntime_EmitDamageSmoke(&testWorld.world, r);
    EXPECT_EQ(drawIndex, 3u);
    EXPECT_EQ(r->smokeCountdown, 30 + static_cast<int32_t>(0xFFFFFFFFu % 7));

    // Dismantling models and models without a maximum make no smoke.
    for (uint32_t state : {0x10u, 0x200u}) {
        r->state = state;
        r->smokeCountdown = 0;
        ModelRuntime_EmitDamageSmoke(&testWorld.world, r);
        EXPECT_EQ(r->smokeCountdown, 0);
    }
    r->state = 0;
    Put(army, kMaximum, 0);
    ModelRuntime_EmitDamageSmoke(&testWorld.world, r);
    EXPECT_EQ(r->smokeCountdown, 0);
}

TEST_F(RuntimeCommonTest, SmokeWithoutPointsRisesFromTheRoot) {
    Army* army = Add(1000, 2000);
    Put(army, kMaximum, 200);
    Put(army, kSmokeThreshold, 50);
    Put(army, kSmokeEffect, Ptr32_FromPointer(effectRecords[1]));
    GiveMesh(army, {{.index = 0, .kind = 2, .x = 10}});
    R(army)->health = 1;
    R(army)->smokePoint = 3;
    ModelRuntime_EmitDamageSmoke(&testWorld.world, R(army));
    auto effects = Calls("Effect_Create");
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].args[6], 2000);
    EXPECT_EQ(effects[0].args[7], 1000);
    EXPECT_EQ(R(army)->smokePoint, -1);
}

// ---------------------------------------------------------------------------
// Damage

TEST_F(RuntimeCommonTest, DamageWithAttribution) {
    struct Case {
        const char* name;
        bool shot;
        uint32_t runtimeClass, movementKind;
        int32_t amount;
        bool mounted;  // the victim is a part mounted on a carrier of health 100
        // expected
        int32_t health, carrierHealth;
        bool destroyed;
        int32_t roll;
        uint32_t unitsLost, buildingsLost, unitsDestroyed, buildingsDestroyed;  // victim 1, attacker 2
    };
    const Case cases[] = {
        {"one less than health", true, kPlainPart, 1, 49, false, 1, 100, false, 0, 0, 0, 0, 0},
        {"equal: destroyed, a unit", true, kPlainPart, 1, 50, false, 0, 100, true, 0, 1, 0, 1, 0},
        {"equal, angle form: loss only", false, kPlainPart, 1, 50, false, 0, 100, true, 0, 1, 0, 0, 0},
        {"a building", true, kBuilding, 1, 60, false, 0, 100, true, 0, 0, 1, 0, 1},
        {"standing object, angle form: falls, no counters", false, 0, 0, 50, false, 0, 100, true, 0x3000, 0, 0, 0,
         0},
        {"standing object, shot form: falls and counts", true, 0, 0, 50, false, 0, 100, true, 0x3000, 1, 0, 1, 0},
        {"class 0 that moves: no fall", true, 0, 1, 50, false, 0, 100, true, 0, 1, 0, 1, 0},
        {"excess goes to the carrier", true, kPlainPart, 1, 80, true, 0, 70, true, 0, 0, 0, 0, 0},
        {"negative, angle form: a repair capped at the maximum", false, kPlainPart, 1, -500, false, 200, 100,
         false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testWorld.Reset(nullptr);
        Factions = {};
        Army* victim = Add(0, 0, c.runtimeClass);
        Put(victim, kMaximum, 200);
        Put(victim, 632, c.movementKind);
        Army* carrier = Add(0, 0);
        Put(carrier, kMaximum, 200);
        R(carrier)->health = 100;
        if (c.mounted) Mount(carrier, 0, victim);
        ModelRuntime* r = R(victim);
        r->health = 50;
        if (c.shot) {
            ModelRuntime_ApplyShotDamage(0x3000, 2, c.amount, r);
        } else {
            ModelRuntime_ApplyDamageFromAngle(0x3000, c.amount, r);
        }
        EXPECT_EQ(r->health, c.health);
        EXPECT_EQ(r->regenTimer, 512);
        EXPECT_EQ(R(carrier)->health, c.carrierHealth);
        EXPECT_EQ((r->state & 0x8) != 0, c.destroyed);
        EXPECT_EQ(r->destroyed, c.destroyed ? Ptr32_FromPointer(r) : 0u);
        EXPECT_EQ(Node(victim)->roll, c.roll);
        EXPECT_EQ(Factions.records[1].unitsLost, c.unitsLost);
        EXPECT_EQ(Factions.records[1].buildingsLost, c.buildingsLost);
        EXPECT_EQ(Factions.records[2].unitsDestroyed, c.unitsDestroyed);
        EXPECT_EQ(Factions.records[2].buildingsDestroyed, c.buildingsDestroyed);
    }

    // A destroyed model takes no more damage; an attacker outside 0..7 counts nothing.
    testWorld.Reset(nullptr);
    Factions = {};
    Army* victim = Add(0, 0);
    Put(victim, kMaximum, 200);
    R(victim)->health = 10;
    ModelRuntime_ApplyShotDamage(0, 8, 10, R(victim));
    EXPECT_EQ(Factions.records[1].unitsLost, 1u);
    ModelRuntime_ApplyShotDamage(0, 2, 10, R(victim));
    EXPECT_EQ(Factions.records[1].unitsLost, 1u);
    EXPECT_EQ(Factions.records[2].unitsDestroyed, 0u);
}

// How a unit dies decides whose counters move: its own faction always loses
// it; the faction that destroyed it counts a kill only when that is another
// faction and the unit belonged to a playing one; else it is the playing
// faction's loss to no enemy (own fire, own vehicles, deep water), counted
// by faction beside the table. So over the playing factions the units lost
// exceed the units destroyed by exactly those, which the results page names
// by faction.
TEST_F(RuntimeCommonTest, EveryWayAModelDiesMovesTheCountersOfItsFactionAndOfItsDestroyer) {
    enum class Way { Shot, Crush, Plain, ShotOnMountedPart };
    struct Case {
        const char* name;
        Way way;
        uint32_t by;  // the shooting or crushing faction
        uint32_t victimFaction, runtimeClass, movementKind;
        // expected: [faction] units lost, units destroyed; faction 1's buildings lost, faction 2's destroyed
        uint32_t unitsLost[3], unitsDestroyed[3], buildingsLost1, buildingsDestroyed2;
    };
    const Case cases[] = {
        {"an enemy's shot", Way::Shot, 2, 1, kPlainPart, 1, {0, 1, 0}, {0, 0, 1}, 0, 0},
        {"the faction's own shot: lost to no enemy", Way::Shot, 1, 1, kPlainPart, 1, {0, 1, 0}, {0, 0, 0}, 0, 0},
        {"a shot of no known faction", Way::Shot, kNoAttacker, 1, kPlainPart, 1, {0, 1, 0}, {0, 0, 0}, 0, 0},
        {"a shot at remains of faction 0: no kill", Way::Shot, 2, 0, kPlainPart, 1, {1, 0, 0}, {0, 0, 0}, 0, 0},
        {"an enemy's shot at a building", Way::Shot, 2, 1, kBuilding, 1, {0, 0, 0}, {0, 0, 0}, 1, 1},
        {"a shot at a mounted part whose rest destroys the carrier", Way::ShotOnMountedPart, 2, 1, kPlainPart, 1,
         {0, 1, 0}, {0, 0, 1}, 0, 0},
        {"a shot at a mounted part whose rest destroys a standing carrier", Way::ShotOnMountedPart, 2, 1, 0, 0,
         {0, 1, 0}, {0, 0, 1}, 0, 0},
        {"run over by an enemy's vehicle", Way::Crush, 2, 1, 0, 1, {0, 1, 0}, {0, 0, 1}, 0, 0},
        {"run over by the faction's own vehicle: lost to no enemy", Way::Crush, 1, 1, 0, 1, {0, 1, 0}, {0, 0, 0}, 0,
         0},
        {"a standing object run over: falls, no counters", Way::Crush, 2, 1, 0, 0, {0, 0, 0}, {0, 0, 0}, 0, 0},
        {"deep water (plain damage): lost to no enemy", Way::Plain, kNoAttacker, 1, kPlainPart, 1, {0, 1, 0},
         {0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testWorld.Reset(nullptr);
        Factions = {};
        FactionLostToNoEnemy_Reset();
        Army* victim = Add(0, 1000, c.runtimeClass, 500, c.victimFaction);
        Put(victim, kMaximum, 200);
        Put(victim, 632, c.movementKind);
        R(victim)->health = 50;
        switch (c.way) {
        case Way::Shot:
            ModelRuntime_ApplyShotDamage(0, c.by, 50, R(victim));
            break;
        case Way::Crush: {
            Army* mover = Add(0, 0, 1, 500, c.by);
            RuntimeClass_HandleCollision(R(mover), 0, 0, R(victim));
            break;
        }
        case Way::Plain:
            ModelRuntime_ApplyDamage(50, R(victim));
            break;
        case Way::ShotOnMountedPart: {
            Army* part = Add(0, 1000, kPlainPart, 500, c.victimFaction);
            Put(part, kMaximum, 200);
            R(part)->health = 50;
            Mount(victim, 0, part);
            R(victim)->health = 20;
            ModelRuntime_ApplyShotDamage(0, c.by, 80, R(part));  // 30 left over for the carrier
            EXPECT_EQ(R(part)->health, 0);
            break;
        }
        }
        EXPECT_EQ(R(victim)->health, 0);
        for (uint32_t f = 0; f < 3; ++f) {
            EXPECT_EQ(Factions.records[f].unitsLost, c.unitsLost[f]) << "faction " << f;
            EXPECT_EQ(Factions.records[f].unitsDestroyed, c.unitsDestroyed[f]) << "faction " << f;
        }
        EXPECT_EQ(Factions.records[1].buildingsLost, c.buildingsLost1);
        EXPECT_EQ(Factions.records[2].buildingsDestroyed, c.buildingsDestroyed2);
        const bool noEnemy = c.victimFaction != 0 && c.unitsLost[c.victimFaction] + c.buildingsLost1 != 0 &&
                             c.unitsDestroyed[2] + c.buildingsDestroyed2 == 0;
        EXPECT_EQ(FactionLostToNoEnemy.units[1] + FactionLostToNoEnemy.buildings[1], noEnemy ? 1u : 0u);
        int64_t units = 0, buildings = 0;
        for (uint32_t f = 0; f < 8; ++f) {
            const FactionRecord& r = Factions.records[f];
            if (f != 0) {
                units += int64_t{r.unitsLost} - FactionLostToNoEnemy.units[f];
                buildings += int64_t{r.buildingsLost} - FactionLostToNoEnemy.buildings[f];
            }
            units -= r.unitsDestroyed;
            buildings -= r.buildingsDestroyed;
        }
        EXPECT_EQ(units, 0) << "the playing factions' losses are kills or losses to no enemy";
        EXPECT_EQ(buildings, 0);
    }
    // A new game or a load counts afresh.
    FactionLostToNoEnemy_Reset();
    for (uint32_t f = 0; f < 8; ++f) EXPECT_EQ(FactionLostToNoEnemy.units[f] + FactionLostToNoEnemy.buildings[f], 0u);
}

TEST_F(RuntimeCommonTest, ARepairSurplusFlowsToTheFirstDamagedPartOnly) {
    Army* army = Add(0, 0);
    Put(army, kMaximum, 100);
    Army* full = Add(0, 0);
    Army* first = Add(0, 0);
    Army* second = Add(0, 0);
    for (Army* part : {full, first, second}) Put(part, kMaximum, 100);
    Mount(army, 0, full);
    Mount(army, 1, first);
    Mount(army, 2, second);
    R(army)->health = 90;
    R(full)->health = 100;
    R(first)->health = 50;
    R(second)->health = 50;
    // A repair given to a part works on the army's root runtime.
    ModelRuntime_ApplyShotDamage(0, 1, -30, R(second));
    EXPECT_EQ(R(army)->health, 100);
    EXPECT_EQ(R(army)->regenTimer, 512);
    EXPECT_EQ(R(full)->health, 100);
    EXPECT_EQ(R(first)->health, 70);  // the surplus of 20
    EXPECT_EQ(R(second)->health, 50);
    // A repair within the missing health stays with the root; a destroyed
    // root is not repaired.
    R(army)->health = 60;
    ModelRuntime_ApplyShotDamage(0, 1, -30, R(army));
    EXPECT_EQ(R(army)->health, 90);
    EXPECT_EQ(R(first)->health, 70);
    R(army)->health = 0;
    ModelRuntime_ApplyShotDamage(0, 1, -30, R(army));
    EXPECT_EQ(R(army)->health, 0);
}

TEST_F(RuntimeCommonTest, SplitDamageGivesTheOddHalfToTheCarrier) {
    Army* carrier = Add(0, 0);
    Army* part = Add(0, 0);
    Put(carrier, kMaximum, 1000);
    Put(part, kMaximum, 1000);
    Mount(carrier, 0, part);
    R(carrier)->health = 1000;
    R(part)->health = 1000;
    ModelRuntime_ApplyShotDamageSplit(0, 2, 7, R(part));
    EXPECT_EQ(R(part)->health, 997);
    EXPECT_EQ(R(carrier)->health, 996);
    // A root takes both halves.
    ModelRuntime_ApplyShotDamageSplit(0, 2, 7, R(carrier));
    EXPECT_EQ(R(carrier)->health, 989);
}

// ---------------------------------------------------------------------------
// Turret turning

TEST_F(RuntimeCommonTest, TurningAHeading) {
    struct Case {
        const char* name;
        int32_t heading, speed;
        uint32_t target;
        int32_t tickStep;
        // expected
        int32_t heading2, speed2;
        bool result, changed;
    };
    // Largest speed 300, acceleration 50.
    const Case cases[] = {
        {"accelerates towards the positive side", 0, 100, 0x2000, 1, 100, 150, true, true},
        {"speed is capped", 0, 280, 0x2000, 1, 280, 300, true, true},
        {"tick step scales move and acceleration", 0, 100, 0x2000, 2, 200, 200, true, true},
        {"turning the wrong way stops", 0, -100, 0x2000, 1, 0, 0, true, false},
        {"the negative side", 0, -100, 0xE000, 1, 0xFF9C, -150, true, true},
        {"wrong way on the negative side", 0, 100, 0xE000, 1, 0, 0, true, false},
        {"arrives when the step reaches", 0x1F00, 300, 0x2000, 1, 0x2000, 0, false, true},
        {"arrives exactly", 0x1F00, 256, 0x2000, 1, 0x2000, 0, false, true},
        {"arrives on the negative side across zero", 0x0010, -100, 0xFFC0, 1, 0xFFC0, 0, false, true},
        {"1024 left: still turning", 0x1C00, 0, 0x2000, 1, 0x1C00, 50, true, true},
        {"1023 left: done enough", 0x1C01, 0, 0x2000, 1, 0x1C01, 50, false, true},
        {"at the target: arrived", 0x2000, 0, 0x2000, 1, 0x2000, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testWorld.Reset(nullptr);
        Army* army = Add(0, 0);
        Put(army, kTurnSpeed, 300);
        Put(army, kTurnAcceleration, 50);
        WorldObject* node = Node(army);
        node->localHeading = c.heading;
        ModelRuntime_Word(R(army), 20) = c.speed;
        TickStep = c.tickStep;
        EXPECT_EQ(ModelNode_TurnHeadingTowards(node, R(army), c.target), c.result);
        EXPECT_EQ(node->localHeading, c.heading2);
        EXPECT_EQ(ModelRuntime_Word(R(army), 20), c.speed2);
        EXPECT_EQ((node->flags & 0x1) != 0, c.changed);
    }
}

TEST_F(RuntimeCommonTest, TurningAPitchWithinItsLimits) {
    struct Case {
        const char* name;
        int32_t pitch, speed, wanted;
        // expected
        int32_t pitch2, speed2, result;
    };
    // Limits -0x800..0x1000, largest speed 200, acceleration 40.
    const Case cases[] = {
        {"up, accelerating", 0, 100, 0x800, 100, 140, (100 - 0x800) & 0xFFFF},
        {"capped at the highest limit, arriving", 0xF80, 200, 0x3000, 0x1000, 0, 0x1000},
        {"at the clamped target", 0x1000, 50, 0x3000, 0x1000, 0, 0x1000},
        {"clamped to the lowest limit", 0, -100, -0x4000, -100, -140, (-100 + 0x800) & 0xFFFF},
        {"down, arriving at the lowest", -0x7C0, -100, -0x4000, -0x800, 0, -0x800},
        {"wrong way up stops", 0, -100, 0x800, 0, 0, (0 - 0x800) & 0xFFFF},
        {"wrong way down stops", 0, 100, -0x400, 0, 0, 0x400},
        {"top speed downwards", 0x800, -200, 0, 0x738, -200, 0x738},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testWorld.Reset(nullptr);
        Army* army = Add(0, 0);
        Put(army, kLowestPitch, -0x800);
        Put(army, kHighestPitch, 0x1000);
        Put(army, kRaiseSpeed, 200);
        Put(army, kRaiseAcceleration, 40);
        WorldObject* node = Node(army);
        node->localPitch = c.pitch;
        ModelRuntime_Word(R(army), 24) = c.speed;
        EXPECT_EQ(ModelNode_TurnPitchTowards(node, R(army), c.wanted), c.result);
        EXPECT_EQ(node->localPitch, c.pitch2);
        EXPECT_EQ(ModelRuntime_Word(R(army), 24), c.speed2);
    }
}

// ---------------------------------------------------------------------------
// Overlaps, collisions, reach

TEST_F(RuntimeCommonTest, CirclesThatTouchOverlapAndRadiusZeroNeverDoes) {
    // A model of radius 500 at (0, 0); queries of radius 300 at distance 800 (touching) and 801.
    Army* model = Add(0, 0, kBuilding, 500);
    alignas(4) static uint8_t definition[1024];
    memset(definition, 0, sizeof definition);
    PathTestWorld::Put(definition, 220, 300);
    auto* def = reinterpret_cast<ModelDefinition*>(definition);
    EXPECT_TRUE(ModelOccupancy_CircleOverlaps(0, 800, def, &testWorld.world));
    EXPECT_FALSE(ModelOccupancy_CircleOverlaps(0, 801, def, &testWorld.world));
    EXPECT_TRUE(ModelOccupancy_CircleOverlaps(480, 640, def, &testWorld.world));  // 3-4-5: exactly 800
    EXPECT_TRUE(ModelOverlap_Test(0, 300, 0, 800, &testWorld.world));
    EXPECT_FALSE(ModelOverlap_Test(0, 300, 0, 801, &testWorld.world));
    EXPECT_TRUE(ModelOverlap_Test(0, 0, 0, 500, &testWorld.world));  // a point on its circle
    // A definition radius of 0 overlaps nothing; a model of radius 0 is never in the way.
    PathTestWorld::Put(definition, 220, 0);
    EXPECT_FALSE(ModelOccupancy_CircleOverlaps(0, 0, def, &testWorld.world));
    Put(model, 220, 0);
    EXPECT_FALSE(ModelOverlap_Test(0, 300, 0, 0, &testWorld.world));
    EXPECT_FALSE(Army_InReach(100, 0, 0, R(model)));
}

TEST_F(RuntimeCommonTest, OverlapTestsSkipClassesAndHonourFlagBit2) {
    struct Case {
        uint32_t runtimeClass, flags;
        bool blocks;
    };
    // Class value 144: classes 4 and 11; 136 for 5, 10 and others; 192 for 1.
    const Case cases[] = {{0, 0, false},  {12, 0, false}, {1, 0, true},  {4, 0, true},
                          {1, 4, false},  {4, 4, true},   {11, 4, true}, {10, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.runtimeClass << " flags " << c.flags);
        testWorld.Reset(nullptr);
        Add(0, 0, c.runtimeClass, 500);
        EXPECT_EQ(ModelOverlap_Test(c.flags, 100, 0, 0, &testWorld.world), c.blocks);
    }
}

TEST_F(RuntimeCommonTest, AFactoryExitBlocksWithin3072MoreThanTheRadius) {
    Army* factory = Add(50000, 0, kFactory, 100);
    GiveMesh(factory, {{.index = 1, .kind = 5, .x = 1000}});  // exit at x 51000
    // Radius 100: blocks up to 3172 from the exit.
    EXPECT_TRUE(ModelOverlap_Test(0, 100, 0, 51000 + 3172, &testWorld.world));
    EXPECT_FALSE(ModelOverlap_Test(0, 100, 0, 51000 + 3173, &testWorld.world));
    // Without a runtime the except form raises the radius by one.
    EXPECT_TRUE(ModelOverlap_TestExcept(nullptr, 0, 51000 + 3173, nullptr, 100, &testWorld.world));
    EXPECT_FALSE(ModelOverlap_TestExcept(nullptr, 0, 51000 + 3174, nullptr, 100, &testWorld.world));
    EXPECT_FALSE(ModelOverlap_TestExcept(Node(factory), 0, 51000, nullptr, 100, &testWorld.world));
    // A unit with clearance 500 is reached by the exit within 3572.
    Army* unit = Add(51000 + 3572, 0, 1, 500);
    EXPECT_TRUE(Factory_ExitReaches(R(unit), R(factory)));
    Node(unit)->matrix.m[9] += 1;
    EXPECT_FALSE(Factory_ExitReaches(R(unit), R(factory)));
    // Another class or a mesh without the exit: never.
    EXPECT_FALSE(Factory_ExitReaches(R(unit), R(unit)));
    GiveMesh(factory, {{.index = 0, .kind = 5, .x = 1000}});
    EXPECT_FALSE(ModelOverlap_Test(0, 100, 0, 51000, &testWorld.world));
    Node(unit)->matrix.m[9] = 51000;
    EXPECT_FALSE(Factory_ExitReaches(R(unit), R(factory)));
}

TEST_F(RuntimeCommonTest, TheBlockerIsTheFirstOtherModelExceptPartners) {
    // The list runs from the last added army to the first.
    Army* far = Add(50000, 0, 1, 500);
    Army* second = Add(1000, 0, 1, 500);
    Army* first = Add(900, 0, 1, 500);
    Army* mover = Add(0, 0, 1, 500);
    (void)far;
    Node(mover)->bandX = PathTestWorld::Band(60000, 0);
    EXPECT_EQ(ModelCollision_FindBlocker(0, 0, R(mover), &testWorld.world), R(first));
    R(mover)->partner = Ptr32_FromPointer(R(first));
    EXPECT_EQ(ModelCollision_FindBlocker(0, 0, R(mover), &testWorld.world), R(second));
    R(mover)->partner = 0;
    R(second)->partner = Ptr32_FromPointer(R(mover));
    R(first)->partner = Ptr32_FromPointer(R(mover));
    EXPECT_EQ(ModelCollision_FindBlocker(0, 0, R(mover), &testWorld.world), nullptr);
    // Moved next to the far one: it blocks at 1000 (touching), not at 1001.
    EXPECT_EQ(ModelCollision_FindBlocker(0, 49000, R(mover), &testWorld.world), R(far));
    EXPECT_EQ(ModelCollision_FindBlocker(0, 48999, R(mover), &testWorld.world), nullptr);
    // The band masks are the mover's as they stand before the move.
    Node(mover)->bandX = PathTestWorld::Band(500, 0);
    EXPECT_EQ(ModelCollision_FindBlocker(0, 49000, R(mover), &testWorld.world), nullptr);
    // The except form with a runtime: its own radius, partners excluded.
    R(first)->partner = 0;
    EXPECT_TRUE(ModelOverlap_TestExcept(nullptr, 0, 0, R(mover), 0, &testWorld.world));
    EXPECT_FALSE(ModelOverlap_TestExcept(Node(first), 0, 0, R(mover), 0, &testWorld.world));
}

TEST_F(RuntimeCommonTest, InReachAndModelsOverlap) {
    Army* unit = Add(3000, 4000, 1, 500);
    EXPECT_TRUE(Army_InReach(4500, 0, 0, R(unit)));  // 5000 = 4500 + 500
    EXPECT_FALSE(Army_InReach(4499, 0, 0, R(unit)));
    EXPECT_FALSE(Army_InReach(0, 4000, 3000, R(unit)));
    // A building with a part whose clearance reaches the unit.
    Army* building = Add(0, 0, kBuilding, 1000);
    Army* part = Add(2000, 4000, kPlainPart, 500);
    EXPECT_FALSE(ModelRuntime_ModelsOverlap(R(unit), R(building)));
    Mount(building, 0, part);
    EXPECT_TRUE(ModelRuntime_ModelsOverlap(R(unit), R(building)));
    Node(part)->matrix.m[9] = 1999;
    EXPECT_FALSE(ModelRuntime_ModelsOverlap(R(unit), R(building)));
}

// ---------------------------------------------------------------------------
// The line of fire

class RuntimeLineOfFireTest : public RuntimeCommonTest {
protected:
    void SetUp() override {
        RuntimeCommonTest::SetUp();
        script_ = &RayScript_Install();
        army_ = Add(0, 0, 7, 100, 1);
        army_->classDamage[0] = 50;
        weapon_ = R(army_);
        RayScript_ArmDefinition(Def(army_), &shot);
        other_ = Add(50000, 0, 1, 100, 1);  // the army's own faction: in the way
        enemy_ = Add(60000, 0, 1, 600, 2);  // another faction: acceptable
    }
    bool Blocked(int32_t z, int32_t y, int32_t x) {
        script_->rays.clear();
        return Army_CheckLineOfFire(z, y, x, &testWorld.world, weapon_);
    }
    void Hit(Army* army, int32_t distance) {
        script_->hit = army == nullptr ? nullptr : Node(army);
        script_->distance = distance;
    }
    RayScript* script_ = nullptr;
    Army *army_ = nullptr, *other_ = nullptr, *enemy_ = nullptr;
    ModelRuntime* weapon_ = nullptr;
};

TEST_F(RuntimeLineOfFireTest, KindTwoIsNeverBlocked) {
    shot.Put(0, 2);
    Hit(other_, 10);
    EXPECT_FALSE(Blocked(0, 0, 100000000));
    EXPECT_TRUE(script_->rays.empty());
}

TEST_F(RuntimeLineOfFireTest, StraightShots) {
    // Speed 100 x lifetime 1000: reach 100000; range limit (1000 - 1) x 100 = 99900.
    EXPECT_FALSE(Blocked(0, 0, 99900));
    ASSERT_EQ(script_->rays.size(), 1u);
    EXPECT_EQ(script_->rays[0].length, 100000);
    EXPECT_TRUE(Blocked(0, 0, 99901));
    // The range trim: +624 x -2730 >> 12 (3 gives -2).
    shot.Put(624, 3);
    EXPECT_FALSE(Blocked(0, 0, 99700));
    EXPECT_TRUE(Blocked(0, 0, 99701));
    shot.Put(624, 0);

    // A model in the way: the own faction blocks, another faction's model is
    // acceptable, the target is acceptable.
    Hit(other_, 5000);
    EXPECT_TRUE(Blocked(0, 0, 10000));
    Hit(enemy_, 5000);
    EXPECT_FALSE(Blocked(0, 0, 10000));
    Hit(other_, 5000);
    army_->target = Ptr32_FromPointer(other_);
    EXPECT_FALSE(Blocked(0, 0, 10000));
    // With a target the range test measures to its near side: 2L - radius, halved.
    Hit(nullptr, 0);
    army_->target = Ptr32_FromPointer(enemy_);  // radius 600
    EXPECT_FALSE(Blocked(0, 0, 100200));
    EXPECT_TRUE(Blocked(0, 0, 100201));
    army_->target = 0;

    // A repairer (class-0 total 0 or less) may pass only its own faction's models.
    army_->classDamage[0] = 0;
    Hit(other_, 5000);
    EXPECT_FALSE(Blocked(0, 0, 10000));
    Hit(enemy_, 5000);
    EXPECT_TRUE(Blocked(0, 0, 10000));
    army_->classDamage[0] = 50;
    Hit(nullptr, 0);

    // Pitch limits -0x4000..0x4000 from the fixture; narrowed, a steep aim is blocked.
    Put(army_, 40, 0x800);
    EXPECT_TRUE(Blocked(10000, 0, 1000));
    EXPECT_TRUE(script_->rays.empty());
    shot.Put(656, 1);  // without pitch limits
    EXPECT_FALSE(Blocked(10000, 0, 1000));
    shot.Put(656, 0);
}

TEST_F(RuntimeLineOfFireTest, StraightShotsMeetingTheGround) {
    // Level ground at 0 over a field; the weapon stands 2000 above it.
    FieldGridHeader* grid = LevelGridInArena();
    testWorld.world.fieldGrid = Ptr32_FromPointer(grid);
    const WorldPoint centre = LatticePoint(20, 20);
    WorldObject* node = Node(army_);
    node->matrix.m[9] = centre.x;
    node->matrix.m[10] = centre.y;
    node->matrix.m[11] = 2000;

    // Aims at points under the ground along one line: clear while the aim
    // lies within 1024 of where the ray meets the ground, and no target.
    for (int32_t depth : {0, 100, 400, 800, 1200, 1600}) {
        SCOPED_TRACE(depth);
        const int32_t x = centre.x + 8000, y = centre.y, z = -depth;
        int32_t polar[3];
        FixedMath_SphericalFromComponents(polar, z - 2000, 0, 8000);
        int32_t ground = 0;
        ASSERT_TRUE(FieldGrid_RayHitGround(static_cast<uint32_t>(polar[2]), static_cast<uint32_t>(polar[1]) & 0xFFFF,
                                           100000, 2000, centre.y, centre.x, grid, &ground, nullptr));
        const int64_t gap = int64_t{static_cast<uint32_t>(polar[0])} - ground;
        EXPECT_EQ(Blocked(z, y, x), gap > 1024 || gap < -1024);
        army_->target = Ptr32_FromPointer(enemy_);
        EXPECT_TRUE(Blocked(z, y, x));  // with a target the ground always blocks
        army_->target = 0;
        // A model before the ground decides; one behind it does not.
        Hit(enemy_, 100);
        EXPECT_FALSE(Blocked(z, y, x));
        Hit(other_, ground + 1);
        EXPECT_EQ(Blocked(z, y, x), gap > 1024 || gap < -1024);
        Hit(nullptr, 0);
    }
    testWorld.world.fieldGrid = 0;
    ArenaHooks.Free(grid);
}

TEST_F(RuntimeLineOfFireTest, BallisticShots) {
    // Speed 100, gravity 1: v^2 = 10000.
    shot.Put(0, 1);
    shot.Put(220, 1);
    // Too far to reach at all: q < 0.
    EXPECT_TRUE(Blocked(0, 0, 20000));
    EXPECT_TRUE(script_->rays.empty());
    // In reach: a ray of the ground distance along the launch elevation.
    EXPECT_FALSE(Blocked(0, 0, 5000));
    ASSERT_EQ(script_->rays.size(), 1u);
    EXPECT_EQ(script_->rays[0].length, 5000);
    EXPECT_EQ(script_->rays[0].heading, 0u);
    // |dz| up to 4095 takes the low arc, from 4096 the high arc.
    const auto elevation = [&](int32_t dz) {
        EXPECT_FALSE(Blocked(dz, 0, 3000));
        return script_->rays.empty() ? 0 : static_cast<int32_t>(script_->rays[0].elevation);
    };
    // (Low arc at 4095: about 67 degrees, high arc at 4096: about 77; at
    // -4095 below the horizon, at -4096 about 82 degrees.)
    EXPECT_GT(elevation(4096) - elevation(4095), 0x600);
    EXPECT_LT(elevation(-4095), 0);
    EXPECT_GT(elevation(-4096), 0x3800);
    // The high arc above the highest pitch is blocked.
    Put(army_, 40, 0x2000);
    EXPECT_TRUE(Blocked(4096, 0, 3000));
    Put(army_, 40, 0x4000);

    // Hits: an acceptable model or the target clears, any other blocks.
    Hit(enemy_, 100);
    EXPECT_FALSE(Blocked(0, 0, 5000));
    Hit(other_, 100);
    EXPECT_TRUE(Blocked(0, 0, 5000));
    army_->target = Ptr32_FromPointer(other_);
    EXPECT_FALSE(Blocked(0, 0, 5000));
    army_->target = 0;
}

TEST_F(RuntimeLineOfFireTest, WithoutAShotNothingCanBeHit) {
    Put(army_, 44, 0);
    EXPECT_TRUE(Blocked(0, 0, 100));
}

// ---------------------------------------------------------------------------
// Placement, settling, collisions

class BuildingSiteTest : public RuntimeCommonTest {
protected:
    void SetUp() override {
        RuntimeCommonTest::SetUp();
        grid_ = LevelGridInArena();
        centre_ = LatticePoint(20, 20);
    }
    void TearDown() override {
        ArenaHooks.Free(grid_);
        editor = false;
        RuntimeCommonTest::TearDown();
    }
    // A building of radius 1000 and build reach 2000 at the centre, and a
    // builder of faction 1 with build radius 3000 at distance `builderDistance`.
    Army* Building(int64_t builderDistance, uint32_t builderFaction = 1) {
        testWorld.Reset(nullptr);
        testWorld.world.fieldGrid = Ptr32_FromPointer(grid_);
        builder_ = Add(static_cast<int32_t>(centre_.x + builderDistance), centre_.y, kBuilder, 100, builderFaction);
        Put(builder_, kBuildRadius, 3000);
        Army* building = Add(centre_.x, centre_.y, kBuilding, 1000);
        Put(building, kBuildReach, 2000);
        return building;
    }
    static uint32_t EditorFlags() { return editor ? 0x4u : 0u; }
    static inline bool editor = false;
    FieldGridHeader* grid_ = nullptr;
    WorldPoint centre_{};
    Army* builder_ = nullptr;
};

TEST_F(BuildingSiteTest, ABuildingNeedsAFreeSeenDrySiteInABuildersReach) {
    struct Case {
        const char* name;
        int64_t builderDistance;
        uint32_t builderFaction;
        bool editorMode, unexplored, wet, obstacle;
        bool blocked;
    };
    const Case cases[] = {
        {"builder reach exactly 5000", 5000, 1, false, false, false, false, false},
        {"one beyond", 5001, 1, false, false, false, false, true},
        {"another faction's builder", 3000, 2, false, false, false, false, true},
        {"unexplored", 3000, 1, false, true, false, false, true},
        {"editor: neither sight nor builder needed", 9000, 1, true, true, false, false, false},
        {"wet ground blocks even in the editor", 3000, 1, true, false, true, false, true},
        {"an obstacle blocks", 3000, 1, false, false, false, true, true},
    };
    FactionServiceSlots.GameFlags = EditorFlags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Army* building = Building(c.builderDistance, c.builderFaction);
        editor = c.editorMode;
        FieldCell* cell = FieldGrid_Cell(grid_, 20, 20);
        cell->visibility[1] = c.unexplored ? 0 : 0x80;
        cell->water = c.wet ? 50 : -100;
        if (c.obstacle) Add(centre_.x + 1500, centre_.y, 1, 500, 2);
        EXPECT_EQ(PlacementCheck_Building(&testWorld.world, R(building)), c.blocked);
        cell->visibility[1] = 0x80;
        cell->water = -100;
    }
}

TEST_F(BuildingSiteTest, SettlingCrushesCoveredObjectsLevelsAndUsesUpABuilder) {
    FactionServiceSlots.GameFlags = EditorFlags;
    Army* building = Building(3000);
    Put(builder_, kBuilderEffect, 0);  // id 0: found, no record
    Node(building)->matrix.m[11] = 300;
    Army* tree = Add(centre_.x, centre_.y + 1400, 0, 500);  // clearance 500 + 1000: covered
    Army* rock = Add(centre_.x + 1501, centre_.y, 0, 500);  // just clear
    Army* unit = Add(centre_.x + 500, centre_.y, 1, 500);  // not an object
    // A walking object of another faction: lost to the building's faction.
    Army* walker = Add(centre_.x, centre_.y - 1400, 0, 500, 2);
    Put(walker, 632, 1);
    for (Army* a : {tree, rock, unit, walker}) {
        Put(a, kMaximum, 10);
        R(a)->health = 10;
    }
    ModelClass_SettleBuilding(&testWorld.world, R(building));
    EXPECT_EQ(R(tree)->health, 0);
    EXPECT_EQ(Node(tree)->roll, 0x4000);  // falls away from the building (+y)
    EXPECT_EQ(R(rock)->health, 10);
    EXPECT_EQ(R(unit)->health, 10);
    EXPECT_EQ(R(walker)->health, 0);
    EXPECT_EQ(Factions.records[1].unitsLost, 0u);  // the fallen tree counts nothing
    EXPECT_EQ(Factions.records[2].unitsLost, 1u);
    EXPECT_EQ(Factions.records[1].unitsDestroyed, 1u);
    EXPECT_EQ(FieldGrid_Cell(grid_, 20, 20)->ground, 300);
    EXPECT_EQ(R(builder_)->state, 0x8u);
    // The builder names no conversion effect (+196 is 0): none is made.
    EXPECT_TRUE(Calls("Effect_Create").empty());

    // In the editor nothing is crushed; flag 0x20 keeps the ground; a builder
    // beside another model with a build radius is not used up.
    Building(3000);
    Army* second = Add(centre_.x - 2000, centre_.y, kBuilding, 100);
    Put(second, kBuildRadius, 3000);
    Army* building2 = Add(centre_.x, centre_.y, kBuilding, 1000);
    Put(building2, kBuildReach, 2000);
    Put(building2, kFlagByte, 0x20);
    Node(building2)->matrix.m[11] = 900;
    Army* tree2 = Add(centre_.x + 1400, centre_.y, 0, 500);
    Put(tree2, kMaximum, 10);
    R(tree2)->health = 10;
    editor = true;
    ModelClass_SettleBuilding(&testWorld.world, R(building2));
    EXPECT_EQ(R(tree2)->health, 10);
    EXPECT_EQ(FieldGrid_Cell(grid_, 20, 20)->ground, 300);
    EXPECT_EQ(R(builder_)->state, 0u);

    // A halted builder is not used up; an unknown effect leaves it halted without one.
    Army* building3 = Building(3000);
    R(builder_)->state = 0x10;
    ModelClass_SettleBuilding(&testWorld.world, R(building3));
    EXPECT_EQ(R(builder_)->state, 0x10u);
    R(builder_)->state = 0;
    Put(builder_, kBuilderEffect, 34);
    StandInServiceCalls_Take();
    ModelClass_SettleBuilding(&testWorld.world, R(building3));
    EXPECT_EQ(R(builder_)->state, 0x8u);
    EXPECT_TRUE(Calls("Effect_Create").empty());
}

TEST_F(RuntimeCommonTest, CollisionsCrushObjectsAndOpenGates) {
    Army* mover = Add(0, 0, 1, 500, 1);
    Army* object = Add(0, 1000, 0, 500, 1);
    Put(object, kMaximum, 10);
    R(object)->health = 10;
    RuntimeClass_HandleCollision(R(mover), 0, 0, R(object));
    EXPECT_EQ(R(object)->health, 0);
    EXPECT_EQ(Node(object)->roll, 0x4000);  // falls away from the mover (+y)

    Army* gate = Add(2000, 0, kGate, 500, 1);
    RuntimeClass_HandleCollision(R(mover), 0, 0, R(gate));
    EXPECT_EQ(ModelRuntime_Word(R(gate), 100), 32);
    EXPECT_EQ(ModelRuntime_Word(R(gate), 184), 0x1);
    EXPECT_EQ(R(gate)->partner, 0u);
    ModelRuntime_Word(R(gate), 184) = 0x2;  // fully open
    RuntimeClass_HandleCollision(R(mover), 0, 0, R(gate));
    EXPECT_EQ(R(gate)->partner, Ptr32_FromPointer(R(mover)));
    EXPECT_EQ(R(mover)->partner, Ptr32_FromPointer(R(gate)));
    // A gate with a partner, or of another faction, is left alone.
    ModelRuntime_Word(R(gate), 100) = 0;
    RuntimeClass_HandleCollision(R(mover), 0, 0, R(gate));
    EXPECT_EQ(ModelRuntime_Word(R(gate), 100), 0);
    Army* foreign = Add(3000, 0, kGate, 500, 2);
    RuntimeClass_HandleCollision(R(mover), 0, 0, R(foreign));
    EXPECT_EQ(ModelRuntime_Word(R(foreign), 184), 0);
    // Any other class: nothing.
    Army* unit = Add(4000, 0, 1, 500, 1);
    R(unit)->health = 10;
    RuntimeClass_HandleCollision(R(mover), 0, 0, R(unit));
    EXPECT_EQ(R(unit)->health, 10);
}

TEST_F(RuntimeCommonTest, OverlayFlagsAndHeldKinds) {
    Army* pad = Add(0, 0, 22);
    Put(pad, kBuilderEffect, 0x12345678);
    ModelRuntime_Word(R(pad), 108) = 0x9ABC;
    EXPECT_EQ(ModelRuntime_OverlayFlags(R(pad)), 0x1234567800009ABCull);
    EXPECT_EQ(AircraftPad_HeldKinds(R(pad)), 0u);
    ModelRuntime_Word(R(pad), 120 + 4 * 12) = 244;
    ModelRuntime_Word(R(pad), 120) = 240;
    ModelRuntime_Word(R(pad), 168 + 4) = 242;  // past the 13 slots
    EXPECT_EQ(AircraftPad_HeldKinds(R(pad)), 0x5u);
}

}  // namespace
