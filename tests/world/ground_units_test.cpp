// Ground units: the turn, the allowed heading error, the speed under slopes,
// the start sound, the tilt, the tracks, the class frames (water, crushing,
// halting), class 17's spin and lean, class 18's dispatch, the improved
// speed control and the turn of class 17's step points.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/positional.h"
#include "audio/sound_driver.h"
#include "core/fixedmath.h"
#include "core/standin_calls.h"
#include "data/asset_common.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/level_file.h"
#include "tests/terrain/path_support.h"
#include "tests/world/world_support.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/ground_units.h"
#include "world/model_runtime.h"

namespace {

// Static: addresses go into 32-bit fields.
PathTestWorld testWorld;
// Stands in for a node's mesh in the track test, which writes the word at +200. SetUp zeroes it
// but ResetWorld does not, so the word survives a world reset within one test.
alignas(4) uint8_t trackMesh[256];
// 256 rows of 8 bytes, installed as the world's link table. ResetWorld fills the first word of row
// kStartSound, at byte 8 x 3 = 24.
uint8_t soundTable[256 * 8];
LoopingSoundRow soundRows[4];
// Counted by the Play slot that SetUp installs. ResetWorld leaves it alone, so tests that loop
// over cases clear it themselves.
uint32_t soundsPlayed = 0;

constexpr int32_t kTopSpeed = 200, kAcceleration = 50;
constexpr int32_t kTopTurn = 0x400, kTurnAcceleration = 0x100;
// A pitch of 0x4000 is upright and smaller values are steeper: below 0x3000 is steep, from 0x3000
// up to but not including 0x3800 is sloped, and from 0x3800 on the level rules hold.
constexpr int32_t kSlopePitch = 0x3800, kSteepPitch = 0x3000;
// The allowed heading error runs from 0x2000 at the point itself to 0x800 at distance 8192 and
// beyond; halfway, at 4096, it is 0x1400.
constexpr int32_t kErrorDistance = 8192, kFarError = 0x800, kNearError = 0x2000;
constexpr uint32_t kStartSound = 3;

// Changes the unit's definition, not its runtime. Use it after AddUnit, which writes its own
// values to many of the same offsets.
void Put(Army* army, uint32_t offset, int32_t value) {
    uint8_t* definition = Ptr32_ToPointer<uint8_t>(PathTestWorld::RuntimeOf(army)->definition);
    PathTestWorld::Put(definition, offset, static_cast<uint32_t>(value));
}
WorldObject* NodeOf(const Army* army) { return Ptr32_ToPointer<WorldObject>(army->node); }
ModelRuntime* RuntimeOf(Army* army) { return PathTestWorld::RuntimeOf(army); }
// Speed and Turn return references into the runtime's words, so tests both read and preset the
// unit's motion through them.
int32_t& Speed(Army* army) { return ModelRuntime_Word(RuntimeOf(army), kGroundSpeedWord); }
int32_t& Turn(Army* army) { return ModelRuntime_Word(RuntimeOf(army), kGroundTurnSpeedWord); }
// Position sits in the node's matrix: m[9] is x, m[10] is y and m[11] the height.
int32_t X(const Army* army) { return NodeOf(army)->matrix.m[9]; }
int32_t Y(const Army* army) { return NodeOf(army)->matrix.m[10]; }

// Sends the army to (x, y): moving, its step point, goal and destination there.
void Send(Army* army, int32_t x, int32_t y) {
    // Assigned, not or-ed in: standing, replan or waypoint flags from before are dropped along
    // with the old order.
    army->flags = kArmyMoving;
    army->stepPoint[0] = army->goal[0] = army->destination[0] = x;
    army->stepPoint[1] = army->goal[1] = army->destination[1] = y;
}

// Fixture for units on a 15 x 15 field. AddUnit places a unit and gives its definition known
// limits, Send gives it a target, and Tick runs the function of its class; some tests call a
// single movement step directly instead. The world is static and shared, so tests that loop call
// ResetWorld and AddUnit anew for each case, and earlier Army pointers are not used after that.
class GroundUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        FixedMath_BuildSineTable();
        TickStep = 1;
        StandInServiceCalls_Take();
        // Every cell seen by the view player (faction 2), so sounds are heard.
        for (uint32_t r = 0; r < 15; ++r) {
            for (uint32_t c = 0; c < 15; ++c) field_.image.cell(r, c)->visibility[2] = 0x01;
        }
        soundRows[1].sample = 0x77;
        ResetWorld(field_.grid());
        // The driver table and volume are globals, kept here before they are changed so that
        // TearDown can restore them.
        savedDriver_ = SoundDriverTable;
        savedVolume_ = SoundEffectsVolume;
        SoundEffectsVolume = 0x8000;
        SoundListenerMatrix = {};
        // Counts the call and reports success without playing anything, which lets the tests check
        // how often a sound starts.
        SoundDriverTable.Play = [](uint32_t, uint32_t, uint64_t, uint64_t*) {
            ++soundsPlayed;
            return true;
        };
        soundsPlayed = 0;
        memset(trackMesh, 0, sizeof trackMesh);
    }
    void TearDown() override {
        SoundDriverTable = savedDriver_;
        SoundEffectsVolume = savedVolume_;
        // Tests that raise the tick step leave it raised when they end.
        TickStep = 1;
    }

    // An empty world on the grid with the sound table (row 3 holds a sample).
    static void ResetWorld(FieldGridHeader* grid) {
        // The view faction and link table are set after the reset so that they belong to the fresh
        // world. Sound count and TickStep are not touched here.
        testWorld.Reset(grid);
        testWorld.world.viewFaction = 2;
        World_SetLinkTable(256, soundTable, &testWorld.world);
        AssetBytes_Put32(soundTable, 8 * kStartSound, Ptr32_FromPointer(&soundRows[1]));
    }
    // A unit of the class at cell (row, column), heading 0, standing.
    Army* AddUnit(uint32_t runtimeClass, WorldPoint at, uint32_t faction = 1) {
        // Add takes y before x. The words below are definition offsets: +12 top speed, +16 top
        // turn speed, +24 and +28 the accelerations, +36 and +616 the two slope pitches, +96
        // maximum health, +192 to +200 the heading error rule, +212 the start sound, +404 and +408
        // the water factor and threshold. Tests override single ones afterwards.
        Army* army = testWorld.Add(at.y, at.x, {.faction = faction, .runtimeClass = runtimeClass, .radius = 300});
        Put(army, 12, kTopSpeed);
        Put(army, 16, kTopTurn);
        Put(army, 24, kAcceleration);
        Put(army, 28, kTurnAcceleration);
        Put(army, 36, kSteepPitch);
        Put(army, 96, 5000);
        Put(army, 120, 0x8000);
        Put(army, 124, 1000000);
        Put(army, 192, kErrorDistance);
        Put(army, 196, kFarError);
        Put(army, 200, kNearError);
        Put(army, 212, kStartSound);
        Put(army, 408, 100);
        Put(army, 404, 256);
        Put(army, 616, kSlopePitch);
        RuntimeOf(army)->health = 5000;
        // Upright, so the level speed rules apply until a test tilts the node.
        NodeOf(army)->pitch = 0x4000;
        army->flags = 0;
        return army;
    }
    // Runs the class's tick `n` times.
    void Tick(Army* army, int n = 1) {
        // The class is read once from definition +76. Any class without a case of its own is run
        // as class 19.
        ModelRuntime* runtime = RuntimeOf(army);
        const uint32_t runtimeClass = AssetBytes_Get32(ModelRuntime_Definition(runtime), 76);
        for (int i = 0; i < n; ++i) {
            switch (runtimeClass) {
                case 1: GroundUnitClass_Tick(&testWorld.world, runtime); break;
                case 2: TrackedUnitClass_Tick(&testWorld.world, runtime); break;
                case 17: RuntimeClass17_Tick(&testWorld.world, runtime); break;
                case 18: RuntimeClass18_Tick(&testWorld.world, runtime); break;
                default: RuntimeClass19_Tick(&testWorld.world, runtime); break;
            }
        }
    }

    PathField field_{15, 15};
    SoundDriverSlotTable savedDriver_{};
    uint32_t savedVolume_ = 0;
};

