// The movement step of an army, its line-of-fire reaction, its target point,
// its visibility and its halt flags; the locomotion callbacks on a sloped
// field with water.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "core/fixedmath.h"
#include "core/standin_calls.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "tests/fixtures/log_capture.h"
#include "tests/terrain/path_support.h"
#include "world/army.h"
#include "world/army_movement.h"
#include "world/hook_tables.h"
#include "world/locomotion.h"
#include "world/model_runtime.h"
#include "tests/world/ray_script.h"

namespace {

// Static: its addresses go into 32-bit fields.
PathTestWorld testWorld;

constexpr PathTestWorld::ArmySpec kUnit = {.faction = 1, .runtimeClass = 1, .radius = 300};

// Takes x before y, while PathTestWorld::Add takes y first. The height is left as it was.
void SetNode(Army* army, int32_t x, int32_t y) {
    WorldObject* node = Ptr32_ToPointer<WorldObject>(army->node);
    node->matrix.m[9] = x;
    node->matrix.m[10] = y;
}

// ---------------------------------------------------------------------------
// The movement step (no path grid: a path request answers its destination)

struct StepCase {
    // One call of Army_StepTowardsTarget: the army's fields before it, then the answer and the
    // fields after it. Since the path request answers its own destination, the answer equals the
    // destination whenever a request is expected.
    const char* name;
    int32_t nodeX, nodeY;
    uint32_t flags;
    int32_t stepX, stepY;
    int32_t destinationX, destinationY;
    int32_t goalX, goalY;
    int32_t requestX, requestY;
    // While this runs and the node still stands at the request position, the army keeps its old
    // step point. A moved node or a countdown of 0 leads to a new request.
    uint32_t countdown;
    // expected
    bool arrived;
    int32_t answerX, answerY;
    uint32_t flagsAfter;
    bool requested;  // requestPos := node, countdown := 64
    int32_t destinationAfterX, destinationAfterY;
};

constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;

// Flag 0x10 asks for a new plan; with 0x1 and without 0x10 the old step point is returned. A
// destination counts as reached below 64 units on both axes, a goal up to and including 4096.
// Arrival clears the bits of 0xF9, so 0x2FF becomes 0x206. A step to the goal sets 0x81, and 0x2
// forbids it.
const StepCase kStepCases[] = {
    {"moving without re-plan walks on", 0, 0, 0x1, 500, 600, 9000, 9000, 9000, 9000, 0, 0, 0,
     false, 500, 600, 0x1, false, 9000, 9000},
    {"destination 64 units off asks the path search", 0, 0, 0x11, 500, 600, 64, 0, 9000, 9000, 7, 7, 0,
     false, 64, 0, 0x1, true, 64, 0},
    {"destination 63 units off on both axes is reached", 0, 0, 0x11, 500, 600, 63, -63, 0, 0, 7, 7, 0,
     true, 0, 0, 0x0, false, 63, -63},
    {"countdown running and not moved: the old point", 100, 200, 0x11, 500, 600, 9000, 9000, 9000, 9000, 100, 200,
     12, false, 500, 600, 0x1, false, 9000, 9000},
    {"countdown running but moved: asks again", 101, 200, 0x11, 500, 600, 9000, 9000, 9000, 9000, 100, 200, 12,
     false, 9000, 9000, 0x1, true, 9000, 9000},
    {"countdown ran out without moving: asks again", 100, 200, 0x11, 500, 600, 9000, 9000, 9000, 9000, 100, 200, 0,
     false, 9000, 9000, 0x1, true, 9000, 9000},
    {"goal 4096 units off on both axes: arrived", 0, 0, 0x2FF, 1, 1, 0, 0, 4096, -4096, 0, 0, 0,
     true, 0, 0, 0x206, false, 0, 0},
    {"goal 4097 units off: steps towards it", 0, 0, 0x10, 1, 1, 0, 0, 4097, 0, 0, 0, 0,
     false, 4097, 0, 0x81, true, 4097, 0},
    {"idle and far from the goal steps towards it", 0, 0, 0x0, 1, 1, 0, 0, 0, -4097, 0, 0, 0,
     false, 0, -4097, 0x81, true, 0, -4097},
    {"order lock: no step to the goal", 0, 0, 0x2, 1, 1, 0, 0, 0, -4097, 0, 0, 0,
     false, 1, 1, 0x2, false, 0, 0},
    {"points at the ends of the range", kMin, kMin, 0x11, 0, 0, kMax, kMax, kMax, kMax, kMax, kMax, 5,
     false, kMax, kMax, 0x1, true, kMax, kMax},
    {"arrival at the end of the range", kMax, kMin, 0x10, 0, 0, kMax, kMin, kMax - 4096, kMin + 4096, 0, 0, 0,
     true, kMax, kMin, 0x0, false, kMax, kMin},
    // 32-bit differences would wrap to 1 here and call it arrived.
    {"goal across the whole range", kMax, kMin, 0x10, 0, 0, kMax, kMin, kMin, kMax, 0, 0, 0,
     false, kMin, kMax, 0x81, true, kMin, kMax},
};

TEST(ArmyStepTest, TableOfMovementSteps) {
    for (const StepCase& c : kStepCases) {
        SCOPED_TRACE(c.name);
        testWorld.Reset(nullptr);
        Army* army = testWorld.Add(c.nodeY, c.nodeX, kUnit);
        army->flags = c.flags;
        army->stepPoint[0] = c.stepX;
        army->stepPoint[1] = c.stepY;
        army->destination[0] = c.destinationX;
        army->destination[1] = c.destinationY;
        army->goal[0] = c.goalX;
        army->goal[1] = c.goalY;
        army->requestPos[0] = c.requestX;
        army->requestPos[1] = c.requestY;
        army->pathCountdown = c.countdown;
        // Values that no case expects, so an output the function leaves unwritten shows up as a
        // failure.
        int32_t x = 12345, y = 12345;
        EXPECT_EQ(Army_StepTowardsTarget(&testWorld.world, army, &x, &y), c.arrived);
        EXPECT_EQ(x, c.answerX);
        EXPECT_EQ(y, c.answerY);
        EXPECT_EQ(army->flags, c.flagsAfter);
        // A request stores its answer as the new step point, remembers where the node stood and
        // starts the countdown at 64. The next calls use these three to decide whether the answer
        // still holds.
        if (c.requested) {
            EXPECT_EQ(army->pathCountdown, 64u);
            EXPECT_EQ(army->requestPos[0], c.nodeX);
            EXPECT_EQ(army->requestPos[1], c.nodeY);
            EXPECT_EQ(army->stepPoint[0], c.answerX);
            EXPECT_EQ(army->stepPoint[1], c.answerY);
        } else {
            // The step reads the countdown without lowering it: the case that starts with 12 must
            // still have 12.
            EXPECT_EQ(army->pathCountdown, c.countdown);
            EXPECT_EQ(army->requestPos[0], c.requestX);
        }
        EXPECT_EQ(army->destination[0], c.destinationAfterX);
        EXPECT_EQ(army->destination[1], c.destinationAfterY);
    }
}

// A reached leg hands the next queued waypoint over as a waypoint move, and
// the queue moves up; the last one clears the queue flag. A count above 8
// (a savegame's) takes the eighth as the last.
TEST(ArmyStepTest, WaypointsAreHandedOverInOrder) {
    testWorld.Reset(nullptr);
    Army* army = testWorld.Add(0, 0, kUnit);
    // Moving, waypoints queued and a new plan asked for. The army already stands at its
    // destination, so the leg counts as reached and the queue is looked at before the distant
    // goal.
    army->flags = 0x1 | 0x8 | 0x10;
    army->goal[0] = 50000;
    army->goal[1] = 50000;
    army->waypointCount = 2;
    army->waypoints[0][0] = 7000;
    army->waypoints[0][1] = 8000;
    army->waypoints[1][0] = -3000;
    army->waypoints[1][1] = -4000;
    int32_t x = 0, y = 0;
    EXPECT_FALSE(Army_StepTowardsTarget(&testWorld.world, army, &x, &y));
    EXPECT_EQ(x, 7000);
    EXPECT_EQ(y, 8000);
    EXPECT_EQ(army->waypointCount, 1u);
    // The second waypoint has moved to the front, which is where the next call will look for it.
    EXPECT_EQ(army->waypoints[0][0], -3000);
    EXPECT_EQ(army->waypoints[0][1], -4000);
    EXPECT_EQ(army->destination[0], 7000);
    EXPECT_EQ(army->goal[0], 7000);  // a waypoint move's goal is its point
    // 0x49 is 0x1 + 0x8 + 0x40. The mask 0x1F9 also covers 0x10, so the check includes that the
    // request for a new plan was used up.
    EXPECT_EQ(army->flags & 0x1F9u, 0x49u);  // moving, waypoints queued, waypoint move

    // Arrived at the first waypoint: the last one is handed over.
    SetNode(army, 7000, 8000);
    // The previous call cleared 0x10. Without setting it again the army would simply be sent on to
    // its old step point.
    army->flags |= 0x10;
    EXPECT_FALSE(Army_StepTowardsTarget(&testWorld.world, army, &x, &y));
    EXPECT_EQ(x, -3000);
    EXPECT_EQ(y, -4000);
    EXPECT_EQ(army->waypointCount, 0u);
    // The queue is empty now, so 0x8 has to go together with 0x10. The army is still moving
    // towards the waypoint it just received.
    EXPECT_EQ(army->flags & 0x18u, 0u);

    // At the last one: arrived, nothing queued any more.
    SetNode(army, -3000, -4000);
    army->flags |= 0x10;
    EXPECT_TRUE(Army_StepTowardsTarget(&testWorld.world, army, &x, &y));
    EXPECT_EQ(army->flags & 0xF9u, 0u);

    // A savegame's count of 40 counts as 8.
    testWorld.Reset(nullptr);
    army = testWorld.Add(0, 0, kUnit);
    army->flags = 0x1 | 0x8 | 0x10;
    army->waypointCount = 40;
    // Fills the eight places there are. Handing one over leaves 8 - 1 = 7, and the eighth
    // waypoint, 80000, moves from place 7 to place 6. Moving 39 entries would read past the array.
    for (int32_t i = 0; i < 8; ++i) {
        army->waypoints[i][0] = 10000 * (i + 1);
        army->waypoints[i][1] = 0;
    }
    EXPECT_FALSE(Army_StepTowardsTarget(&testWorld.world, army, &x, &y));
    EXPECT_EQ(x, 10000);
    EXPECT_EQ(army->waypointCount, 7u);
    EXPECT_EQ(army->waypoints[6][0], 80000);
    // The queue flag without a waypoint: nothing handed over, the goal decides.
    testWorld.Reset(nullptr);
    army = testWorld.Add(0, 0, kUnit);
    army->flags = 0x1 | 0x8 | 0x10;
    // The queue flag is set but the count is 0. The goal is at the army's own position, within
    // 4096 units, so the call reports arrival and clears the flags.
    EXPECT_TRUE(Army_StepTowardsTarget(&testWorld.world, army, &x, &y));
    EXPECT_EQ(army->flags, 0u);
}

// ---------------------------------------------------------------------------
// Line of fire, target point, visibility, halt flags

class ArmyActionTest : public ::testing::Test {
protected:
    // The sine table has to exist before the tests turn directions into angles, and the ray script
    // has to be in place before a line of fire is checked. TearDown removes the script again.
    void SetUp() override {
        FixedMath_BuildSineTable();
        testWorld.Reset(nullptr);
        StandInServiceCalls_Take();
        RayScript_Install();
    }
    void TearDown() override { RayScript_Uninstall(); }
    // Raises the count just far enough to cover the slot. Attaching at slot 2 first gives a count
    // of 3 with slots 0 and 1 empty, which the halt flag test relies on.
    static void Attach(ModelRuntime* parent, uint32_t slot, ModelRuntime* child) {
        parent->attachments[slot].child = Ptr32_FromPointer(child);
        if (parent->attachmentCount <= slot) parent->attachmentCount = slot + 1;
    }
};

TEST_F(ArmyActionTest, ABlockedLineOfFireApproachesOrChasesWithTheMainWeaponOnly) {
    struct Case {
        const char* name;
        bool blocked;
        uint32_t mode, flags;
        int part;  // 0 the army's own runtime without parts, 1 its first part, 2 its second part
        bool answer;
        // A clearBits of 0xFFFFFFFF is a marker and not a mask: the flags must then be exactly
        // what they were before the call.
        uint32_t setBits, clearBits;  // expected flag changes
    };
    // A chase gives 0x61 and an approach 0xA1. They share 0x1 and 0x20 and differ in 0x40 and
    // 0x80, so each one expects the other's bit to be cleared. The second part still answers that
    // its fire is blocked but starts no move.
    const Case cases[] = {
        {"blocked: chase", true, 0, 0, 0, true, 0x61, 0x80},
        {"blocked, hold: approach", true, 0x8, 0, 0, true, 0xA1, 0x40},
        {"blocked, first part: chase", true, 0, 0, 1, true, 0x61, 0x80},
        {"blocked, second part: nothing", true, 0, 0, 2, true, 0, 0xFFFFFFFF},
        {"blocked while chasing: nothing new", true, 0, 0x61, 0, true, 0x61, 0},
        {"clear while chasing: the chase ends", false, 0, 0x61, 0, false, 0, 0x20},
        {"clear: nothing", false, 0, 0, 1, false, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testWorld.Reset(nullptr);
        Army* army = testWorld.Add(0, 0, kUnit);
        ModelRuntime* runtime = PathTestWorld::RuntimeOf(army);
        ModelRuntime* part = runtime;
        if (c.part != 0) {
            Army* partArmy = testWorld.Add(0, 0, kUnit);
            Army* secondArmy = testWorld.Add(0, 0, kUnit);
            ModelRuntime* first = PathTestWorld::RuntimeOf(partArmy);
            ModelRuntime* second = PathTestWorld::RuntimeOf(secondArmy);
            // The two extra armies merely supply runtimes. Pointing both at the main army makes
            // the check read and change that army's mode and flags.
            first->army = second->army = Ptr32_FromPointer(army);
            Attach(runtime, 0, first);
            Attach(runtime, 1, second);
            part = c.part == 1 ? first : second;
        }
        army->mode = c.mode;
        army->flags = c.flags;
        // The line of fire: a straight shot of reach 100000 from the part's
        // root; blocked by a model of the army's own faction in the way.
        static ShotRecord shots[4];
        RayScript_ArmDefinition(Ptr32_ToPointer<uint8_t>(part->definition), &shots[c.part]);
        // Raises the firing root to 100. The target height of 300 is then 200 above it, which is
        // the 200 in the expected direction below.
        Ptr32_ToPointer<WorldObject>(part->root)->matrix.m[11] = 100;
        // Installed anew for each case, so the hit and the recorded rays of the previous case are
        // gone and exactly one ray can be expected.
        RayScript& script = RayScript_Install();
        army->classDamage[0] = 10;  // an armed army: its own models are in the way
        if (c.blocked) {
            script.hit = Ptr32_ToPointer<WorldObject>(army->node);
            script.distance = 2000;
        }
        EXPECT_EQ(Army_CheckFireAndApproach(300, 4000, 3000, &testWorld.world, part), c.answer);
        ASSERT_EQ(script.rays.size(), 1u);
        int32_t polar[3];
        FixedMath_SphericalFromComponents(polar, 200, 4000, 3000);
        EXPECT_EQ(script.rays[0].heading, static_cast<uint32_t>(polar[1]) & 0xFFFF);
        EXPECT_EQ(script.rays[0].elevation, static_cast<uint32_t>(polar[2]));
        EXPECT_EQ(script.rays[0].z, 100);
        EXPECT_EQ(script.rays[0].excluded, Ptr32_ToPointer<WorldObject>(army->node));  // the army's own root
        if (c.clearBits == 0xFFFFFFFF) {
            EXPECT_EQ(army->flags, c.flags);
        } else {
            // Compares the bits named by the case and ignores the rest: the set bits must be on
            // and the clear bits off.
            EXPECT_EQ(army->flags & (c.setBits | c.clearBits), c.setBits);
        }
        // A new move is started by the cases that begin without flags and expect some. An army
        // that was already chasing gets no new step point, so it is left out here.
        if (c.setBits != 0 && c.flags == 0) {
            // The move heads for the point (no path grid: the request answers it).
            EXPECT_EQ(army->stepPoint[0], 3000);
            EXPECT_EQ(army->stepPoint[1], 4000);
            EXPECT_EQ(army->pathCountdown, 64u);
        }
    }
}

TEST_F(ArmyActionTest, TargetPoints) {
    // Two bits per faction in the visible mask: for faction 3, bit 6 says explored and bit 7 seen
    // now. The same rule gives bit 5 for faction 2, which does not help this army.
    Army* army = testWorld.Add(0, 0, {.faction = 3});
    Army* tank = testWorld.Add(5000, 4000, {.faction = 2, .runtimeClass = 1});
    Army* plane = testWorld.Add(-5000, -4000, {.faction = 2, .runtimeClass = 21});
    Army* glider = testWorld.Add(-7000, -6000, {.faction = 2, .runtimeClass = 21});
    Ptr32_ToPointer<WorldObject>(tank->node)->matrix.m[11] = 700;
    for (Army* target : {tank, plane, glider}) {
        // Word 80 is the aim height, added to the height of the object aimed at: 700 + 250 = 950
        // for the tank, 900 + 250 = 1150 for the plane's body and 1800 + 250 = 2050 for the
        // glider's root.
        PathTestWorld::Put(Ptr32_ToPointer<uint8_t>(PathTestWorld::RuntimeOf(target)->definition), 80, 250);
    }
    // The plane's body: the root's first child, lower than the root.
    WorldObject* body = &testWorld.objects[testWorld.count];
    body->matrix.m[9] = -4100;
    body->matrix.m[10] = -5100;
    body->matrix.m[11] = 900;
    WorldObject* planeRoot = Ptr32_ToPointer<WorldObject>(plane->node);
    planeRoot->childCount = 1;
    planeRoot->children[0] = Ptr32_FromPointer(body);
    planeRoot->matrix.m[11] = 1500;
    Ptr32_ToPointer<WorldObject>(glider->node)->matrix.m[11] = 1800;

    struct Case {
        // A target that is not seen now is given up: the call answers false, clears the target and
        // takes the mode to 0. With no target at all the stored position is used if mode bit 0x2
        // is set, and otherwise the mode stays as it is.
        const char* name;
        Army* target;
        uint32_t mode, visible;
        bool answer;
        int32_t x, y, z;
        uint32_t modeAfter;
    };
    const Case cases[] = {
        {"seen target: its node and aim height", tank, 0x5, 1u << 7, true, 4000, 5000, 950, 0x5},
        {"seen aircraft: its body", plane, 0x1, 1u << 7, true, -4100, -5100, 1150, 0x1},
        {"aircraft without body: its root", glider, 0x1, 1u << 7, true, -6000, -7000, 2050, 0x1},
        {"explored only: dropped", tank, 0xF, 1u << 6, false, 0, 0, 0, 0},
        {"seen by another faction: dropped", tank, 0x3, 1u << 5, false, 0, 0, 0, 0},
        {"target position", nullptr, 0x2, 0, true, -11, 22, -33, 0x2},
        {"target bit without target: the position", nullptr, 0x3, 0, true, -11, 22, -33, 0x3},
        {"nothing", nullptr, 0x4, 0, false, 0, 0, 0, 0x4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        army->mode = c.mode;
        army->target = c.target == nullptr ? 0 : Ptr32_FromPointer(c.target);
        army->targetPoint[0] = -11;
        army->targetPoint[1] = 22;
        army->targetPoint[2] = -33;
        if (c.target != nullptr) c.target->visibleMask = c.visible;
        int32_t x = 0, y = 0, z = 0;
        EXPECT_EQ(Army_GetTargetPoint(army, &x, &y, &z), c.answer);
        if (c.answer) {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
            EXPECT_EQ(z, c.z);
        }
        EXPECT_EQ(army->mode, c.modeAfter);
        // Giving up a target must clear the pointer as well as the mode, or a later call could
        // still follow it.
        if (!c.answer && c.target != nullptr) { EXPECT_EQ(army->target, 0u); }
    }
    // A faction number above 7 (a savegame's) reads faction 7's bit.
    army->faction = 200;
    army->mode = 1;
    army->target = Ptr32_FromPointer(tank);
    tank->visibleMask = 1u << 15;
    int32_t x, y, z;
    EXPECT_TRUE(Army_GetTargetPoint(army, &x, &y, &z));
}

TEST_F(ArmyActionTest, HaltFlagsClearThroughTheWholeTree) {
    Army* a = testWorld.Add(0, 0, kUnit);
    Army* b = testWorld.Add(0, 0, kUnit);
    Army* c = testWorld.Add(0, 0, kUnit);
    ModelRuntime* root = PathTestWorld::RuntimeOf(a);
    ModelRuntime* part = PathTestWorld::RuntimeOf(b);
    ModelRuntime* sub = PathTestWorld::RuntimeOf(c);
    // The empty slots 0 and 1 come first, so the walk has to skip them and not stop there. The
    // second level shows that it goes on below the direct parts.
    Attach(root, 2, part);  // slots 0 and 1 free
    Attach(part, 0, sub);
    root->state = part->state = sub->state = 0xFFFFFFFF;
    ModelRuntime_ClearHaltFlags(root);
    // Starting from all ones shows both halves at once: the bits of 0x218 are cleared and the
    // others are kept.
    for (ModelRuntime* r : {root, part, sub}) EXPECT_EQ(r->state, ~0x218u);
    // A null runtime is allowed and must simply return.
    ModelRuntime_ClearHaltFlags(nullptr);
}

// ---------------------------------------------------------------------------
// Visibility and locomotion on a field

// A 15 x 15 sloped field whose columns 7 and up lie under 250 units of
// water; every ground normal leans (elevation 0x3800, azimuth 0x1000).
struct SlopeField {
    // Built from spec() before the constructor body runs, so the loops there can overwrite the
    // normals of a finished field.
    FieldImage image{spec()};
    SlopeField() {
        for (uint32_t r = 0; r < 15; ++r) {
            // The high half, 0x3800, is the elevation and the low half, 0x1000, the azimuth. An
            // elevation below the upright 0x4000 is what makes the tilted kind lean.
            for (uint32_t c = 0; c < 15; ++c) image.cell(r, c)->groundNormal = 0x38001000u;
        }
    }
    static FieldFileSpec spec() {
        FieldFileSpec s = PlaneSpec(15, 15);
        s.water = [](const FieldCellPlace& p) { return p.column >= 7 ? 250 : -100; };
        return s;
    }
    FieldGridHeader* grid() { return image.grid(); }
};

TEST_F(ArmyActionTest, VisibilityFollowsTheFieldAndKeepsWhatWasSeen) {
    SlopeField field;
    testWorld.Reset(field.grid());
    testWorld.world.viewFaction = 1;
    Army* army = testWorld.Add(PointIn(6, 6).y, PointIn(6, 6).x, {.faction = 2, .radius = 100});
    WorldObject* node = Ptr32_ToPointer<WorldObject>(army->node);
    ModelRuntime* runtime = PathTestWorld::RuntimeOf(army);
    // Fills the whole field for one player, so the result does not depend on which cells the
    // army's radius of 100 happens to cover.
    auto setAll = [&](uint32_t player, uint8_t value) {
        for (uint32_t r = 0; r < 15; ++r) {
            for (uint32_t col = 0; col < 15; ++col) field.image.cell(r, col)->visibility[player] = value;
        }
    };
    struct Step {
        const char* name;
        uint8_t player1, player2;
        uint32_t runtimeState;
        uint32_t nodeFlagsBefore;
        uint32_t drawBits;  // node flags 0x100C after
    };
    // The steps run on one army and build on each other through its draw state. Bit 0x4 means seen
    // now, 0x8 seen earlier and 0x1000 removed. The third step needs the second, which is when the
    // view player saw the army.
    const Step steps[] = {
        {"unseen", 0, 0, 0, 0x1004, 0},
        {"seen by the view player now", 0x08, 0x80, 0, 0x1000, 0x4},
        {"explored only after it was seen", 0x80, 0x08, 0, 0x4, 0x8},
        {"seen, but removed", 0x08, 0, 0x200, 0x8, 0x1004},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        setAll(1, s.player1);
        setAll(2, s.player2);
        runtime->state = s.runtimeState;
        // Each step starts with drawing bits that differ from the expected ones, so they must
        // really be rewritten. Bit 0x20 stands for the other node flags, which have to survive.
        node->flags = (node->flags & ~0x100Cu) | s.nodeFlagsBefore | 0x20;
        // Read before the update, which overwrites it. The expected state is then formed from the
        // same previous state that Army_UpdateVisibility starts from.
        const uint32_t previous = army->drawState;
        const uint16_t area = FieldVisibility_AreaMask(100, node->matrix.m[10], node->matrix.m[9], field.grid());
        uint32_t state[3];
        FieldVisibility_MakeDrawState(state, node->flags, previous, area, 1);
        Army_UpdateVisibility(&testWorld.world, army);
        EXPECT_EQ(node->flags & 0x100Cu, s.drawBits);
        EXPECT_NE(node->flags & 0x20u, 0u);  // other bits kept
        EXPECT_EQ(army->drawState, state[0]);
        EXPECT_EQ(army->visibleMask, state[1]);
    }
    // What was seen stays in the draw state; the visible mask says who sees it now.
    EXPECT_NE(army->drawState & (0x3u << 2), 0u);
    // Bit 3 is the view faction's bit for seen now, 2 x 1 + 1. It is set because the last step
    // gave player 1 the value 0x08.
    EXPECT_NE(army->visibleMask & (1u << 3), 0u);
    // Without a grid: nothing is seen.
    testWorld.world.fieldGrid = 0;
    // What was seen stays in the draw state, so it is cleared first. Otherwise the seen-earlier
    // bit could remain from the steps above.
    army->drawState = 0;
    Army_UpdateVisibility(&testWorld.world, army);
    EXPECT_EQ(army->visibleMask, 0u);
    EXPECT_EQ(node->flags & 0xCu, 0u);
}

struct Placed {
    bool answer;
    int32_t x, y, z;
    int32_t roll, pitch;
    uint32_t changed;
};

// In static storage because a node's mesh field holds a 32-bit address.
alignas(4) uint8_t meshWords[256];

// Places a fresh node that starts with 11, 22, 33, 44 and 55. Where a kind must leave a field
// alone, these numbers have to come back unchanged. The height passed in is 1000.
Placed PlaceWith(uint32_t kind, int32_t y, int32_t x, WorldContext* world) {
    WorldObject node{};
    node.matrix.m[9] = 11;
    node.matrix.m[10] = 22;
    node.matrix.m[11] = 33;
    node.roll = 44;
    node.pitch = 55;
    node.mesh = Ptr32_FromPointer(meshWords);
    const bool answer = Locomotion_Call(kind, 1000, y, x, &node, world);
    return {answer, node.matrix.m[9], node.matrix.m[10], node.matrix.m[11], node.roll, node.pitch,
            node.flags & kObjectMatrixChanged};
}

TEST_F(ArmyActionTest, LocomotionPerKindOnASlope) {
    SlopeField field;
    testWorld.Reset(field.grid());
    FieldGridHeader* grid = field.grid();
    // The mesh's own height offset. Kinds 0 and 2 add it to the ground height, while kinds 1 and 4
    // leave it out.
    PathTestWorld::Put(meshWords, 220, 77);
    WorldContext* world = &testWorld.world;
    // Points on dry ground and in the water.
    for (WorldPoint p : {PointIn(5, 4, 0.4, 0.2), PointIn(9, 9, 0.7, 0.6)}) {
        SCOPED_TRACE(p.x);
        int32_t ground, level, top, tiltHeight;
        uint32_t tilt = 0;
        ASSERT_TRUE(FieldGrid_GroundHeightAt(p.y, p.x, grid, &ground));
        ASSERT_TRUE(FieldGrid_WaterLevelAt(p.y, p.x, grid, &level));
        ASSERT_TRUE(FieldGrid_HeightAt(p.y, p.x, grid, &top));
        ASSERT_TRUE(FieldGrid_HeightAndTiltAt(p.y, p.x, grid, &tiltHeight, &tilt));
        // The expected places below use the field's own functions. This check against the plane's
        // formula makes sure that those functions return real slope heights here, within rounding.
        EXPECT_NEAR(ground, PlaneHeight(p.x, p.y), 4);
        // Kind 0 stands on the ground, 1 on the water level, 2 on the ground with its tilt, 3
        // changes x and y alone, and 4 uses the height from FieldGrid_HeightAt. The tilt word
        // splits into the roll in its low half and the signed pitch in its high half; 0x4000 is
        // upright.
        const Placed expected[5] = {
            {true, p.x, p.y, 1000 + ground + 77, 44, 0x4000, 1},
            {true, p.x, p.y, 1000 + level, 44, 0x4000, 1},
            {true, p.x, p.y, 1000 + tiltHeight + 77, static_cast<int32_t>(tilt & 0xFFFF),
             static_cast<int16_t>(tilt >> 16), 1},
            {true, p.x, p.y, 33, 44, 55, 1},
            {true, p.x, p.y, 1000 + top, 44, 0x4000, 1},
        };
        for (uint32_t kind = 0; kind < 5; ++kind) {
            SCOPED_TRACE(kind);
            const Placed got = PlaceWith(kind, p.y, p.x, world);
            EXPECT_EQ(got.answer, expected[kind].answer);
            EXPECT_EQ(got.x, expected[kind].x);
            EXPECT_EQ(got.y, expected[kind].y);
            EXPECT_EQ(got.z, expected[kind].z);
            EXPECT_EQ(got.roll, expected[kind].roll);
            EXPECT_EQ(got.pitch, expected[kind].pitch);
            EXPECT_EQ(got.changed, expected[kind].changed);
        }
    }
    // The tilt on the slope leans the model: the elevation lies below upright.
    const WorldPoint p = PointIn(5, 4);
    const Placed tilted = PlaceWith(2, p.y, p.x, world);
    EXPECT_GT(tilted.pitch, 0);
    EXPECT_LT(tilted.pitch, 0x4000);
}

TEST_F(ArmyActionTest, LocomotionWithoutGridOutsideAndOfUnknownKinds) {
    SlopeField field;
    // Normals pointing below the horizon give a negative elevation, which
    // the tilted kind takes sign-extended.
    for (uint32_t r = 0; r < 15; ++r) {
        // The high half 0xE000 is -0x2000 as a signed 16-bit number. Taken unsigned it would give
        // a large positive pitch, which the check below would catch.
        for (uint32_t c = 0; c < 15; ++c) field.image.cell(r, c)->groundNormal = 0xE0001234u;
    }
    testWorld.Reset(field.grid());
    const WorldPoint inside = PointIn(5, 4);
    const Placed down = PlaceWith(2, inside.y, inside.x, &testWorld.world);
    EXPECT_TRUE(down.answer);
    EXPECT_LT(down.pitch, 0);

    // Outside the grid (and on its edge cells): nothing changes, false;
    // the walker moves anyway.
    for (WorldPoint p : {WorldPoint{-500000, 900000}, PointIn(0, 3), WorldPoint{kMax, kMin}}) {
        // Kind 3 is left out because it does not ask the field for a height; it is checked on its
        // own after this loop.
        for (uint32_t kind : {0u, 1u, 2u, 4u}) {
            SCOPED_TRACE(kind);
            const Placed got = PlaceWith(kind, p.y, p.x, &testWorld.world);
            EXPECT_FALSE(got.answer);
            EXPECT_EQ(got.x, 11);
            EXPECT_EQ(got.z, 33);
            EXPECT_EQ(got.pitch, 55);
            EXPECT_EQ(got.changed, 0u);
        }
        EXPECT_TRUE(PlaceWith(3, p.y, p.x, &testWorld.world).answer);
    }
    // Without a field grid: nothing to stand on, nothing wrong.
    testWorld.world.fieldGrid = 0;
    for (uint32_t kind : {0u, 1u, 2u, 4u}) {
        const Placed got = PlaceWith(kind, inside.y, inside.x, &testWorld.world);
        // The answer differs from the one outside a grid: true here, false there. The node is left
        // unchanged in both cases.
        EXPECT_TRUE(got.answer);
        EXPECT_EQ(got.x, 11);
        EXPECT_EQ(got.changed, 0u);
    }
    // The walker: x and y, both feet put under the node (no sideways
    // distance here) and the body posed over them.
    Army* walker = testWorld.Add(0, 0, {.movement = 3});
    WorldObject* node = Ptr32_ToPointer<WorldObject>(walker->node);
    ModelRuntime* walkerRuntime = PathTestWorld::RuntimeOf(walker);
    // Goes through the definition and not through Locomotion_Call with a kind. The movement of 3
    // set in the army's spec selects the walker.
    EXPECT_TRUE(Locomotion_PlaceModel(ModelRuntime_Definition(walkerRuntime), 300, 200, node, &testWorld.world));
    EXPECT_EQ(node->matrix.m[9], 200);
    EXPECT_EQ(node->matrix.m[10], 300);
    // Each value is stored for two feet, 4 bytes apart: x at 120 and 124, y at 128 and 132. With
    // no sideways distance both feet get the node's own x of 200 and y of 300.
    for (uint32_t foot = 0; foot < 2; ++foot) {
        EXPECT_EQ(ModelRuntime_Word(walkerRuntime, 120 + 4 * foot), 200);
        EXPECT_EQ(ModelRuntime_Word(walkerRuntime, 128 + 4 * foot), 300);
        EXPECT_EQ(ModelRuntime_Word(walkerRuntime, 144 + 4 * foot), 200);
        EXPECT_EQ(ModelRuntime_Word(walkerRuntime, 168 + 4 * foot), 0);
    }

    // Kind 7 (model data) never indexes the table: false, one log line.
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        const Placed got = PlaceWith(7, inside.y, inside.x, &testWorld.world);
        EXPECT_FALSE(got.answer);
        EXPECT_EQ(got.x, 11);
    }
    // The largest unsigned number would be -1 if it were compared as signed and would pass a check
    // against the upper end alone.
    const Placed huge = PlaceWith(0xFFFFFFFF, inside.y, inside.x, &testWorld.world);
    EXPECT_FALSE(huge.answer);
    // Once per process: another test of this binary may have logged it first.
    EXPECT_LE(log.CountStartingWith("Locomotion_Call: movement kind "), 1u);
    if (log.CountStartingWith("Locomotion_Call: movement kind ") == 1) {
        // The line names 7 because that was the first unknown kind in this test. The later calls,
        // including the one with 0xFFFFFFFF, add no line of their own.
        EXPECT_TRUE(log.Has("Locomotion_Call: movement kind 7 outside 0..4; the model is not put on the ground"));
    }
}

}  // namespace
