// The class ticks of turrets, twin turrets, interceptors and walkers, the
// emitter step, the weapon operations and the destruction effects, on small
// hand-built models in static storage (their addresses go into 32-bit
// fields).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core/fixedmath.h"
#include "core/random.h"
#include "core/standin_calls.h"
#include "data/asset_common.h"
#include "tests/fixtures/log_capture.h"
#include "world/target_acquisition.h"
#include "tests/terrain/path_support.h"
#include "tests/world/building_support.h"
#include "world/army.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/effects.h"
#include "world/shots.h"
#include "world/runtime_common.h"
#include "world/hit_test.h"
#include "world/unit_classes.h"
#include "world/world_object.h"

namespace {

// ---------------------------------------------------------------------------
// A small world of hand-built models

// A mesh point that lands (x, y, z) from an unturned node (all angles 0,
// which carries a point's local z along world x and its x along world -z).
MeshPoint At(uint32_t index, uint32_t kind, int32_t x, int32_t y, int32_t z) { return {index, kind, -z, y, x}; }

// Where a node's first mesh point lies in the world now.
FixedVector FirstPointOf(const WorldObject* node) {
    const uint8_t* mesh = Ptr32_ToPointer<const uint8_t>(node->mesh);
    FixedVector out;
    ModelNode_LocalToWorld(&out, mesh + AssetBytes_Get32(mesh, 228), node);
    return out;
}

struct UnitWorld : HandBuiltWorld<96, 48, 16> {
    alignas(4) uint8_t shots[4][736];
    alignas(4) uint8_t effects[4][192];
    alignas(4) uint8_t shotSlots[4][64];

    void Reset(FieldGridHeader* grid = nullptr) {
        memset(this, 0, sizeof *this);
        world.fieldGrid = grid == nullptr ? 0 : Ptr32_FromPointer(grid);
    }

    // A runtime of `runtimeClass` for a new army of `faction`; its definition
    // names shot 0 as main weapon.
    ModelRuntime* NewRuntime(uint32_t runtimeClass, uint32_t faction, Army** armyOut = nullptr) {
        return NewRuntimeRecord(runtimeClass, faction, 0, shots[0], armyOut);
    }

    // A node of the runtime, under `parent` (null: the root) at the local
    // offset, with a mesh carrying the points and its word 220.
    WorldObject* NewNode(ModelRuntime* runtime, WorldObject* parent, FixedVector offset,
                         const std::vector<MeshPoint>& points = {}, int32_t meshWord220 = 0) {
        Put(meshes[objectCount], 220, meshWord220);
        return HandBuiltWorld::NewNode(runtime, parent, offset, points);
    }
    // A single-node model of `runtimeClass` at (x, y, z).
    ModelRuntime* NewModel(uint32_t runtimeClass, uint32_t faction, int32_t x, int32_t y, int32_t z = 0) {
        ModelRuntime* runtime = NewRuntime(runtimeClass, faction);
        NewNode(runtime, nullptr, {x, y, z});
        ModelNode_UpdateTransforms(Root(runtime));
        return runtime;
    }
    // A shot in flight of shot definition `shot`.
    WorldObject* NewShotObject(uint32_t shot) {
        const uint32_t i = objectCount++;
        WorldObject* node = &objects[i];
        node->world = Link(&world);
        node->kind = kObjectShot;
        Put(shotSlots[shot], 0, Link(shots[shot]));
        node->owner = Link(shotSlots[shot]);
        WorldObject_LinkIntoList(node);
        return node;
    }
};

// Static: its addresses go into 32-bit fields.
UnitWorld unitWorld;

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// A shot the class code released: its target runtime, owner, aim and origin.
struct Fired {
    int64_t target, owner;
    int32_t z, y, x, fromZ, fromY, fromX;
    int64_t definition;
};
std::vector<Fired> TakeShots() {
    std::vector<Fired> shots;
    for (const StandInServiceCall& call : StandInServiceCalls_Take()) {
        if (strcmp(call.service, "Shot_Create") != 0) continue;
        const auto& a = call.args;
        shots.push_back({a[0], a[1], static_cast<int32_t>(a[2]), static_cast<int32_t>(a[3]),
                         static_cast<int32_t>(a[4]), static_cast<int32_t>(a[5]), static_cast<int32_t>(a[6]),
                         static_cast<int32_t>(a[7]), a[8]});
    }
    return shots;
}
// An effect the class code created.
struct Made {
    uint32_t ownerKind, owner;
    int32_t a20, a16, a12, z, y, x;
    int64_t definition;
};
std::vector<Made> TakeEffects(std::vector<StandInServiceCall> calls) {
    std::vector<Made> made;
    for (const StandInServiceCall& call : calls) {
        if (strcmp(call.service, "Effect_Create") != 0) continue;
        const auto& a = call.args;
        made.push_back({static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]), static_cast<int32_t>(a[2]),
                        static_cast<int32_t>(a[3]), static_cast<int32_t>(a[4]), static_cast<int32_t>(a[5]),
                        static_cast<int32_t>(a[6]), static_cast<int32_t>(a[7]), a[8]});
    }
    return made;
}
std::vector<Made> TakeEffects() { return TakeEffects(StandInServiceCalls_Take()); }

ShotSlot* RecordShot(ModelRuntime* target, Army* owner, int32_t z, int32_t y, int32_t x, int32_t fromZ, int32_t fromY,
                     int32_t fromX, ShotDefinition* definition, WorldContext* world) {
    StandInService_Record("Shot_Create", {Address(target), Address(owner), z, y, x, fromZ, fromY, fromX,
                                          Address(definition), Address(world)});
    return nullptr;
}
EffectSlot* RecordEffect(uint32_t ownerKind, uint32_t owner, uint32_t angle20, uint32_t angle16, uint32_t angle12,
                         int32_t z, int32_t y, int32_t x, EffectDefinition* definition, WorldContext* world) {
    StandInService_Record("Effect_Create", {ownerKind, owner, static_cast<int32_t>(angle20),
                                            static_cast<int32_t>(angle16), static_cast<int32_t>(angle12), z, y, x,
                                            Address(definition), Address(world)});
    return nullptr;
}

class UnitClassTest : public ::testing::Test {
protected:
    void SetUp() override {
        UnitClassOutputs = {RecordShot, RecordEffect};
        FixedMath_BuildSineTable();
        unitWorld.Reset();
        TickStep = 1;
        WorldRayHitHook = nullptr;
        StandInServiceCalls_Take();
    }
    void TearDown() override {
        WorldRayHitHook = nullptr;
        UnitClassOutputs = {Shot_Create, Effect_Create};
        TickStep = 1;
        RandomHook_Next = Random_Next;
    }
    static void Put(void* record, uint32_t offset, int64_t value) { UnitWorld::Put(record, offset, value); }
};

// ---------------------------------------------------------------------------
// Turrets (classes 7 and 8)

struct Turret {
    ModelRuntime* runtime;
    Army* army;
    WorldObject *root, *pitch, *first, *second;
    uint8_t* definition;
};

