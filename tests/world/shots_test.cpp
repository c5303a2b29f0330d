// Shots: the ballistic solution and aiming numbers, creation, the flight of
// the four kinds at every game speed, impacts on models, ground and water,
// beams, homing, the lob-and-drop, the full pool, the saved-slot check and
// the shot graphics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/positional.h"
#include "core/standin_calls.h"
#include "world/dynamic_light_table.h"
#include "terrain/field_ray.h"
#include "terrain/field_visibility.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/log_capture.h"
#include "tests/terrain/field_support.h"
#include "tests/world/world_support.h"
#include "world/effects.h"
#include "world/shots.h"
#include "world/hit_test.h"
#include "world/runtime_common.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A 736-byte shot definition in the arena with its words set directly.
struct ShotDef {
    // The bytes belong to the arena and the struct holds just their address, so copies of a
    // ShotDef change the same definition.
    uint8_t* bytes;
    ShotDefinition* get() const { return reinterpret_cast<ShotDefinition*>(bytes); }
    // Takes 64 bits so that negative numbers and full 32-bit words such as addresses both fit; the
    // low 32 bits are stored, -50 as 0xFFFFFFCE. Returns itself for chained calls.
    ShotDef& set(uint32_t offset, int64_t value) {
        AssetBytes_Put32(bytes, offset, static_cast<uint32_t>(value));
        return *this;
    }
    uint32_t word(uint32_t offset) const { return AssetBytes_Get32(bytes, offset); }
};

// The Effect_Create calls since the last look: definition address per call.
struct EffectCall {
    // What the tests need to know of an effect, read back from the pool: the three angles are the
    // heading, pitch and roll of its node, in that order.
    uint32_t ownerKind, owner, angle20, angle16, angle12;
    int32_t z, y, x;
    uint32_t definition;
};
// The effects made since the last look, in pool order.
uint32_t effectsSeen = 0;
// Collects the effects in slots at or above the mark and moves the mark past them. It expects new
// effects to take higher slots than those already seen. Tests also call it right after firing, to
// discard whatever the launch made.
std::vector<EffectCall> TakeEffects() {
    std::vector<EffectCall> calls;
    for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
        const EffectSlot& slot = EffectPool[i];
        if (slot.node == 0 || i < effectsSeen) continue;
        const WorldObject* node = Ptr32_ToPointer<const WorldObject>(slot.node);
        calls.push_back({slot.ownerKind, slot.owner, static_cast<uint32_t>(node->heading),
                         static_cast<uint32_t>(node->pitch), static_cast<uint32_t>(node->roll), node->matrix.m[11],
                         node->matrix.m[10], node->matrix.m[9], slot.definition});
        effectsSeen = i + 1;
    }
    return calls;
}

class ShotTest : public WorldTest {
public:
    void SetUp() override {
        WorldTest::SetUp();
        ShotPool = static_cast<ShotSlot*>(Alloc(kShotPoolBytes));
        // The origin is one byte before the base: an offset of 1 is slot 0, and an offset of 0 is
        // no slot.
        ShotPoolOrigin = reinterpret_cast<uint8_t*>(ShotPool) - 1;
        EffectPool = static_cast<EffectSlot*>(Alloc(kEffectPoolBytes));
        EffectPoolOrigin = reinterpret_cast<uint8_t*>(EffectPool) - 1;
        // The effect pool is new, so the mark of the test before must not carry over.
        effectsSeen = 0;
        DynamicLights_Clear();
        world_->viewFaction = 1;
        // Eight separate blocks whose addresses serve as effect definitions, so a test can tell by
        // the address which word of the shot definition was used.
        for (uint32_t& effect : effects_) effect = Ptr32_FromPointer(Alloc(192));
    }
    void TearDown() override {
        ShotPool = nullptr;
        ShotPoolOrigin = nullptr;
        EffectPool = nullptr;
        EffectPoolOrigin = nullptr;
        // The tests' definitions lie in the arena, so the table must not keep their addresses
        // beyond the test.
        for (ShotDefinition*& slot : ShotDefinitionTable) slot = nullptr;
        // The flight test changes this global, and the other tests count on one step a tick.
        TickStep = 1;
        WorldTest::TearDown();
    }

