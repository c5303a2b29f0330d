// The improved pathing mode on a small explored field: the mode and its
// savegame entry, goal crowding, the blocker test, sidesteps and claims, the
// persistent blocker's stamp and its restoration, standable points, the line
// offset, the floor root, and the group spread.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <vector>

#include "core/settings.h"
#include "terrain/path_reservation.h"
#include "terrain/path_search.h"
#include "tests/terrain/path_support.h"
#include "world/selection.h"

namespace {

// One world serves the fixture's tests; SetUp empties it, and so do several case loops. Its arrays
// follow the order in which units are added, so armies[1], objects[1] and definitions[1] belong to
// the second unit since the last Reset.
PathTestWorld testWorld;

// Distances in the tests follow from this radius: two such units touch when their centres are 500
// + 500 = 1000 apart.
constexpr PathTestWorld::ArmySpec kUnit = {.faction = 1, .runtimeClass = 1, .radius = 500, .terrain = 4};

// Holds the global state that the reservation code works on: the active grid, the army pool and
// the reservation table. PathingMode is not part of it, so a test that changes the mode has to put
// the original mode back itself.
class PathReservationTest : public ::testing::Test {
protected:
    PathField field{40, 40};  // 160 x 160 path cells
    // The order matters: the arena comes before the allocations, and the field is explored for
    // faction 1 before the grid is built from it. ArmyPool must point at the test armies, because
    // reservation slots and claims are found through an army's index in the pool.
    void SetUp() override {
        EnsureArena();
        field.ExploreAll(1);
        testWorld.Reset(field.grid());
        ArmyPool = testWorld.armies;
        std::memset(PathReservationTable, 0, sizeof PathReservationTable);
        uint32_t error = 0;
        ASSERT_TRUE(PathGrid_Create(field.grid(), &error));
        PathGrid_RefreshRegions(&testWorld.world);
    }
    void TearDown() override {
        PathGrid_Release();
        ArmyPool = nullptr;
        std::memset(PathReservationTable, 0, sizeof PathReservationTable);
    }
    // A unit with health at the centre of path cell (row, column).
    static Army* Unit(int32_t row, int32_t column, PathTestWorld::ArmySpec spec = kUnit) {
        const PathPoint p = CentreOf(row, column);
        return UnitAt(p.y, p.x, spec);
    }
    // Takes y before x, while goal holds x at 0 and y at 1. The goal is the unit's own position,
    // so a fresh unit stands where it wants to be. Health is set because the crowding test ignores
    // armies without it.
    static Army* UnitAt(int32_t y, int32_t x, PathTestWorld::ArmySpec spec = kUnit) {
        Army* army = testWorld.Add(y, x, spec);
        PathTestWorld::RuntimeOf(army)->health = 100;
        army->goal[0] = x;
        army->goal[1] = y;
        return army;
    }
    // Reads the live position from the world object's matrix, m[9] for x and m[10] for y. Tests
    // move a unit by writing these elements directly, which leaves its goal and step point as they
    // were.
    static int32_t X(const Army* a) { return Ptr32_ToPointer<WorldObject>(a->node)->matrix.m[9]; }
    static int32_t Y(const Army* a) { return Ptr32_ToPointer<WorldObject>(a->node)->matrix.m[10]; }
    static PathReservationSlot& Slot(const Army* a) { return *PathReservation_SlotOf(a); }
    // Copies the whole active grid, so that SameGrid can later compare it byte for byte with the
    // live cells.
    static std::vector<PathCell> Grid() {
        return {ActivePathGrid.cells, ActivePathGrid.cells + size_t(ActivePathGrid.width) * ActivePathGrid.height};
    }
    static bool SameGrid(const std::vector<PathCell>& a) {
        return std::memcmp(a.data(), ActivePathGrid.cells, a.size() * sizeof(PathCell)) == 0;
    }
};

// --- the mode and its entry ---

TEST_F(PathReservationTest, ModeTable) {
    Settings_Load();  // defaults in this test's arena
    // Locally the mode is improved unless the setting says original or the original mode is on. In
    // a network game only the agreed value decides: "agreed 1" gives improved although both local
    // choices ask for original, and 7 is not taken as 1.
    struct Case {
        const char* name;
        bool networked;
        uint8_t agreed;
        uint32_t pathing;  // the setting: 0 improved, 1 original, 2 absent
        bool originalMode;
        uint8_t mode;
    } const cases[] = {
        {"local, no setting", false, 0, 2, false, kPathingImproved},
        {"local, improved", false, 1, 0, false, kPathingImproved},
        {"local, original setting", false, 1, 1, false, kPathingOriginal},
        {"local, original mode on", false, 1, 0, true, kPathingOriginal},
        {"network, agreed 0", true, 0, 0, false, kPathingOriginal},
        {"network, agreed 1", true, 1, 1, true, kPathingImproved},
        {"network, agreed 7", true, 7, 0, false, kPathingOriginal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings_Load();
        // The value 2 stands for a setting that was never written, so the default has to lead to
        // the improved mode.
        if (c.pathing != 2) Settings_SetU32(c.pathing, kSettingsPathing);
        Settings_SetOriginalMode(c.originalMode);
        PathingMode.networkMode = c.agreed;
        // Leftovers in the first and last slots show that setting the mode clears the table from
        // end to end, whichever mode results.
        PathReservationTable[1023].flags = 0x81;
        PathReservationTable[0].claimCount = 5;
        PathingMode_Set(c.networked);
        EXPECT_EQ(PathingMode.mode, c.mode);
        EXPECT_EQ(PathingMode_IsImproved(), c.mode == kPathingImproved);
        // The answer depends on the agreed value alone, in local games too: "local, improved" has
        // agreed 1 and yields 1 here.
        EXPECT_EQ(PathingMode_ForNetwork(), c.agreed == 1 ? 1 : 0);
        EXPECT_EQ(PathReservationTable[1023].flags, 0);
        EXPECT_EQ(PathReservationTable[0].claimCount, 0);
    }
    ArenaHooks.Free(Settings_Block());
    Settings_Release();
    // 0x101 has 1 in its low byte, so it catches a value cut down to 8 bits before the comparison.
    // Only exactly 1 restores the improved mode.
    for (uint32_t value : {0u, 1u, 2u, 0x101u}) {
        PathingMode_SetFromSave(value);
        EXPECT_EQ(PathingMode.mode, value == 1 ? kPathingImproved : kPathingOriginal) << value;
    }
    // The fixture does not reset the mode, so later tests rely on this to start in the original
    // one.
    PathingMode = {kPathingOriginal, kPathingOriginal};
}

TEST_F(PathReservationTest, SaveEntryIsWrittenInTheImprovedModeOnlyAndChecked) {
    // The filler byte shows that a refused write leaves the buffer alone.
    std::vector<uint8_t> entry(kPathReservationEntryBytes, 0xEE);
    PathReservationTable[3].reservedX = -77;
    PathReservationTable[1023].flags = 0x80;
    PathingMode.mode = kPathingOriginal;
    EXPECT_FALSE(PathReservation_WriteSaveEntry(entry.data()));
    EXPECT_EQ(entry[0], 0xEE);
    PathingMode.mode = kPathingImproved;
    ASSERT_TRUE(PathReservation_WriteSaveEntry(entry.data()));
    // The entry is checked below with the original mode active, so the check has to judge the
    // entry's own bytes and not the current mode.
    PathingMode.mode = kPathingOriginal;
    // The magic is followed by little-endian fields: version 1 and mode 1 in two bytes each, then
    // the slot count (0, 4, 0, 0 is 4 x 256 = 1024) and the record size 32 in four bytes each.
    const uint8_t header[16] = {'O', 'P', 'T', 'H', 1, 0, 1, 0, 0, 4, 0, 0, 32, 0, 0, 0};
    EXPECT_EQ(std::memcmp(entry.data(), header, 16), 0);
    EXPECT_EQ(std::memcmp(entry.data() + 16, PathReservationTable, sizeof PathReservationTable), 0);
    EXPECT_EQ(PathReservation_CheckSaveEntry(entry.data(), kPathReservationEntryBytes), nullptr);
    // Each case spoils one thing in a good entry, and the check returns the name of the part that
    // failed. The changes at 5, 7 and 9 hit the second byte of a field: version 1 becomes 1 + 256
    // = 257, so comparing the low byte alone would miss it.
    struct Case {
        uint32_t at;
        uint8_t value;
        uint32_t size;
        const char* failed;
    } const cases[] = {
        {0, 0, kPathReservationEntryBytes - 1, "entry size"}, {1, 'Q', kPathReservationEntryBytes, "magic"},
        {5, 1, kPathReservationEntryBytes, "version"},       {7, 1, kPathReservationEntryBytes, "mode"},
        {9, 8, kPathReservationEntryBytes, "slot count"},    {12, 16, kPathReservationEntryBytes, "record size"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = entry;
        // Offset 0 marks the case that keeps the bytes intact and only passes a size one too
        // small.
        if (c.at != 0) bad[c.at] = c.value;
        EXPECT_STREQ(PathReservation_CheckSaveEntry(bad.data(), c.size), c.failed);
    }
}

// --- goal crowding ---

TEST_F(PathReservationTest, GoalCrowding) {
    // Radius 500: the goal counts within 8 x 500 + 12288 = 16288, a
    // neighbour within 500 + 500 + 2048 = 3048.
    const PathPoint goal = CentreOf(32, 20);
    // One call and its expected answer. With countWait false a call may still stop the army, but
    // it does not advance the counter.
    struct Call {
        bool countWait;
        bool stop;
    };
    // An army stops at once when a standing neighbour is at the goal or has its own goal within
    // 512 of it. Otherwise a near neighbour only raises the counter, and the sixth counting call
    // stops. In that case the third call does not count, so the seventh call is the sixth counted
    // one. Stopping resets the counter, and so do leaving the goal's range, having no neighbour
    // and the excluded flags, for example 0x21, which shares bit 0x20 with 0x2A.
    struct Case {
        const char* name;
        int32_t armyDx;                 // the army's x beside the goal
        int32_t neighbourDx;            // a standing neighbour's x beside the goal
        int32_t neighbourGoalDx;        // its goal's x beside this goal
        uint32_t flags;                 // the army's flags
        uint16_t counter;               // the slot's counter before
        std::vector<Call> calls;
        uint16_t counterAfter;
    } const cases[] = {
        {"neighbour at the goal stops at once", -3000, 0, 9000, 0x1, 3, {{false, true}}, 0},
        {"neighbour's goal within 512", -9000, -6000, 512, 0x1, 0, {{true, true}}, 0},
        {"neighbour's goal 513 away counts", -9000, -6000, 513, 0x1, 0, {{true, false}}, 1},
        {"farthest counting place", -16288, -13288, 0, 0x1, 0, {{true, true}}, 0},
        {"one further never crowds", -16289, -13289, 0, 0x1, 4, {{true, false}}, 0},
        {"the sixth counting call", -9000, -6000, 9000, 0x1, 0,
         {{true, false}, {true, false}, {false, false}, {true, false}, {true, false}, {true, false}, {true, true}}, 0},
        {"no neighbour near", -9000, -12049, 9000, 0x1, 4, {{false, false}, {true, false}}, 0},
        {"flags 0x2A", -3000, 0, 0, 0x21, 3, {{true, false}}, 0},
        {"order lock", -3000, 0, 0, 0x3, 3, {{true, false}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testWorld.Reset(field.grid());
        std::memset(PathReservationTable, 0, sizeof PathReservationTable);
        Army* army = UnitAt(goal.y, goal.x + c.armyDx);
        army->goal[0] = goal.x;
        army->goal[1] = goal.y;
        army->flags = c.flags;
        Army* neighbour = UnitAt(goal.y, goal.x + c.neighbourDx);
        neighbour->goal[0] = goal.x + c.neighbourGoalDx;
        neighbour->goal[1] = goal.y;
        // Others that never count: another faction, a moving one, one without health.
        PathTestWorld::ArmySpec other = kUnit;
        other.faction = 2;
        // This goal lies on the army's goal, so the army would stop at once if the faction were
        // not compared. The three bystanders are within 100 of the army, which is why "no
        // neighbour near" fails if one of them is counted.
        UnitAt(goal.y, goal.x + c.armyDx + 100, other)->goal[0] = goal.x;
        Army* moving = UnitAt(goal.y, goal.x + c.armyDx - 100);
        moving->flags = 0x1;
        PathTestWorld::RuntimeOf(UnitAt(goal.y + 100, goal.x + c.armyDx))->health = 0;
        Slot(army).goalWait = c.counter;
        for (size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(PathReservation_CheckGoalCrowded(army, c.calls[i].countWait), c.calls[i].stop) << "call " << i;
        }
        EXPECT_EQ(Slot(army).goalWait, c.counterAfter);
    }
    EXPECT_FALSE(PathReservation_CheckGoalCrowded(nullptr, true));
    // An address 4 bytes into the pool is not the start of a record, so it must be refused like
    // null instead of being rounded to some army's slot.
    EXPECT_FALSE(PathReservation_CheckGoalCrowded(reinterpret_cast<Army*>(reinterpret_cast<uint8_t*>(ArmyPool) + 4), true));
}

TEST_F(PathReservationTest, GoalWaitHoldsUntilTheArmyMovesAgain) {
    const PathPoint goal = CentreOf(32, 20);
    Army* army = UnitAt(goal.y, goal.x - 3000);
    army->goal[0] = goal.x;
    army->goal[1] = goal.y;
    // The flags add up to 0x251. Clearing 0xF9 removes 0x1, 0x10 and 0x40 and leaves 0x200, the
    // value expected below.
    army->flags = 0x1 | 0x10 | 0x40 | 0x200;
    UnitAt(goal.y, goal.x);
    ASSERT_TRUE(PathReservation_CheckGoalCrowded(army, false));
    int32_t x = 0, y = 0;
    // The reset hands back the army's present position, not its goal, and marks the slot as
    // waiting.
    EXPECT_TRUE(PathReservation_ResetGoalWait(army, &x, &y));
    EXPECT_EQ(x, goal.x - 3000);
    EXPECT_EQ(y, goal.y);
    EXPECT_EQ(army->flags, 0x200u);  // 0xF9 cleared
    EXPECT_EQ(Slot(army).flags, kReservationGoalWait);
    // Waiting: stops at once whatever is around, until it moves.
    testWorld.objects[1].matrix.m[9] += 100000;
    EXPECT_TRUE(PathReservation_CheckGoalCrowded(army, false));
    // The moving bit ends the wait: the next call drops the flag and judges the surroundings
    // afresh, and nobody is near now.
    army->flags |= 0x1;
    EXPECT_FALSE(PathReservation_CheckGoalCrowded(army, false));
    EXPECT_EQ(Slot(army).flags, 0);
    EXPECT_FALSE(PathReservation_ResetGoalWait(nullptr, &x, &y));
}

// --- the blocker test ---

TEST_F(PathReservationTest, FindBlockerTakesTheFirstInListOrderThatItMovesInto) {
    // The mover (radius 500) at x0; others of radius 500 touch at 1000.
    const PathPoint p = CentreOf(32, 20);
    // Overlap at the next point counts from touching on: 1300 - 300 = 1000 blocks, 1301 - 300 =
    // 1001 does not. Units that overlap already block unless the step increases their distance.
    // From 900, a step of 1800 ends 900 away on the other side and still blocks, while a step of
    // -100 ends 1000 away and is let through, so units can get apart.
    struct Case {
        const char* name;
        int32_t otherDx;   // the other's x beside the mover
        int32_t nextDx;    // the next point's x beside the mover
        bool blocks;
    } const cases[] = {
        {"apart now, overlapping next", 1200, 300, true},
        {"touching next counts", 1300, 300, true},
        {"apart next", 1301, 300, false},
        {"overlapping now, moving closer", 900, 100, true},
        {"overlapping now, as far next", 900, 1800, true},
        {"overlapping now, moving away", 900, -100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testWorld.Reset(field.grid());
        Army* mover = UnitAt(p.y, p.x);
        Army* other = UnitAt(p.y, p.x + c.otherDx);
        ModelRuntime* found = PathAvoid_FindBlocker(p.y, p.x + c.nextDx, PathTestWorld::RuntimeOf(mover),
                                                    &testWorld.world);
        EXPECT_EQ(found, c.blocks ? PathTestWorld::RuntimeOf(other) : nullptr);
    }
    // Two blockers: the first in list order (the list takes the newest first).
    testWorld.Reset(field.grid());
    Army* mover = UnitAt(p.y, p.x);
    UnitAt(p.y, p.x + 1200);
    Army* last = UnitAt(p.y + 200, p.x + 1200);
    EXPECT_EQ(PathAvoid_FindBlocker(p.y, p.x + 300, PathTestWorld::RuntimeOf(mover), &testWorld.world),
              PathTestWorld::RuntimeOf(last));
    // Partners do not block; neither does a mover without a footprint.
    PathTestWorld::RuntimeOf(mover)->partner = Ptr32_FromPointer(PathTestWorld::RuntimeOf(last));
    PathTestWorld::RuntimeOf(&testWorld.armies[1])->partner = Ptr32_FromPointer(PathTestWorld::RuntimeOf(mover));
    EXPECT_EQ(PathAvoid_FindBlocker(p.y, p.x + 300, PathTestWorld::RuntimeOf(mover), &testWorld.world), nullptr);
    // With this link gone the last unit could block again, so the next empty answer is due to the
    // mover's zero radius alone.
    PathTestWorld::RuntimeOf(mover)->partner = 0;
    PathTestWorld::Put(testWorld.definitions[0], kModelFootprintRadius, 0);
    EXPECT_EQ(PathAvoid_FindBlocker(p.y, p.x + 300, PathTestWorld::RuntimeOf(mover), &testWorld.world), nullptr);
}

// --- sidesteps and claims ---

TEST_F(PathReservationTest, TwoArmiesBlockingEachOtherTheLowerIndexYields) {
    const PathPoint p = CentreOf(32, 20);
    // The two runs swap which army asks. Army 0 has to yield in both, so the outcome does not
    // depend on who is processed first.
    for (int moverIndex = 0; moverIndex < 2; ++moverIndex) {
        SCOPED_TRACE(moverIndex);
        testWorld.Reset(field.grid());
        std::memset(PathReservationTable, 0, sizeof PathReservationTable);
        Army* a = UnitAt(p.y, p.x - 600);
        Army* b = UnitAt(p.y, p.x + 600);
        Army_SetMoveTarget(p.y, p.x + 5000, a);
        Army_SetMoveTarget(p.y, p.x - 5000, b);
        // Word 16 is the speed that ClaimsAndCountdowns sets as well. It must not be zero, because
        // a moving blocker at speed 0 makes the mover drop its claim instead of settling who
        // yields.
        ModelRuntime_Word(PathTestWorld::RuntimeOf(a), 16) = 100;
        ModelRuntime_Word(PathTestWorld::RuntimeOf(b), 16) = 100;
        Army* mover = moverIndex == 0 ? a : b;
        Army* other = moverIndex == 0 ? b : a;
        Slot(other).flags = kReservationClaim;
        // A claim names its blocker as pool index + 1, so that 0 means none. Here the other army
        // already claims the mover, and the call below closes the circle.
        Slot(other).blocker = static_cast<uint16_t>(moverIndex + 1);
        mover->flags |= kArmyReplan;
        EXPECT_TRUE(PathAvoid_TrySidestep(&testWorld.world, PathTestWorld::RuntimeOf(mover),
                                          PathTestWorld::RuntimeOf(other)));
        EXPECT_EQ(mover->flags & kArmyReplan, 0u);
        // The claim (its flag goes with the yielding mover's reservation).
        EXPECT_EQ(Slot(mover).claimCount, 1);
        // The same index + 1 form: mover 0 claims army 1, stored as 2, and mover 1 claims army 0,
        // stored as 1.
        EXPECT_EQ(Slot(mover).blocker, 2 - moverIndex);
        EXPECT_EQ(Slot(b).flags & kReservationClaim, kReservationClaim);
        // Army 0 gives way: a reserved point beside its line (y changes), at
        // least the clearance 500 + 500 + 512 away.
        EXPECT_EQ(Slot(a).flags & kReservationActive, kReservationActive);
        EXPECT_EQ(a->stepPoint[0], Slot(a).reservedX);
        EXPECT_EQ(a->stepPoint[1], Slot(a).reservedY);
        EXPECT_GE(std::abs(a->stepPoint[1] - p.y), 1512);
        EXPECT_EQ(Slot(b).flags & kReservationActive, 0);
        EXPECT_EQ(b->stepPoint[0], p.x - 5000);
        // With a reservation standing, nobody moves again.
        const int32_t reserved = a->stepPoint[1];
        EXPECT_TRUE(PathAvoid_TrySidestep(&testWorld.world, PathTestWorld::RuntimeOf(mover),
                                          PathTestWorld::RuntimeOf(other)));
        EXPECT_EQ(a->stepPoint[1], reserved);
        EXPECT_TRUE(PathReservation_IsActive(a));
        // A new move target replaces the step point that the reservation stood for, so the
        // reservation ends and the army is free to follow its order.
        Army_SetMoveTarget(p.y, p.x, a);
        EXPECT_FALSE(PathReservation_IsActive(a));
        EXPECT_EQ(Slot(a).flags & kReservationActive, 0);
    }
}

TEST_F(PathReservationTest, ClaimsAndCountdowns) {
    const PathPoint p = CentreOf(32, 20);
    // Three outcomes are covered. A moving blocker at speed 0 drops the claim and caps the
    // countdown at 12: 40 and 13 become 12, while 5 stays. Another faction or a building drops the
    // claim and leaves the countdown. Otherwise the claim count rises and the mover waits, until a
    // count of 12 or more gives false with countdown 0. The claim is then kept, since
    // PathReservation_BlockClaimedBlocker needs its flag and count.
    struct Case {
        const char* name;
        uint32_t blockerFlags;
        int32_t blockerSpeed;
        uint32_t blockerClass;
        uint32_t blockerFaction;
        uint16_t claimCount;
        uint32_t countdown;
        bool answer;
        uint32_t countdownAfter;
        uint16_t claimAfter;  // count after
        uint8_t flagsAfter;
    } const cases[] = {
        {"moving blocker at speed 0", 0x1, 0, 1, 1, 4, 40, false, 12, 0, 0},
        {"speed 0, countdown 13", 0x1, 0, 2, 1, 4, 13, false, 12, 0, 0},
        {"speed 0, countdown 12", 0x1, 0, 17, 1, 4, 12, false, 12, 0, 0},
        {"speed 0, countdown 5", 0x1, 0, 19, 1, 4, 5, false, 5, 0, 0},
        {"another faction", 0x0, 0, 1, 2, 4, 40, false, 40, 0, 0},
        {"a building", 0x0, 0, 4, 1, 4, 40, false, 40, 0, 0},
        {"moving blocker waits", 0x1, 50, 1, 1, 4, 40, true, 40, 5, kReservationClaim},
        {"the twelfth claim", 0x1, 50, 1, 1, 11, 40, true, 40, 12, kReservationClaim},
        {"claim count 12", 0x1, 50, 1, 1, 12, 40, false, 0, 12, kReservationClaim},
        {"saved claim count 40 counts as 12", 0x0, 0, 3, 1, 40, 40, false, 0, 40, kReservationClaim},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testWorld.Reset(field.grid());
        std::memset(PathReservationTable, 0, sizeof PathReservationTable);
        Army* mover = UnitAt(p.y, p.x);
        Army_SetMoveTarget(p.y, p.x + 5000, mover);
        PathTestWorld::ArmySpec spec = kUnit;
        spec.runtimeClass = c.blockerClass;
        spec.faction = c.blockerFaction;
        Army* blocker = UnitAt(p.y, p.x + 900, spec);
        blocker->flags = c.blockerFlags;
        ModelRuntime_Word(PathTestWorld::RuntimeOf(blocker), 16) = c.blockerSpeed;
        Slot(mover).flags = kReservationClaim;
        // The mover already claims this blocker, pool index 1 stored as 2, so the count goes on
        // from the case's value (4 becomes 5) instead of starting anew.
        Slot(mover).blocker = 2;
        Slot(mover).claimCount = c.claimCount;
        mover->pathCountdown = c.countdown;
        EXPECT_EQ(PathAvoid_TrySidestep(&testWorld.world, PathTestWorld::RuntimeOf(mover),
                                        PathTestWorld::RuntimeOf(blocker)),
                  c.answer);
        EXPECT_EQ(mover->pathCountdown, c.countdownAfter);
        EXPECT_EQ(Slot(mover).claimCount, c.claimAfter);
        EXPECT_EQ(Slot(mover).flags, c.flagsAfter);
        // Dropping a claim clears the blocker along with the flag and the count, so no stale index
        // stays in the slot.
        EXPECT_EQ(Slot(mover).blocker, c.flagsAfter != 0 ? 2 : 0);
    }
}

TEST_F(PathReservationTest, AStandingBlockerStepsAsideOfTheMoversLine) {
    const PathPoint p = CentreOf(32, 20);
    Army* mover = UnitAt(p.y, p.x);
    Army_SetMoveTarget(p.y, p.x + 8000, mover);
    // The blocker stands 300 below the mover's line (y grows downward in rows).
    Army* blocker = UnitAt(p.y + 300, p.x + 900);
    ASSERT_TRUE(PathAvoid_TrySidestep(&testWorld.world, PathTestWorld::RuntimeOf(mover),
                                      PathTestWorld::RuntimeOf(blocker)));
    // Clearance 500 + 500 + 512 = 1512, offset 300: first 1212 on its own
    // side, raised to 1024 minimum: the point 1212 further from the line.
    EXPECT_EQ(Slot(blocker).flags, kReservationActive);
    // The mover's line runs along x, so a step square to it changes only y. The blocker ends 300 +
    // 1212 = 1512 from the line, exactly the clearance.
    EXPECT_EQ(blocker->stepPoint[0], p.x + 900);
    EXPECT_EQ(blocker->stepPoint[1], p.y + 300 + 1212);
    EXPECT_EQ(blocker->flags & kArmyMoving, kArmyMoving);
    // A blocker with the order lock takes no reservation.
    testWorld.Reset(field.grid());
    std::memset(PathReservationTable, 0, sizeof PathReservationTable);
    mover = UnitAt(p.y, p.x);
    Army_SetMoveTarget(p.y, p.x + 8000, mover);
    blocker = UnitAt(p.y + 300, p.x + 900);
    blocker->flags = kArmyOrderLock;
    // The answer is still true: the mover is told to wait even though the locked blocker will not
    // step aside.
    EXPECT_TRUE(PathAvoid_TrySidestep(&testWorld.world, PathTestWorld::RuntimeOf(mover),
                                      PathTestWorld::RuntimeOf(blocker)));
    EXPECT_EQ(Slot(blocker).flags, 0);
}

TEST_F(PathReservationTest, PersistentBlockerIsStampedForOneSearchAndGivenBack) {
    const PathPoint p = CentreOf(32, 20);
    Army* mover = UnitAt(p.y, p.x);
    Army* blocker = Unit(32, 24);
    // The placed units must be in the ring bits before the snapshot is taken, because the snapshot
    // is the state that each restoration has to reach again.
    PathGrid_RemarkAllRings(&testWorld.world);
    int32_t row, column;
    // This call takes x before y, whereas PathGrid_CellOfPoint takes y before x. Swapping them
    // still compiles, as both are plain integers.
    ASSERT_TRUE(PathGrid_PointToInnerCell(p.x, p.y, &row, &column));
    // A stamp needs the claim flag, a count of at least 12, a blocker from 1 to 1024 that names an
    // army in use, and a footprint whose window is at most 0x4000 = 16384 cells. The 13,020 cells
    // of radius 30000 pass. Blocker 3 means pool index 2, which was never added.
    struct Case {
        const char* name;
        uint8_t flags;
        uint16_t count;
        uint16_t blocker;
        int32_t radius;  // the blocker's footprint
        bool stamps;
    } const cases[] = {
        {"twelve claims", kReservationClaim, 12, 2, 500, true},
        {"a saved count above 12", kReservationClaim, 300, 2, 500, true},
        {"eleven claims", kReservationClaim, 11, 2, 500, false},
        {"no claim flag", 0, 12, 2, 500, false},
        {"blocker 0", kReservationClaim, 12, 0, 500, false},
        {"blocker 1025", kReservationClaim, 12, 1025, 500, false},
        {"an army not in use", kReservationClaim, 12, 3, 500, false},
        {"a window of more than 0x4000 cells", kReservationClaim, 12, 2, 60000, false},
        {"a window of 13,020 cells", kReservationClaim, 12, 2, 30000, true},
        {"no footprint", kReservationClaim, 12, 2, 0, false},
    };
    const std::vector<PathCell> before = Grid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathTestWorld::Put(testWorld.definitions[1], kModelFootprintRadius, static_cast<uint32_t>(c.radius));
        Slot(mover) = {};
        Slot(mover).flags = c.flags;
        Slot(mover).claimCount = c.count;
        Slot(mover).blocker = c.blocker;
        PathReservation_BlockClaimedBlocker(mover, row, column);
        int32_t blockerRow, blockerColumn;
        PathGrid_CellOfPoint(Y(blocker), X(blocker), &blockerRow, &blockerColumn);
        const uint32_t word = PathGrid_Cell(blockerRow, blockerColumn)->word;
        EXPECT_EQ((word & kPathStaticRings) == kPathStaticRings, c.stamps);
        // The army's own cell keeps its rings.
        EXPECT_EQ(PathGrid_Cell(row, column)->word, before[size_t(row) * ActivePathGrid.width + column].word);
        EXPECT_EQ(SameGrid(before), !c.stamps);
        // Restoring is due after each search, stamped or not: it puts the cells back and also ends
        // the claim, so one claim affects one search.
        PathReservation_RestoreAfterSearch(mover);
        EXPECT_TRUE(SameGrid(before));
        EXPECT_EQ(Slot(mover).flags, 0);
        EXPECT_EQ(Slot(mover).claimCount, 0);
        EXPECT_EQ(Slot(mover).blocker, 0);
    }
    PathTestWorld::Put(testWorld.definitions[1], kModelFootprintRadius, 500);
    // A whole request in the improved mode leaves the grid's ring bytes as they were.
    PathingMode.mode = kPathingImproved;
    // A claim of count 12 on blocker 2, the state in which the stamp is made, so this request goes
    // through both stamping and restoring.
    Slot(mover) = {12, 2, 0, 0, 0, kReservationClaim, {}};
    PathSearchResult result{};
    PathSearch_Request(&result, p.y, p.x + 9000, PathTestWorld::RuntimeOf(mover), &testWorld.world);
    PathingMode.mode = kPathingOriginal;
    const std::vector<PathCell> after = Grid();
    for (size_t i = 0; i < after.size(); ++i) {
        // Only the ring bits are compared, as this test demands nothing of the other bits in the
        // cell word after a search.
        ASSERT_EQ(after[i].word & kPathStaticRings, before[i].word & kPathStaticRings) << i;
    }
    EXPECT_EQ(Slot(mover).flags, 0);
}

// --- standable points, lines, roots ---

TEST_F(PathReservationTest, StandablePoints) {
    Army* army = Unit(32, 20);
    ModelRuntime* runtime = PathTestWorld::RuntimeOf(army);
    Unit(32, 30);  // a neighbour of radius 500
    // The two cells spoiled here serve the cases below: one gets a ring bit, the other loses bit
    // 0x2, which is the explored mask passed to PathAvoid_IsStandable.
    PathGrid_Cell(20, 20)->word |= 0x100;
    PathGrid_Cell(21, 20)->word &= ~0x2u;
    // A bit blocks only if the caller's mask contains it, so 0x100 does not matter under
    // 0x10000200. Touching counts as occupied: 1000 from the neighbour is refused and 1001 is
    // accepted, while the army's own footprint is left out. The border cases use mask 0, so it is
    // their position that refuses them.
    struct Case {
        const char* name;
        PathPoint point;
        uint32_t blocking;
        bool standable;
    } const cases[] = {
        {"free", CentreOf(40, 20), 0x10000100, true},
        {"its own place", CentreOf(32, 20), 0x10000100, true},
        {"blocked ring bit", CentreOf(20, 20), 0x10000100, false},
        {"the same bit outside the mask", CentreOf(20, 20), 0x10000200, true},
        {"unexplored", CentreOf(21, 20), 0x10000100, false},
        {"on the neighbour", CentreOf(32, 31), 0x10000100, false},
        {"touching the neighbour", {CentreOf(32, 30).y, CentreOf(32, 30).x - 1000}, 0x10000100, false},
        {"beside the neighbour", {CentreOf(32, 30).y, CentreOf(32, 30).x - 1001}, 0x10000100, true},
        {"row 0", CentreOf(0, 20), 0, false},
        {"last column", CentreOf(32, ActivePathGrid.width - 1), 0, false},
        {"far away", {INT32_MAX, INT32_MIN}, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathAvoid_IsStandable(c.point.x, c.point.y, runtime, c.blocking, 0x2, &testWorld.world), c.standable)
            << c.name;
    }
    int32_t row, column;
    // Inner cells leave out the outermost rows and columns, so the last valid index is the size
    // minus 2, and row or column 0 is refused too.
    const int32_t lastRow = ActivePathGrid.height - 2, lastColumn = ActivePathGrid.width - 2;
    EXPECT_TRUE(PathGrid_PointToInnerCell(CentreOf(lastRow, lastColumn).x, CentreOf(lastRow, lastColumn).y, &row, &column));
    EXPECT_EQ(row, lastRow);
    EXPECT_EQ(column, lastColumn);
    EXPECT_FALSE(PathGrid_PointToInnerCell(CentreOf(lastRow + 1, 5).x, CentreOf(lastRow + 1, 5).y, &row, &column));
    EXPECT_FALSE(PathGrid_PointToInnerCell(CentreOf(5, 0).x, CentreOf(5, 0).y, &row, &column));
}

TEST(PathAvoidTest, LineOffsetSignsAndDistances) {
    // The line is a start and a direction, not two points. The signed value is g = (y0 - py) dx +
    // (px - x0) dy, and the distance is |g| divided by the floored length. For the 3, 4 direction
    // g = 3 x 3 + 4 x 4 = 25, and 25 / 5 = 5. A direction of no length gives distance 0 and side
    // 1, so nothing is divided by zero.
    struct Case {
        int64_t x0, y0, dx, dy, px, py;
        int64_t distance;
        int32_t side;
    } const cases[] = {
        {0, 0, 1000, 0, 500, 300, 300, -1},     // g = (0 - 300) 1000
        {0, 0, 1000, 0, 500, -300, 300, 1},
        {0, 0, 1000, 0, 500, 0, 0, 1},          // on the line: +1
        {0, 0, -1000, 0, 500, 300, 300, 1},
        {10, 20, 0, 0, 500, 300, 0, 1},          // no length
        {0, 0, 3, 4, 4, -3, 5, 1},               // |g| 25 / 5
        {0, 0, 1, 1, 3, 0, 3, 1},                // 3 / floor(sqrt 2) = 3
        {INT32_MIN, INT32_MAX, int64_t{INT32_MAX} - INT32_MIN, int64_t{INT32_MIN} - INT32_MAX, INT32_MAX, INT32_MAX,
         3037000499, -1},  // g = -(2^32 - 1)^2, the length 6074000998
    };
    for (const Case& c : cases) {
        int32_t side = 0;
        EXPECT_EQ(PathAvoid_LineOffset(c.x0, c.y0, c.dx, c.dy, c.px, c.py, &side), c.distance) << c.dx << ' ' << c.py;
        EXPECT_EQ(side, c.side) << c.dx << ' ' << c.py;
    }
}

TEST(PathAvoidTest, FloorRootIsExactAroundEverySquare) {
    using U = unsigned __int128;
    EXPECT_EQ(PathMath_FloorRoot(0), 0u);
    EXPECT_EQ(PathMath_FloorRoot(1), 1u);
    EXPECT_EQ(PathMath_FloorRoot(2), 1u);
    EXPECT_EQ(PathMath_FloorRoot(3), 1u);
    EXPECT_EQ(PathMath_FloorRoot(U{1} << 63), 3037000499u);  // 2^63: the largest square sum of two 32-bit values
    // The largest 128-bit value is 2^128 - 1, one short of the square of 2^64, so its root is the
    // largest 64-bit value.
    EXPECT_EQ(PathMath_FloorRoot(~U{0}), UINT64_MAX);
    // Roots on both sides of 2^16 and 2^32 are where a result put together from halves or a
    // rounded estimate would slip. A double cannot hold each integer above 2^53, so an estimate
    // alone may be off by one near a large square.
    std::vector<uint64_t> roots = {2, 3, 1000, 65535, 65536, 3037000499u, 3037000500u, 4294967295u, 4294967296u,
                                   (uint64_t{1} << 33) + 1, UINT64_MAX};
    // Multiplying by three covers the sizes in between without overflow: n is below 2^62, so 3n +
    // 1 still fits into 64 bits.
    for (uint64_t n = 3; n < (uint64_t{1} << 62); n = n * 3 + 1) roots.push_back(n);
    for (uint64_t n : roots) {
        const U square = U{n} * n;
        EXPECT_EQ(PathMath_FloorRoot(square), n) << n;
        // One below a square must already fall to n - 1, and one above must stay at n, since the
        // next square is 2n + 1 further on.
        EXPECT_EQ(PathMath_FloorRoot(square - 1), n - 1) << n;
        if (n != UINT64_MAX) {
            EXPECT_EQ(PathMath_FloorRoot(square + 1), n) << n;
        }
    }
}

// Positions and radii at the ends of the 32-bit range run through every
// operation without overflow (the sanitized build checks) and find nothing
// to stand on.
TEST_F(PathReservationTest, PositionsAtTheEndsOfTheRange) {
    PathTestWorld::ArmySpec huge = kUnit;
    // Two such radii add up to 4294967294, more than a signed 32-bit value holds, so sums of radii
    // need 64 bits, as do the distances of 2^32 - 1 per axis.
    huge.radius = 0x7FFFFFFF;
    Army* a = UnitAt(INT32_MIN, INT32_MAX, huge);
    Army* b = UnitAt(INT32_MAX, INT32_MIN, huge);
    a->goal[0] = INT32_MIN;
    a->goal[1] = INT32_MAX;
    Army_SetMoveTarget(INT32_MAX, INT32_MIN, a);
    Army_SetMoveTarget(INT32_MIN, INT32_MAX, b);
    a->flags = 0;
    EXPECT_FALSE(PathReservation_CheckGoalCrowded(a, true));
    a->flags = kArmyMoving;
    // The next point is 5 from the centre of b, so b is found although the two armies start at
    // opposite corners of the range.
    EXPECT_EQ(PathAvoid_FindBlocker(INT32_MAX, INT32_MIN + 5, PathTestWorld::RuntimeOf(a), &testWorld.world),
              PathTestWorld::RuntimeOf(b));
    // This makes b claim a (index 0 stored as 1), so the first call meets two armies blocking each
    // other. With its flags cleared afterwards, b is a standing blocker in the second call. Both
    // answer true without a reservation, as no point can be stood on.
    Slot(b) = {1, 1, 0, 0, 0, kReservationClaim, {}};
    EXPECT_TRUE(PathAvoid_TrySidestep(&testWorld.world, PathTestWorld::RuntimeOf(a), PathTestWorld::RuntimeOf(b)));
    b->flags = 0;
    EXPECT_TRUE(PathAvoid_TrySidestep(&testWorld.world, PathTestWorld::RuntimeOf(a), PathTestWorld::RuntimeOf(b)));
    EXPECT_EQ(Slot(a).flags & kReservationActive, 0);
    EXPECT_EQ(Slot(b).flags & kReservationActive, 0);
    PathAvoid_NoteMove(PathTestWorld::RuntimeOf(a), INT32_MAX, INT32_MIN, &testWorld.world);
    int32_t x = 0, y = 0;
    EXPECT_FALSE(PathAvoid_CrowdSidestep(PathTestWorld::RuntimeOf(b), &x, &y));
    Slot(a) = {12, 2, 0, 0, 0, kReservationClaim, {}};
    PathReservation_BlockClaimedBlocker(a, 5, 5);
    PathReservation_RestoreAfterSearch(a);
    uint32_t slots[kSelectionSlots] = {Ptr32_FromPointer(a), Ptr32_FromPointer(b)};
    int32_t targets[kSelectionSlots][2];
    // Two armies are enough for a true answer even when no place is free. Both then stay on the
    // target itself, whose coordinates are the ends of the range.
    EXPECT_TRUE(PathGroup_SpreadTargets(INT32_MIN, INT32_MAX, slots, targets));
    EXPECT_EQ(targets[0][0], INT32_MAX);
    EXPECT_EQ(targets[1][1], INT32_MIN);
}

// --- the group spread ---

TEST_F(PathReservationTest, SpreadTargets) {
    const PathPoint target = CentreOf(32, 30);
    uint32_t slots[kSelectionSlots] = {};
    int32_t targets[kSelectionSlots][2];
    // Takes the target as y, x but fills each entry as x, y. The lambda captures by reference, so
    // later changes to slots and unit positions show in the next call.
    auto spread = [&] { return PathGroup_SpreadTargets(target.y, target.x, slots, targets); };
    // One army: no spread, every slot on the point.
    Army* first = Unit(32, 10);
    // Entry i of targets belongs to entry i of slots, and gaps between used slots are allowed.
    slots[3] = Ptr32_FromPointer(first);
    EXPECT_FALSE(spread());
    EXPECT_EQ(targets[3][0], target.x);
    // Two armies west of the target (g points east): the nearer takes the
    // best place, ring 1's first candidate D = 2 x 500 + 2048 = 3048 east; the
    // other the point itself (score 0).
    Army* second = Unit(32, 6);
    slots[9] = Ptr32_FromPointer(second);
    slots[0] = Ptr32_FromPointer(second) + 4;  // not on a record boundary: ignored
    ASSERT_TRUE(spread());
    EXPECT_EQ(targets[3][0], target.x + 3048);
    EXPECT_EQ(targets[3][1], target.y);
    EXPECT_EQ(targets[9][0], target.x);
    // An ignored slot still receives the point itself, so no entry is left unset.
    EXPECT_EQ(targets[0][0], target.x);
    // Armies east: the point itself scores best; ring 1's first place (east) is behind it.
    testWorld.objects[0].matrix.m[9] = target.x + 20000;
    testWorld.objects[1].matrix.m[9] = target.x + 25000;
    ASSERT_TRUE(spread());
    EXPECT_EQ(targets[3][0], target.x);
    EXPECT_EQ(targets[9][0], target.x + 3048);
    // Equal scores (the mean on the target) keep ring order: the nearer army
    // on the point, the other on ring 1's first place.
    testWorld.objects[0].matrix.m[9] = target.x - 1000;
    testWorld.objects[1].matrix.m[9] = target.x + 1000;
    // The offset of 1 breaks the tie: the second army is now slightly further from the target than
    // the first army's 1000, so the order of choice is settled.
    testWorld.objects[1].matrix.m[10] = target.y + 1;
    ASSERT_TRUE(spread());
    EXPECT_EQ(targets[3][0], target.x);
    EXPECT_EQ(targets[9][0], target.x + 3048);

    // 32 armies on an open field: 32 different free places of rings 0..3,
    // each the formula's offset.
    testWorld.Reset(field.grid());
    // Four rows of eight units. Rings 0 to 2 hold 1 + 6 + 12 = 19 places and ring 3 adds 18, so 32
    // armies need part of ring 3.
    for (uint32_t i = 0; i < kSelectionSlots; ++i) slots[i] = Ptr32_FromPointer(Unit(8 + (i / 8) * 2, 10 + (i % 8)));
    ASSERT_TRUE(spread());
    std::set<std::pair<int32_t, int32_t>> places;
    // The six corners of a hexagon in thousandths, 866 standing for the sine of 60 degrees. Place
    // j of ring n starts at corner s = j / n and goes t = j % n steps along direction s + 2. For n
    // = 2, j = 3 this is s = 1, t = 1: x is 2 x 500 - 1000 = 0 and y is 2 x 866 = 1732, so the
    // place is 3048 x 1732 / 1000 = 5279 below the target.
    const int64_t cx[6] = {1000, 500, -500, -1000, -500, 500}, sy[6] = {0, 866, 866, 0, -866, -866};
    std::set<std::pair<int32_t, int32_t>> formula = {{target.x, target.y}};
    // Six rings of 6n places and the point itself make 1 + 6 x 21 = 127 candidates.
    for (int64_t n = 1; n <= 6; ++n) {
        for (int64_t j = 0; j < 6 * n; ++j) {
            const int64_t s = j / n, t = j % n;
            formula.insert({static_cast<int32_t>(target.x + 3048 * (n * cx[s] + t * cx[(s + 2) % 6]) / 1000),
                            static_cast<int32_t>(target.y + 3048 * (n * sy[s] + t * sy[(s + 2) % 6]) / 1000)});
        }
    }
    for (auto& t : targets) {
        places.insert({t[0], t[1]});
        EXPECT_TRUE(formula.count({t[0], t[1]})) << t[0] << ' ' << t[1];
    }
    EXPECT_EQ(places.size(), 32u);
    // With all but five of the 127 candidates blocked, five armies spread and
    // the rest stay on the point.
    for (int32_t r = 0; r < ActivePathGrid.height; ++r) {
        for (int32_t c = 0; c < ActivePathGrid.width; ++c) PathGrid_Cell(r, c)->word |= 0x10000000;
    }
    std::vector<std::pair<int32_t, int32_t>> open;
    // The set is ordered by x and then y, so the same five places are opened on each run. The
    // point itself is left out, so that an army found there is one that got no place.
    for (const auto& [x, y] : formula) {
        const int64_t away = std::abs(int64_t{x} - target.x) + std::abs(int64_t{y} - target.y);
        if (open.size() == 5 || away == 0 || away > 7000) continue;  // five places of rings 1 and 2
        int32_t row, column;
        PathGrid_CellOfPoint(y, x, &row, &column);
        PathGrid_Cell(row, column)->word &= ~0x10000000u;
        open.push_back({x, y});
    }
    ASSERT_TRUE(spread());
    uint32_t onPoint = 0;
    for (auto& t : targets) onPoint += t[0] == target.x && t[1] == target.y ? 1 : 0;
    // 32 armies less the five that found an open place.
    EXPECT_EQ(onPoint, 27u);
    // Without a grid: nothing.
    PathGrid_Release();
    EXPECT_FALSE(spread());
}

}  // namespace
