// The headless harness: a whole session on a written game directory, and
// the determinism of its simulation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "recorder/state_hash.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/faction.h"
#include "core/settings.h"
#include "terrain/path_reservation.h"
#include "core/ptr32.h"
#include "terrain/field_area.h"
#include "terrain/field_shading.h"
#include "terrain/field_visibility.h"
#include "terrain/field_waves.h"
#include "terrain/field_walk.h"
#include "tests/terrain/reveal_reference.h"
#include "tests/terrain/water_reference.h"
#include "world/army.h"
#include "world/world_object.h"

namespace {

class SimTest : public SimSessionTest {
protected:
    SimTest() : SimSessionTest("sim") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        dir_ = root_.path();
        ASSERT_TRUE(SimDirectory_Write(dir_, 24));
    }
    std::string dir_;
};

std::vector<SimInput> ScriptedInputs() {
    return {
        {SimInput::Damage, 150, 3, 400},  {SimInput::Speed, 300, 0, 2},   {SimInput::Destroy, 450, 5, 0},
        {SimInput::Damage, 700, 30, 999}, {SimInput::Speed, 900, 0, 5},   {SimInput::Destroy, 1200, 26, 0},
        {SimInput::Damage, 1500, 7, 50},  {SimInput::Speed, 1700, 0, 1},
    };
}

TEST_F(SimTest, SessionStartsStepsAndEndsWithoutLeaking) {
    LogCapture log;
    SimOptions options;
    options.ticks = 200;
    options.inputs = ScriptedInputs();
    SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << "error " << result.error;
    EXPECT_EQ(result.startWaitFrames, 1u);
    EXPECT_EQ(result.checkpoints.size(), 2u);
    EXPECT_EQ(result.liveArmies, 48u);
    EXPECT_EQ(result.freeAfter, result.freeBefore);
    EXPECT_EQ(InGamePageRoot, nullptr);
    EXPECT_EQ(LevelRecord, nullptr);
    EXPECT_TRUE(log.Has("session: pathing mode original (local)") || log.Has("session: pathing mode improved (local)"));
}

TEST_F(SimTest, EqualSeedsAndInputsAgreeOverTwoThousandTicks) {
    SimOptions options;
    options.inputs = ScriptedInputs();
    SimResult first = Sim_Run(options);
    options.paddingBytes = 4096 + 96;
    SimResult second = Sim_Run(options);
    ASSERT_TRUE(first.started && second.started);
    ASSERT_EQ(first.checkpoints.size(), 20u);
    ASSERT_EQ(second.checkpoints.size(), 20u);
    for (size_t i = 0; i < first.checkpoints.size(); ++i) {
        EXPECT_EQ(first.checkpoints[i].stateHash, second.checkpoints[i].stateHash) << "tick " << first.checkpoints[i].tick;
        EXPECT_EQ(first.checkpoints[i].wideHash, second.checkpoints[i].wideHash) << "tick " << first.checkpoints[i].tick;
    }
    EXPECT_EQ(first.liveArmies, 46u);
    EXPECT_EQ(first.freeAfter, first.freeBefore);
    EXPECT_EQ(second.freeAfter, second.freeBefore);

    // Another seed changes the cells from the start; another input the armies from its tick.
    SimOptions otherSeed = options;
    otherSeed.paddingBytes = 0;
    otherSeed.seed = 2;
    SimResult seeded = Sim_Run(otherSeed);
    ASSERT_TRUE(seeded.started);
    EXPECT_NE(seeded.checkpoints[0].wideHash, first.checkpoints[0].wideHash);
    EXPECT_NE(seeded.checkpoints[19].stateHash, first.checkpoints[19].stateHash);
    SimOptions otherInput = options;
    otherInput.paddingBytes = 0;
    otherInput.inputs[2].army = 6;
    SimResult changed = Sim_Run(otherInput);
    ASSERT_TRUE(changed.started);
    EXPECT_EQ(changed.checkpoints[3].stateHash, first.checkpoints[3].stateHash);  // tick 400, before the change
    EXPECT_NE(changed.checkpoints[4].stateHash, first.checkpoints[4].stateHash);  // tick 500
    EXPECT_NE(changed.checkpoints[4].wideHash, first.checkpoints[4].wideHash);
}

