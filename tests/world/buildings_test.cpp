// The class ticks of animated and research buildings, extractors, stores,
// sinking remains, launchers and gates on hand-built models.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/random.h"
#include "tests/fixtures/log_capture.h"
#include "tests/world/building_support.h"
#include "world/buildings.h"
#include "world/effects.h"
#include "world/runtime_common.h"
#include "world/shots.h"
#include "world/hit_test.h"

namespace {

// Runs the class tick functions of buildings, remains, launchers and gates one tick at a time and
// compares the headings, offsets, state bits, grid cells and countdowns they leave behind. The
// models come from the shared buildingWorld, and their definitions are filled in by byte offset
// before the first tick. Shots and effects are not created: UnitClassOutputs points at recorders,
// and StandInServiceCalls_Take hands over the calls made since it was last called. Tests that loop
// over cases reset buildingWorld first and then set up the grid, model and state, because these
// live in globals that outlast a case.
BuildingWorld buildingWorld;

constexpr uint32_t kGridWidth = 8, kGridHeight = 8;
// One block holds the header followed by 64 cells. It is a plain byte array read through a
// FieldGridHeader pointer, so the alignment has to be asked for.
alignas(8) uint8_t gridBytes[kFieldGridHeaderBytes + kGridWidth * kGridHeight * kFieldCellBytes];

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// Has the parameter list of Shot_Create so that it can take its place in UnitClassOutputs. It
// returns null, yet the launcher test still expects the firing tube to get its full reload, so a
// launcher must not read a null slot as a failed tube.
ShotSlot* RecordShot(ModelRuntime* target, Army* owner, int32_t z, int32_t y, int32_t x, int32_t fromZ, int32_t fromY,
                     int32_t fromX, ShotDefinition* definition, WorldContext*) {
    StandInService_Record("Shot_Create",
                          {Address(target), Address(owner), z, y, x, fromZ, fromY, fromX, Address(definition)});
    return nullptr;
}
// Records the bare call without arguments, since the tests here just count effects.
EffectSlot* RecordEffect(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t,
                         EffectDefinition*, WorldContext*) {
    StandInService_Record("Effect_Create", {});
    return nullptr;
}

// Counts by name, so calls of other services in the same record do not disturb a test's
// expectation.
size_t CountCalls(const std::vector<StandInServiceCall>& calls, const char* service) {
    size_t n = 0;
    // The comparison yields 0 or 1, which is added directly. strcmp is needed because service is a
    // C string, and == would compare addresses.
    for (const StandInServiceCall& call : calls) n += strcmp(call.service, service) == 0;
    return n;
}

class BuildingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Replaced before any tick runs, so a tick that fires or emits ends up in the recorders
        // instead of the real pools.
        UnitClassOutputs = {RecordShot, RecordEffect};
        FixedMath_BuildSineTable();
        buildingWorld.Reset();
        Factions = {};
        TickStep = 1;
        WorldRayHitHook = nullptr;
        // The result is dropped on purpose: taking the calls empties the record, so calls left by
        // an earlier test are not counted in this one.
        StandInServiceCalls_Take();
    }
    // Puts the real functions back, because these globals are shared with the other tests in the
    // same program. RandomHook_Next is restored too, although SetUp leaves it alone, so a test
    // that replaces it needs no clean-up of its own.
    void TearDown() override {
        UnitClassOutputs = {Shot_Create, Effect_Create};
        WorldRayHitHook = nullptr;
        TickStep = 1;
        RandomHook_Next = Random_Next;
    }
    // Shortens the calls inside the tests. The wide signed value takes negative speeds as well as
    // unsigned links without a cast at the call.
    static void Put(void* record, uint32_t offset, int64_t value) { BuildingWorld::Put(record, offset, value); }
    static WorldContext* World() { return &buildingWorld.world; }

    // An empty grid of 8 x 8 cells attached to the world.
    static FieldGridHeader* AttachGrid() {
        // The buffer is static and reused by each case. A claim left from the case before would
        // fail the check that cells other than the target hold 0.
        memset(gridBytes, 0, sizeof gridBytes);
        auto* grid = reinterpret_cast<FieldGridHeader*>(gridBytes);
        grid->width = kGridWidth;
        grid->height = kGridHeight;
        // Call this after buildingWorld.Reset(): the extractor test without a grid relies on Reset
        // to drop this link.
        buildingWorld.world.fieldGrid = BuildingWorld::Link(grid);
        return grid;
    }
};

// ---------------------------------------------------------------------------
// The parts step (class 10)