// A turret at the origin: the root turns in yaw, its child (100 up) in
// pitch, and the barrel 200 ahead of that carries a muzzle 300 further. The
// twin turret's barrels sit 50 to either side (first right, second left).
Turret MakeTurret(uint32_t runtimeClass) {
    Turret t{};
    t.runtime = unitWorld.NewRuntime(runtimeClass, 1, &t.army);
    t.definition = UnitWorld::Definition(t.runtime);
    t.root = unitWorld.NewNode(t.runtime, nullptr, {0, 0, 0});
    t.root->pitch = 0x4000;  // standing upright, as an army's node is placed
    t.pitch = unitWorld.NewNode(t.runtime, t.root, {0, 0, 100});
    const std::vector<MeshPoint> muzzle = {{0, kPointMuzzle, 300, 0, 0}};
    if (runtimeClass == 8) {
        t.first = unitWorld.NewNode(t.runtime, t.pitch, {200, -50, 0}, muzzle);
        t.second = unitWorld.NewNode(t.runtime, t.pitch, {200, 50, 0}, muzzle);
    } else {
        t.first = unitWorld.NewNode(t.runtime, t.pitch, {200, 0, 0}, muzzle);
    }
    // The main shot reaches 99 x 1000 units.
    UnitWorld::Put(unitWorld.shots[0], 12, 1000);
    UnitWorld::Put(unitWorld.shots[0], 208, 100);
    for (auto [offset, value] : std::vector<std::pair<uint32_t, int32_t>>{
             {16, 0x1000}, {28, 0x1000}, {20, 0x1000}, {32, 0x1000}, {36, -0x800}, {40, 0x800},
             {48, 3}, {52, 0x100}, {56, 2}, {60, 10}, {64, 4}, {68, 7}}) {
        UnitWorld::Put(t.definition, offset, value);
    }
    ModelNode_UpdateTransforms(t.root);
    return t;
}

// An enemy of faction 2 at (x, y, z) as the army's target.
ModelRuntime* GiveTarget(Army* army, int32_t x, int32_t y, int32_t z) {
    ModelRuntime* enemy = unitWorld.NewModel(0, 2, x, y, z);
    army->target = Ptr32_FromPointer(UnitWorld::ArmyOf(enemy));
    army->mode = kArmyModeTarget;
    return enemy;
}

TEST_F(UnitClassTest, TurretAimsFiresAndRecoils) {
    Turret t = MakeTurret(7);
    ModelRuntime* enemy = GiveTarget(t.army, 10000, 0, 100);
    // Aligned from the start: the first tick fires.
    const FixedVector muzzle = FirstPointOf(t.first);
    const FixedVector barrel = {t.first->matrix.m[9], t.first->matrix.m[10], t.first->matrix.m[11]};
    TurretClass_Tick(&unitWorld.world, t.runtime);
    std::vector<Fired> shots = TakeShots();
    ASSERT_EQ(shots.size(), 1u);
    // From the muzzle, at the target shifted by the muzzle's horizontal
    // offset from the barrel, owned by the army, aimed at the target's runtime.
    EXPECT_EQ(shots[0].fromX, muzzle.x);
    EXPECT_EQ(shots[0].fromY, muzzle.y);
    EXPECT_EQ(shots[0].fromZ, muzzle.z);
    EXPECT_EQ(shots[0].x, 10000 + muzzle.x - barrel.x);
    EXPECT_EQ(shots[0].y, muzzle.y - barrel.y);
    EXPECT_EQ(shots[0].z, 100);
    EXPECT_EQ(shots[0].owner, Address(t.army));
    EXPECT_EQ(shots[0].target, Address(enemy));
    EXPECT_EQ(shots[0].definition, Address(unitWorld.shots[0]));
    // Spin time, recoil time, the barrel pulled back by 2 x 10, the tilt.
    EXPECT_EQ(ModelRuntime_Word(t.runtime, 36), 3);
    EXPECT_EQ(ModelRuntime_Word(t.runtime, 40), 2);
    EXPECT_EQ(t.first->localOffset[0], 180);
    EXPECT_EQ(t.army->tiltAxis, 0u);
    EXPECT_EQ(t.army->tiltCountdown, 4);
    EXPECT_EQ(t.army->tiltStep, 7);
    // The next ticks spin the barrel and slide it forward again.
    TurretClass_Tick(&unitWorld.world, t.runtime);
    EXPECT_EQ(t.first->localOffset[0], 190);
    EXPECT_EQ(t.first->localHeading, 0x100);
    TurretClass_Tick(&unitWorld.world, t.runtime);
    EXPECT_EQ(t.first->localOffset[0], 200);
    EXPECT_EQ(t.first->localHeading, 0x200);
    EXPECT_TRUE(TakeShots().empty());
}