// An army of faction 1 on a flat field reveals, at each sub-step 7, exactly
// the reference shape of its sight radius into the bytes of the players that
// share its vision (1 and 3), and marks its near radius into its faction's
// bit 0x02 only while the view player is one of them; on an edge cell it
// reveals nothing. Afterwards the view's display of its explored centre
// climbs from 0 to 255 in 13 fade steps (three every eight ticks).
TEST_F(SimTest, ArmyRevealsTheShapeIntoItsAlliesBytes) {
    ASSERT_TRUE(SimDirectory_Write(dir_, 1, 41, true));
    struct Config {
        int32_t radius;
        uint32_t view;
        bool edge;
    };
    static const Config configs[] = {{0, 1, false},       {575, 1, false},     {2879, 1, false},
                                     {2880, 1, false},    {5000, 1, false},    {0x24000, 1, false},
                                     {-1, 1, false},      {5000, 2, false},    {5000, 1, true}};
    static const Config kFinal = {5000, 1, false};
    static size_t next;
    static uint32_t checked, fadeStart;
    static std::vector<int> displays;
    next = 0;
    checked = 0;
    fadeStart = 0;
    displays.clear();
    SimOptions options;
    options.ticks = 8 * 16;
    options.every = 8;
    options.beforeTick = [](uint32_t) {
        WorldContext* world = Session_World();
        Army* army = nullptr;
        for (uint32_t slot = 0; slot < kArmyPoolCount && army == nullptr; ++slot) {
            if (ArmyPool[slot].node != 0 && ArmyPool[slot].faction == 1) army = &ArmyPool[slot];
        }
        if (world == nullptr || army == nullptr) return;
        WorldObject* node = Ptr32_ToPointer<WorldObject>(army->node);
        FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
        const uint32_t side = grid->width;
        FieldCell* centre = FieldGrid_Cell(grid, side / 2, side / 2 - 3);
        if (next >= std::size(configs) && (Tick_Number() & 3) == 3) {
            // The fade: explored from the first check on, display from 0.
            if (fadeStart == 0) {
                fadeStart = Tick_Number();
                for (uint32_t i = 0; i < side * side; ++i) FieldGrid_Cells(grid)[i].visibility[1] |= 0x80;
                centre->display = 0;
            } else {
                displays.push_back(centre->display);
            }
        }
        if ((Tick_Number() & 7) == 7 && Tick_Number() > 8 && next < std::size(configs)) {
            // The reveal of sub-step 7 just ran with configs[next].
            const Config& c = configs[next++];
            SCOPED_TRACE(testing::Message() << "radius " << c.radius << " view " << c.view << " edge " << c.edge);
            int32_t row = 0, column = 0;
            FieldGrid_NearestHexCell(FieldGrid_WorldToCell(node->matrix.m[10], node->matrix.m[9]), &row, &column);
            const uint64_t pair = FieldGrid_WorldToCell(node->matrix.m[10], node->matrix.m[9]);
            const int32_t markRow = FieldGrid_RowOf(pair) >> 12, markColumn = FieldGrid_ColumnOf(pair) >> 12;
            const uint32_t sight = FieldWalk_RadiusLimit(static_cast<uint32_t>(c.radius));
            const uint32_t near = FieldWalk_RadiusLimit(army->partMaximum4);
            uint32_t mismatches = 0;
            for (uint32_t r = 0; r < side; ++r) {
                for (uint32_t col = 0; col < side; ++col) {
                    const bool inner = r > 0 && col > 0 && r + 1 < side && col + 1 < side && !c.edge;
                    const bool seen = inner && RevealReference_Taken(r, col, row, column, sight);
                    const bool marked = inner && c.view == 1 && RevealReference_Taken(r, col, markRow, markColumn, near);
                    const uint8_t* bytes = FieldGrid_Cell(grid, r, col)->visibility;
                    for (uint32_t p = 0; p < 8; ++p) {
                        uint8_t want = (p == 1 || p == 3) && seen ? 0x48 : 0;
                        if (p == 1 && marked) want |= 0x02;
                        if ((bytes[p] & 0x7B) != want && ++mismatches < 4) {
                            ADD_FAILURE() << "cell " << r << "," << col << " player " << p << " byte "
                                          << int{bytes[p]} << " wanted " << int{want};
                        }
                    }
                }
            }
            EXPECT_EQ(mismatches, 0u);
            ++checked;
        }
        // The settings of the next reveal, renewed every tick.
        const Config& c = next < std::size(configs) ? configs[next] : kFinal;
        army->partMaxima[0] = static_cast<uint32_t>(c.radius);
        army->partMaxima[1] = 300;  // eye above the flat ground
        army->partMaximum4 = 3000;
        army->classValue = 0x48;
        Factions.records[1].relations = 0x8080;  // players 1 and 3 share faction 1's vision
        Factions.records[2].relations = 0;
        world->viewFaction = c.view;
        const uint32_t cellRow = c.edge ? 0 : side / 2, cellColumn = c.edge ? 7 : side / 2 - 3;
        node->matrix.m[9] = 2305 * static_cast<int32_t>(cellColumn) + 1152 * static_cast<int32_t>(cellRow) + 500;
        node->matrix.m[10] = -1999 * static_cast<int32_t>(cellRow) - (c.edge ? 0 : 400);
    };
    uint32_t error = 0;
    ASSERT_TRUE(FieldShadeTable_Build(&error)) << error;  // a start-up table the harness does not build
    SimResult result = Sim_Run(options);
    FieldShadeTable_Free();
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(checked, std::size(configs));
    // Two fade steps at sub-step 3, one at 7: 12 steps give 252, the 13th 255.
    const std::vector<int> climb = {21, 63, 84, 126, 147, 189, 210, 252, 255};
    ASSERT_GE(displays.size(), climb.size());
    displays.resize(climb.size());
    EXPECT_EQ(displays, climb);
}