TEST_F(BuildingTest, PartsTurnAndSlideByTheTickStep) {
    struct Case {
        uint32_t children;
        int32_t tickStep;
    };
    // Zero to three children show that the tick copes with missing parts: child 0 and child 1
    // turn, child 2 slides, and an absent one is skipped.
    for (const Case& c : std::vector<Case>{{0, 1}, {1, 1}, {2, 3}, {3, 5}}) {
        SCOPED_TRACE(testing::Message() << c.children << " children, tick step " << c.tickStep);
        buildingWorld.Reset();
        TickStep = c.tickStep;
        ModelRuntime* runtime = buildingWorld.NewModel(10, 1, 0, 0, c.children);
        uint8_t* definition = BuildingWorld::Definition(runtime);
        // Offsets 16 and 28 are the turning speeds of children 0 and 1, and 20 is the sliding
        // speed of child 2 between the limits at 36 and 40. The largest slide here is 7 x 5 = 35,
        // well inside 100, so no case reaches a limit.
        Put(definition, 16, 0x3000);
        Put(definition, 28, -0x100);
        Put(definition, 20, 7);
        Put(definition, 36, -100);
        Put(definition, 40, 100);
        WorldObject* root = BuildingWorld::Root(runtime);
        // Starts close to the top of the 16-bit heading so that the turn wraps: 0xF000 + 0x3000 =
        // 0x12000, which is stored as 0x2000.
        if (c.children >= 1) BuildingWorld::Child(root, 0)->localHeading = 0xF000;
        AnimatedBuildingClass_Tick(World(), runtime);
        if (c.children >= 1) {
            EXPECT_EQ(BuildingWorld::Child(root, 0)->localHeading, (0xF000 + 0x3000 * c.tickStep) & 0xFFFF);
        }
        if (c.children >= 2) {
            // A negative speed wraps the other way: with tick step 3, -0x300 becomes 0xFD00.
            EXPECT_EQ(BuildingWorld::Child(root, 1)->localHeading, (-0x100 * c.tickStep) & 0xFFFF);
        }
        if (c.children >= 3) { EXPECT_EQ(BuildingWorld::Child(root, 2)->localOffset[2], -7 * c.tickStep); }
        // The flag must be set on turned and slid parts alike.
        for (uint32_t i = 0; i < c.children; ++i) {
            EXPECT_NE(BuildingWorld::Child(root, i)->flags & kObjectMatrixChanged, 0u) << "child " << i;
        }
        // The slider's world matrix follows (an unturned node's z lies along world x).
        if (c.children >= 3) { EXPECT_EQ(BuildingWorld::Child(root, 2)->matrix.m[9], -7 * c.tickStep); }
        // The slide has not reached a limit and no power was lost, so neither the direction bit
        // nor a power bit may appear.
        EXPECT_EQ(runtime->state, 0u);
    }
}

TEST_F(BuildingTest, SlideFlipsDirectionAtBothEndsClamped) {
    ModelRuntime* runtime = buildingWorld.NewModel(10, 1, 0, 0, 3);
    uint8_t* definition = BuildingWorld::Definition(runtime);
    // From -40 a full step of 40 would go to -80, past the lower limit, so the clamp to -50 is
    // exercised. On the way up the steps land on 70 exactly.
    Put(definition, 20, 40);
    Put(definition, 36, -50);
    Put(definition, 40, 70);
    WorldObject* slider = BuildingWorld::Child(BuildingWorld::Root(runtime), 2);
    // Down first (0x2 clear): 0, -40, -50 (clamped, flips), -10, 30, 70 (clamped, flips), 30.
    const std::vector<int32_t> expected = {-40, -50, -10, 30, 70, 30, -10};
    // The direction bit as it stands after each tick. It changes in the same tick that reaches a
    // limit, and equality counts: at index 4, 30 + 40 is exactly 70 and the bit is already clear.
    const std::vector<bool> up = {false, true, true, true, false, false, false};
    for (size_t i = 0; i < expected.size(); ++i) {
        AnimatedBuildingClass_Tick(World(), runtime);
        EXPECT_EQ(slider->localOffset[2], expected[i]) << "tick " << i;
        EXPECT_EQ((runtime->state & kRuntimeClassState) != 0, up[i]) << "tick " << i;
    }
}