TEST_F(UnitClassTest, TurretSpinTimeSetsTheCadence) {
    struct Case {
        int32_t step;
        std::vector<uint32_t> shotTicks;
    };
    for (const Case& c : {Case{1, {1, 4, 7, 10}}, Case{5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}) {
        SCOPED_TRACE(c.step);
        unitWorld.Reset();
        StandInServiceCalls_Take();
        TickStep = c.step;
        Turret t = MakeTurret(7);
        GiveTarget(t.army, 10000, 0, 100);
        // Aligned from the start: the first tick fires.
        std::vector<uint32_t> ticks;
        for (uint32_t i = 1; i <= 10; ++i) {
            TurretClass_Tick(&unitWorld.world, t.runtime);
            if (!TakeShots().empty()) ticks.push_back(i);
        }
        EXPECT_EQ(ticks, c.shotTicks);
    }
}

TEST_F(UnitClassTest, TurretFiresOnlyWithin1024AndThePitchLimits) {
    struct Case {
        const char* name;
        uint32_t heading;   // of the target from the turret
        int32_t height;     // of the target above the pitch node
        bool fires;
    };
    const Case cases[] = {
        {"ahead", 0, 0, true},
        {"600 to the left", 600, 0, true},
        {"600 to the right", 0x10000 - 600, 0, true},
        {"1500 to the left", 1500, 0, false},
        {"1500 to the right", 0x10000 - 1500, 0, false},
        {"a little above", 0, 800, true},
        {"far above the limit", 0, 6000, false},
        {"far below the limit", 0, -6000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unitWorld.Reset();
        StandInServiceCalls_Take();
        Turret t = MakeTurret(7);
        // It cannot turn in yaw at all.
        UnitWorld::Put(t.definition, 16, 0);
        const uint64_t xy = FixedMath_PolarToXY(c.heading, 10000);
        GiveTarget(t.army, static_cast<int32_t>(static_cast<uint32_t>(xy)), static_cast<int32_t>(xy >> 32),
                   100 + c.height);
        uint32_t fired = 0;
        for (int i = 0; i < 20; ++i) {
            TurretClass_Tick(&unitWorld.world, t.runtime);
            fired += static_cast<uint32_t>(TakeShots().size());
        }
        EXPECT_EQ(fired != 0, c.fires);
    }
}

TEST_F(UnitClassTest, TurretWaitsForABlockedLineAndWhileHaltedOrUnpowered) {
    for (uint32_t state : {0u, static_cast<uint32_t>(kRuntimeHalted), static_cast<uint32_t>(kRuntimeUnpowered)}) {
        SCOPED_TRACE(state);
        unitWorld.Reset();
        StandInServiceCalls_Take();
        Turret t = MakeTurret(7);
        GiveTarget(t.army, 10000, 3000, 100);
        t.runtime->state = state;
        // A model of a third faction stands in the line of fire.
        static WorldObject* blocker;
        blocker = UnitWorld::Root(unitWorld.NewModel(0, 3, 5000, 1500, 100));
        if (state == 0) {
            WorldRayHitHook = [](uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, const WorldObject*,
                                 int32_t* distance, WorldObject** node) {
                *distance = 100;
                *node = blocker;
                return true;
            };
        }
        for (int i = 0; i < 10; ++i) TurretClass_Tick(&unitWorld.world, t.runtime);
        EXPECT_TRUE(TakeShots().empty());
        // Stopped turrets do not turn; a blocked one turns but holds fire.
        EXPECT_EQ(t.root->localHeading != 0, state == 0);
    }
}

TEST_F(UnitClassTest, TurretWithoutAimPointTurnsBackWhileStillTurning) {
    struct Case {
        const char* name;
        int32_t yawSpeed;
        bool turnsBack;
    };
    for (const Case& c : {Case{"still turning", -0x100, true}, Case{"at rest", 0, false}}) {
        SCOPED_TRACE(c.name);
        unitWorld.Reset();
        Turret t = MakeTurret(7);
        // No target; the army stands where it is.
        t.army->flags = 0;
        t.root->localHeading = 0x3000;
        t.pitch->localPitch = 0x300;
        ModelRuntime_Word(t.runtime, 20) = c.yawSpeed;
        for (int i = 0; i < 30; ++i) TurretClass_Tick(&unitWorld.world, t.runtime);
        EXPECT_EQ(t.root->localHeading == 0, c.turnsBack);
        EXPECT_EQ(t.pitch->localPitch == 0, c.turnsBack);
        EXPECT_TRUE(TakeShots().empty());
    }
}

TEST_F(UnitClassTest, TwinTurretAlternatesBarrelsStartingWithTheSecond) {
    TickStep = 5;
    Turret t = MakeTurret(8);
    GiveTarget(t.army, 10000, 0, 100);
    std::vector<int> barrels;
    for (int i = 0; i < 4; ++i) {
        const FixedVector first = FirstPointOf(t.first), second = FirstPointOf(t.second);
        TwinTurretClass_Tick(&unitWorld.world, t.runtime);
        for (const Fired& shot : TakeShots()) {
            const bool fromFirst = shot.fromX == first.x && shot.fromY == first.y && shot.fromZ == first.z;
            const bool fromSecond = shot.fromX == second.x && shot.fromY == second.y && shot.fromZ == second.z;
            EXPECT_NE(fromFirst, fromSecond);
            barrels.push_back(fromFirst ? 1 : 2);
        }
        if (i == 0) {
            // The second barrel fired: its recoil word, pulled back by 20
            // along its offset (200, 50).
            EXPECT_EQ(ModelRuntime_Word(t.runtime, 32), 1);
            EXPECT_EQ(ModelRuntime_Word(t.runtime, 44), 2);
            EXPECT_EQ(ModelRuntime_Word(t.runtime, 40), 0);
            EXPECT_EQ(t.second->localOffset[0], 181);
            EXPECT_EQ(t.first->localOffset[0], 200);
        }
    }
    EXPECT_EQ(barrels, (std::vector<int>{2, 1, 2, 1}));
    // Only the first barrel spins.
    EXPECT_NE(t.first->localHeading, 0);
    EXPECT_EQ(t.second->localHeading, 0);
}

TEST_F(UnitClassTest, TurretWithoutBarrelOrPitchNodeSkipsThoseSteps) {
    LogCapture log;
    ModelRuntime* bare = unitWorld.NewRuntime(7, 1);
    WorldObject* root = unitWorld.NewNode(bare, nullptr, {0, 0, 0});
    GiveTarget(UnitWorld::ArmyOf(bare), 5000, 0, 0);
    ModelRuntime_Word(bare, 36) = 2;
    for (int i = 0; i < 3; ++i) {
        TurretClass_Tick(&unitWorld.world, bare);
        TwinTurretClass_Tick(&unitWorld.world, bare);
    }
    EXPECT_TRUE(TakeShots().empty());
    EXPECT_EQ(root->localHeading, 0);
    // Logged once per definition and kind of node (at most: the record may
    // have been noted by an earlier test).
    EXPECT_LE(log.CountStartingWith("model: definition "), 2u);
}

// ---------------------------------------------------------------------------
// Interceptors (class 20)

struct Interceptor {
    ModelRuntime* runtime;
    WorldObject* root;
};
// An interceptor of faction 1 at the origin with two muzzles 100 to either
// side; reload 10, shot range 5000.
Interceptor MakeInterceptor() {
    Interceptor i{};
    i.runtime = unitWorld.NewRuntime(20, 1);
    i.root = unitWorld.NewNode(i.runtime, nullptr, {0, 0, 0},
                               {At(0, kPointMuzzle, 0, 100, 50), At(1, kPointMuzzle, 0, -100, 50)});
    ModelNode_UpdateTransforms(i.root);
    UnitWorld::Put(UnitWorld::Definition(i.runtime), 48, 10);
    UnitWorld::Put(unitWorld.shots[0], 636, 5000);
    return i;
}

TEST_F(UnitClassTest, InterceptorTargetsHostilePartsAndHoldsFireWhileItsShotFlies) {
    struct Case {
        const char* name;
        uint32_t faction;
        int32_t x;
        uint32_t partClass;
        uint32_t partState;
        int shotInFlight;  // -1 none, else the shot definition's index
        bool fires;
    };
    const Case cases[] = {
        {"hostile part in range", 2, 3000, 10, 0, -1, true},
        {"at the range's edge", 2, 5000, 10, 0, -1, true},
        {"beyond the range", 2, 5001, 10, 0, -1, false},
        {"faction 0 is spared", 0, 3000, 10, 0, -1, false},
        {"own faction", 1, 3000, 10, 0, -1, false},
        {"not a class-10 part", 2, 3000, 0, 0, -1, false},
        {"halted part", 2, 3000, 10, kRuntimeHalted, -1, false},
        {"its own shot in flight", 2, 3000, 10, 0, 0, false},
        {"another kind of shot in flight", 2, 3000, 10, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unitWorld.Reset();
        StandInServiceCalls_Take();
        Interceptor i = MakeInterceptor();
        ModelRuntime* part = unitWorld.NewModel(c.partClass, c.faction, c.x, 0, 700);
        part->state = c.partState;
        if (c.shotInFlight >= 0) unitWorld.NewShotObject(static_cast<uint32_t>(c.shotInFlight));
        InterceptorClass_Tick(&unitWorld.world, i.runtime);
        const std::vector<Fired> shots = TakeShots();
        // The search words are cleared after the tick.
        EXPECT_EQ(ModelRuntime_Word(i.runtime, 96), 0);
        EXPECT_EQ(ModelRuntime_Word(i.runtime, 100), 0);
        if (!c.fires) {
            EXPECT_TRUE(shots.empty());
            EXPECT_EQ(ModelRuntime_Word(i.runtime, 36), 0);
            EXPECT_EQ(i.root->word68 & 1, 1);
            continue;
        }
        ASSERT_EQ(shots.size(), 2u);
        EXPECT_EQ(ModelRuntime_Word(i.runtime, 36), 10);
        EXPECT_EQ(i.root->word68 & 1, 0);
        for (const Fired& shot : shots) {
            EXPECT_EQ(shot.target, Address(part));
            EXPECT_EQ(shot.x, c.x);
            EXPECT_EQ(std::abs(shot.fromY), 100);
            EXPECT_EQ(shot.y, shot.fromY);
            EXPECT_EQ(shot.z, 700);
            EXPECT_EQ(shot.fromZ, 50);
        }
    }
}

TEST_F(UnitClassTest, InterceptorFindsThePartInATreeAndReloads) {
    for (int32_t step : {1, 5}) {
        SCOPED_TRACE(step);
        unitWorld.Reset();
        StandInServiceCalls_Take();
        TickStep = step;
        Interceptor i = MakeInterceptor();
        // A class-0 carrier with a class-10 part mounted on it.
        ModelRuntime* carrier = unitWorld.NewModel(0, 3, 2000, 0, 0);
        ModelRuntime* part = unitWorld.NewModel(10, 3, 2100, 0, 400);
        carrier->attachmentCount = 1;
        carrier->attachments[0].child = Ptr32_FromPointer(part);
        std::vector<uint32_t> ticks;
        for (uint32_t n = 1; n <= 12; ++n) {
            InterceptorClass_Tick(&unitWorld.world, i.runtime);
            const std::vector<Fired> shots = TakeShots();
            if (shots.empty()) continue;
            ticks.push_back(n);
            EXPECT_EQ(shots[0].target, Address(part));
            EXPECT_EQ(shots[0].x, 2100);
        }
        // Reload 10: at step 1 every 10 ticks, at step 5 every 2.
        EXPECT_EQ(ticks, step == 1 ? (std::vector<uint32_t>{1, 11}) : (std::vector<uint32_t>{1, 3, 5, 7, 9, 11}));
    }
}

TEST_F(UnitClassTest, FindClass10PartTakesTheLastInDepthFirstOrder) {
    // a(10) -> [b(0) -> [c(10)], d(10)]: the walk meets a, b, c, d.
    ModelRuntime* a = unitWorld.NewModel(10, 1, 0, 0);
    ModelRuntime* b = unitWorld.NewModel(0, 1, 0, 0);
    ModelRuntime* c = unitWorld.NewModel(10, 1, 0, 0);
    ModelRuntime* d = unitWorld.NewModel(10, 1, 0, 0);
    a->attachmentCount = 2;
    a->attachments[0].child = Ptr32_FromPointer(b);
    a->attachments[1].child = Ptr32_FromPointer(d);
    b->attachmentCount = 1;
    b->attachments[0].child = Ptr32_FromPointer(c);
    EXPECT_EQ(ModelTree_FindClass10Part(a), d);
    EXPECT_EQ(ModelTree_FindClass10Part(b), c);
    a->attachments[1].child = 0;
    EXPECT_EQ(ModelTree_FindClass10Part(a), c);
    EXPECT_EQ(ModelTree_FindClass10Part(unitWorld.NewModel(0, 1, 0, 0)), nullptr);

    // A chain of class-0 runtimes: a part ten levels down is found, eleven not;
    // an attachment count above 6 (a saved record) reads six slots.
    std::vector<ModelRuntime*> chain;
    for (int n = 0; n < 12; ++n) chain.push_back(unitWorld.NewModel(0, 1, 0, 0));
    for (int n = 0; n + 1 < 12; ++n) {
        chain[n]->attachmentCount = n == 0 ? 200 : 1;
        chain[n]->attachments[0].child = Ptr32_FromPointer(chain[n + 1]);
    }
    UnitWorld::Put(UnitWorld::Definition(chain[10]), 76, 10);
    EXPECT_EQ(ModelTree_FindClass10Part(chain[0]), chain[10]);
    UnitWorld::Put(UnitWorld::Definition(chain[10]), 76, 0);
    UnitWorld::Put(UnitWorld::Definition(chain[11]), 76, 10);
    EXPECT_EQ(ModelTree_FindClass10Part(chain[0]), nullptr);
    EXPECT_EQ(ModelTree_FindClass10Part(chain[1]), chain[11]);
}

// ---------------------------------------------------------------------------
// The emitter step

TEST_F(UnitClassTest, EmitterCadenceFollowsTheSeededDraws) {
    // Shots every 10 + r % 7 ticks; effects every 20 + r % 3 ticks at the
    // three emitter points at random.
    for (int32_t step : {1, 5}) {
        SCOPED_TRACE(step);
        unitWorld.Reset();
        StandInServiceCalls_Take();
        TickStep = step;
        ModelRuntime* runtime = unitWorld.NewRuntime(0, 1);
        WorldObject* root = unitWorld.NewNode(runtime, nullptr, {1000, 2000, 300},
                                              {At(0, kPointEmitter, 10, 0, 0), At(1, kPointEmitter, 20, 0, 0),
                                               At(2, kPointEmitter, 30, 0, 0)});
        ModelNode_UpdateTransforms(root);
        uint8_t* definition = UnitWorld::Definition(runtime);
        UnitWorld::Put(definition, 360, Ptr32_FromPointer(unitWorld.shots[1]));
        UnitWorld::Put(definition, 364, 10);
        UnitWorld::Put(definition, 368, 7);
        UnitWorld::Put(definition, 372, Ptr32_FromPointer(unitWorld.effects[0]));
        UnitWorld::Put(definition, 376, 20);
        UnitWorld::Put(definition, 380, 3);

        // The schedule the seeded generator gives, drawn in the same order:
        // the shot interval, then the effect interval and its point.
        Random_Seed(4242);
        std::vector<std::pair<uint32_t, int32_t>> expected;  // tick, effect x (0: a shot)
        int64_t shotLeft = 1, effectLeft = 1;
        for (uint32_t tick = 1; tick <= 100; ++tick) {
            shotLeft -= step;
            if (shotLeft <= 0) {
                shotLeft = 10 + Random_Next() % 7;
                expected.push_back({tick, 0});
            }
            effectLeft -= step;
            if (effectLeft <= 0) {
                effectLeft = 20 + Random_Next() % 3;
                expected.push_back({tick, 1010 + 10 * static_cast<int32_t>(Random_Next() % 3)});
            }
        }
        Random_Seed(4242);
        std::vector<std::pair<uint32_t, int32_t>> got;
        for (uint32_t tick = 1; tick <= 100; ++tick) {
            ModelClass_TickEmitters(&unitWorld.world, runtime);
            for (const StandInServiceCall& call : StandInServiceCalls_Take()) {
                if (strcmp(call.service, "Shot_Create") == 0) {
                    got.push_back({tick, 0});
                    // 4096 ahead along the node's (level, heading 0) angles.
                    EXPECT_EQ(call.args[4], 1000 + 4096);
                    EXPECT_EQ(call.args[7], 1000);
                    EXPECT_EQ(call.args[1], Address(UnitWorld::ArmyOf(runtime)));
                } else if (strcmp(call.service, "Effect_Create") == 0) {
                    got.push_back({tick, static_cast<int32_t>(call.args[7])});
                    EXPECT_EQ(call.args[0], 0);  // no owner
                }
            }
        }
        EXPECT_EQ(got, expected);
        EXPECT_GT(got.size(), 10u);
        EXPECT_EQ(static_cast<uint32_t>(ModelRuntime_Word(runtime, 224)),
                  static_cast<uint32_t>(std::count_if(got.begin(), got.end(), [](auto& e) { return e.second != 0; })));
    }
}

TEST_F(UnitClassTest, EmitterPointsInTurnAndRandomSpin) {
    ModelRuntime* runtime = unitWorld.NewRuntime(0, 1);
    WorldObject* root = unitWorld.NewNode(runtime, nullptr, {0, 0, 0},
                                          {At(0, kPointEmitter, 10, 0, 0), At(2, kPointEmitter, 30, 0, 0)});
    ModelNode_UpdateTransforms(root);
    uint8_t* definition = UnitWorld::Definition(runtime);
    UnitWorld::Put(definition, 104, 1);
    UnitWorld::Put(definition, 372, Ptr32_FromPointer(unitWorld.effects[0]));
    UnitWorld::Put(definition, 376, 1);
    // A saved counter near the top: taken unsigned modulo the count (3).
    ModelRuntime_Word(runtime, 224) = static_cast<int32_t>(0xFFFFFFFEu);
    std::vector<int32_t> xs;
    for (int i = 0; i < 5; ++i) {
        ModelClass_TickEmitters(&unitWorld.world, runtime);
        for (const Made& e : TakeEffects()) xs.push_back(e.x);
    }
    // 0xFFFFFFFE % 3 = 2, 0xFFFFFFFF % 3 = 0, then 0, 1, 2; the missing
    // point 1 leaves the node position.
    EXPECT_EQ(xs, (std::vector<int32_t>{30, 10, 10, 0, 30}));

    // An effect of kind 2 gets random angles from one draw.
    UnitWorld::Put(unitWorld.effects[0], 0, 2);
    Random_Seed(77);
    const uint32_t r = (Random_Next(), Random_Next());
    Random_Seed(77);
    runtime->word232 = 1;
    UnitWorld::Put(definition, 104, 0);
    ModelClass_TickEmitters(&unitWorld.world, runtime);
    const std::vector<Made> made = TakeEffects();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].a20, static_cast<int32_t>(r & 0xFFFF));
    EXPECT_EQ(made[0].a12, static_cast<int32_t>(r & 0xFFFF));
    EXPECT_EQ(made[0].a16, static_cast<int32_t>(0x4000 - r / 0x100000));
}

TEST_F(UnitClassTest, EmitterWithoutShotOrEffectDrawsNothing) {
    ModelRuntime* runtime = unitWorld.NewModel(16, 1, 0, 0);
    Random_Seed(5);
    for (int i = 0; i < 50; ++i) ModelClass_TickEmitters(&unitWorld.world, runtime);
    EXPECT_TRUE(StandInServiceCalls_Take().empty());
    const uint32_t next = Random_Next();
    Random_Seed(5);
    EXPECT_EQ(next, Random_Next());
}

// ---------------------------------------------------------------------------
// Destruction effects

TEST_F(UnitClassTest, DeathEffectsAtTheDestructionPointsOfDueSlots) {
    ModelRuntime* runtime = unitWorld.NewRuntime(0, 1);
    WorldObject* root = unitWorld.NewNode(runtime, nullptr, {5000, 0, 0},
                                          {At(0, kPointDestruction, 10, 0, 0), At(1, kPointDestruction, 30, 0, 0),
                                           At(0, kPointDestruction, 20, 0, 0), At(0, kPointMuzzle, 40, 0, 0)});
    root->heading = 0x100;
    root->pitch = 0x200;
    root->roll = 0x300;
    WorldObject* child = unitWorld.NewNode(runtime, root, {1000, 0, 0});
    ModelNode_UpdateTransforms(root);
    uint8_t* definition = UnitWorld::Definition(runtime);
    // The MDL tree: a root with one plain child whose mesh has a point of slot 0.
    alignas(4) static uint8_t mdl[2][56];
    alignas(4) static uint8_t childMesh[512];
    memset(mdl, 0, sizeof mdl);
    memset(childMesh, 0, sizeof childMesh);
    UnitWorld::Put(childMesh, 228, 240);
    UnitWorld::Put(childMesh, 232, 1);
    UnitWorld::Put(childMesh, 240, 0 << 4 | kPointDestruction);
    UnitWorld::Put(childMesh, 244, -5);
    UnitWorld::Put(mdl[0], 20, 1);
    UnitWorld::Put(mdl[0], 24, Ptr32_FromPointer(mdl[1]));
    UnitWorld::Put(mdl[1], 48, Ptr32_FromPointer(childMesh));
    UnitWorld::Put(definition, 100, Ptr32_FromPointer(mdl[0]));
    UnitWorld::Put(definition, 128, Ptr32_FromPointer(unitWorld.effects[0]));
    UnitWorld::Put(definition, 136, Ptr32_FromPointer(unitWorld.effects[1]));
    runtime->health = 40;
    runtime->destroyed = Ptr32_FromPointer(runtime);
    runtime->effectCountdowns[1] = 3;  // slot 1 is not due
    for (int i = 2; i < 8; ++i) runtime->effectCountdowns[i] = 0;
    ModelRuntime* mounted = unitWorld.NewModel(0, 1, 0, 0);
    mounted->destroyed = Ptr32_FromPointer(mounted);
    mounted->health = 9;
    runtime->attachmentCount = 1;
    runtime->attachments[0].child = Ptr32_FromPointer(mounted);

    ModelRuntime_SpawnDeathEffects(&unitWorld.world, runtime);
    const std::vector<Made> made = TakeEffects();
    ASSERT_EQ(made.size(), 3u);
    for (const Made& e : made) {
        EXPECT_EQ(e.ownerKind, 1u);
        EXPECT_EQ(e.owner, Ptr32_FromPointer(runtime));
        EXPECT_EQ(e.definition, Address(unitWorld.effects[0]));
    }
    // Both root points of slot 0 with the root's angles ...
    EXPECT_EQ(made[0].a20, 0x100);
    EXPECT_EQ(made[0].a16, 0x200);
    EXPECT_EQ(made[0].a12, 0x300);
    EXPECT_NEAR(made[0].x, 5010, 2);
    EXPECT_NEAR(made[1].x, 5020, 2);
    // ... and the child's point, through the root's first child node, upright.
    EXPECT_EQ(made[2].a20, 0);
    EXPECT_EQ(made[2].a16, 0x4000);
    EXPECT_EQ(made[2].a12, 0);
    FixedVector expected;
    const FixedVector local = {-5, 0, 0};
    FixedMath_TransformPoint(&expected, &local, &child->matrix);
    EXPECT_EQ(made[2].x, expected.x);
    EXPECT_EQ(made[2].y, expected.y);
    EXPECT_EQ(made[2].z, expected.z);
    EXPECT_EQ(runtime->health, 0);
    EXPECT_EQ(mounted->destroyed, 0u);
    EXPECT_EQ(mounted->health, 0);

    // Without the root's child node the child's points make nothing.
    root->childCount = 0;
    ModelRuntime_SpawnDeathEffects(&unitWorld.world, runtime);
    EXPECT_EQ(TakeEffects().size(), 2u);
}

// ---------------------------------------------------------------------------
// Aiming and the weapon operations

struct AimCase {
    const char* name;
    uint32_t mobile;
    uint32_t armyFlags;
    int32_t stepX, stepY, destX, destY;
    uint32_t visible;
    bool answer;
    int32_t x, y, z;
};

TEST_F(UnitClassTest, PredictAimPointLeadsMovingTargets) {
    // The target at (10000, 0, 0), aim height 50, speed 100; the shot flies
    // 1000 a tick: d = 10000 gives a lead of 1000 towards the step point.
    const AimCase cases[] = {
        {"standing model", 0, 0, 10000, 5000, 10000, 9000, 0xFFFFFFFF, true, 10000, 0, 50},
        {"moving", 1, 0, 10000, 5000, 10000, 9000, 0xFFFFFFFF, true, 10000, 1000, 50},
        {"moving backwards", 1, 0, 10000, -5000, 10000, -9000, 0xFFFFFFFF, true, 10000, -1000, 50},
        {"army standing", 1, 0x4, 10000, 5000, 10000, 9000, 0xFFFFFFFF, true, 10000, 0, 50},
        {"last leg within the lead", 1, 0, 10000, 500, 10000, 500, 0xFFFFFFFF, true, 10000, 500, 50},
        {"last leg beyond the lead", 1, 0, 10000, 3000, 10000, 3000, 0xFFFFFFFF, true, 10000, 1000, 50},
        {"out of sight", 1, 0, 10000, 5000, 10000, 9000, 0xFFFFFFFF & ~(1u << 3), false, 0, 0, 0},
    };
    for (const AimCase& c : cases) {
        SCOPED_TRACE(c.name);
        unitWorld.Reset();
        Army* army = nullptr;
        unitWorld.NewRuntime(7, 1, &army);
        ModelRuntime* target = unitWorld.NewModel(1, 2, 10000, 0, 0);
        Army* targetArmy = UnitWorld::ArmyOf(target);
        uint8_t* definition = UnitWorld::Definition(target);
        UnitWorld::Put(definition, 24, c.mobile);
        UnitWorld::Put(definition, 12, 100);
        UnitWorld::Put(definition, 80, 50);
        targetArmy->flags = c.armyFlags;
        targetArmy->stepPoint[0] = c.stepX;
        targetArmy->stepPoint[1] = c.stepY;
        targetArmy->destination[0] = c.destX;
        targetArmy->destination[1] = c.destY;
        targetArmy->visibleMask = c.visible;
        // An accelerating shot without ramp: aiming speed 1000, no fixed time.
        UnitWorld::Put(unitWorld.shots[0], 0, 3);
        UnitWorld::Put(unitWorld.shots[0], 12, 1000);
        army->target = Ptr32_FromPointer(targetArmy);
        army->mode = kArmyModeTarget;
        FixedVector aim{};
        const bool answer = Weapon_PredictAimPoint(0, 0, 0, reinterpret_cast<ShotDefinition*>(unitWorld.shots[0]),
                                                   army, &aim);
        EXPECT_EQ(answer, c.answer);
        if (!c.answer) {
            EXPECT_EQ(army->target, 0u);
            EXPECT_EQ(army->mode, 0u);
            continue;
        }
        EXPECT_NEAR(aim.x, c.x, 2);
        EXPECT_NEAR(aim.y, c.y, 2);
        EXPECT_EQ(aim.z, c.z);
    }
    // A target position; neither: no point.
    Army* army = &unitWorld.armies[0];
    army->target = 0;
    army->mode = kArmyModePosition;
    army->targetPoint[0] = -7, army->targetPoint[1] = 8, army->targetPoint[2] = 9;
    FixedVector aim{};
    EXPECT_TRUE(Weapon_PredictAimPoint(0, 0, 0, nullptr, army, &aim));
    EXPECT_EQ(aim.x, -7);
    EXPECT_EQ(aim.z, 9);
    army->mode = 0;
    EXPECT_FALSE(Weapon_PredictAimPoint(0, 0, 0, nullptr, army, &aim));
}

TEST_F(UnitClassTest, FireFromMuzzleByIndex) {
    ModelRuntime* runtime = unitWorld.NewRuntime(21, 1);
    WorldObject* root = unitWorld.NewNode(runtime, nullptr, {100, 0, 0},
                                          {At(0, kPointMuzzle, 0, 40, 0), At(3, kPointMuzzle, 0, -40, 0)});
    ModelNode_UpdateTransforms(root);
    auto* shot = reinterpret_cast<ShotDefinition*>(unitWorld.shots[0]);
    auto* definition = reinterpret_cast<ModelDefinition*>(UnitWorld::Definition(runtime));
    EXPECT_EQ(Weapon_FireFromMuzzle(nullptr, 1, 2, 3, 3, shot, root, definition, &unitWorld.world), 0u);
    std::vector<Fired> shots = TakeShots();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].fromY, -40);
    EXPECT_EQ(shots[0].x, 3);  // the point itself, no parallel shift
    EXPECT_EQ(shots[0].y, 2);
    EXPECT_EQ(Weapon_FireFromMuzzle(nullptr, 1, 2, 3, 1, shot, root, definition, &unitWorld.world), 1u);
    EXPECT_TRUE(TakeShots().empty());
}