    // Word 0 is the kind (0 beam, 1 ballistic, 2 lob and drop, 3 accelerating), word 8 the id that
    // lookups go by, word 12 the speed and word 208 the lifetime in steps. The tests set further
    // words by offset.
    ShotDef Def(uint32_t kind, int32_t speed, int32_t lifetime = 100) {
        ShotDef d{static_cast<uint8_t*>(Alloc(736))};
        d.set(0, kind).set(8, 77).set(12, speed).set(208, lifetime);
        return d;
    }
    // A mesh record with radius and the attachment entries (index, kind, x, y, z).
    struct Point {
        uint32_t index, kind;
        int32_t x, y, z;
    };
    void* Mesh(int32_t radius, const std::vector<Point>& points) {
        // A bare record of 256 bytes, followed by 16 bytes a point. Word 216 is the radius, word
        // 228 the offset of the points and word 232 their number.
        uint8_t* mesh = static_cast<uint8_t*>(Alloc(256 + 16 * points.size()));
        AssetBytes_Put32(mesh, 216, static_cast<uint32_t>(radius));
        AssetBytes_Put32(mesh, 228, 256);
        AssetBytes_Put32(mesh, 232, static_cast<uint32_t>(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            uint8_t* entry = mesh + 256 + 16 * i;
            // Index and kind share one word: index 1 and kind 3 make 0x13.
            AssetBytes_Put32(entry, 0, points[i].index << 4 | points[i].kind);
            AssetBytes_Put32(entry, 4, static_cast<uint32_t>(points[i].x));
            AssetBytes_Put32(entry, 8, static_cast<uint32_t>(points[i].y));
            AssetBytes_Put32(entry, 12, static_cast<uint32_t>(points[i].z));
        }
        return mesh;
    }

    // A model in the world's list: a root node at (x, y, z) whose mesh is
    // a cube reaching `radius` along each axis (so that rays along an axis
    // meet it where they would meet a sphere of that radius), whose runtime
    // has the health and whose definition has the target class, runtime
    // class and aim height.
    ModelRuntime* Model(int32_t x, int32_t y, int32_t z, int32_t radius, uint32_t targetClass, int32_t health = 1000,
                        uint32_t runtimeClass = 0, int32_t aimHeight = 0) {
        // Records are handed out in order and not reused, so each model of a test has a runtime of
        // its own.
        ModelRuntime* runtime = &ModelRuntimePoolBase[models_++];
        uint8_t* definition = static_cast<uint8_t*>(Alloc(1024));
        AssetBytes_Put32(definition, 92, targetClass);
        AssetBytes_Put32(definition, 76, runtimeClass);
        AssetBytes_Put32(definition, 80, static_cast<uint32_t>(aimHeight));
        AssetBytes_Put32(definition, 96, static_cast<uint32_t>(health));  // the maximum
        WorldObject* node = WorldObject_Allocate(world_);
        WorldObject_LinkIntoList(node);
        node->kind = kObjectModelNode;
        node->owner = Ptr32_FromPointer(runtime);
        // The mesh's radius must reach the corners of the cube, sqrt(3) times as far out as its
        // faces: for 100 that is 173.2, rounded up to 174, plus 1. The id uses the counter after
        // its increase, so no two of these meshes share one.
        const Bytes cube = ModelMeshFile_Write({.id = 5000 + models_,
                                                .radius = static_cast<int32_t>(std::ceil(radius * std::sqrt(3.0))) + 1,
                                                .levels = {ModelMesh_BoxFaces({-radius, -radius, -radius},
                                                                              {radius, radius, radius})}});
        uint8_t* mesh = ToArena(cube);
        EXPECT_EQ(SpriteAsset_RegisterAndRelocate(reinterpret_cast<SpriteAsset*>(mesh),
                                                  static_cast<uint32_t>(cube.size())),
                  0u);
        node->mesh = Ptr32_FromPointer(mesh);
        // Taken from the mesh record and not from the parameter, because the node needs the radius
        // that encloses the cube.
        node->radius = static_cast<int32_t>(AssetBytes_Get32(mesh, 216));
        Place(node, x, y, z);
        runtime->definition = Ptr32_FromPointer(definition);
        runtime->root = Ptr32_FromPointer(node);
        runtime->health = health;
        return runtime;
    }
    static void Place(WorldObject* node, int32_t x, int32_t y, int32_t z) {
        node->matrix.m[9] = x;
        node->matrix.m[10] = y;
        node->matrix.m[11] = z;
        // The band masks are updated with each move made here, so tests move nodes through Place
        // and not by writing the matrix.
        ModelNode_UpdateBandMasks(0, node);
    }
    static WorldObject* NodeOf(const ShotSlot* slot) { return Ptr32_ToPointer<WorldObject>(slot->node); }
    static WorldObject* RootOf(const ModelRuntime* runtime) { return Ptr32_ToPointer<WorldObject>(runtime->root); }

    ShotSlot* Fire(ShotDef& d, int32_t toX, int32_t toY, int32_t toZ, int32_t fromX = 0, int32_t fromY = 0,
                   int32_t fromZ = 0, ModelRuntime* target = nullptr, Army* owner = nullptr) {
        // Shot_Create takes z, y, x, first of the point aimed at and then of the start; Fire turns
        // its own x, y, z order around.
        return Shot_Create(target, owner, toZ, toY, toX, fromZ, fromY, fromX, d.get(), world_);
    }
    void Tick(ShotSlot* slot) {
        // A shot that has ended has node 0, so a loop may go on ticking a finished slot.
        if (slot->node != 0) Shot_Tick(world_, NodeOf(slot));
    }

    uint32_t effects_[8] = {};
    uint32_t models_ = 0;
};

// The 16-bit angle of atan2(y, x), for reference values.
int32_t AngleOf(double y, double x) { return static_cast<int32_t>(std::lround(std::atan2(y, x) * 32768.0 / kPi)); }

// ---------------------------------------------------------------------------
// The ballistic solution and the aiming numbers

TEST_F(ShotTest, SolveGivesSteepOrFlatArcsAndStraightLinesCappedAtVertical) {
    struct Case {
        const char* name;
        uint32_t kind;
        int32_t speed, gravity, pitchOffset;
        int32_t dx, dy, dz;
        int32_t pitch, heading;  // expected (pitch within 3 units of the reference)
    };
    // Kind 1 with v = 100, g = 10, d = 1000: r = -200000 dz; s = +-sqrt(r).
    const double r4095 = 200000.0 * 4095, r4096 = 200000.0 * 4096;
    // Angles are 16-bit, 0x4000 a quarter turn. With r = v^4 - g (g d^2 + 2 dz v^2) the pitch is
    // atan2(v^2 -+ sqrt(r), g d): the flat arc up to a height difference of 4095, the steep one
    // from 4096. At 100 above, r is -20000000 and counts as 0, which gives 45 degrees. The rising
    // beam is 0x2000 + 0x100 = 0x2100. The lob ignores its offset and the direction to the target.
    const Case cases[] = {
        {"ballistic 4095 below: flat", 1, 100, 10, 0, 1000, 0, -4095, AngleOf(10000 - std::sqrt(r4095), 10000), 0},
        {"ballistic 4096 below: steep", 1, 100, 10, 0, 1000, 0, -4096, AngleOf(10000 + std::sqrt(r4096), 10000), 0},
        {"ballistic 4095 above: flat", 1, 1000, 1, 0, 0, 1000, 4095,
         AngleOf(1e6 - std::sqrt(1e6 * (1e6 - 8190) - 1e6), 1000), 0x4000},
        {"ballistic 4096 above: steep", 1, 1000, 1, 0, 0, 1000, 4096,
         AngleOf(1e6 + std::sqrt(1e6 * (1e6 - 8192) - 1e6), 1000), 0x4000},
        {"ballistic out of reach: r clamped at 0", 1, 100, 10, 0, 1000, 0, 100, AngleOf(10000, 10000), 0},
        {"lob and drop: straight up", 2, 100, 10, 0x300, 1000, 1000, 500, 0x4000, 0},
        {"beam: line plus offset", 0, 100, 0, 0x100, 1000, 0, 1000, 0x2100, 0},
        {"beam: downwards", 0, 100, 0, 0, 0, -1000, -1000, -0x2000, -0x4000},
        {"accelerating: capped at vertical", 3, 100, 0, 0x800, 10, 0, 1000, 0x4000, 0},
        {"accelerating: offset to exactly vertical", 3, 100, 0, 0x2000, 1000, 0, 1000, 0x4000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShotDef d = Def(c.kind, c.speed);
        d.set(220, c.gravity).set(632, c.pitchOffset);
        // Start and target are both shifted by (7000, -300, 5000), so a solution that used
        // positions instead of differences would fail.
        const uint32_t solution = ShotBallistics_Solve(5000 + c.dz, -300 + c.dy, 7000 + c.dx, 5000, -300, 7000, d.get());
        EXPECT_NEAR(ShotBallistics_PitchOf(solution), c.pitch, 3);
        // The low half of the solution is the heading; masking makes -0x4000 and 0xC000 equal.
        EXPECT_EQ(solution & 0xFFFF, static_cast<uint32_t>(c.heading) & 0xFFFF);
    }
}

TEST_F(ShotTest, AimingNumbers) {
    struct Case {
        const char* name;
        uint32_t kind;
        int32_t speed, gravity, lifetime, ramp, kind2Range, homing;
        int32_t range, aimSpeed, fixedTime;
    };
    // A straight range is speed times lifetime, less about two thirds (171/256) of the ramp: ramp
    // 12 gives 100 * (50 - 8) = 4200. For ramp 100 that share is 66.8, which the range takes as 67
    // and the fixed time as 66; with a lifetime of 50 the range is then negative. An aim speed of
    // 0x7FFFFFFF means no lead, for the beam and the homing shot. The saturating cases multiply
    // the largest int32 and must not wrap.
    const Case cases[] = {
        {"ballistic: v^2/g x 9/8", 1, 100, 10, 50, 0, 0, 0, 1125, 100, 0},
        {"ballistic without gravity: straight form", 1, 100, 0, 50, 0, 0, 0, 5000, 100, 0},
        {"ballistic with negative gravity: straight form", 1, 100, -5, 50, 12, 0, 0, 4200, 100, 0},
        {"lob and drop: its range word", 2, 100, 10, 50, 30, 7777, 0, 7777, 100, 0},
        {"beam: no lead", 0, 100, 0, 50, 12, 0, 0, 4200, 0x7FFFFFFF, 0},
        {"accelerating: ramp rounded up", 3, 100, 0, 50, 3, 0, 0, 4800, 100, 3 * 171 / 256},
        {"accelerating: fixed time", 3, 100, 0, 500, 100, 0, 0, 100 * (500 - 67), 100, 66},
        {"accelerating homing: no lead, no fixed time", 3, 100, 0, 50, 100, 0, 8, 100 * (50 - 67), 0x7FFFFFFF, 0},
        {"accelerating with negative ramp", 3, 100, 0, 50, -100, 0, 0, 100 * (50 + 66), 100, -66},
        {"range saturates", 3, 0x7FFFFFFF, 0, 100, 0, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0},
        {"ballistic range saturates", 1, 0x7FFFFFFF, 1, 100, 0, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShotDef d = Def(c.kind, c.speed, c.lifetime);
        // Word 220 is the gravity, 624 the ramp time, 636 the range of kind 2 and 656 the homing
        // rate.
        d.set(220, c.gravity).set(624, c.ramp).set(636, c.kind2Range).set(656, c.homing);
        EXPECT_EQ(ShotBallistics_Range(d.get()), c.range);
        EXPECT_EQ(ShotBallistics_AimSpeed(d.get()), c.aimSpeed);
        EXPECT_EQ(ShotBallistics_FixedTime(d.get()), c.fixedTime);
    }
}

// ---------------------------------------------------------------------------
// Creation

TEST_F(ShotTest, CreationFillsTheSlotAndTheNode) {
    ShotDef d = Def(1, 200, 40);
    // The words get different values, so a field filled from the wrong one shows up.
    d.set(220, 6).set(348, 48).set(632, 0).set(620, 5).set(604, 0x7F123456).set(608, 900).set(644, 0xFFFFFFFF);
    d.set(212, effects_[0]);
    d.set(660, Ptr32_FromPointer(Mesh(33, {{0, 4, 10, 0, 0}, {0, 3, 20, 0, 0}})));
    Army* owner = ArmyAt(0, 3);
    ModelRuntime* target = Model(50000, 0, 0, 100, 1);
    ShotSlot* slot = Fire(d, 5000, 0, 0, 100, 200, 300, target, owner);
    ASSERT_NE(slot, nullptr);
    WorldObject* node = NodeOf(slot);
    EXPECT_EQ(slot, &ShotPool[0]);
    // Linked at the head, before the launch effect that came after it.
    const WorldObject* head = Ptr32_ToPointer<const WorldObject>(world_->objects);
    ASSERT_NE(head, nullptr);
    // Either the shot leads the list, or the launch effect does with the shot right behind it.
    EXPECT_EQ(head->kind == kObjectShot ? world_->objects : head->next, slot->node);
    EXPECT_EQ(node->kind, kObjectShot);
    EXPECT_EQ(node->owner, Ptr32_FromPointer(slot));
    EXPECT_EQ(slot->definition, Ptr32_FromPointer(d.get()));
    EXPECT_EQ(slot->speed, 200);
    EXPECT_EQ(slot->lifetime, 40);
    EXPECT_EQ(slot->owner, Ptr32_FromPointer(owner));
    EXPECT_EQ(slot->target, Ptr32_FromPointer(target));
    // The frame and trail timers start at their full periods, words 348 and 620, and not at 0.
    EXPECT_EQ(slot->frameTimer, 48);
    EXPECT_EQ(slot->trailTimer, 5);
    EXPECT_EQ(node->word68, -1);
    EXPECT_EQ(node->radius, 33);
    EXPECT_EQ(node->mesh, d.word(660));
    const uint32_t solution = ShotBallistics_Solve(0, 0, 5000, 300, 200, 100, d.get());
    // The shot must leave along the same solution that the aiming functions give for these two
    // points.
    EXPECT_EQ(node->pitch, ShotBallistics_PitchOf(solution));
    EXPECT_EQ(node->roll, static_cast<int32_t>(solution & 0xFFFF));  // heading
    EXPECT_EQ(node->heading, node->roll);                            // spin starts at the heading
    FixedVector v;
    FixedMath_VectorFromAngles(&v, static_cast<uint32_t>(node->pitch), static_cast<uint32_t>(node->roll), 200);
    EXPECT_EQ(slot->velocity[0], v.x);
    EXPECT_EQ(slot->velocity[2], v.z + 3);  // raised by half the gravity
    EXPECT_EQ(node->matrix.m[9], 100);
    EXPECT_EQ(node->matrix.m[11], 300);
    // The light at the mesh's (0, 4) point, kept in word 92.
    DynamicLight* light = Ptr32_ToPointer<DynamicLight>(node->word92);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->colour, 0x123456u);
    // The colour's top byte times 256 is its radius, the parameter the ticks it grows.
    EXPECT_EQ(light->radius, 0x7F00);
    EXPECT_EQ(light->duration, 900);
    EXPECT_EQ(light->radiusSquared, 0);
    FixedVector point;
    // The light sits at a point of the mesh, so its place is that point taken through the shot's
    // matrix and not the shot's own centre.
    const FixedVector local = {10, 0, 0};
    FixedMath_TransformPoint(&point, &local, &node->matrix);
    EXPECT_EQ(light->x, point.x);
    // The launch effect at the (0, 3) point with the node's three angle words, without owner.
    const std::vector<EffectCall> effects = TakeEffects();
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].definition, effects_[0]);
    EXPECT_EQ(effects[0].ownerKind, 0u);
    EXPECT_EQ(effects[0].angle20, static_cast<uint32_t>(node->heading));
    EXPECT_EQ(effects[0].angle16, static_cast<uint32_t>(node->pitch));
    EXPECT_EQ(effects[0].angle12, static_cast<uint32_t>(node->roll));
    // Flags: changed matrix, the draw bits (unseen: none) and 0x10.
    EXPECT_EQ(node->flags & 0x1Du, 0x11u);