// kRuntimePowerLossApplied remembers what the statistics currently reflect. A recompute is due
// just when it disagrees with kRuntimeUnpowered, so a lasting outage costs one recompute when it
// begins and one when it ends.
TEST_F(BuildingTest, PowerLossRecomputesStatisticsOnceEachWay) {
    ModelRuntime* runtime = buildingWorld.NewModel(10, 1, 0, 0, 1);
    Put(BuildingWorld::Definition(runtime), 16, 0x100);
    Army* army = BuildingWorld::ArmyOf(runtime);
    WorldObject* part = BuildingWorld::Child(BuildingWorld::Root(runtime), 0);
    // The sentinel survives a tick without a recompute.
    struct Step {
        bool unpowered;
        bool recomputed;
        int32_t heading;
    };
    // The part turns on ticks 0, 3 and 4 and stands still on the two unpowered ones, so its
    // heading goes 0x100, 0x100, 0x100, 0x200, 0x300. The tick in which power returns already
    // moves it.
    const std::vector<Step> steps = {{false, false, 0x100}, {true, true, 0x100}, {true, false, 0x100},
                                     {false, true, 0x200},  {false, false, 0x300}};
    for (size_t i = 0; i < steps.size(); ++i) {
        // Written again before each tick, so that each tick is judged by itself. The test asks
        // whether the value was replaced, not what replaced it.
        army->partMaximum4 = 12345;
        // Changes the one bit and keeps the others. Assigning a whole new state would wipe
        // kRuntimePowerLossApplied, which has to carry over from tick to tick.
        runtime->state = steps[i].unpowered ? runtime->state | kRuntimeUnpowered : runtime->state & ~kRuntimeUnpowered;
        AnimatedBuildingClass_Tick(World(), runtime);
        EXPECT_EQ(army->partMaximum4 != 12345, steps[i].recomputed) << "tick " << i;
        EXPECT_EQ((runtime->state & kRuntimePowerLossApplied) != 0, steps[i].unpowered) << "tick " << i;
        EXPECT_EQ(part->localHeading, steps[i].heading) << "tick " << i;
    }
}

// ---------------------------------------------------------------------------
// Research buildings (class 4)

TEST_F(BuildingTest, ResearchBuildingMovesWhenRunningAndAllowed) {
    struct Case {
        uint32_t state;
        uint32_t onlyResearching;
        bool moves;
    };
    // The building moves when it is neither halted nor unpowered and, if the word at 456 is set,
    // is also researching. The last two cases show that halting and power loss win over running
    // research.
    const std::vector<Case> cases = {
        {0, 0, true},
        {kRuntimeResearching, 0, true},
        {0, 1, false},
        {kRuntimeResearching, 1, true},
        {kRuntimeResearching | kRuntimeHalted, 0, false},
        {kRuntimeResearching | kRuntimeUnpowered, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << ", +456 " << c.onlyResearching);
        buildingWorld.Reset();
        ModelRuntime* runtime = buildingWorld.NewModel(4, 1, 0, 0, 1);
        uint8_t* definition = BuildingWorld::Definition(runtime);
        Put(definition, 16, 0x40);
        Put(definition, 456, c.onlyResearching);
        // A periodic effect every tick shows the emitter step.
        Put(definition, 372, BuildingWorld::Link(buildingWorld.shots[0]));
        runtime->state = c.state;
        ResearchBuildingClass_Tick(World(), runtime);
        // Turning and emitting are held back together, so both are checked against the same flag.
        EXPECT_EQ(BuildingWorld::Child(BuildingWorld::Root(runtime), 0)->localHeading, c.moves ? 0x40 : 0);
        // Taking the calls also empties the record, so the next case starts its count at 0.
        EXPECT_EQ(CountCalls(StandInServiceCalls_Take(), "Effect_Create"), c.moves ? 1u : 0u);
    }
}

// ---------------------------------------------------------------------------
// Extractors (class 14)