TEST_F(UnitClassTest, FireAtBestTargetRestoresTheWeaponRange) {
    Army* aircraftArmy = nullptr;
    ModelRuntime* aircraft = unitWorld.NewRuntime(21, 1, &aircraftArmy);
    WorldObject* node = unitWorld.NewNode(aircraft, nullptr, {0, 0, 3000},
                                          {At(0, kPointMuzzle, 0, 60, 0), At(0, kPointMuzzle, 0, -60, 0),
                                           At(1, kPointMuzzle, 0, 0, 0)});
    ModelNode_UpdateTransforms(node);
    aircraftArmy->partMaxima[2] = 777;
    aircraftArmy->classDamage[0] = 100;
    auto* shot = reinterpret_cast<ShotDefinition*>(unitWorld.shots[0]);
    auto* definition = reinterpret_cast<ModelDefinition*>(UnitWorld::Definition(aircraft));

    // Candidates of faction 0, of its own faction and halted ones are passed
    // over: the shots go to the given point shifted by each muzzle's offset.
    UnitWorld::Put(UnitWorld::Definition(unitWorld.NewModel(1, 0, 500, 0, 0)), 220, 300);
    UnitWorld::Put(UnitWorld::Definition(unitWorld.NewModel(1, 1, 600, 0, 0)), 220, 300);
    ModelRuntime* halted = unitWorld.NewModel(1, 2, 700, 0, 0);
    halted->state = kRuntimeHalted;
    Weapon_FireAtBestTarget(nullptr, 0, 0, 1000, 0, shot, node, definition, &unitWorld.world);
    std::vector<Fired> shots = TakeShots();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].y + shots[1].y, 0);
    EXPECT_EQ(std::abs(shots[0].y), 60);
    EXPECT_EQ(shots[0].x, 1000);
    EXPECT_EQ(shots[0].owner, Address(aircraftArmy));
    EXPECT_EQ(aircraftArmy->partMaxima[2], 777u);

    // A scored hostile candidate within 4096 beyond its radius is aimed at
    // itself by every muzzle; the range is put back.
    ModelRuntime* enemy = unitWorld.NewModel(1, 2, 4000, 100, 20);
    UnitWorld::Put(UnitWorld::Definition(enemy), 220, 300);
    ModelNode_UpdateBandMasks(300, UnitWorld::Root(enemy));
    for (uint32_t word : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) aircraftArmy->classDamage[word] = 100;
    UnitWorld::ArmyOf(enemy)->visibleMask = 0xFFFFFFFF;
    const int32_t score = TargetAcquisition_ScoreCandidate(0, 1, 0xFFFFFFFF, 0xFFFFFFFF, UnitWorld::ArmyOf(enemy),
                                                           aircraftArmy);
    aircraftArmy->partMaxima[2] = 777;
    Weapon_FireAtBestTarget(nullptr, 0, 0, 1000, 0, shot, node, definition, &unitWorld.world);
    shots = TakeShots();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(aircraftArmy->partMaxima[2], 777u);
    EXPECT_GT(score, 0);
    // 3000 from (1000, 0): within 4096 + 300.
    EXPECT_EQ(shots[0].x, 4000);
    EXPECT_EQ(shots[1].x, 4000);
    EXPECT_EQ(shots[0].y, 100);
    EXPECT_EQ(shots[0].z, 20);
    // Far from the given point: the point stands.
    Weapon_FireAtBestTarget(nullptr, 0, 0, -8000, 0, shot, node, definition, &unitWorld.world);
    shots = TakeShots();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].x, -8000);
}