// The view's state stays out of the simulation: a run whose view player is
// faction 2 (not allied with faction 1) and that relights, resets the
// display and steps the waves between ticks agrees with the plain run (view
// player 1) on both hashes.
TEST_F(SimTest, ViewPlayerAndRelightsLeaveTheSimulationAlone) {
    SimOptions options;
    options.ticks = 600;
    options.inputs = ScriptedInputs();
    // Player 1 shares faction 1's vision, player 2 does not: the plain view
    // is allied with faction 1's armies, the other one is not.
    options.beforeTick = [](uint32_t) {
        Factions.records[1].relations = (Factions.records[1].relations & ~0xFF0u) | 0x80u;
    };
    uint32_t error = 0;
    ASSERT_TRUE(FieldShadeTable_Build(&error)) << error;
    SimResult plain = Sim_Run(options);
    options.beforeTick = [](uint32_t tick) {
        Factions.records[1].relations = (Factions.records[1].relations & ~0xFF0u) | 0x80u;
        WorldContext* world = Session_World();
        if (world == nullptr) return;
        world->viewFaction = 2 + 8 * (tick & 1);  // read modulo 8 everywhere
        FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
        FieldShading_RelightAll(0xC000 + tick * 37, tick * 0x111, grid);
        if (tick % 5 == 0) FieldVisibility_ResetDisplay(2, grid);
        FieldWaves_Step();
    };
    SimResult viewed = Sim_Run(options);
    FieldShadeTable_Free();
    ASSERT_TRUE(plain.started && viewed.started);
    ASSERT_EQ(plain.checkpoints.size(), 6u);
    ASSERT_EQ(viewed.checkpoints.size(), 6u);
    for (size_t i = 0; i < plain.checkpoints.size(); ++i) {
        EXPECT_EQ(plain.checkpoints[i].stateHash, viewed.checkpoints[i].stateHash) << "tick " << plain.checkpoints[i].tick;
        EXPECT_EQ(plain.checkpoints[i].wideHash, viewed.checkpoints[i].wideHash) << "tick " << plain.checkpoints[i].tick;
    }
}

// The placement preview marks the build area between ticks: only cell tints
// and the grid's changed bit, which neither hash reads.
TEST_F(SimTest, PlacementPreviewMarksLeaveTheSimulationAlone) {
    SimOptions options;
    options.ticks = 400;
    options.inputs = ScriptedInputs();
    SimResult plain = Sim_Run(options);
    options.beforeTick = [](uint32_t tick) {
        WorldContext* world = Session_World();
        if (world == nullptr) return;
        FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
        const int32_t y = -1999 * static_cast<int32_t>(5 + tick % 40), x = 2305 * static_cast<int32_t>(10 + tick % 30);
        const uint32_t mask = tick % 2 == 0 ? 0xFFFFFFFFu : kFieldCellResource0;
        // The mark of a movement kind, through its table as the overlay calls it.
        const auto mark = reinterpret_cast<FieldSiteMarkFn>(
            Ptr32_ToPointer<void>(FieldArea_SiteMarkTable[tick % kFieldSiteFunctionCount]));
        mark(mask, 0xFFFFFFFF - tick, 3000, y, x, grid);
        FieldArea_TestDrySite(3000, 0, y, x, grid);
        FieldArea_TestWetSite(3000, 0, y, x, grid);
    };
    SimResult marked = Sim_Run(options);
    ASSERT_TRUE(plain.started && marked.started);
    ASSERT_EQ(plain.checkpoints.size(), marked.checkpoints.size());
    for (size_t i = 0; i < plain.checkpoints.size(); ++i) {
        EXPECT_EQ(plain.checkpoints[i].stateHash, marked.checkpoints[i].stateHash) << plain.checkpoints[i].tick;
        EXPECT_EQ(plain.checkpoints[i].wideHash, marked.checkpoints[i].wideHash) << plain.checkpoints[i].tick;
    }
}