TEST_F(BuildingTest, ExtractorClaimsTheNearestCellWithItsResource) {
    // claimRow and claimColumn name the cell whose claim word is written, while claimed tells
    // whether the runtime is linked there too. The two differ when the cell has the wrong
    // resource.
    struct Case {
        int32_t row, column;
        int32_t dx;         // added to the cell point's x (a column is 2305 wide)
        uint32_t kind;
        uint32_t cellBits;  // resource bits of the target cell
        uint32_t rate;
        int32_t claimRow, claimColumn;  // -1: no cell written
        bool claimed;
    };
    const std::vector<Case> cases = {
        {3, 4, 0, 0, kFieldCellResource0, 5, 3, 4, true},
        {3, 4, 0, 1, kFieldCellResource1, 0xFF, 3, 4, true},
        {3, 4, 0, 1, kFieldCellResource0, 2, 3, 4, false},  // wrong resource: the word, no claim
        {3, 4, 1383, 0, kFieldCellResource0, 1, 3, 5, true},  // 0.6 of a column: the next cell
        {3, 4, 922, 0, kFieldCellResource0, 1, 3, 4, true},   // 0.4: the same cell
        {1, 1, 0, 0, kFieldCellResource0, 1, 1, 1, true},
        {6, 6, 0, 0, kFieldCellResource0, 1, 6, 6, true},
        {0, 3, 0, 0, kFieldCellResource0, 1, -1, -1, false},  // first row
        {3, 0, 0, 0, kFieldCellResource0, 1, -1, -1, false},  // first column
        {7, 3, 0, 0, kFieldCellResource0, 1, -1, -1, false},  // last row
        {3, 7, 0, 0, kFieldCellResource0, 1, -1, -1, false},  // last column
        {3, 4, 0, 2, 0xFFFFFFFF, 1, -1, -1, false},           // kind 2: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << c.row << "," << c.column << " +" << c.dx << " kind " << c.kind);
        buildingWorld.Reset();
        FieldGridHeader* grid = AttachGrid();
        LogCapture log;
        // Built for faction 3, which has to come back in the claim word below.
        ModelRuntime* runtime =
            buildingWorld.NewModel(14, 3, CellPointX(c.row, c.column) + c.dx, CellPointY(c.row), 1);
        uint8_t* definition = BuildingWorld::Definition(runtime);
        Put(definition, 16, 0x10);
        Put(definition, 192, c.kind);
        Put(definition, 200, c.rate);
        // Where no claim is expected, the resource bits go on the building's own cell. A border
        // case then fails to claim because of its position and not for want of a resource.
        const int32_t targetColumn = c.claimColumn >= 0 ? c.claimColumn : c.column;
        const int32_t targetRow = c.claimRow >= 0 ? c.claimRow : c.row;
        FieldGrid_Cell(grid, targetRow, targetColumn)->flags = c.cellBits;
        ExtractorClass_Tick(World(), runtime);
        // The whole grid is checked, so a claim written to a neighbour of the expected cell shows
        // up as well.
        for (uint32_t r = 0; r < kGridHeight; ++r) {
            for (uint32_t col = 0; col < kGridWidth; ++col) {
                const FieldCell* cell = FieldGrid_Cell(grid, r, col);
                const bool target = static_cast<int32_t>(r) == c.claimRow && static_cast<int32_t>(col) == c.claimColumn;
                // The rate sits in the top byte, the faction from bit 13 and the resource bit is
                // shifted by kind. Rate 5 and faction 3 give 0x05006000 plus the bit of the
                // resource. A rate of 0xFF still fits the byte.
                const uint32_t word = c.rate << 24 | 3u << 13 | kFieldCellResource0 << c.kind;
                EXPECT_EQ(cell->claim, target ? word : 0u) << r << "," << col;
                // Holds the runtime's link only for a real claim; with the wrong resource it stays
                // 0 although the word beside it was written.
                EXPECT_EQ(cell->claimingRuntime, target && c.claimed ? BuildingWorld::Link(runtime) : 0u)
                    << r << "," << col;
            }
        }
        // The parts step runs only for a claim.
        EXPECT_EQ(BuildingWorld::Child(BuildingWorld::Root(runtime), 0)->localHeading, c.claimed ? 0x10 : 0);
        // A kind above 1 names no resource the extractor knows, so the tick reports the definition
        // and leaves the grid untouched.
        EXPECT_EQ(log.CountStartingWith("extractor: definition"), c.kind > 1 ? 1u : 0u);
        // Logged once per definition.
        ExtractorClass_Tick(World(), runtime);
        EXPECT_EQ(log.CountStartingWith("extractor: definition"), c.kind > 1 ? 1u : 0u);
    }
}

// Unlike an extractor on the wrong resource, one that is too weak or stopped writes neither the
// word nor the link. Health must be above 1: 2 still claims, 1 does not.
TEST_F(BuildingTest, ExtractorClaimsNothingWhenWeakHaltedOrUnpowered) {
    struct Case {
        int32_t health;
        uint32_t state;
        bool claims;
    };
    for (const Case& c : std::vector<Case>{{2, 0, true},
                                           {1, 0, false},
                                           {0, 0, false},
                                           {100, kRuntimeHalted, false},
                                           {100, kRuntimeUnpowered, false}}) {
        SCOPED_TRACE(testing::Message() << "health " << c.health << " state " << c.state);
        buildingWorld.Reset();
        FieldGridHeader* grid = AttachGrid();
        ModelRuntime* runtime = buildingWorld.NewModel(14, 2, CellPointX(2, 2), CellPointY(2));
        FieldGrid_Cell(grid, 2, 2)->flags = kFieldCellResource0;
        // Set after NewModel, so that these values are the ones the tick sees.
        runtime->health = c.health;
        runtime->state = c.state;
        ExtractorClass_Tick(World(), runtime);
        EXPECT_EQ(FieldGrid_Cell(grid, 2, 2)->claimingRuntime, c.claims ? BuildingWorld::Link(runtime) : 0u);
        EXPECT_EQ(FieldGrid_Cell(grid, 2, 2)->claim != 0, c.claims);
    }
    // Without a grid nothing happens.
    buildingWorld.Reset();
    // No expectation follows, so the case passes by returning: the tick must check the world's
    // grid link before reading through it.
    ModelRuntime* runtime = buildingWorld.NewModel(14, 2, 0, 0);
    ExtractorClass_Tick(World(), runtime);
}