TEST_F(UnitClassTest, RecoilTiltArmyQueriesAndSlide) {
    Army army{};
    Weapon_SetRecoilTilt(0x1234, 7, 0, &army);
    Weapon_SetRecoilTilt(0x1234, 0, 4, &army);
    EXPECT_EQ(army.tiltCountdown, 0);
    Weapon_SetRecoilTilt(0x1234, 7, 4, &army);
    EXPECT_EQ(army.tiltAxis, 0x1234u);
    EXPECT_EQ(army.tiltCountdown, 4);
    EXPECT_EQ(army.tiltStep, 7);

    struct Case {
        int32_t damage;
        bool unarmed, notRepairer;
    };
    for (const Case& c : {Case{0, true, true}, Case{5, false, true}, Case{-5, false, false},
                          Case{INT32_MIN, false, false}, Case{INT32_MAX, false, true}}) {
        army.classDamage[0] = c.damage;
        EXPECT_EQ(Army_IsUnarmed(&army), c.unarmed) << c.damage;
        EXPECT_EQ(Army_IsNotRepairer(&army), c.notRepairer) << c.damage;
    }

    WorldObject node{};
    Node_SlideAlongOffset(&node, 500);
    EXPECT_EQ(node.localOffset[0], 0);
    EXPECT_EQ(node.flags, 0u);
    node.localOffset[0] = 300, node.localOffset[1] = 400;
    Node_SlideAlongOffset(&node, 50);
    EXPECT_EQ(node.localOffset[0], 330);
    EXPECT_EQ(node.localOffset[1], 440);
    Node_SlideAlongOffset(&node, -50);
    EXPECT_EQ(node.localOffset[0], 300);
    EXPECT_EQ(node.localOffset[1], 400);
    EXPECT_NE(node.flags & kObjectMatrixChanged, 0u);
}