// The water of the running session against a slow reference (row and column
// indices): the level's lake with a source, a barrier and a row of source
// stops set before the first step. Every step leaves the water as it was or
// applies exactly one reference flow pass (two in every eight steps, forward
// then backward), and settle commands issued between steps (1 and 128 pairs
// of each variant) equal the reference's pairs.
TEST_F(SimTest, WaterStepsAndSettleCommandsMatchTheReference) {
    SimOptions options;
    options.ticks = 400;
    WaterReference last;
    int forward = 0, backward = 0, unchanged = 0, settled = 0;
    std::vector<std::string> problems;
    struct Settle {
        uint32_t tick, pairs, variant;
    };
    const Settle settles[] = {{60, 1, 0}, {61, 1, 1}, {200, 128, 0}, {333, 128, 1}};
    options.beforeTick = [&](uint32_t tick) {
        WorldContext* world = Session_World();
        if (world == nullptr || world->fieldGrid == 0) return;
        FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
        if (tick == 1) {
            // The basin's marks: a high source, a barrier in the lake, a row
            // of source stops.
            FieldGrid_Cell(grid, 20, 20)->water = 30000;
            FieldGrid_Cell(grid, 30, 30)->flags |= kFieldCellWaterBarrier;
            for (uint32_t c = 10; c < 40; ++c) FieldGrid_Cell(grid, 25, c)->flags |= kFieldCellSourceStop;
        } else {
            const std::vector<int32_t> now = WaterDeltasOf(grid);
            if (now == last.water) {
                ++unchanged;
            } else {
                WaterReference f = last, b = last;
                f.pass(true, true);
                b.pass(false, true);
                if (now == f.water) {
                    ++forward;
                } else if (now == b.water) {
                    ++backward;
                } else {
                    problems.push_back("step before tick " + std::to_string(tick));
                }
            }
        }
        for (const Settle& s : settles) {
            if (s.tick != tick) continue;
            WaterReference want;
            want.take(grid);
            for (uint32_t i = 0; i < s.pairs; ++i) {
                want.pass(true, (s.variant & 1) == 0);
                want.pass(false, (s.variant & 1) == 0);
            }
            TerrainEditCommand_SettleWater(1, 0, s.pairs, s.variant);
            if (WaterDeltasOf(grid) != want.water) problems.push_back("settle at tick " + std::to_string(tick));
            ++settled;
        }
        last.take(grid);
    };
    SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(settled, 4);
    // 399 steps compared: two water passes in every eight.
    EXPECT_GE(forward, 49);
    EXPECT_GE(backward, 49);
    EXPECT_LE(forward + backward, 100);
    EXPECT_EQ(forward + backward + unchanged, 399);
}

}  // namespace

namespace {

// The reservation table joins the world hash in the improved pathing mode
// only: the mode alone changes it, and so does any slot's word.
TEST(StateHashTest, ReservationsCountInTheImprovedModeOnly) {
    const PathingModeState savedMode = PathingMode;
    std::memset(PathReservationTable, 0, sizeof PathReservationTable);
    PathingMode.mode = kPathingOriginal;
    const uint64_t original = StateHash_ComputeWorld();
    PathReservationTable[5].reservedX = 77;
    EXPECT_EQ(StateHash_ComputeWorld(), original);
    PathReservationTable[5].reservedX = 0;
    PathingMode.mode = kPathingImproved;
    const uint64_t improved = StateHash_ComputeWorld();
    EXPECT_NE(improved, original);
    PathReservationTable[1023].flags = 0x01;
    const uint64_t held = StateHash_ComputeWorld();
    EXPECT_NE(held, improved);
    PathReservationTable[1023].flags = 0;
    EXPECT_EQ(StateHash_ComputeWorld(), improved);
    PathingMode = savedMode;
}

}  // namespace