// ---------------------------------------------------------------------------
// Driving to a point

TEST_F(GroundUnitTest, DrivesToItsPointWithOneStartSoundAndStandsThere) {
    for (uint32_t runtimeClass : {1u, 2u, 17u, 19u}) {
        SCOPED_TRACE(runtimeClass);
        ResetWorld(field_.grid());
        soundsPlayed = 0;
        const WorldPoint from = PointIn(10, 3), to = PointIn(4, 9);
        Army* army = AddUnit(runtimeClass, from);
        // Facing away: the unit first turns in place, then drives.
        NodeOf(army)->heading = 0x9000;
        Send(army, to.x, to.y);
        Tick(army);
        // Class 17 steers by its own rules: it never waits for its heading.
        if (runtimeClass != 17) {
            EXPECT_EQ(Speed(army), 0);
        }
        int ticks = 1;
        // Arrival means both speed 0 and the moving flag gone, since a unit turning in place also
        // has speed 0. The cap of 2000 turns a unit that never arrives into a failure instead of
        // an endless loop.
        while (ticks < 2000 && !(Speed(army) == 0 && (army->flags & kArmyMoving) == 0)) {
            Tick(army);
            ++ticks;
        }
        EXPECT_LT(ticks, 2000);
        EXPECT_NEAR(X(army), to.x, 4096);
        EXPECT_NEAR(Y(army), to.y, 4096);
        // It started once, and stands now.
        EXPECT_EQ(soundsPlayed, 1u);
        // Extra ticks show that an arrived unit neither creeps on nor starts again, which would
        // play the sound a second time.
        Tick(army, 3);
        EXPECT_EQ(soundsPlayed, 1u);
        EXPECT_EQ(Speed(army), 0);
        EXPECT_NE(army->flags & kArmyStanding, 0u);
        // On the ground at its place (movement kind 0 puts the base on the ground).
        int32_t ground = 0;
        // The height is looked up at the place where the unit really stopped, which may be some
        // way from the target.
        ASSERT_TRUE(FieldGrid_GroundHeightAt(Y(army), X(army), field_.grid(), &ground));
        EXPECT_EQ(NodeOf(army)->matrix.m[11], ground);
    }
}