// ---------------------------------------------------------------------------
// The walker (class 3) on a fixture slope

struct Walker {
    ModelRuntime* runtime;
    Army* army;
    WorldObject *root, *legs[2], *lower[2], *feet[2];
    uint8_t* definition;
};

// A walker at (x, y): two legs 150 to either side, each a thigh and a shin
// of 200 down to a foot; steps of 400 lifted 100, turns of 0x1000.
Walker MakeWalker(int32_t x, int32_t y) {
    Walker w{};
    w.runtime = unitWorld.NewRuntime(3, 1, &w.army);
    w.definition = UnitWorld::Definition(w.runtime);
    w.root = unitWorld.NewNode(w.runtime, nullptr, {x, y, 0});
    for (uint32_t f = 0; f < 2; ++f) {
        w.legs[f] = unitWorld.NewNode(w.runtime, w.root, {0, f == 0 ? 150 : -150, 0}, {}, 60);
        w.lower[f] = unitWorld.NewNode(w.runtime, w.legs[f], {0, 0, -200});
        w.feet[f] = unitWorld.NewNode(w.runtime, w.lower[f], {0, 0, -200});
    }
    for (auto [offset, value] : std::vector<std::pair<uint32_t, int32_t>>{
             {12, 100}, {24, 2}, {192, 400}, {196, 100}, {200, 0x1000}, {220, 300}, {84, 10}, {408, 1000}}) {
        UnitWorld::Put(w.definition, offset, value);
    }
    WalkerClass_Create(reinterpret_cast<ModelDefinition*>(w.definition), w.runtime);
    EXPECT_EQ(ModelRuntime_Word(w.runtime, 176), 150);
    EXPECT_TRUE(Locomotion_Legs(0, y, x, w.root, &unitWorld.world));
    return w;
}