// ---------------------------------------------------------------------------
// Stores (class 15)

TEST_F(BuildingTest, StoreIndicatorShowsTheFillOfItsResource) {
    struct Case {
        uint32_t kind;
        int32_t stock, capacity;
        int32_t z;  // the indicator's height afterwards (it starts at 33)
    };
    // The height is low + (high - low) x stock / capacity with limits -100 and 300: for 300 of
    // 400, -100 + 400 x 300 / 400 = 200. In the last case the product 400 x 0x7FFFFFFF does not
    // fit 32 bits.
    const std::vector<Case> cases = {
        {0, 0, 0, 33},        // no capacity: left where it is
        {0, 50, -10, 33},     // nor below 0
        {0, 400, 400, 300},   // full
        {0, 200, 400, 100},   // half
        {0, 0, 400, -100},    // empty
        {1, 300, 400, 200},   // the second resource
        {0, 0x7FFFFFFF, 0x7FFFFFFF, 300},  // 64-bit products
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << c.stock << "/" << c.capacity);
        buildingWorld.Reset();
        // Stocks and capacities are kept in this global, apart from buildingWorld, so it is
        // cleared separately.
        Factions = {};
        ModelRuntime* runtime = buildingWorld.NewModel(15, 4, 0, 0, 1);
        uint8_t* definition = BuildingWorld::Definition(runtime);
        Put(definition, 192, c.kind);
        Put(definition, 36, -100);
        Put(definition, 40, 300);
        // The index has to match the faction given to NewModel, since the tick reads the stock of
        // the building's owner.
        FactionRecord& faction = Factions.records[4];
        // The other resource is full, so a mix-up shows.
        (c.kind == 1 ? faction.stockB : faction.stockA) = c.stock;
        (c.kind == 1 ? faction.capacityB : faction.capacityA) = c.capacity;
        (c.kind == 1 ? faction.stockA : faction.stockB) = 7;
        (c.kind == 1 ? faction.capacityA : faction.capacityB) = 7;
        WorldObject* indicator = BuildingWorld::Child(BuildingWorld::Root(runtime), 0);
        // 33 is the result of none of the computed heights, so an indicator left alone can be told
        // from one that was set.
        indicator->localOffset[2] = 33;
        StoreClass_Tick(World(), runtime);
        EXPECT_EQ(indicator->localOffset[2], c.z);
        // Checked only with a capacity. Without one the tick leaves the node alone, and 33 was
        // written straight to localOffset, so the matrix need not agree with it.
        if (c.capacity > 0) { EXPECT_EQ(indicator->matrix.m[9], c.z); }
    }
}

TEST_F(BuildingTest, StoreWithoutIndicatorNodeLogsOnce) {
    LogCapture log;
    ModelRuntime* runtime = buildingWorld.NewModel(15, 1, 0, 0, 0);
    // Gives the tick a fill to show; with no capacity the indicator is not moved, and the missing
    // node need not be noticed.
    Factions.records[1].capacityA = 10;
    // Ticked twice on the same definition: the missing node must neither stop the tick nor fill
    // the log with a line per tick.
    StoreClass_Tick(World(), runtime);
    StoreClass_Tick(World(), runtime);
    EXPECT_EQ(log.CountStartingWith("model: definition"), 1u);
}

// ---------------------------------------------------------------------------
// Sinking remains (class 12)