    // A ramp time starts the shot at speed 0.
    d.set(624, 8);
    ShotSlot* second = Fire(d, 5000, 0, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second, &ShotPool[1]);
    EXPECT_EQ(second->speed, 0);
    // Aiming at the start itself still makes a shot, although there is no direction to take.
    EXPECT_EQ(Fire(d, 0, 0, 0, 0, 0, 0), &ShotPool[2]);
    // Without a definition nothing is made.
    EXPECT_EQ(Shot_Create(nullptr, nullptr, 0, 0, 0, 0, 0, 0, nullptr, world_), nullptr);
}

TEST_F(ShotTest, TheFourThousandNinetySeventhShotDoesNothing) {
    ShotDef d = Def(3, 10);
    for (uint32_t i = 0; i < kShotPoolCount; ++i) ASSERT_NE(Fire(d, 1000, 0, 0), nullptr) << i;
    // A refused shot must leave no trace: no world object taken and the head of the list
    // unchanged.
    const uint32_t objects = ObjectsInUse();
    const uint32_t head = world_->objects;
    EXPECT_EQ(Fire(d, 1000, 0, 0), nullptr);
    EXPECT_EQ(ObjectsInUse(), objects);
    EXPECT_EQ(world_->objects, head);
    // A freed slot is taken again, the lowest first.
    Shot_Tick(world_, NodeOf(&ShotPool[9]));
    // Setting the lifetime to 1 is how these tests end a shot: the next tick counts it down to 0
    // and frees both slot and node.
    ShotPool[9].lifetime = 1;
    Shot_Tick(world_, NodeOf(&ShotPool[9]));
    EXPECT_EQ(ShotPool[9].node, 0u);
    EXPECT_EQ(Fire(d, 1000, 0, 0), &ShotPool[9]);
}

TEST_F(ShotTest, AFullWorldObjectPoolFiresNothing) {
    while (WorldObject* object = WorldObject_Allocate(world_)) object->kind = kObjectModelNode;
    ShotDef d = Def(0, 10);
    EXPECT_EQ(Fire(d, 1000, 0, 0), nullptr);
    // The slot must not stay taken when no node could be had for it.
    EXPECT_EQ(ShotPool[0].node, 0u);
}

// ---------------------------------------------------------------------------
// Flight

// Everything a flight changes, for comparing paths.
struct FlightState {
    int32_t x, y, z, heading, pitch, spin;
    uint32_t frame, age, node, word188;
    int32_t speed, lifetime, pitchOffset, trail, frameTimer;
    int32_t velocity[3];
    bool operator==(const FlightState&) const = default;
};
// The node is passed in because slot->node is 0 once the shot has ended.
FlightState StateOf(const ShotSlot* slot, const WorldObject* node) {
    // In a shot's node, roll carries the heading of the flight and heading carries the spin, so
    // the two change places here.
    return {node->matrix.m[9], node->matrix.m[10], node->matrix.m[11], node->roll, node->pitch, node->heading,
            slot->frame,       slot->age,          slot->node,         node->word188, slot->speed,
            slot->lifetime,    slot->pitchOffset,  slot->trailTimer,   slot->frameTimer,
            {slot->velocity[0], slot->velocity[1], slot->velocity[2]}};
}

// Two equal shots fly side by side, one in five ticks of step 1, the other in one tick of step 5,
// and must agree after each round. A tick that made one long step instead of five single ones
// would differ in acceleration, turning and timers.
TEST_F(ShotTest, EveryKindFliesOnePathAtEveryGameSpeed) {
    for (uint32_t kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        ShotDef d = Def(kind, 300, 60);
        // Ramp time 6 and drop time 40 fall within the 50 steps flown, so the comparison covers
        // the flight before and after both.
        d.set(220, 7).set(624, 6).set(628, 40).set(632, 0x300).set(216, 0x123).set(348, 40).set(476, 3);
        d.set(620, 4).set(656, kind == 3 ? 0x80 : 0);
        ModelRuntime* target = Model(40000, 9000, 500, 10, 1);
        // Rays must pass the target, or the shots could end on it and the comparison would stop
        // early.
        RootOf(target)->flags |= kObjectNoRayHits;
        ShotSlot* slow = Fire(d, 20000, 3000, 2000, 0, 0, 0, target);
        ShotSlot* fast = Fire(d, 20000, 3000, 2000, 0, 0, 0, target);
        ASSERT_NE(fast, nullptr);
        WorldObject* slowNode = NodeOf(slow);
        WorldObject* fastNode = NodeOf(fast);
        for (int tick = 0; tick < 10; ++tick) {
            TickStep = 1;
            for (int i = 0; i < 5; ++i) Tick(slow);
            TickStep = 5;
            Tick(fast);
            FlightState a = StateOf(slow, slowNode), b = StateOf(fast, fastNode);
            // The two shots have different nodes by nature, so that field is taken out of the
            // comparison.
            a.node = b.node = 0;
            ASSERT_EQ(a, b) << "tick " << tick;
        }
        EXPECT_EQ(slow->age, 50u);
        EXPECT_EQ(slow->lifetime, 10);
        // The shot moved towards the target side and spun.
        if (kind != 0) {
            // A beam stays where it was fired, so this holds for the moving kinds alone.
            EXPECT_GT(slowNode->matrix.m[9], 1000);
        }
        EXPECT_NE(slowNode->heading, slowNode->roll);
        // With step 1 again, a lifetime of 1 ends both shots, so the next kind starts with free
        // slots.
        TickStep = 1;
        for (ShotSlot* s : {slow, fast}) {
            if (s->node != 0) {
                s->lifetime = 1;
                Tick(s);
            }
        }
        StandInServiceCalls_Take();
    }
}