int32_t GroundAt(FieldGridHeader* grid, int32_t x, int32_t y) {
    int32_t height = 0;
    uint32_t tilt = 0;
    EXPECT_TRUE(FieldGrid_HeightAndTiltAt(y, x, grid, &height, &tilt));
    return height;
}

class WalkerTest : public UnitClassTest {
protected:
    PathField field{15, 15};
    void SetUp() override {
        UnitClassTest::SetUp();
        EnsureArena();
        unitWorld.Reset(field.grid());
    }
};

TEST_F(WalkerTest, FeetArePutUnderTheBodyOnTheSlope) {
    const WorldPoint p = PointIn(7, 5);
    Walker w = MakeWalker(p.x, p.y);
    for (uint32_t f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const int32_t x = ModelRuntime_Word(w.runtime, 120 + 4 * f), y = ModelRuntime_Word(w.runtime, 128 + 4 * f);
        // Square to heading 0: straight to the side.
        EXPECT_EQ(x, p.x);
        EXPECT_EQ(y, p.y + (f == 0 ? 150 : -150));
        EXPECT_EQ(ModelRuntime_Word(w.runtime, 136 + 4 * f), GroundAt(field.grid(), x, y));
        EXPECT_EQ(ModelRuntime_Word(w.runtime, 144 + 4 * f), x);
        EXPECT_EQ(ModelRuntime_Word(w.runtime, 168 + 4 * f), 0);
    }
    // The body over the middle of the feet, raised by the second leg's mesh
    // word (60) and the height offset (10); the slope makes the feet differ.
    EXPECT_NE(ModelRuntime_Word(w.runtime, 136), ModelRuntime_Word(w.runtime, 140));
    EXPECT_EQ(w.root->matrix.m[9], p.x);
    EXPECT_EQ(w.root->matrix.m[10], p.y);
    EXPECT_EQ(w.root->matrix.m[11],
              (ModelRuntime_Word(w.runtime, 136) + ModelRuntime_Word(w.runtime, 140)) / 2 + 70);
}