// The allowed heading error: at or beyond definition +192 it is +196; nearer
// it moves linearly to +200 at distance 0. A unit outside it turns in place
// with speed 0; within it, it accelerates.
TEST_F(GroundUnitTest, AllowedHeadingErrorDecidesBetweenTurningInPlaceAndDriving) {
    struct Case {
        const char* name;
        uint32_t angle;
        int32_t distance;
        int32_t allowedOffset;  // the allowed error relative to the real error
        bool drives;
    };
    const Case cases[] = {
        {"far, error equal to the allowed", 0x0600, 20000, 0, true},
        {"far, error one above", 0x0600, 20000, -1, false},
        {"far, negative side, one above", 0xFA00, 20000, -1, false},
        {"far, negative side, equal", 0xFA00, 20000, 0, true},
        {"near, equal", 0x1800, 4000, 0, true},
        {"near, one above", 0x1800, 4000, -1, false},
        {"near, negative side, one above", 0xE800, 4000, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetWorld(field_.grid());
        const WorldPoint at = PointIn(7, 7);
        Army* army = AddUnit(1, at);
        // With top turn speed and turn acceleration 0 the heading stays 0, so the error is simply
        // the direction to the point.
        Put(army, 16, 0);  // no turning: the heading stays
        Put(army, 28, 0);
        int32_t dx, dy;
        // The result packs two 32-bit values: x in the low half, y in the high half.
        const uint64_t offset = FixedMath_PolarToXY(c.angle, c.distance);
        dx = static_cast<int32_t>(static_cast<uint32_t>(offset));
        dy = static_cast<int32_t>(static_cast<uint32_t>(offset >> 32));
        // The offset is rounded to whole units, so its direction can differ slightly from the
        // case's angle. Measuring it again lets the test sit exactly on the limit.
        const uint32_t real = static_cast<uint32_t>(FixedMath_Atan2(dy, dx)) & 0xFFFF;
        // Folds the angle to its size on either side: 0xFA00 becomes 0x10000 - 0xFA00 = 0x0600.
        const int64_t error = real <= 0x8000 ? real : 0x10000 - real;
        const int64_t e = static_cast<int64_t>(FixedMath_Length2(dy, dx));
        // Offset 0 makes the limit equal to the error, which still drives; -1 leaves the error one
        // above the limit, and the unit must stay put.
        const int64_t allowed = error + c.allowedOffset;
        // From this distance on, +196 alone decides; nearer, both words enter the formula.
        if (e >= kErrorDistance) {
            Put(army, 196, static_cast<int32_t>(allowed));
        } else {
            // allowed = +200 + (+196 - +200) e / +192 with +196 = 0: solve for +200.
            Put(army, 196, 0);
            // Inverts the line, then the loops correct for integer division. For allowed 0x1800 =
            // 6144 and e = 4000: 6144 x 8192 / 4192 = 12006, and back, 12006 - 12006 x 4000 / 8192
            // = 12006 - 5862 = 6144.
            int32_t near = static_cast<int32_t>(allowed * kErrorDistance / (kErrorDistance - e));
            while (near + (0 - int64_t{near}) * e / kErrorDistance < allowed) ++near;
            while (near + (0 - int64_t{near}) * e / kErrorDistance > allowed) --near;
            ASSERT_EQ(near + (0 - int64_t{near}) * e / kErrorDistance, allowed);
            Put(army, 200, near);
        }
        Send(army, at.x + dx, at.y + dy);
        // Called directly, so nothing else in a class tick can change speed or position and a
        // single step decides the case.
        GroundUnit_MoveTowards(&testWorld.world, RuntimeOf(army), NodeOf(army), at.x + dx, at.y + dy, true);
        EXPECT_EQ(Speed(army) != 0, c.drives);
        EXPECT_EQ(X(army) != at.x || Y(army) != at.y, c.drives);
        EXPECT_EQ(NodeOf(army)->heading, 0);
    }
}

// The heading first moves by the turn speed the unit already had, and then that speed is raised
// for the next tick: 0x200 gives heading 0x200 and a new speed of 0x300. From 0x380 the next value
// would be 0x480 and is held at 0x400. A turn away from the target is dropped at once without
// moving the heading, and reaching the target heading clears the speed.
TEST_F(GroundUnitTest, TurnsWithALimitedAndAcceleratedTurnSpeed) {
    struct Case {
        const char* name;
        int32_t dx, dy;  // the point, relative
        int32_t turnBefore;
        int32_t tickStep;
        int32_t headingAfter, turnAfter;
    };
    const Case cases[] = {
        {"starts turning", 20000, 20000, 0, 1, 0, 0x100},
        {"accelerates", 20000, 20000, 0x200, 1, 0x200, 0x300},
        {"at the limit", 20000, 20000, 0x380, 1, 0x380, 0x400},
        {"reaches the heading", 20000, 20000, 0x2000, 1, 0x2000, 0},
        {"turning the wrong way stops", 20000, 20000, -0x100, 1, 0, 0},
        {"negative side starts", 20000, -20000, 0, 1, 0, -0x100},
        {"negative side accelerates", 20000, -20000, -0x300, 1, 0xFD00, -0x400},
        {"negative side reaches", 20000, -20000, -0x2000, 1, 0xE000, 0},
        {"negative side, wrong way", 20000, -20000, 0x100, 1, 0, 0},
        {"tick step 5 scales limit and acceleration", 20000, 20000, 0x1000, 5, 0x1000, 0x1400},
        {"the point itself: the turn stops at once", 0, 0, 0x300, 1, 0, 0},
    };
    // Fixes the scale the table relies on: equal dx and dy lie at 0x2000, an eighth of the 0x10000
    // circle.
    ASSERT_EQ(FixedMath_Atan2(20000, 20000) & 0xFFFF, 0x2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetWorld(field_.grid());
        // At step 5 the limit is 0x400 x 5 = 0x1400 and the gain 0x100 x 5 = 0x500, so 0x1000
        // would reach 0x1500 and is held at 0x1400.
        TickStep = c.tickStep;
        const WorldPoint at = PointIn(7, 7);
        Army* army = AddUnit(1, at);
        Turn(army) = c.turnBefore;
        Send(army, at.x + c.dx, at.y + c.dy);
        GroundUnit_MoveTowards(&testWorld.world, RuntimeOf(army), NodeOf(army), at.x + c.dx, at.y + c.dy, true);
        // Headings stay within 16 bits, so turning 0x300 to the negative side from 0 reads 0xFD00.
        EXPECT_EQ(NodeOf(army)->heading, c.headingAfter);
        EXPECT_EQ(Turn(army), c.turnAfter);
    }
}

// ---------------------------------------------------------------------------
// Speed and slopes

TEST_F(GroundUnitTest, SlopesLimitTheTopSpeed) {
    struct Case {
        const char* name;
        int32_t pitch;
        uint32_t headingMinusRoll;
        int32_t speedBefore, speedAfter;
    };
    // Integer shifts: 200 x 5 = 1000, so the limits are 1000 >> 4 = 62 and 1000 >> 3 = 125.
    constexpr int32_t kFiveSixteenths = kTopSpeed * 5 >> 4, kFiveEighths = kTopSpeed * 5 >> 3;
    // The slope limit caps the speed after acceleration: from 100 the sloped unit would reach 150
    // and gets 125, while the steep one drops to 62. A steep unit starting from 0 gets 50, which
    // is below its cap. On a slope the reduction holds strictly between 16384 and 49152 of heading
    // minus roll; both ends keep the full top speed.
    const Case cases[] = {
        {"level: accelerates", 0x4000, 0, 0, kAcceleration},
        {"level: up to the top speed", 0x4000, 0, 180, kTopSpeed},
        {"level: at the top speed", 0x4000, 0, kTopSpeed, kTopSpeed},
        {"level: above the top speed drops to it", 0x4000, 0, 260, kTopSpeed},
        {"steep (below +36): 5/16", kSteepPitch - 1, 0x8000, 100, kFiveSixteenths},
        {"steep, starting", kSteepPitch - 1, 0, 0, kAcceleration},
        {"sloped across the fall, 16385: 5/8", kSteepPitch, 16385, 100, kFiveEighths},
        {"sloped, 49151: 5/8", kSlopePitch - 1, 49151, 100, kFiveEighths},
        {"sloped, 16384: whole", kSlopePitch - 1, 16384, 100, 150},
        {"sloped, 49152: whole", kSlopePitch - 1, 49152, 100, 150},
        {"pitch at +616: level rules", kSlopePitch, 0x8000, 100, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetWorld(field_.grid());
        Army* army = AddUnit(1, PointIn(7, 7));
        WorldObject* node = NodeOf(army);
        node->pitch = c.pitch;
        // A roll other than 0 shows that only the difference between heading and roll counts,
        // wrapped to 16 bits.
        node->roll = 0x1234;
        node->heading = static_cast<int32_t>((0x1234 + c.headingMinusRoll) & 0xFFFF);
        Speed(army) = c.speedBefore;
        GroundUnit_Accelerate(&testWorld.world, RuntimeOf(army));
        EXPECT_EQ(Speed(army), c.speedAfter);
        // Only a standing unit that starts plays its start sound.
        EXPECT_EQ(soundsPlayed, c.speedBefore == 0 ? 1u : 0u);
        // Cleared for the next case, as ResetWorld keeps the count.
        soundsPlayed = 0;
    }
}

// ---------------------------------------------------------------------------
// Tilt

TEST_F(GroundUnitTest, ATiltCountdownOfNTiltsWithAmplitudesNMinusOneDownToZero) {
    Army* army = AddUnit(1, PointIn(7, 7));
    WorldObject* node = NodeOf(army);
    constexpr int32_t kStep = 300;
    army->tiltAxis = 0x3000;
    army->tiltStep = kStep;
    // The countdown is lowered before it is used, so 4 gives amplitudes 3, 2, 1, 0: pitches 900,
    // 600, 300 and 0 below upright.
    army->tiltCountdown = 4;
    std::vector<int32_t> pitches;
    for (int32_t amplitude = 3; amplitude >= 0; --amplitude) {
        SCOPED_TRACE(amplitude);
        // Hold writes the tilted angles back into the node, so they are set afresh each round;
        // otherwise the tilts would add up and the expected angles would not match.
        node->roll = 0x100;
        node->pitch = 0x4000;
        node->heading = 0x2000;
        GroundUnit_Hold(&testWorld.world, RuntimeOf(army));
        EXPECT_EQ(army->tiltCountdown, amplitude);
        // The ground contact first (kind 0 sets the pitch upright), then the tilt.
        int32_t expected[3];
        // The tilt axis is a world direction and is taken relative to the heading and then
        // reversed: 0x3000 - 0x2000 + 0x8000 = 0x9000.
        FixedMath_CombineAngles(expected, 0x2000, 0x4000, 0x100, 0, 0x4000 - amplitude * kStep,
                                0x3000 - 0x2000 + 0x8000);
        EXPECT_EQ(node->roll, expected[0]);
        EXPECT_EQ(node->pitch, expected[1]);
        EXPECT_EQ(node->heading, expected[2]);
        pitches.push_back(node->pitch);
    }
    // The amplitude falls tick by tick.
    EXPECT_NE(pitches[0], pitches[1]);
    EXPECT_NE(pitches[1], pitches[2]);
    // Afterwards nothing tilts and, with the field clean, the node is not touched.
    node->roll = 0x100;
    // An arbitrary pitch as a marker: if Hold put the unit on the ground, it would read 0x4000
    // again.
    node->pitch = 0x1234;
    node->heading = 0x2000;
    GroundUnit_Hold(&testWorld.world, RuntimeOf(army));
    EXPECT_EQ(army->tiltCountdown, 0);
    EXPECT_EQ(node->pitch, 0x1234);
    // A dirty field (header word +180 bit 0) puts it on the ground again.
    field_.grid()->runtimeFlags |= 1;
    GroundUnit_Hold(&testWorld.world, RuntimeOf(army));
    EXPECT_EQ(node->pitch, 0x4000);
    // The dirty bit is cleared so that the halted hold below has to ground the unit of its own
    // accord.
    field_.grid()->runtimeFlags &= ~1u;
    // Halted: speed and turn cleared and always on the ground.
    Speed(army) = 50;
    Turn(army) = 10;
    node->pitch = 0x1234;
    // Unlike the plain hold, this one grounds the unit on a clean field too, so the marker pitch
    // must be gone.
    GroundUnit_HoldHalted(&testWorld.world, RuntimeOf(army));
    EXPECT_EQ(Speed(army), 0);
    EXPECT_EQ(Turn(army), 0);
    EXPECT_EQ(node->pitch, 0x4000);
}

// ---------------------------------------------------------------------------
// Tracks

TEST_F(GroundUnitTest, TrackOffsetsWrapIntoTheirRange) {
    struct Case {
        int32_t offset;
        int64_t travel;
        int32_t after;
    };
    // Offsets live in -0x100000 to 0xFFFFF, a circle of 0x200000: one past the top comes out at
    // the bottom, and a travel of 0x200000 changes nothing. The extreme rows reduce the travel
    // before adding, because the sum would overflow 64 bits. INT64_MAX leaves 0x1FFFFF and ends at
    // -1, and INT64_MIN leaves 0 and ends at 0.
    const Case cases[] = {
        {0, 100, 100},
        {0xFFFFF, 1, -0x100000},
        {-0x100000, -1, 0xFFFFF},
        {5, 0x200000, 5},
        {0, INT64_MAX, static_cast<int32_t>((INT64_MAX % 0x200000 + 0x100000) % 0x200000 - 0x100000)},
        {0, INT64_MIN, static_cast<int32_t>(((INT64_MIN % 0x200000) + 0x300000) % 0x200000 - 0x100000)},
        {INT32_MAX, 0, static_cast<int32_t>((int64_t{INT32_MAX} + 0x100000) % 0x200000 - 0x100000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(TrackOffset_Advance(c.offset, c.travel), c.after);
        // The range is checked apart from the exact value, so a wrong table row cannot hide an
        // offset that left it.
        EXPECT_GE(TrackOffset_Advance(c.offset, c.travel), -0x100000);
        EXPECT_LE(TrackOffset_Advance(c.offset, c.travel), 0xFFFFF);
    }
}

TEST_F(GroundUnitTest, TracksScrollTogetherDrivingAndOppositeTurningInPlace) {
    const WorldPoint at = PointIn(7, 7);
    Army* army = AddUnit(2, at);
    Put(army, 20, 3);  // scroll units per unit of travel
    AssetBytes_Put32(trackMesh, 200, 1000);
    WorldObject* node = NodeOf(army);
    node->mesh = Ptr32_FromPointer(trackMesh);
    // Behind the unit: it turns in place.
    Send(army, at.x - 20000, at.y - 100);
    Tick(army, 3);
    EXPECT_EQ(Speed(army), 0);
    EXPECT_NE(node->heading, 0);
    const int32_t left = node->scrollOffsets[0], right = node->scrollOffsets2[0];
    EXPECT_NE(left, 0);
    EXPECT_NE(right, 0);
    // Opposite signs give a negative product. It is taken in 64 bits because two offsets near
    // 0xFFFFF would overflow 32.
    EXPECT_LT(int64_t{left} * right, 0) << left << " " << right;
    // Straight ahead: both tracks run forward alike.
    ResetWorld(field_.grid());
    army = AddUnit(2, at);
    Put(army, 20, 3);
    node = NodeOf(army);
    // The fresh node needs its mesh link again; the word at +200 of the mesh is still in place.
    node->mesh = Ptr32_FromPointer(trackMesh);
    Send(army, at.x + 20000, at.y);
    // Five ticks at no more than 200 give at most 1000 of travel and 3000 of scroll, far from the
    // wrap, so the offset can be compared with the distance directly. The tolerance allows 3 units
    // of rounding a tick.
    Tick(army, 5);
    EXPECT_GT(Speed(army), 0);
    EXPECT_GT(node->scrollOffsets[0], 0);
    EXPECT_EQ(node->scrollOffsets[0], node->scrollOffsets2[0]);
    // The travel is the unit's own: 3 x the way it went.
    EXPECT_NEAR(node->scrollOffsets[0], 3 * (X(army) - at.x), 3 * 5);
}

// ---------------------------------------------------------------------------
// The class frames

TEST_F(GroundUnitTest, ClassFramesTakeWaterDamageCrushAndHalt) {
    struct Case {
        uint32_t runtimeClass;
        uint32_t movementKind;
        bool waterDamage;
        bool crushes;
    };
    // Class 18 has no behaviour of its own here: definition +632 decides whether it follows class
    // 1, with water damage and crushing, or class 19, with neither.
    const Case cases[] = {
        {1, 0, true, true},
        {2, 0, true, true},
        {19, 0, false, false},
        {18, 0, true, true},   // class 18 on kind 0 drives as class 1
        {18, 1, false, false}, // on kind 1 as class 19
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtimeClass * 10 + c.movementKind);
        // Water: 500 deep everywhere, the threshold 100, the factor 256.
        PathField wet(15, 15);
        for (uint32_t r = 0; r < 15; ++r) {
            for (uint32_t col = 0; col < 15; ++col) wet.Set(r, col, 500, 0x4000, 0x4000);
        }
        // The grid of wet lives only for this round of the loop. The reset to field_ further down
        // must come before it goes, or the world would keep a link to a destroyed grid.
        ResetWorld(wet.grid());
        const WorldPoint at = PointIn(7, 7);
        Army* army = AddUnit(c.runtimeClass, at);
        Put(army, 632, static_cast<int32_t>(c.movementKind));
        army->flags = kArmyComputerDirected;
        Tick(army);
        // Depth 500 is above the threshold of 100, and the loss is 500 x 256 >> 7 = 1000, leaving
        // 4000.
        EXPECT_EQ(RuntimeOf(army)->health, c.waterDamage ? 5000 - (500 * 256 >> 7) : 5000);

        // A standing object (class 0) right ahead.
        ResetWorld(field_.grid());
        army = AddUnit(c.runtimeClass, at);
        Put(army, 632, static_cast<int32_t>(c.movementKind));
        // The radii add up to 600. At 700 the two do not touch yet, but a step of 150 would bring
        // them to 550, so the block must be found before the move.
        Army* object = testWorld.Add(at.y, at.x + 700, {.faction = 0, .runtimeClass = 0, .radius = 300});
        RuntimeOf(object)->health = 100;
        Send(army, at.x + 20000, at.y);
        Speed(army) = 150;
        Tick(army);
        // The step is refused even when the object is crushed: the unit stops where it was and
        // asks for a new path, and a crushing class differs only in setting the object's health to
        // 0.
        EXPECT_EQ(Speed(army), 0);
        EXPECT_EQ(X(army), at.x);
        EXPECT_EQ(Y(army), at.y);
        EXPECT_NE(army->flags & kArmyReplan, 0u);
        EXPECT_EQ(RuntimeOf(object)->health == 0, c.crushes);
    }
}

TEST_F(GroundUnitTest, HaltedOrArrivedUnitsStop) {
    const WorldPoint at = PointIn(7, 7);
    for (uint32_t runtimeClass : {1u, 2u, 17u, 19u}) {
        SCOPED_TRACE(runtimeClass);
        ResetWorld(field_.grid());
        Army* army = AddUnit(runtimeClass, at);
        Send(army, at.x + 20000, at.y);
        Speed(army) = 150;
        Turn(army) = 0x100;
        // Halting must win over a valid order: the unit is moving, has a target and already has
        // speed.
        RuntimeOf(army)->state = kRuntimeHalted;
        Tick(army);
        EXPECT_EQ(Speed(army), 0);
        EXPECT_EQ(Turn(army), 0);
        EXPECT_EQ(X(army), at.x);
        EXPECT_NE(army->flags & kArmyStanding, 0u);
        // Arrived: the army reports its goal reached.
        RuntimeOf(army)->state = 0;
        // Without the moving flag the unit counts as arrived, although it has speed 150 and its
        // goal is still 100 away; it must stop and not coast there.
        army->flags = 0;
        army->goal[0] = at.x + 100;
        army->goal[1] = at.y;
        Speed(army) = 150;
        Tick(army);
        EXPECT_EQ(Speed(army), 0);
        EXPECT_EQ(X(army), at.x);
    }
}

// ---------------------------------------------------------------------------
// Class 17

TEST_F(GroundUnitTest, Class17SpinsItsPartsOnceWhenItsPartnerLeaves) {
    struct Case {
        const char* name;
        uint32_t children;  // parts present in slots 0..2
        uint32_t childCount;
        int32_t flags184;
        int32_t countdown;
        bool partner;
        bool spins;
        int ticksToEnd;  // -1: still spinning after 40 ticks
    };
    // A spin needs a partner that is let go, bit 2 in the flags and at least three children; an
    // empty slot among them is skipped. Bit 0 marks a running spin. It ends when the countdown
    // reaches 1, so 24 lasts 23 ticks and 5 lasts 4. A start at 0 steps past 1 and goes on.
    const Case cases[] = {
        {"three parts, spin on arrival", 0x7, 3, 6, 24, true, true, 23},
        {"no partner: no spin", 0x7, 3, 6, 24, false, false, 0},
        {"bit 2 clear: no spin", 0x7, 3, 2, 24, true, false, 0},
        {"two children: no spin", 0x3, 2, 6, 24, true, false, 0},
        {"slot 1 empty: the others spin", 0x5, 3, 6, 5, true, true, 4},
        {"a saved countdown of 0 wraps and spins on", 0x7, 3, 6, 0, true, true, -1},
        {"a countdown of 2 ends at once", 0x7, 3, 6, 2, true, true, 1},
    };
    // Static because the node stores 32-bit links to the parts; they are cleared for each case as
    // the previous spin left its angles in them.
    static WorldObject parts[3];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetWorld(field_.grid());
        const WorldPoint at = PointIn(7, 7);
        Army* army = AddUnit(17, at);
        // Only serves as the partner, placed well away so it cannot get in the unit's way.
        Army* far = AddUnit(1, PointIn(2, 2));
        WorldObject* node = NodeOf(army);
        memset(parts, 0, sizeof parts);
        node->childCount = c.childCount;
        for (uint32_t i = 0; i < 3; ++i) {
            node->children[i] = (c.children >> i & 1) != 0 ? Ptr32_FromPointer(&parts[i]) : 0;
        }
        ModelRuntime* runtime = RuntimeOf(army);
        ModelRuntime_Word(runtime, kSpinFlagsWord) = c.flags184;
        ModelRuntime_Word(runtime, kSpinCountdownWord) = c.countdown;
        ModelRuntime_Word(runtime, kLeanAngleWord) = kLeanUpright;
        Put(army, 628, kStartSound);
        Put(army, 212, 0);  // no start sound: only the part sound is counted
        // The tick clears the partner link, and that release is what starts the spin; with no
        // partner there is nothing to release.
        if (c.partner) runtime->partner = Ptr32_FromPointer(RuntimeOf(far));
        soundsPlayed = 0;
        Tick(army);
        EXPECT_EQ(runtime->partner, 0u);
        EXPECT_EQ(soundsPlayed, c.spins ? 1u : 0u);
        if (!c.spins) {
            EXPECT_EQ(parts[0].localPitch, 0);
            continue;
        }
        // Starts at 1 because the tick above, which began the spin, has already turned the parts
        // once.
        int ticks = 1;
        while ((ModelRuntime_Word(runtime, kSpinFlagsWord) & 1) != 0 && ticks < 40) {
            Tick(army);
            ++ticks;
        }
        if (c.ticksToEnd < 0) {
            EXPECT_EQ(ticks, 40);
            EXPECT_EQ(ModelRuntime_Word(runtime, kSpinFlagsWord) & 0x7, 0x7);
            continue;
        }
        EXPECT_EQ(ticks, c.ticksToEnd);
        // The end clears bits 1 and 2 along with the running bit. As bit 2 is needed to start, the
        // same unit cannot spin a second time.
        EXPECT_EQ(ModelRuntime_Word(runtime, kSpinFlagsWord) & 0x7, 0);
        EXPECT_EQ(ModelRuntime_Word(runtime, kSpinCountdownWord), 1);
        for (uint32_t i = 0; i < 3; ++i) {
            // Each present part turns 682 a tick: 23 ticks give 15686, and an empty slot's part
            // stays at 0.
            EXPECT_EQ(parts[i].localPitch, (c.children >> i & 1) != 0 ? 682 * c.ticksToEnd : 0) << i;
        }
        // Once over, it never starts again.
        runtime->partner = Ptr32_FromPointer(RuntimeOf(far));
        Tick(army);
        EXPECT_EQ(ModelRuntime_Word(runtime, kSpinFlagsWord) & 1, 0);
    }
}

TEST_F(GroundUnitTest, Class17LeansIntoLongDrivesAndStraightensUp) {
    const WorldPoint at = PointIn(12, 2);
    Army* army = AddUnit(17, at);
    ModelRuntime* runtime = RuntimeOf(army);
    ModelRuntime_Word(runtime, kLeanAngleWord) = kLeanUpright;
    ModelRuntime_Word(runtime, kLeanDirectionWord) = 0x8000;
    // The stored step point starts at the unit's own place, so the order below counts as a new
    // one.
    ModelRuntime_Word(runtime, kStepPointXWord) = at.x;
    ModelRuntime_Word(runtime, kStepPointYWord) = at.y;
    const WorldPoint to = PointIn(2, 12);
    Send(army, to.x, to.y);
    int32_t deepest = kLeanUpright;
    for (int i = 0; i < 60; ++i) {
        const int32_t before = ModelRuntime_Word(runtime, kLeanAngleWord);
        const int32_t directionBefore = ModelRuntime_Word(runtime, kLeanDirectionWord);
        Tick(army);
        const int32_t lean = ModelRuntime_Word(runtime, kLeanAngleWord);
        EXPECT_GE(lean, kLeanDeepest);
        // The lean may change in one tick only by 256 deeper or 64 back, or stop at either end of
        // its range, where the last step can be shorter.
        EXPECT_TRUE(lean == before || lean == before - 256 || lean == kLeanDeepest || lean == before + 64 ||
                    lean == kLeanUpright)
            << before << " " << lean;
        // The cast to 16 bits gives the short way round the circle: from 0xFF00 to 0x0100 is
        // 0x200, not a jump of nearly a full turn.
        const int32_t turned = static_cast<int16_t>(ModelRuntime_Word(runtime, kLeanDirectionWord) - directionBefore);
        EXPECT_LE(std::abs(turned), 1024);
        deepest = std::min(deepest, lean);
    }
    // Without this the checks above would also pass for a unit that never leaned at all.
    EXPECT_EQ(deepest, kLeanDeepest);
    // Halted: it straightens by 64 a tick up to upright.
    RuntimeOf(army)->state = kRuntimeHalted;
    Tick(army);
    EXPECT_EQ(ModelRuntime_Word(runtime, kLeanAngleWord), kLeanDeepest + 64);
    // With the tick before, 41 steps of 64 cover 2624, enough to get from the deepest lean back to
    // upright, where it must stay.
    Tick(army, 40);
    EXPECT_EQ(ModelRuntime_Word(runtime, kLeanAngleWord), kLeanUpright);
}

TEST_F(GroundUnitTest, Class17NewStepPointsStopOrScaleTheSpeed) {
    const WorldPoint at = PointIn(7, 7);
    Army* army = AddUnit(17, at);
    ModelRuntime* runtime = RuntimeOf(army);
    WorldObject* node = NodeOf(army);
    // The original mode: a new step point (both coordinates new) stops the unit first.
    ModelRuntime_Word(runtime, kStepPointXWord) = at.x;
    ModelRuntime_Word(runtime, kStepPointYWord) = at.y;
    ModelRuntime_Word(runtime, kLeanAngleWord) = kLeanUpright;
    // The extra 5 on y matters: a step point counts as new only when both coordinates differ from
    // the stored ones.
    Send(army, at.x + 20000, at.y + 5);
    Speed(army) = 150;
    Tick(army);
    EXPECT_EQ(ModelRuntime_Word(runtime, kStepPointXWord), at.x + 20000);
    EXPECT_EQ(Speed(army), kAcceleration);  // stopped, then accelerated once
    // The improved mode's reduction: cosine of the angle between the directions.
    struct Case {
        const char* name;
        int32_t oldDx, oldDy, newDx, newDy;
        int32_t leanDirection;
        int32_t speedBefore;
        int32_t speedAfter;  // -1: speed x cos 45 degrees
    };
    // The speed is scaled by the cosine of the angle between the old and the new direction, and
    // becomes 0 from a quarter turn on. If the old point is the unit's own place it has no
    // direction, so the lean direction is used: 0x2000 matches the way to (5000, 5000) and the
    // speed stays 100. If the new point has none, the speed is left alone.
    const Case cases[] = {
        {"same direction keeps the speed", 1000, 0, 5000, 0, 0, 100, 100},
        {"45 degrees: cosine", 1000, 0, 5000, 5000, 0, 100, -1},
        {"a quarter turn or more stops", 1000, 0, 0, 5000, 0, 100, 0},
        {"behind stops", 1000, 0, -5000, 0, 0, 100, 0},
        {"the old point at the node: the lean direction", 0, 0, 5000, 5000, 0x2000, 100, 100},
        {"the new point at the node: unchanged", 1000, 0, 0, 0, 0, 100, 100},
        {"standing: unchanged", 1000, 0, 0, 5000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Speed(army) = c.speedBefore;
        // A marker value: the turn speed is cleared in each of these cases, even where the speed
        // is kept.
        Turn(army) = 0x55;
        ModelRuntime_Word(runtime, kLeanDirectionWord) = c.leanDirection;
        const int32_t x = X(army), y = Y(army);
        RuntimeClass17_ReduceSpeedForTurn(runtime, node, x + c.oldDx, y + c.oldDy, x + c.newDx, y + c.newDy);
        EXPECT_EQ(Turn(army), 0);
        // The low half of the polar result is the x part, here 100 x cos 45 degrees, about 70.7
        // before rounding. Using the same function gives the test the same rounding.
        const int32_t expected =
            c.speedAfter >= 0 ? c.speedAfter
                              : static_cast<int32_t>(static_cast<uint32_t>(FixedMath_PolarToXY(0x2000, c.speedBefore)));
        EXPECT_EQ(Speed(army), expected);
    }
}

// ---------------------------------------------------------------------------
// The improved speed control

TEST_F(GroundUnitTest, ImprovedSpeedControl) {
    struct Case {
        const char* name;
        uint32_t heading, wanted;
        int64_t distance;
        int32_t speedBefore;
        uint32_t armyFlags;
        int32_t nearError;  // +200
        bool moving, stop;
        int32_t speedAfter;  // INT32_MIN: compare with the turn-limited formula
    };
    // When the heading error exceeds the allowed angle the speed is halved: 160 becomes 80. From
    // 100 the half would be 50, no more than the acceleration, so the unit stops and the call
    // returns false. Close to the end point the allowed angle shrinks towards +200, so 0x1800 is
    // too much; it stays a quarter turn while waypoints follow or when +200 is above 0x3FFF.
    const Case cases[] = {
        {"far, straight: accelerates", 0, 0, 100000, 100, 0, 0x1000, true, false, 150},
        {"beyond the quarter turn: halves", 0, 0x5000, 100000, 160, 0, 0x1000, true, true, 80},
        {"halving below the acceleration stops", 0, 0x5000, 100000, 100, 0, 0x1000, false, true, 0},
        {"near the point, the allowed angle shrinks", 0, 0x1800, 100, 160, 0, 0x1000, true, true, 80},
        {"an intermediate point keeps a quarter turn", 0, 0x1800, 100, 160, kArmyMoving | kArmyWaypoints, 0x1000,
         true, false, INT32_MIN},
        {"+200 above 0x3FFF keeps a quarter turn", 0, 0x1800, 100, 160, 0, 0x4000, true, false, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetWorld(field_.grid());
        const WorldPoint at = PointIn(7, 7);
        Army* army = AddUnit(1, at);
        Put(army, 200, c.nearError);
        army->flags = c.armyFlags;
        army->destination[0] = at.x;
        army->destination[1] = at.y;
        Speed(army) = c.speedBefore;
        // Preset to true, so a false afterwards must have been written by the call.
        bool stop = true;
        const bool moving = GroundUnit_ControlSpeedImproved(&testWorld.world, RuntimeOf(army), at.x, at.y, c.heading,
                                                            c.wanted, c.distance, &stop);
        EXPECT_EQ(moving, c.moving);
        EXPECT_EQ(stop, c.stop);
        if (c.speedAfter != INT32_MIN) {
            EXPECT_EQ(Speed(army), c.speedAfter);
        } else {
            // Turning 0x1800 at top turn speed 0x400 from 100 units away: the
            // turn-limited speed, slowed by at most a quarter (or +24) a tick.
            EXPECT_EQ(Speed(army), c.speedBefore - std::max(c.speedBefore >> 2, kAcceleration));
        }
    }
    // Extreme distances and turn speeds stay exact (no overflow under UBSan).
    Army* army = AddUnit(1, PointIn(5, 5));
    Put(army, 16, INT32_MAX);
    Put(army, 12, INT32_MAX);
    Put(army, 24, INT32_MAX);
    // The step multiplies limits that are already INT32_MAX, so the products no longer fit into 32
    // bits.
    TickStep = 5;
    Speed(army) = INT32_MAX - 1;
    bool stop = false;
    EXPECT_TRUE(GroundUnit_ControlSpeedImproved(&testWorld.world, RuntimeOf(army), 0, 0, 0, 0x100, INT64_MAX / 2,
                                                &stop));
    EXPECT_FALSE(stop);
}

// ---------------------------------------------------------------------------
// A class-18 unit turned into another army

// Model 30: a class-18 builder (maximum 500) whose +192 names design 2;
// model 10: a class-1 unit (maximum 100). Designs: 4 = model 30, 2 = model
// 10, 5 = model 31 (a builder naming design 99, which does not exist).
class ConvertTest : public WorldTest {
protected:
    // Order matters: the models refer to the mesh, the army designs refer to the models, and the
    // pool is loaded last, when the records and graphics files it uses are in place.
    void SetUp() override {
        WorldTest::SetUp();
        WriteMesh("leaf", {.id = 103, .radius = 300});
        models_.models = {
            ModelSpec{.id = 10, .runtimeClass = 1, .health = 100, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 30, .runtimeClass = 18, .health = 500, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 31, .runtimeClass = 18, .health = 500, .nodes = {MeshNode("leaf")}},
        };
        // ModelWord takes the model's index in the list, not its id: index 1 is model 30, whose
        // +192 names design 2, and index 2 is model 31 with design 99.
        ASSERT_TRUE(LoadModels(models_, {ModelWord(models_, 0, 24, 1), ModelWord(models_, 1, 24, 1),
                                         ModelWord(models_, 2, 24, 1), ModelWord(models_, 1, 192, 2),
                                         ModelWord(models_, 2, 192, 99)}));
        ArmyFileSpec armies;
        armies.armies = {
            ArmySpec{.id = 2, .nodes = {ArmyNodeSpec{.modelId = 10}}},
            ArmySpec{.id = 4, .nodes = {ArmyNodeSpec{.modelId = 30}}},
            ArmySpec{.id = 5, .nodes = {ArmyNodeSpec{.modelId = 31}}},
        };
        Bytes bytes = ArmyFile_Write(armies);
        ASSERT_EQ(ArmyAsset_PrepareRecords(ToArena(bytes), static_cast<uint32_t>(bytes.size())), 0u);
        for (const auto& [path, file] : LevelFixture_ArmyGraphicsFiles()) Write(path, file);
        // Create makes its armies for faction 3, so that faction has to be in play.
        Factions.playState[3] = 1;
        Factions.records[3].colour = 3;
        uint32_t error = 0;
        ASSERT_TRUE(ArmyPool_LoadLevel(world_, name_, &error)) << error;
    }
    void TearDown() override {
        // Freed while the world that the pool was loaded into still exists.
        ArmyPool_FreeLevel();
        WorldTest::TearDown();
    }
    // Checks with EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    // The result can therefore be null after a failure.
    Army* Create(uint32_t asset) {
        uint32_t error = 0;
        Army* army = Army_Create(0, 0x1234, 2000, 1000, 3, asset, world_, &error);
        EXPECT_NE(army, nullptr) << error;
        return army;
    }
    static std::vector<Army*> Live() {
        std::vector<Army*> out;
        for (uint32_t i = 0; i < kArmyPoolCount; ++i) {
            // A pool slot is in use while its node link is not 0. The pointers lead into the pool
            // itself, so they can be compared with those Create returned.
            if (ArmyPool[i].node != 0) out.push_back(&ArmyPool[i]);
        }
        return out;
    }
    ModelFileSpec models_;
    char16_t name_[16] = u"gfx\\army";
};

TEST_F(ConvertTest, ABuilderBecomesItsDesignKeepingItsShareOfHealth) {
    struct Case {
        const char* name;
        int32_t oldMaximum, oldHealth;
        int32_t newHealth;
    };
    // New health is the new maximum x old health / old maximum, rounded down: 100 x 250 / 500 = 50
    // and 100 x 7 / 500 = 1. An old maximum of 0 or less cannot be divided by and gives the full
    // 100. In the last row 100 x INT32_MAX is beyond 32 bits and is held at INT32_MAX.
    const Case cases[] = {
        {"half", 500, 250, 50},
        {"whole", 500, 500, 100},
        {"rounded down", 500, 7, 1},
        {"an old maximum of 0 gives full health", 0, 250, 100},
        {"a negative old maximum gives full health", -5, 250, 100},
        {"a large product saturates", 1, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Army* builder = Create(4);
        ASSERT_NE(builder, nullptr);
        ModelRuntime* runtime = Runtime(builder->runtime);
        AssetBytes_Put32(ModelRuntime_Definition(runtime), 96, static_cast<uint32_t>(c.oldMaximum));
        runtime->health = c.oldHealth;
        const WorldObject* node = Node(builder->node);
        // Read before the conversion, which destroys the builder and its node.
        const int32_t x = node->matrix.m[9], y = node->matrix.m[10], heading = node->heading;
        RuntimeClass18_ConvertToAsset(world_, builder);
        const std::vector<Army*> live = Live();
        // Exactly one army means that the new one replaced the builder and does not stand beside
        // it.
        ASSERT_EQ(live.size(), 1u);
        Army* made = live[0];
        EXPECT_EQ(made->asset, 2u);
        EXPECT_EQ(made->faction, 3u);
        EXPECT_EQ(Node(made->node)->matrix.m[9], x);
        EXPECT_EQ(Node(made->node)->matrix.m[10], y);
        EXPECT_EQ(Node(made->node)->heading, heading);
        // The large product: the maximum of 100 over an old maximum of 1 saturates.
        EXPECT_EQ(Runtime(made->runtime)->health, c.newHealth);
        // Empties the pool again, since the next case also counts on finding a single army.
        Army_Destroy(world_, made);
        AssetBytes_Put32(ModelRuntime_Definition(runtime), 96, 500);
    }
}

TEST_F(ConvertTest, OnlyBuildersWithAMakeableDesignAreConverted) {
    // Design 2 is a class 1 model, so the conversion must leave it untouched; comparing the
    // pointer shows it was not replaced by another army of the same design.
    Army* unit = Create(2);
    RuntimeClass18_ConvertToAsset(world_, unit);
    ASSERT_EQ(Live().size(), 1u);
    EXPECT_EQ(Live()[0], unit);
    EXPECT_EQ(unit->asset, 2u);
    // Design 99 does not exist: the builder stays as it was.
    Army* builder = Create(5);
    // An unusual health value as a marker: a builder that had been removed and made again would
    // not have it.
    Runtime(builder->runtime)->health = 321;
    RuntimeClass18_ConvertToAsset(world_, builder);
    ASSERT_EQ(Live().size(), 2u);
    EXPECT_EQ(builder->asset, 5u);
    EXPECT_EQ(Runtime(builder->runtime)->health, 321);
}

// An effect owned by a builder (owner kind 3) converts it when its owner
// action runs; one owned by another army leaves it as it is.
TEST_F(ConvertTest, AnEffectOwnedByTheBuilderConvertsIt) {
    void* block = Alloc(kEffectPoolBytes);
    EffectPool = static_cast<EffectSlot*>(block);
    // One byte before the pool, so an offset counted from here is 1 for the first slot and never
    // 0.
    EffectPoolOrigin = static_cast<uint8_t*>(block) - 1;
    uint8_t* definition = static_cast<uint8_t*>(Alloc(192));
    AssetBytes_Put32(definition, 12, 100);  // frames
    AssetBytes_Put32(definition, 40, 16);   // period
    Army* unit = Create(2);
    EffectSlot* plain = Effect_Create(kEffectOwnerArmy, Ptr32_FromPointer(unit), 0, 0, 0, 0, 2000, 1000,
                                      reinterpret_cast<EffectDefinition*>(definition), world_);
    ASSERT_NE(plain, nullptr);
    // The owner is a class 1 army, so the action finds nothing to convert and the pool still holds
    // that same unit.
    Effect_RunOwnerAction(world_, Node(plain->node), plain);
    ASSERT_EQ(Live().size(), 1u);
    EXPECT_EQ(Live()[0], unit);
    Army* builder = Create(4);
    EffectSlot* slot = Effect_Create(kEffectOwnerArmy, Ptr32_FromPointer(builder), 0, 0, 0, 0, 2000, 1000,
                                     reinterpret_cast<EffectDefinition*>(definition), world_);
    ASSERT_NE(slot, nullptr);
    Effect_RunOwnerAction(world_, Node(slot->node), slot);
    const std::vector<Army*> live = Live();
    // The first unit already has asset 2, so finding one proves little by itself. Two armies with
    // none of asset 4 left show that the builder was replaced.
    ASSERT_EQ(live.size(), 2u);
    EXPECT_TRUE(std::any_of(live.begin(), live.end(), [](const Army* a) { return a->asset == 2; }));
    EXPECT_TRUE(std::none_of(live.begin(), live.end(), [](const Army* a) { return a->asset == 4; }));
    EXPECT_EQ(slot->owner, 0u);  // the destroyed builder was forgotten
    // Both globals point into this test's own block, so they are cleared before the fixture takes
    // its memory down.
    EffectPool = nullptr;
    EffectPoolOrigin = nullptr;
}

}  // namespace