TEST_F(ShotTest, LifetimeFramesAndTrail) {
    ShotDef d = Def(3, 10, 5);
    // Word 348 is the time a frame lasts, 476 the number of frames, 620 the trail period, 616 the
    // trail effect and 612 the fading time of the light.
    d.set(348, 32).set(476, 3).set(620, 2).set(616, effects_[1]).set(612, 17).set(604, 0xFFFFFF);
    d.set(660, Ptr32_FromPointer(Mesh(5, {{0, 4, 0, 0, 0}, {1, 3, 0, 0, -7}})));
    ShotSlot* slot = Fire(d, 1000, 0, 0);
    WorldObject* node = NodeOf(slot);
    DynamicLight* light = Ptr32_ToPointer<DynamicLight>(node->word92);
    ASSERT_NE(light, nullptr);
    TakeEffects();
    // frameTimer starts at 32: +16 each tick, a frame when it reaches 32.
    // The timer starts at the period: the first tick shows frame 1.
    const uint32_t frames[] = {1, 2, 2, 0};
    // Tick by tick: 32 + 16 = 48 brings frame 1 and leaves 16; 32 brings frame 2 and leaves 0; 16
    // changes nothing; 32 would bring frame 3, which is the count, so it wraps to 0.
    for (uint32_t tick = 0; tick < 4; ++tick) {
        Tick(slot);
        EXPECT_EQ(slot->frame, frames[tick]) << tick;
        EXPECT_EQ(node->textureFrame, frames[tick]);
    }
    // The trail every second tick at the (1, 3) point with angles (0, 0x4000, 0).
    const std::vector<EffectCall> trail = TakeEffects();
    // Period 2 over four ticks gives two effects.
    ASSERT_EQ(trail.size(), 2u);
    EXPECT_EQ(trail[0].definition, effects_[1]);
    EXPECT_EQ(trail[0].angle16, 0x4000u);
    EXPECT_EQ(trail[0].angle20, 0u);
    EXPECT_EQ(trail[0].angle12, 0u);
    // The fifth tick ends it: the light fades over +612 ticks, the node is free.
    Tick(slot);
    EXPECT_EQ(slot->node, 0u);
    EXPECT_EQ(node->flags, 0u);
    EXPECT_EQ(light->colour, 0xFFFFFFu);
    // Fading is written as a negative duration, with elapsed set to the same number.
    EXPECT_EQ(light->duration, -17);
    EXPECT_EQ(light->elapsed, -17);
    // The light outlives the shot, so the freed node must let go of it: the next owner of the node
    // would otherwise find a light that is not its own.
    EXPECT_EQ(node->word92, 0u);
    // Only the trail's effects are left in the list.
    for (const WorldObject* object = Ptr32_ToPointer<const WorldObject>(world_->objects); object != nullptr;
         object = Ptr32_ToPointer<const WorldObject>(object->next)) {
        EXPECT_EQ(object->kind, kObjectEffect);
    }
}

TEST_F(ShotTest, FramesWithoutPeriodOrCountStayAtZero) {
    // Zero and negative values, in one of the two words at a time. With period 0 the timer could
    // never be used up, and with count 0 there is no frame to show, so the frame has to stay at 0.
    for (const auto& [period, count] : {std::pair{0, 3}, std::pair{-16, 3}, std::pair{16, 0}, std::pair{16, -2}}) {
        ShotDef d = Def(3, 10, 50);
        d.set(348, period).set(476, count);
        ShotSlot* slot = Fire(d, 1000, 0, 0);
        for (int i = 0; i < 5; ++i) Tick(slot);
        EXPECT_EQ(slot->frame, 0u) << period << " " << count;
    }
    // A frame number at or above the count (a savegame) wraps to 0.
    ShotDef d = Def(3, 10, 50);
    d.set(348, 16).set(476, 4);
    ShotSlot* slot = Fire(d, 1000, 0, 0);
    // The step from 9 leads to 10, which is not below the count of 4, so the frame goes back to 0.
    slot->frame = 9;
    Tick(slot);
    EXPECT_EQ(slot->frame, 0u);
}

TEST_F(ShotTest, NonBeamWithoutLifetimeFliesUntilAnImpact) {
    // With lifetime 0 the counter runs on into negative numbers: a shot ends by arriving at 0, not
    // by being below 1. A beam is different and ends at its first step.
    ShotDef d = Def(3, 10, 0);
    ShotSlot* slot = Fire(d, 1000, 0, 0);
    for (int i = 0; i < 100; ++i) Tick(slot);
    EXPECT_NE(slot->node, 0u);
    EXPECT_EQ(slot->lifetime, -100);
}