// Ticks the walker and keeps the trace of foot A's place at each tick.
std::vector<FixedVector> WalkFor(Walker& w, uint32_t ticks) {
    std::vector<FixedVector> trace;
    for (uint32_t i = 0; i < ticks; ++i) {
        WalkerClass_Tick(&unitWorld.world, w.runtime);
        trace.push_back({ModelRuntime_Word(w.runtime, 120), ModelRuntime_Word(w.runtime, 128),
                         ModelRuntime_Word(w.runtime, 136)});
    }
    return trace;
}

TEST_F(WalkerTest, WalksUpTheSlopeWithFeetOnTheGroundAndStops) {
    const WorldPoint start = PointIn(7, 2);
    Walker w = MakeWalker(start.x, start.y);
    // A move 12000 units ahead (heading 0, along x).
    const int32_t goalX = start.x + 12000;
    Army_SetMoveTarget(start.y, goalX, w.army);
    w.army->goal[0] = goalX;
    w.army->goal[1] = start.y;
    w.army->destination[0] = goalX;
    w.army->destination[1] = start.y;
    const std::vector<FixedVector> trace = WalkFor(w, 400);
    // It went forward, and stopped once the army arrived (within 4096).
    EXPECT_GT(w.root->matrix.m[9], goalX - 4096 - 800);
    EXPECT_EQ(ModelRuntime_Word(w.runtime, 184) & 0x23, 0);
    const int32_t restX = w.root->matrix.m[9];
    WalkFor(w, 20);
    EXPECT_EQ(w.root->matrix.m[9], restX);
    // Every foot-down place lies on the ground; a foot never goes backwards.
    for (size_t i = 1; i < trace.size(); ++i) {
        EXPECT_GE(trace[i].x, trace[i - 1].x);
        if (trace[i].x != trace[i - 1].x) { EXPECT_EQ(trace[i].z, GroundAt(field.grid(), trace[i].x, trace[i].y)); }
    }
    // Square feet at rest.
    EXPECT_NEAR(ModelRuntime_Word(w.runtime, 120), ModelRuntime_Word(w.runtime, 124), 420);
}

TEST_F(WalkerTest, TurnsInPlaceInTwoHalvesThenStraightens) {
    const WorldPoint start = PointIn(7, 5);
    Walker w = MakeWalker(start.x, start.y);
    // A step point far behind and to the left: heading 0x6000.
    const uint64_t xy = FixedMath_PolarToXY(0x6000, 9000);
    const int32_t x = start.x + static_cast<int32_t>(static_cast<uint32_t>(xy));
    const int32_t y = start.y + static_cast<int32_t>(xy >> 32);
    Army_SetMoveTarget(y, x, w.army);
    w.army->goal[0] = x;
    w.army->goal[1] = y;
    WalkerClass_Tick(&unitWorld.world, w.runtime);
    // The first half of a turn of 0x1000 with foot A; the second half waits.
    uint32_t flags = static_cast<uint32_t>(ModelRuntime_Word(w.runtime, 184));
    EXPECT_EQ(flags & 0x5F, 0x15u);
    EXPECT_EQ(flags >> 16, 0x800u);
    EXPECT_EQ(ModelRuntime_Word(w.runtime, 100), 0x800);
    // Run to the end of that step: the turn step with foot B follows.
    for (int i = 0; i < 40 && (ModelRuntime_Word(w.runtime, 184) & 0x3) != 0; ++i)
        WalkerClass_Tick(&unitWorld.world, w.runtime);
    EXPECT_EQ(w.root->heading, 0x800);
    WalkerClass_Tick(&unitWorld.world, w.runtime);
    flags = static_cast<uint32_t>(ModelRuntime_Word(w.runtime, 184));
    EXPECT_EQ(flags & 0x7F, 0x4Au);
    EXPECT_EQ(flags >> 16, 0u);
    EXPECT_EQ(ModelRuntime_Word(w.runtime, 100), 0x1000);
    for (int i = 0; i < 40 && (ModelRuntime_Word(w.runtime, 184) & 0x3) != 0; ++i)
        WalkerClass_Tick(&unitWorld.world, w.runtime);
    EXPECT_EQ(w.root->heading, 0x1000);
    // Foot B stands square to the new heading, twice the side distance from A.
    const int64_t dx = int64_t{ModelRuntime_Word(w.runtime, 120)} - ModelRuntime_Word(w.runtime, 124);
    const int64_t dy = int64_t{ModelRuntime_Word(w.runtime, 128)} - ModelRuntime_Word(w.runtime, 132);
    const uint32_t line = static_cast<uint32_t>(FixedMath_Atan2(static_cast<int32_t>(dy), static_cast<int32_t>(dx))) & 0xFFFF;
    EXPECT_NEAR(static_cast<int32_t>(line), 0x5000, 64);
    EXPECT_NEAR(static_cast<double>(FixedMath_Length2(static_cast<int32_t>(dx), static_cast<int32_t>(dy))), 300, 3);
}

TEST_F(WalkerTest, StopsAndReplansWithin64UnitsOfItsStepPoint) {
    const WorldPoint start = PointIn(7, 5);
    Walker w = MakeWalker(start.x, start.y);
    // Facing away from a step point 60 units behind: stop, not a turn.
    w.army->flags = kArmyMoving;
    w.army->stepPoint[0] = start.x - 60;
    w.army->stepPoint[1] = start.y;
    w.army->goal[0] = start.x - 60000;
    w.army->goal[1] = start.y;
    w.army->destination[0] = start.x - 60;
    w.army->destination[1] = start.y;
    WalkerClass_Tick(&unitWorld.world, w.runtime);
    EXPECT_EQ(ModelRuntime_Word(w.runtime, 184) & 0x33, 0);
    EXPECT_NE(w.army->flags & kArmyReplan, 0u);
    EXPECT_EQ(w.root->matrix.m[9], start.x);
}

TEST_F(WalkerTest, DrownsInDeepWater) {
    const WorldPoint p = PointIn(7, 5);
    for (uint32_t r = 0; r < 15; ++r) {
        for (uint32_t c = 0; c < 15; ++c) field.image.cell(r, c)->water = 1500;
    }
    Walker w = MakeWalker(p.x, p.y);
    UnitWorld::Put(w.definition, 404, 256);
    UnitWorld::Put(w.definition, 96, 100000);
    w.runtime->health = 100000;
    WalkerClass_Tick(&unitWorld.world, w.runtime);
    const int32_t delta = FieldGrid_WaterDeltaAt(p.y, p.x, field.grid());
    ASSERT_GT(delta, 1000);
    EXPECT_EQ(w.runtime->health, 100000 - ((int64_t{delta} * 256) >> 7));
}

}  // namespace