TEST_F(BuildingTest, SinkingRemainsGoOnceSunkBelowTheirHeight) {
    struct Case {
        int32_t speed, tickStep;
        uint32_t ticksToGo;
    };
    // Height 300 (top 250, bottom -50).
    for (const Case& c : std::vector<Case>{{-100, 1, 4}, {-100, 3, 2}, {-301, 1, 1}, {-150, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " step " << c.tickStep);
        buildingWorld.Reset();
        TickStep = c.tickStep;
        ModelRuntime* runtime = buildingWorld.NewModel(12, 0, 1000, 2000);
        runtime->state |= kRuntimeNoRemains;
        Put(BuildingWorld::Definition(runtime), 12, c.speed);
        Put(BuildingWorld::Definition(runtime), 116, -1);
        // Fetched before the ticks, because runtime->root is 0 once the remains are gone and the
        // node's flags are still read at the end.
        WorldObject* root = BuildingWorld::Root(runtime);
        uint8_t* mesh = Ptr32_ToPointer<uint8_t>(root->mesh);
        Put(mesh, 212, 250);
        Put(mesh, 208, -50);
        for (uint32_t tick = 1; tick <= c.ticksToGo; ++tick) {
            SinkingClass_Tick(World(), runtime);
            if (tick < c.ticksToGo) {
                // An assertion and not an expectation: if the model went too early, further ticks
                // on it would mean nothing.
                ASSERT_NE(runtime->root, 0u) << "tick " << tick;
                // The node sinks from height 0, so its z is the negative of the depth kept in the
                // runtime word. Checking both keeps them in step.
                EXPECT_EQ(root->matrix.m[11], int64_t{c.speed} * c.tickStep * tick);
                EXPECT_EQ(ModelRuntime_Word(runtime, kSinkingDepth), -int64_t{c.speed} * c.tickStep * tick);
            }
        }
        // Removal has to do both: unlink the root from the runtime and give the node itself back.
        EXPECT_EQ(runtime->root, 0u);
        EXPECT_EQ(root->flags & kObjectInUse, 0u);
    }
}

// ---------------------------------------------------------------------------
// Launchers (class 9)

struct Launcher {
    ModelRuntime* runtime;
    Army* army;
    // The nodes form a chain from root to pitch to carrier. The low eight bits of the carrier's
    // word68 tell which tubes are shown loaded, bit n for tube n.
    WorldObject *root, *pitch, *carrier;
    uint8_t* definition;
};

// A launcher at the origin whose carrier has tubes 1 and 3 (kind-2 points)
// only; an enemy 10,000 ahead is its target.
Launcher MakeLauncher() {
    Launcher l{};
    l.runtime = buildingWorld.NewRuntime(9, 1);
    l.army = BuildingWorld::ArmyOf(l.runtime);
    l.definition = BuildingWorld::Definition(l.runtime);
    l.root = buildingWorld.NewNode(l.runtime, nullptr, {0, 0, 0});
    l.root->pitch = 0x4000;  // standing upright, as an army's node is placed
    l.pitch = buildingWorld.NewNode(l.runtime, l.root, {0, 0, 100});
    l.carrier = buildingWorld.NewNode(l.runtime, l.pitch, {0, 0, 0}, {{1, 2, 0, 0, 50}, {3, 2, 0, 0, -50}});
    BuildingWorld::Put(buildingWorld.shots[0], 12, 1000);
    BuildingWorld::Put(buildingWorld.shots[0], 208, 100);
    // The tests depend on two of these: 48 is the reload count a fired tube gets (5), and 56 is
    // the cooldown between shots (3).
    for (auto [offset, value] : std::vector<std::pair<uint32_t, int32_t>>{{16, 0x1000},
                                                                           {28, 0x1000},
                                                                           {20, 0x1000},
                                                                           {32, 0x1000},
                                                                           {36, -0x800},
                                                                           {40, 0x800},
                                                                           {48, 5},
                                                                           {56, 3}}) {
        BuildingWorld::Put(l.definition, offset, value);
    }
    // The root's pitch was set after the node was made, so the world matrices are brought up to
    // date before the first tick.
    ModelNode_UpdateTransforms(l.root);
    ModelRuntime* enemy = buildingWorld.NewModel(0, 2, 10000, 0);
    // The target is the enemy's army, not its runtime, and the mode has to be set with it for the
    // launcher to aim.
    l.army->target = BuildingWorld::Link(BuildingWorld::ArmyOf(enemy));
    l.army->mode = kArmyModeTarget;
    return l;
}

// Reads the tubes' reload words, which lie four bytes apart: 0 is loaded, a positive number is the
// ticks still to wait, and -1 is a tube that failed in the last tick.
std::vector<int32_t> Countdowns(ModelRuntime* runtime) {
    std::vector<int32_t> words;
    for (uint32_t i = 0; i < kLauncherTubeCount; ++i) words.push_back(ModelRuntime_Word(runtime, kLauncherReloadFirst + 4 * i));
    return words;
}

TEST_F(BuildingTest, LauncherFiresTheFirstLoadedTubeAndAFailedTubeReloadsNextTick) {
    Launcher l = MakeLauncher();
    // Tubes 0..7 are loaded; tube 0 has no point and fails, tube 1 fires.
    std::vector<StandInServiceCall> calls;
    uint32_t tick = 0;
    // The number of ticks spent aiming is left open. The loop stops right after the first shot, so
    // the countdowns below are those of the firing tick, and 30 bounds a launcher that never
    // fires.
    for (; tick < 30 && CountCalls(calls, "Shot_Create") == 0; ++tick) {
        LauncherClass_Tick(World(), l.runtime);
        calls = StandInServiceCalls_Take();
    }
    ASSERT_EQ(CountCalls(calls, "Shot_Create"), 1u) << "no shot within 30 ticks";
    // A failed tube costs no cooldown: tube 0 fails and tube 1 fires within the same tick.
    EXPECT_EQ(Countdowns(l.runtime), (std::vector<int32_t>{-1, 5, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ModelRuntime_Word(l.runtime, kLauncherCooldown), 3);
    // Tubes 0 and 1 show empty, the rest loaded.
    EXPECT_EQ(static_cast<uint32_t>(l.carrier->word68) & 0xFF, 0xFCu);
    // The next tick: the failed tube is loaded and shown loaded again.
    LauncherClass_Tick(World(), l.runtime);
    EXPECT_EQ(CountCalls(StandInServiceCalls_Take(), "Shot_Create"), 0u);  // cooling down
    // Each countdown moves one step towards 0, from either side: tube 0 from -1 to 0 and tube 1
    // from 5 to 4.
    EXPECT_EQ(Countdowns(l.runtime), (std::vector<int32_t>{0, 4, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(static_cast<uint32_t>(l.carrier->word68) & 0xFF, 0xFDu);
    EXPECT_EQ(ModelRuntime_Word(l.runtime, kLauncherCooldown), 2);
    // Two ticks on the cooldown ends: tube 0 fails again and tube 2 (no
    // point) too, tube 3 fires.
    for (int i = 0; i < 2; ++i) LauncherClass_Tick(World(), l.runtime);
    EXPECT_EQ(CountCalls(StandInServiceCalls_Take(), "Shot_Create"), 1u);
    EXPECT_EQ(Countdowns(l.runtime), (std::vector<int32_t>{-1, 2, -1, 5, 0, 0, 0, 0}));
    EXPECT_EQ(static_cast<uint32_t>(l.carrier->word68) & 0xFF, 0xF0u);
}

TEST_F(BuildingTest, LauncherStoppedOnlyComposes) {
    for (uint32_t state : {kRuntimeHalted, kRuntimeUnpowered}) {
        buildingWorld.Reset();
        Launcher l = MakeLauncher();
        // A countdown under way shows whether time stands still: 4 must remain 4, as a stopped
        // launcher does not reload either.
        ModelRuntime_Word(l.runtime, kLauncherReloadFirst) = 4;
        l.runtime->state = state;
        LauncherClass_Tick(World(), l.runtime);
        EXPECT_EQ(ModelRuntime_Word(l.runtime, kLauncherReloadFirst), 4);
        EXPECT_EQ(CountCalls(StandInServiceCalls_Take(), "Shot_Create"), 0u);
    }
}

// ---------------------------------------------------------------------------
// Gates (class 23)

struct Gate {
    ModelRuntime* gate;
    ModelRuntime* mover;
    WorldObject* part;
};

// A gate of faction 1 at the origin (radius 500, open at -300, sliding 100 a
// tick) and a unit of faction 1 (radius 100) at (x, 0).
Gate MakeGate(int32_t x) {
    Gate g{};
    g.gate = buildingWorld.NewModel(23, 1, 0, 0, 1);
    uint8_t* definition = BuildingWorld::Definition(g.gate);
    // Offset 220 is the radius, 36 the open position and 12 the slide per tick. With the unit's
    // radius of 100 the two reach 600 together, so a unit at 400 is near and one at 4000 or 5000
    // is not.
    BuildingWorld::Put(definition, 220, 500);
    BuildingWorld::Put(definition, 36, -300);
    BuildingWorld::Put(definition, 12, 100);
    g.part = BuildingWorld::Child(BuildingWorld::Root(g.gate), 0);
    g.mover = buildingWorld.NewModel(1, 1, x, 0);
    BuildingWorld::Put(BuildingWorld::Definition(g.mover), 220, 100);
    return g;
}

TEST_F(BuildingTest, GateOpensHoldsForItsPartnerAndClosesWithin8TicksAfterItLeaves) {
    Gate g = MakeGate(400);
    WorldObject* moverRoot = BuildingWorld::Root(g.mover);
    // The unit runs into the gate every tick while it is near.
    bool near = true;
    std::vector<int32_t> offsets;
    uint32_t leftAt = 0, closedAt = 0, openAt = 0;
    for (uint32_t tick = 1; tick <= 200; ++tick) {
        // Before this tick the door has long been open, so the closing is measured from a settled
        // state.
        if (tick == 100) {
            near = false;
            leftAt = tick;
            // Moves the unit by writing its world position directly; the unit itself is not
            // ticked.
            moverRoot->matrix.m[9] = 5000;
        }
        // The collision comes before the gate's tick, so a request made in this round is acted on
        // at once and the door is at -100 after tick 1.
        if (near) RuntimeClass_HandleCollision(g.mover, 0, 400, g.gate);
        GateClass_Tick(World(), g.gate);
        const int32_t offset = ModelRuntime_Word(g.gate, kGateDoorOffset);
        // The offset is held in the gate's word and in the door node, and the two must agree after
        // each tick.
        EXPECT_EQ(g.part->localOffset[2], offset) << "tick " << tick;
        const bool open = (ModelRuntime_Word(g.gate, kGateBitsWord) & 2) != 0;
        if (open && openAt == 0) openAt = tick;
        // Fully open only with the door at its open position (reported the tick after it arrives).
        if (open) { EXPECT_EQ(offset, -300) << "tick " << tick; }
        if (tick > openAt && openAt != 0 && tick < leftAt) { EXPECT_EQ(offset, -300) << "tick " << tick; }
        // Keeps the first tick with the door at 0 after the unit left; the closed door before
        // opening does not count.
        if (leftAt != 0 && offset == 0 && closedAt == 0) closedAt = tick;
    }
    EXPECT_EQ(openAt, 4u);  // 0, -100, -200, -300 and then reported open
    EXPECT_EQ(g.gate->partner, 0u);
    // Must hold before the differences below: they are unsigned, and a closedAt of 0 would wrap to
    // a huge number.
    ASSERT_NE(closedAt, 0u);
    // It starts closing within 8 ticks and takes 3 ticks to close.
    EXPECT_LE(closedAt - leftAt, 8u + 3u);
    // Closing takes three steps of 100. A difference of 3 means steps on ticks 101, 102 and 103,
    // so the door does not start to close in the very tick the unit leaves.
    EXPECT_GE(closedAt - leftAt, 3u);
}

TEST_F(BuildingTest, GateStaysOpenWhileItsCountdownRuns) {
    // At 4000 the unit is out of reach, so after the single request nothing but the countdown
    // keeps the door open.
    Gate g = MakeGate(4000);
    // A request without a partner: the countdown of 32 holds it open.
    RuntimeClass_HandleCollision(g.mover, 0, 4000, g.gate);
    std::vector<int32_t> offsets;
    for (uint32_t tick = 1; tick <= 40; ++tick) {
        GateClass_Tick(World(), g.gate);
        offsets.push_back(ModelRuntime_Word(g.gate, kGateDoorOffset));
    }
    // Entry tick - 1 belongs to the given tick, as the count starts at 1. Three steps of 100 reach
    // -300 on tick 3.
    for (uint32_t tick = 3; tick < 32; ++tick) EXPECT_EQ(offsets[tick - 1], -300) << "tick " << tick;
    // The countdown ends at tick 32; it closes on the three ticks after.
    EXPECT_EQ(offsets[32], -200);
    EXPECT_EQ(offsets[34], 0);
    // With the door shut again, the fully open bit must be gone too.
    EXPECT_EQ(ModelRuntime_Word(g.gate, kGateBitsWord), 0);
    // Closing by no more than the door has left: a step of 250 ends at 0.
    Put(BuildingWorld::Definition(g.gate), 12, 250);
    // The countdown has run out, so the gate closes at once. Word and node are set together
    // because the tick keeps them equal. The first tick takes -300 to -50; the second has just 50
    // left and must not overshoot to 200.
    ModelRuntime_Word(g.gate, kGateDoorOffset) = -300;
    g.part->localOffset[2] = -300;
    GateClass_Tick(World(), g.gate);
    GateClass_Tick(World(), g.gate);
    EXPECT_EQ(ModelRuntime_Word(g.gate, kGateDoorOffset), 0);
    EXPECT_EQ(g.part->localOffset[2], 0);
}

}  // namespace