TEST_F(ShotTest, AcceleratingShotRampsAndLevelsOut) {
    ShotDef d = Def(3, 1000, 100);
    d.set(624, 4).set(632, 0x400);
    ShotSlot* slot = Fire(d, 100000, 0, 0);
    WorldObject* node = NodeOf(slot);
    EXPECT_EQ(node->pitch, 0x400);
    EXPECT_EQ(slot->pitchOffset, 0x400);
    // speed = v m^2 / R^2; pitchOffset = (0x400 (2R - age) / R) / 2, the pitch following it.
    const int32_t speeds[] = {62, 250, 562, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
    // With R = 4, age 1 gives 0x400 * 7 / 4 / 2 = 0x380. At age 8, twice the ramp time, the offset
    // is used up and stays 0.
    const int32_t offsets[] = {0x380, 0x300, 0x280, 0x200, 0x180, 0x100, 0x80, 0, 0, 0};
    for (int tick = 0; tick < 10; ++tick) {
        Tick(slot);
        // Here m is the age, held at R = 4: 1000 * 1 / 16 = 62, 1000 * 4 / 16 = 250, 1000 * 9 / 16
        // = 562, and from then on the full 1000.
        EXPECT_EQ(slot->speed, speeds[tick]) << tick;
        EXPECT_EQ(slot->pitchOffset, offsets[tick]) << tick;
        EXPECT_EQ(node->pitch, offsets[tick]) << tick;
    }
    // Flat all along: the pitch minus its offset stays level.
    EXPECT_EQ(node->matrix.m[11], 0);
    // No ramp time: full speed from the start.
    ShotDef flat = Def(3, 1000, 100);
    ShotSlot* other = Fire(flat, 100000, 0, 0);
    EXPECT_EQ(other->speed, 1000);
    Tick(other);
    EXPECT_EQ(other->speed, 1000);
    EXPECT_EQ(NodeOf(other)->matrix.m[9], 1000);
}

TEST_F(ShotTest, BallisticShotFallsUnderGravity) {
    ShotDef d = Def(1, 400, 1000);
    d.set(220, 10);
    ShotSlot* slot = Fire(d, 10000, 0, 0);
    WorldObject* node = NodeOf(slot);
    // Read after creation, so the half step of gravity added there is already in it.
    const int32_t vz = slot->velocity[2];
    int32_t highest = 0;
    for (int tick = 0; tick < 200 && slot->node != 0; ++tick) {
        Tick(slot);
        highest = std::max(highest, node->matrix.m[11]);
    }
    // Gravity 10 is taken off once a step. The loop would stop early if the shot ended, so the
    // full 2000 also shows that it flew all 200 steps.
    EXPECT_EQ(slot->velocity[2], vz - 2000);
    EXPECT_GT(highest, 500);
    EXPECT_LT(node->matrix.m[11], 0);  // came down again
    // The pitch follows the velocity, so a falling shot points down.
    EXPECT_LT(node->pitch, 0);
}

TEST_F(ShotTest, HomingTurnsByAtMostTheRate) {
    ShotDef d = Def(3, 100, 1000);
    d.set(656, 0x100);
    // Target straight to the side (heading 0x4000) and above: both angles turn.
    ModelRuntime* target = Model(0, 50000, 20000, 10, 1, 1000, 0, 0);
    RootOf(target)->flags |= kObjectNoRayHits;
    ShotSlot* slot = Fire(d, 50000, 0, 0, 0, 0, 0, target);
    WorldObject* node = NodeOf(slot);
    ASSERT_EQ(node->roll, 0);
    ASSERT_EQ(node->pitch, 0);
    Tick(slot);
    // Both angles have further to go than the rate, so each of them turns by exactly 0x100 in a
    // step; the rate is not shared between them.
    EXPECT_EQ(node->roll, 0x100);
    EXPECT_EQ(node->pitch, 0x100);
    Tick(slot);
    EXPECT_EQ(node->roll, 0x200);
    // Within the rate the angle is taken exactly; an aircraft is aimed at
    // through its body, raised by the aim height.
    ShotDef sharp = Def(3, 100, 1000);
    // 0x6000 is more than the quarter turn needed, so the shot faces its target after one step.
    sharp.set(656, 0x6000);
    ModelRuntime* aircraft = Model(0, 10000, 0, 10, 1, 1000, 21, 10000);
    WorldObject* root = RootOf(aircraft);
    root->flags |= kObjectNoRayHits;
    // The first child of the root is the body aimed at. It is placed at height -10000, and the aim
    // height of 10000 brings the point back to 0, so the pitch stays level. Aiming at the root,
    // which is at height 0, would pitch the shot up.
    WorldObject* body = WorldObject_Allocate(world_);
    root->childCount = 1;
    root->children[0] = Ptr32_FromPointer(body);
    Place(body, 0, 10000, -10000);
    ShotSlot* other = Fire(sharp, 10000, 0, 0, 0, 0, 0, aircraft);
    Tick(other);
    // The reference is computed from the place after the tick: the shot moves first and then
    // turns, so it looks at the target from its new place.
    int32_t spherical[3];
    FixedMath_SphericalFromComponents(spherical, 0, 10000 - NodeOf(other)->matrix.m[10],
                                      0 - NodeOf(other)->matrix.m[9]);
    EXPECT_EQ(NodeOf(other)->roll, spherical[1]);
    EXPECT_EQ(NodeOf(other)->pitch, 0);  // body at -10000 raised by 10000
    // Unguided shots keep their line.
    ShotDef straight = Def(3, 100, 1000);
    // This definition sets no homing rate, so having a target changes nothing in the flight.
    ShotSlot* third = Fire(straight, 50000, 0, 0, 0, 0, 0, target);
    Tick(third);
    EXPECT_EQ(NodeOf(third)->roll, 0);
}

TEST_F(ShotTest, LobAndDropFallsOnItsTargetOrEndsWithoutOne) {
    ShotDef d = Def(2, 300, 1000);
    // The ramp time is 3 and the drop time 5, both counted in steps.
    d.set(624, 3).set(628, 5);
    ModelRuntime* target = Model(20000, 4000, 0, 10, 1);
    RootOf(target)->flags |= kObjectNoRayHits;
    ShotSlot* slot = Fire(d, 20000, 4000, 0, 100, 200, 0, target);
    WorldObject* node = NodeOf(slot);
    EXPECT_EQ(node->pitch, 0x4000);
    // Rising with v m^3 / R^3: 11, 88, 300 ...
    const int32_t speeds[] = {11, 88, 300, 300};
    for (int tick = 0; tick < 4; ++tick) {
        Tick(slot);
        // With R = 3 and v = 300: 300 * 1 / 27 = 11, 300 * 8 / 27 = 88, then the full 300 as m
        // stays at 3.
        EXPECT_EQ(slot->speed, speeds[tick]) << tick;
        EXPECT_EQ(node->matrix.m[9], 100);
    }
    const int32_t height = node->matrix.m[11];
    Tick(slot);  // age 5: over the target, pointing down
    EXPECT_EQ(node->matrix.m[9], 20000);
    EXPECT_EQ(node->matrix.m[10], 4000);
    EXPECT_EQ(node->pitch, -0x4000);
    // The step that moves the shot over the target still rises by the full 300; the fall begins
    // with the next one.
    EXPECT_EQ(node->matrix.m[11], height + 300);
    // It keeps following the target's x and y.
    Place(RootOf(target), 21000, 4500, 0);
    Tick(slot);
    EXPECT_EQ(node->matrix.m[9], 21000);
    EXPECT_EQ(node->matrix.m[10], 4500);
    EXPECT_LT(node->matrix.m[11], height + 300);

    // Without a target the drop time ends the shot.
    ShotSlot* lost = Fire(d, 20000, 4000, 0);
    // The drop time is 5, so after four ticks the missing target has not mattered yet.
    for (int tick = 0; tick < 4; ++tick) Tick(lost);
    EXPECT_NE(lost->node, 0u);
    Tick(lost);
    EXPECT_EQ(lost->node, 0u);
    // No ramp time: full speed at once.
    d.set(624, 0);
    ShotSlot* quick = Fire(d, 20000, 4000, 0);
    Tick(quick);
    // A ramp time of 0 must be handled apart, because the speed formula divides by it.
    EXPECT_EQ(quick->speed, 300);
}

// ---------------------------------------------------------------------------
// Impacts

TEST_F(ShotTest, ModelHitDamagesEmitsAndEnds) {
    ShotDef d = Def(3, 500, 100);
    // Words 144 + 4 * class and 176 + 4 * class are the impact effect and the damage for a target
    // class, here class 2 of the victim.
    d.set(144 + 4 * 2, effects_[2]).set(176 + 4 * 2, 300).set(612, 9).set(604, 0xFF);
    d.set(660, Ptr32_FromPointer(Mesh(5, {{0, 4, 0, 0, 0}})));
    ModelRuntime* victim = Model(2000, 0, 0, 100, 2, 1000);
    Army* owner = ArmyAt(1, 4);
    ShotSlot* slot = Fire(d, 2000, 0, 0, 0, 0, 0, nullptr, owner);
    WorldObject* node = NodeOf(slot);
    DynamicLight* light = Ptr32_ToPointer<DynamicLight>(node->word92);
    TakeEffects();
    for (int tick = 0; tick < 3; ++tick) Tick(slot);
    EXPECT_NE(slot->node, 0u);  // 1500 units flown, the cube starts at 1900
    Tick(slot);
    EXPECT_EQ(slot->node, 0u);
    EXPECT_EQ(victim->health, 700);
    EXPECT_EQ(light->duration, -9);
    EXPECT_EQ(node->word92, 0u);
    const std::vector<EffectCall> effects = TakeEffects();
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].definition, effects_[2]);
    EXPECT_EQ(effects[0].x, 1900);                // at the hit distance
    EXPECT_EQ(effects[0].angle16, 0u);            // -pitch
    // The angle is kept as a full 32-bit word: 0 - 0x8000 is 0xFFFF8000 and is not cut to 16 bits.
    EXPECT_EQ(effects[0].angle12, 0xFFFF8000u);   // heading - 0x8000
    EXPECT_EQ(effects[0].angle20, 0u);            // no spin
}

TEST_F(ShotTest, ModelsWithoutClassEffectOrOutsideTheClassesAreNotHit) {
    struct Case {
        const char* name;
        uint32_t targetClass;
        bool hit;
    };
    // Target classes run from 0 to 7. The eight effect words end where the damage words begin, so
    // an unchecked class 8 would read 144 + 32 = 176, the damage for class 0, as its effect.
    const Case cases[] = {{"class with effect", 5, true},
                          {"class without effect", 4, false},
                          {"class 8", 8, false},
                          {"class 0xFFFFFFFF", 0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShotDef d = Def(3, 500, 100);
        // Class 4 has damage but no effect and is still passed: the effect word decides whether a
        // class stops the shot.
        d.set(144 + 4 * 5, effects_[3]).set(176 + 4 * 5, 100).set(176 + 4 * 4, 100);
        ModelRuntime* model = Model(1000, 0, 0, 100, c.targetClass, 1000);
        ShotSlot* slot = Fire(d, 3000, 0, 0);
        // Four ticks of 500 reach 2000, well past the cube between 900 and 1100, so a shot still
        // alive did go through it.
        for (int tick = 0; tick < 4; ++tick) Tick(slot);
        EXPECT_EQ(slot->node == 0, c.hit);
        EXPECT_EQ(model->health, c.hit ? 900 : 1000);
        RootOf(model)->flags |= kObjectNoRayHits;  // out of the next case's way
        if (slot->node != 0) {
            slot->lifetime = 1;
            Tick(slot);
        }
    }
}

TEST_F(ShotTest, TheOwnersOwnModelIsNotHit) {
    ShotDef d = Def(3, 500, 100);
    d.set(144 + 4, effects_[3]);
    ModelRuntime* own = Model(0, 0, 0, 300, 1, 1000);
    Army* owner = ArmyAt(2, 1);
    // The shot starts inside this cube. What lets it out is that the model's root is the node of
    // the shot's own army.
    owner->node = own->root;
    ShotSlot* slot = Fire(d, 3000, 0, 0, 0, 0, 0, nullptr, owner);
    Tick(slot);
    EXPECT_NE(slot->node, 0u);
    EXPECT_EQ(own->health, 1000);
}

// A flat field at height 0 with the given water delta, and two materials:
// columns 0..6 material 1, the rest material 2.
struct FlatField {
    FieldImage image;
    // Builds the field from a plane of 15 by 15 cells. A value of 0 puts the water surface on the
    // ground, and -100 puts it below.
    explicit FlatField(int32_t water)
        : image([water] {
              FieldFileSpec s = PlaneSpec(15, 15);
              s.ground = [](const FieldCellPlace&) { return 0; };
              s.water = [water](const FieldCellPlace&) { return water; };
              s.flags = [](const FieldCellPlace& p) { return p.column < 7 ? 1u : 2u; };
              return s;
          }()) {}
    FieldGridHeader* grid() { return image.grid(); }
};

TEST_F(ShotTest, EqualDistancesPreferModelThenGroundThenWater) {
    FlatField field(0);  // the surface lies on the ground: water and ground tie
    world_->fieldGrid = Ptr32_FromPointer(field.grid());
    const WorldPoint start = PointIn(7, 3, 0.5, 0.5);
    // Shots fall straight down from 1000 units above the ground.
    auto define = [&](bool water, bool ground, bool model) {
        ShotDef d = Def(0, 1, 100);  // kind and speed set below
        // Word 16 is the water effect, 20 + 4 * m the ground effect for material m, and 224 + 4 *
        // m that material's crater depth. Leaving an effect word out makes the shot ignore that
        // kind of obstacle.
        if (water) d.set(16, effects_[4]);
        if (ground) d.set(20 + 4 * 1, effects_[5]).set(224 + 4 * 1, -50);
        if (model) d.set(144 + 4 * 1, effects_[6]).set(176 + 4, 100);
        return d;
    };
    // The reference distances come from the ray tests themselves, for a ray straight down from
    // height 1000 at the place where the shots will fall.
    int32_t groundDistance = 0, surfaceDistance = 0;
    uint32_t material = 0;
    ASSERT_TRUE(FieldGrid_RayHitGround(static_cast<uint32_t>(-0x4000), 0, 5000, 1000, start.y, start.x, field.grid(),
                                       &groundDistance, &material));
    ASSERT_TRUE(FieldGrid_RayHitSurface(static_cast<uint32_t>(-0x4000), 0, 5000, 1000, start.y, start.x,
                                        field.grid(), &surfaceDistance));
    ASSERT_EQ(material, 1u);
    // Without an exact tie the cases below would test which obstacle is nearer instead of which is
    // preferred.
    ASSERT_EQ(surfaceDistance, groundDistance);
    // A model cube whose top lies exactly at the ground hit.
    ModelRuntime* model = Model(start.x, start.y, 1000 - groundDistance - 200, 200, 1, 100000);
    int32_t modelDistance = 0;
    WorldObject* hit = nullptr;
    ASSERT_TRUE(World_RayHit(static_cast<uint32_t>(-0x4000), 0, 5000, 1000, start.y, start.x, 0, nullptr, world_,
                             &modelDistance, &hit));
    ASSERT_EQ(hit, RootOf(model));
    ASSERT_EQ(modelDistance, groundDistance);
    struct Case {
        const char* name;
        bool water, ground, model;
        int expected;  // index into effects_, -1 none
    };
    const Case cases[] = {
        {"all three: the model", true, true, true, 6},
        {"ground and water: the ground", true, true, false, 5},
        {"water only", true, false, false, 4},
        {"model and water: the model", true, false, true, 6},
        {"nothing stops it", false, false, false, -1},
    };
    for (uint32_t kind : {3u, 0u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kind == 0 ? " (beam)" : " (moving)"));
            ShotDef d = define(c.water, c.ground, c.model);
            // The moving shot covers the distance in one tick with 5 units to spare. The length of
            // a beam is speed times lifetime, 50 * 100 = 5000, so it reaches the ground as well.
            d.set(0, kind).set(12, kind == 0 ? 50 : groundDistance + 5);
            ShotSlot* slot = Fire(d, start.x, start.y, 0, start.x, start.y, 1000);
            ASSERT_EQ(NodeOf(slot)->pitch, -0x4000);
            TakeEffects();
            Tick(slot);
            const std::vector<EffectCall> effects = TakeEffects();
            if (c.expected < 0) {
                EXPECT_TRUE(effects.empty());
            } else {
                ASSERT_EQ(effects.size(), 1u);
                EXPECT_EQ(effects[0].definition, effects_[c.expected]);
                if (c.expected == 5) {
                    // Owned by the material's impact record (its crater depth word).
                    EXPECT_EQ(effects[0].ownerKind, 2u);
                    EXPECT_EQ(effects[0].owner, Ptr32_FromPointer(d.bytes + 224 + 4));
                }
                if (kind == 0) {
                    // The beam is cut where it was stopped. As the distances are equal, the number
                    // is the same whichever obstacle won.
                    EXPECT_EQ(NodeOf(slot)->word188, static_cast<uint32_t>(groundDistance));
                }
            }
            if (kind != 0) {
                // A moving shot ends with its impact, while a beam goes on until its lifetime is
                // over.
                EXPECT_EQ(slot->node == 0, c.expected >= 0);
            }
            if (slot->node != 0) {
                slot->lifetime = 1;
                Tick(slot);
            }
        }
    }
    // The field is a local of this test, so the world must not keep its address.
    world_->fieldGrid = 0;
}

TEST_F(ShotTest, GroundMaterialsWithoutEffectOrOutOfRangeDoNotStopTheShot) {
    FlatField field(-100);
    world_->fieldGrid = Ptr32_FromPointer(field.grid());
    const WorldPoint start = PointIn(7, 3, 0.5, 0.5);
    ShotDef d = Def(3, 3000, 100);
    d.set(20 + 4 * 2, effects_[5]);  // material 2 only
    // Aimed 1000 along x and 1000 down, the shot meets the ground after about 1414 units, within
    // its first step of 3000.
    ShotSlot* slot = Fire(d, start.x + 1000, start.y, 0, start.x, start.y, 1000);
    Tick(slot);
    EXPECT_NE(slot->node, 0u);  // material 1 lets it through
    ShotHits hits;
    // Asked directly to see the three distances one by one; a surviving shot shows just that none
    // of them counted.
    Shot_TestImpacts(NodeOf(slot), slot, 3000, &hits);
    EXPECT_EQ(hits.ground, kShotNoHit);
    EXPECT_EQ(hits.water, kShotNoHit);  // no water effect
    EXPECT_EQ(hits.model, kShotNoHit);
    // A material above 30 is logged once and counts as no hit.
    for (uint32_t r = 0; r < 15; ++r) {
        // The low byte of a cell's flags is the material; the other bits are kept.
        for (uint32_t c = 0; c < 15; ++c) field.image.cell(r, c)->flags = (field.image.cell(r, c)->flags & ~0xFFu) | 31;
    }
    LogCapture log;
    ShotSlot* other = Fire(d, start.x + 1000, start.y, 0, start.x, start.y, 1000);
    Tick(other);
    Shot_TestImpacts(NodeOf(other), other, 3000, &hits);
    EXPECT_EQ(hits.ground, kShotNoHit);
    // The tick and the direct call both look at the ground, and together they may write one line
    // at most.
    EXPECT_LE(log.CountStartingWith("shot: terrain material 31 out of range, no impact effect"), 1u);
    world_->fieldGrid = 0;
}

TEST_F(ShotTest, BeamDamagesEveryTickAndEmitsOnce) {
    ShotDef d = Def(0, 100, 10);
    d.set(144 + 4 * 3, effects_[7]).set(176 + 4 * 3, 250).set(216, 0x40);
    ModelRuntime* victim = Model(600, 0, 0, 100, 3, 1000);
    ShotSlot* slot = Fire(d, 5000, 0, 0);
    WorldObject* node = NodeOf(slot);
    TakeEffects();
    const int32_t spin = node->heading;
    for (int tick = 1; tick <= 9; ++tick) {
        Tick(slot);
        EXPECT_EQ(victim->health, 1000 - 25 * tick) << tick;  // 250 / 10 per tick
        EXPECT_EQ(node->word188, 500u);                      // cut at the model
    }
    EXPECT_EQ(node->heading, spin + 9 * 0x40);
    // The damage comes with each step, but the effect once in the life of the beam.
    EXPECT_EQ(TakeEffects().size(), 1u);
    Tick(slot);  // the tenth tick ends it
    EXPECT_EQ(slot->node, 0u);
    // The last step ends the beam before it does damage, so a lifetime of 10 hurts nine times.
    EXPECT_EQ(victim->health, 1000 - 25 * 9);
    // Without a model in the way the beam is its full length.
    RootOf(victim)->flags |= kObjectNoRayHits;
    ShotSlot* free = Fire(d, 5000, 0, 0);
    Tick(free);
    // The full length is speed 100 times lifetime 10.
    EXPECT_EQ(NodeOf(free)->word188, 1000u);
    // A beam without lifetime ends at its first step.
    ShotDef none = Def(0, 100, 0);
    ShotSlot* empty = Fire(none, 5000, 0, 0);
    Tick(empty);
    EXPECT_EQ(empty->node, 0u);
}

TEST_F(ShotTest, HitsFromAnArmyCountForItsFaction) {
    Factions.records[1].relations = 0;
    ShotDef d = Def(3, 500, 100);
    d.set(144 + 4, effects_[3]).set(176 + 4, 100);
    ModelRuntime* victim = Model(1000, 0, 0, 100, 1, 1000);
    // ArmyAt takes the army slot and then the faction: the victim is of faction 2 and the shooter
    // of faction 1.
    Army* victimArmy = ArmyAt(3, 2);
    victim->army = Ptr32_FromPointer(victimArmy);
    Army* owner = ArmyAt(4, 1);
    ShotSlot* slot = Fire(d, 3000, 0, 0, 0, 0, 0, nullptr, owner);
    for (int tick = 0; tick < 3 && slot->node != 0; ++tick) Tick(slot);
    EXPECT_EQ(slot->node, 0u);
    EXPECT_EQ(victim->health, 900);
}

// ---------------------------------------------------------------------------
// Hooks

TEST_F(ShotTest, LightHookTakesTheDrawStateAndTint) {
    FlatField field(-100);
    world_->fieldGrid = Ptr32_FromPointer(field.grid());
    world_->viewFaction = 1;
    const WorldPoint p = PointIn(7, 7, 0.5, 0.5);
    ShotDef d = Def(3, 10, 100);
    d.set(644, 0xFF808080u);
    ShotSlot* slot = Fire(d, p.x + 1000, p.y, 0, p.x, p.y, 0);
    WorldObject* node = NodeOf(slot);
    // No cell is visible to the viewing faction yet, so the shot has no draw bits and no tint.
    EXPECT_EQ(node->flags & 0xCu, 0u);
    EXPECT_EQ(node->tint, 0u);
    for (uint32_t r = 0; r < 15; ++r) {
        for (uint32_t c = 0; c < 15; ++c) field.image.cell(r, c)->visibility[1] = 0x08;  // seen now
    }
    Shot_UpdateLight(world_, node);
    EXPECT_EQ(node->flags & 0xCu, 0x4u);
    const uint16_t area = FieldVisibility_AreaMask(4096, p.y, p.x, field.grid());
    uint32_t state[3];
    // The expected state is made with the same field functions for the area around the shot, so
    // the check is that the hook passes on the right place, flags and faction.
    FieldVisibility_MakeDrawState(state, node->flags, 0, area, 1);
    EXPECT_EQ(slot->drawState, state[0]);
    // Bright state 0xFFFFFFFF times the tint bytes: ((c x 257) >> 4) x 255 >> 16.
    const uint32_t high = ((0xFF * 257) >> 4) * 255 >> 16, mid = ((0x80 * 257) >> 4) * 255 >> 16;
    // 0xFF gives 65535 >> 4 = 4095, and 4095 * 255 >> 16 = 15; 0x80 gives 2056 and then 7. The
    // tint is 0x0F070707.
    EXPECT_EQ(node->tint, high << 24 | mid << 16 | mid << 8 | mid);
    // A beam is seen where its far end is seen.
    for (uint32_t r = 0; r < 15; ++r) {
        // Columns from 12 on are seen and the beam starts in column 1, so its own place is hidden
        // and its far end, 10000 * 2 units away, has to decide.
        for (uint32_t c = 0; c < 15; ++c) field.image.cell(r, c)->visibility[1] = c >= 12 ? 0x08 : 0;
    }
    ShotDef beam = Def(0, 10000, 2);
    const WorldPoint left = PointIn(7, 1, 0.5, 0.5);
    ShotSlot* ray = Fire(beam, left.x + 100000, left.y, 0, left.x, left.y, 0);
    Tick(ray);
    ASSERT_EQ(NodeOf(ray)->word188, 20000u);
    Shot_UpdateLight(world_, NodeOf(ray));
    EXPECT_EQ(NodeOf(ray)->flags & 0xCu, 0x4u);
    world_->fieldGrid = 0;
}

TEST_F(ShotTest, FlightSoundSetsTheLoopingVolumes) {
    FlatField field(-100);
    for (uint32_t r = 0; r < 15; ++r) {
        for (uint32_t c = 0; c < 15; ++c) field.image.cell(r, c)->visibility[1] = 0x03;  // revealed
    }
    world_->fieldGrid = Ptr32_FromPointer(field.grid());
    const WorldPoint p = PointIn(7, 7, 0.5, 0.5);
    LoopingSoundRow* rows = static_cast<LoopingSoundRow*>(Alloc(2 * sizeof(LoopingSoundRow)));
    rows[1].sample = 5;
    uint32_t* table = static_cast<uint32_t*>(Alloc(8 * 4));
    // An entry of the table is two words wide with the row's address in the first, so row 1 is at
    // index 2 and row 2 at index 4.
    table[2 * 1] = Ptr32_FromPointer(&rows[1]);
    table[2 * 2] = Ptr32_FromPointer(&rows[0]);  // a row without sample
    world_->soundTable = Ptr32_FromPointer(table);
    world_->soundCount = 4;
    PositionalSound_SetListener(0, 0, 0, p.y, p.x);
    // The volume is a global that outlives the test, so it is kept here and put back at the end.
    const uint32_t volume = SoundEffectsVolume;
    SoundEffectsVolume = 0x8000;
    ShotDef d = Def(3, 10, 100);
    d.set(640, 1).set(648, 0x8000).set(652, 100000);
    ShotSlot* slot = Fire(d, p.x + 1000, p.y, 0, p.x + 10, p.y, 0);
    Shot_PlaySound(world_, NodeOf(slot));
    EXPECT_NE(rows[1].firstVolume + rows[1].secondVolume, 0u);
    // Row 2 has no sample, row 4 equals soundCount and 0xFFFFFFFF is far beyond it, so the number
    // must be checked before the table is read.
    for (uint32_t row : {2u, 4u, 0xFFFFFFFFu}) {
        d.set(640, row);
        rows[0] = {};
        Shot_PlaySound(world_, NodeOf(slot));
        EXPECT_EQ(rows[0].firstVolume, 0u);
    }
    // Hidden from the view player: nothing.
    d.set(640, 1);
    // The first call has set these volumes, so they are cleared to show that the hidden shot adds
    // nothing.
    rows[1].firstVolume = rows[1].secondVolume = 0;
    for (uint32_t r = 0; r < 15; ++r) {
        for (uint32_t c = 0; c < 15; ++c) field.image.cell(r, c)->visibility[1] = 0;
    }
    Shot_PlaySound(world_, NodeOf(slot));
    EXPECT_EQ(rows[1].firstVolume + rows[1].secondVolume, 0u);
    world_->soundTable = 0;
    Shot_PlaySound(world_, NodeOf(slot));  // no table: nothing
    world_->fieldGrid = 0;
    SoundEffectsVolume = volume;
    // Runs after fieldGrid was set to 0, so it has to manage without a field.
    Shot_RevealNone(world_, NodeOf(slot));
}

TEST_F(ShotTest, ForgettingAnArmyClearsTheShotsItOwns) {
    ShotDef d = Def(3, 10, 100);
    Army* dying = ArmyAt(5, 2);
    Army* other = ArmyAt(6, 3);
    ShotSlot* a = Fire(d, 1000, 0, 0, 0, 0, 0, nullptr, dying);
    ShotSlot* b = Fire(d, 1000, 0, 0, 0, 0, 0, nullptr, other);
    WorldObject_ForgetArmy(dying, NodeOf(a));
    // The owner is compared before it is cleared: a shot of another army keeps its own.
    WorldObject_ForgetArmy(dying, NodeOf(b));
    EXPECT_EQ(a->owner, 0u);
    EXPECT_EQ(b->owner, Ptr32_FromPointer(other));
}

// A kill counts for the faction that fired: the shot's army's while it
// lives, and the faction the slot keeps once that army is gone (destroyed
// while its shot flew); a shot of no army kills for no one.
TEST_F(ShotTest, AShotsKillCountsForItsArmysFactionEvenAfterTheArmyIsGone) {
    struct Case {
        const char* name;
        bool owned, forgotten;
        uint32_t faction;  // expected of Shot_OwnerFaction
        uint32_t destroyedBy4;
    };
    const Case cases[] = {
        {"its army lives", true, false, 4, 1},
        {"its army was destroyed while it flew", true, true, 4, 1},
        {"a shot of no army", false, false, kNoAttacker, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the counters, so that the expected counts hold for each case by itself.
        Factions = {};
        ShotDef d = Def(3, 500, 100);
        d.set(144 + 4 * 2, effects_[2]).set(176 + 4 * 2, 300);
        // Health 100 against damage 300, so the one hit kills. The health is expected to stop at 0
        // and not to go to -200.
        ModelRuntime* victim = Model(2000, 0, 0, 100, 2, 100);
        victim->army = Ptr32_FromPointer(ArmyAt(3, 2));
        Army* owner = ArmyAt(1, 4);
        ShotSlot* slot = Fire(d, 2000, 0, 0, 0, 0, 0, nullptr, c.owned ? owner : nullptr);
        // Clears the address of the owner; the faction kept in the slot is what remains to count
        // the kill by.
        if (c.forgotten) WorldObject_ForgetArmy(owner, NodeOf(slot));
        EXPECT_EQ(slot->owner, c.owned && !c.forgotten ? Ptr32_FromPointer(owner) : 0u);
        EXPECT_EQ(Shot_OwnerFaction(slot), c.faction);
        for (int tick = 0; tick < 4 && slot->node != 0; ++tick) Tick(slot);
        EXPECT_EQ(slot->node, 0u);
        EXPECT_EQ(victim->health, 0);
        EXPECT_EQ(Factions.records[2].unitsLost, 1u);
        EXPECT_EQ(Factions.records[4].unitsDestroyed, c.destroyedBy4);
        // A shot without an owner must not be taken for one of faction 0.
        EXPECT_EQ(Factions.records[0].unitsDestroyed, 0u) << "faction 0 fired nothing";
        RootOf(victim)->flags |= kObjectNoRayHits;  // out of the next case's way
    }
}

// ---------------------------------------------------------------------------
// Saved slots

TEST_F(ShotTest, SavedSlotsAreCheckedLineByLine) {
    ShotDef d = Def(3, 10, 100);
    // The definition sits at index 3 but has id 77. Saved slots hold the id, so the load has to
    // search the table for it.
    ShotDefinitionTable[3] = d.get();
    WorldObjectPoolBase = pool_;
    WorldObjectPoolOrigin = reinterpret_cast<uint8_t*>(pool_) - 1;
    ArmyPool = armies_;
    ArmyPoolOrigin = reinterpret_cast<uint8_t*>(armies_) - 1;
    struct Case {
        const char* name;
        uint32_t node, target, owner, id;
        bool kept;
        uint32_t target2, owner2;  // offsets kept (0 cleared)
        const char* log;
    };
    // The limits are the last records of each pool: 16383 * 256 + 1 = 0x3FFF01 for nodes, 8191 *
    // 512 + 1 = 0x3FFE01 for targets and 1023 * 288 + 1 = 0x47EE1 for armies. One more is refused.
    // A bad node or an unknown id costs the slot, since a shot cannot fly without them; a bad
    // target or owner is cleared and the shot stays.
    const Case cases[] = {
        {"good", 1 + 256 * 3, 1 + 512 * 2, 1 + 288, 77, true, 1 + 512 * 2, 1 + 288, nullptr},
        {"no target, no owner", 1, 0, 0, 77, true, 0, 0, nullptr},
        {"node past the pool", 0x3FFF02, 0, 0, 77, false, 0, 0,
         "shot: saved slot %d has model node offset 0x003FFF02 outside the world object pool, dropped"},
        {"node mid-record", 1 + 256 * 3 + 4, 0, 0, 77, false, 0, 0,
         "shot: saved slot %d has model node offset 0x00000305 outside the world object pool, dropped"},
        {"last node", 0x3FFF01, 0, 0, 77, true, 0, 0, nullptr},
        {"target past the pool", 1, 0x3FFE02, 0, 77, true, 0, 0,
         "shot: saved slot %d has target offset 0x003FFE02 outside the model runtime pool, cleared"},
        {"target mid-record", 1, 1 + 16, 0, 77, true, 0, 0,
         "shot: saved slot %d has target offset 0x00000011 outside the model runtime pool, cleared"},
        {"last target", 1, 0x3FFE01, 0, 77, true, 0x3FFE01, 0, nullptr},
        {"owner past the pool", 1, 0, 0x47EE2, 77, true, 0, 0,
         "shot: saved slot %d has owner army offset 0x00047EE2 outside the army pool, cleared"},
        {"owner mid-record", 1, 0, 1 + 100, 77, true, 0, 0,
         "shot: saved slot %d has owner army offset 0x00000065 outside the army pool, cleared"},
        {"last owner", 1, 0, 0x47EE1, 77, true, 0, 0x47EE1, nullptr},
        {"unknown definition", 1, 0, 0, 78, false, 0, 0, nullptr},
    };
    const size_t count = sizeof cases / sizeof cases[0];
    std::memset(ShotPool, 0, kShotPoolBytes);
    for (size_t i = 0; i < count; ++i) {
        // Case i goes into slot i + 1, because slot 0 is kept for the inverted timer below.
        ShotSlot& slot = ShotPool[i + 1];
        slot = {.definition = cases[i].id, .node = cases[i].node, .target = cases[i].target, .owner = cases[i].owner};
    }
    ShotPool[0].trailTimer = ~12345;  // stored inverted, slot 0 free
    ShotPool[count + 1] = {.definition = 77, .node = 0, .target = 0x7FFFFFFF};  // free: untouched
    LogCapture log;
    ShotSlots_ValidateLoaded();
    EXPECT_EQ(ShotPool[0].trailTimer, 12345);
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const ShotSlot& slot = ShotPool[i + 1];
        if (!c.kept) {
            EXPECT_EQ(slot.node, 0u);
        } else {
            // Origin plus offset gives the address: the 1 in the offset makes up for the byte by
            // which the origin lies before the pool.
            EXPECT_EQ(slot.node, Ptr32_FromPointer(WorldObjectPoolOrigin + c.node));
            EXPECT_EQ(slot.definition, Ptr32_FromPointer(d.get()));
            EXPECT_EQ(slot.target, c.target2 == 0 ? 0u : Ptr32_FromPointer(ModelRuntimePoolOrigin + c.target2));
            EXPECT_EQ(slot.owner, c.owner2 == 0 ? 0u : Ptr32_FromPointer(ArmyPoolOrigin + c.owner2));
        }
        if (c.log != nullptr) {
            char line[160];
            std::snprintf(line, sizeof line, c.log, static_cast<int>(i + 1));
            EXPECT_TRUE(log.Has(line)) << line;
        }
    }
    EXPECT_EQ(ShotPool[count + 1].target, 0x7FFFFFFFu);
    // The fixture's own TearDown does not reset these four, so the test does it.
    WorldObjectPoolBase = nullptr;
    WorldObjectPoolOrigin = nullptr;
    ArmyPool = nullptr;
    ArmyPoolOrigin = nullptr;
}

TEST_F(ShotTest, DefinitionLookupNotesAMissingId) {
    ShotDef d = Def(3, 10, 100);
    ShotDefinitionTable[5] = d.get();
    EXPECT_EQ(ShotDefinition_FindOrReport(77), d.get());
    EXPECT_EQ(ShotDefinition_FindOrReport(4321), nullptr);
    // The miss leaves the id that was asked for as decimal text in the first detail.
    EXPECT_EQ(std::u16string(ErrorDetailText[0]), u"4321");
}

// ---------------------------------------------------------------------------
// Graphics

TEST_F(ShotTest, GraphicsLoadIntoTheirOwnNamesAndFreeEverything) {
    // The load makes its own pool. The fixture's block stays in the arena, but its address must
    // not be mistaken for a loaded pool.
    ShotPool = nullptr;
    ShotPoolOrigin = nullptr;
    for (const auto& [path, bytes] : LevelFixture_ArmyGraphicsFiles("gfx\\shots")) Write(path, bytes);
    ShotDef d = Def(3, 10, 100);
    ShotGraphics_Free();  // the definitions' meshes go first, so the arena can be compared
    // Measured after the definition was allocated and the graphics freed, so the later comparisons
    // show just what a load takes and a free gives back.
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    char16_t name[] = u"gfx\\shots3.xyz";
    // Starts at a value other than 0, to see that a successful load writes the 0 itself.
    uint32_t error = 99;
    ASSERT_TRUE(ShotGraphics_Load(name, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(std::u16string(name), u"gfx\\shots3.xyz");  // the caller's name is never written
    EXPECT_NE(ShotTexture, 0u);
    EXPECT_NE(ShotPalette, 0u);
    ASSERT_NE(ShotPool, nullptr);
    EXPECT_EQ(ShotPoolOrigin, reinterpret_cast<uint8_t*>(ShotPool) - 1);
    for (uint32_t i = 0; i < kShotPoolCount; ++i) ASSERT_EQ(ShotPool[i].node, 0u);
    // The load did not make this definition's block. The free must empty the table entry and leave
    // the block alone, or the arena would have more free bytes than before.
    ShotDefinitionTable[9] = d.get();
    ShotGraphics_Free();
    EXPECT_EQ(ShotPool, nullptr);
    EXPECT_EQ(ShotTexture, 0u);
    EXPECT_EQ(ShotPalette, 0u);
    for (ShotDefinition* definition : ShotDefinitionTable) EXPECT_EQ(definition, nullptr);
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);

    // A missing palette fails the load and leaves nothing loaded.
    std::filesystem::remove(dir_ + "/gfx/shots4.pal");
    char16_t missing[] = u"gfx\\shots4";
    EXPECT_FALSE(ShotGraphics_Load(missing, &error));
    EXPECT_NE(error, 0u);
    EXPECT_EQ(ShotPool, nullptr);
    EXPECT_EQ(ShotTexture, 0u);
    // A failed load must give back whatever it had taken before the palette was found missing.
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    // A missing texture likewise; and no name at all.
    char16_t absent[] = u"gfx\\nothing.x";
    EXPECT_FALSE(ShotGraphics_Load(absent, &error));
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(ShotGraphics_Load(nullptr, &error));
    EXPECT_EQ(error, static_cast<uint32_t>(kErrorRejected));
}

}  // namespace
