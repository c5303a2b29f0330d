// Buildings in a headless session: a factory builds the units queued for its
// faction and sends each out through its door to the rally point; a factory
// without exit points leaves its order to a sound one; a ready-list producer
// whose faction's ready list is full keeps its finished design until room
// frees; a gate opens for a unit of its faction, holds while it passes and
// closes after.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "recorder/state_hash.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_aircraft.h"
#include "tests/sim/sim_buildings.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/buildings.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/world_object.h"
#include "session/level_image.h"

namespace {

ModelRuntime* RuntimeOf(const Army& army) { return Ptr32_ToPointer<ModelRuntime>(army.runtime); }
WorldObject* NodeOf(const Army& army) { return Ptr32_ToPointer<WorldObject>(army.node); }

std::vector<Army*> ArmiesOf(uint32_t design) { return Sim_ArmiesOfDesign(design); }

uint32_t AssetLink(uint32_t design) { return Ptr32_FromPointer(ArmyAsset_Find(design)); }

// Queues `count` of the design for the faction.
void Queue(uint32_t faction, uint32_t design, uint32_t count) {
    FactionRecord& record = Factions.records[faction];
    for (uint32_t i = 0; i < count; ++i) record.productionQueue[record.queueCount++] = AssetLink(design);
}

// The alerts and ready-list refreshes of the view faction.
struct AlertCall {
    uint32_t flag, angle;
    int32_t y, x;
    uint32_t priority, clip;
};
std::vector<AlertCall> alerts;
uint32_t readyRefreshes = 0;
void RecordAlert(uint32_t flag, uint32_t, uint32_t, uint32_t angle, int32_t y, int32_t x, uint32_t priority,
                 uint32_t clip) {
    alerts.push_back({flag, angle, y, x, priority, clip});
}
void RecordReadyRefresh(WorldContext*) { ++readyRefreshes; }

// Gives the faction stock and room to keep it (the energy step caps stock at capacity).
void Fund(uint32_t faction, int32_t stock) {
    Factions.records[faction].capacityA = 1000000;
    Factions.records[faction].stockA = stock;
}

class SimBuildingTest : public SimSessionTest {
protected:
    SimBuildingTest() : SimSessionTest("simbuildings") {}
    void SetUp() override {
        saved_ = FactionServiceSlots;
        alerts.clear();
        readyRefreshes = 0;
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
    }
    void TearDown() override {
        FactionServiceSlots.AlertList_Insert = saved_.AlertList_Insert;
        FactionServiceSlots.ReadyListPanel_Refresh = saved_.ReadyListPanel_Refresh;
        SimSessionTest::TearDown();
    }
    static SimResult Run(uint32_t ticks, const std::function<void(uint32_t)>& before,
                         const std::function<void(uint32_t)>& after) {
        SimOptions options;
        options.ticks = ticks;
        options.every = ticks;
        options.beforeTick = before;
        options.afterTick = after;
        return Sim_Run(options);
    }
    // Records the view faction's alerts and ready-list refreshes (the
    // session leaves the interface's slots to the program).
    static void RecordInterface() {
        FactionServiceSlots.AlertList_Insert = RecordAlert;
        FactionServiceSlots.ReadyListPanel_Refresh = RecordReadyRefresh;
    }
    FactionServiceSlotTable saved_{};
};

TEST_F(SimBuildingTest, FactoryBuildsThreeQueuedUnitsAndSendsEachThroughItsDoorToTheRallyPoint) {
    constexpr uint32_t kRow = 20, kColumn = 10;
    ASSERT_TRUE(SimBuildings_WriteDirectory(root_.path(), {{kSimFactoryDesign, 1, kRow, kColumn}}));
    const int32_t factoryX = FieldLattice_X(kRow, kColumn), factoryY = FieldLattice_Y(kRow);
    const int32_t rallyX = FieldLattice_X(kRow - 6, kColumn + 12), rallyY = FieldLattice_Y(kRow - 6);
    std::vector<int32_t> doorStates;  // each change of the door state
    std::vector<uint32_t> madeAt;     // ticks a new unit appeared
    int32_t stockBefore = 0;
    bool rallyFromExit = false;
    std::vector<int32_t> ends;  // the units' distances from the rally point at the end
    std::vector<AlertCall> made;  // where each new unit stood, as its alert should say
    FactionRecord atEnd{};
    constexpr uint32_t kTicks = 900;
    const SimResult result = Run(
        kTicks,
        [&](uint32_t tick) {
            Army* factory = ArmiesOf(kSimFactoryDesign).at(0);
            ModelRuntime* runtime = RuntimeOf(*factory);
            if (tick == 1) {
                RecordInterface();
                Fund(1, 10000);
                Queue(1, kSimUnitDesign, 3);
                stockBefore = Factions.records[1].stockA;
            }
            if (tick == 2) {
                // The first tick put the rally point on the exit; the player moves it.
                rallyFromExit = ModelRuntime_Word(runtime, kFactoryRallyX) == factoryX &&
                                ModelRuntime_Word(runtime, kFactoryRallyY) == factoryY + kSimFactoryExitY;
                ModelRuntime_Word(runtime, kFactoryRallyX) = rallyX;
                ModelRuntime_Word(runtime, kFactoryRallyY) = rallyY;
            }
        },
        [&](uint32_t tick) {
            const std::vector<Army*> factories = ArmiesOf(kSimFactoryDesign);
            ASSERT_EQ(factories.size(), 1u);
            const int32_t state = ModelRuntime_Word(RuntimeOf(*factories[0]), kFactoryDoorState);
            if (doorStates.empty() || doorStates.back() != state) doorStates.push_back(state);
            const std::vector<Army*> units = ArmiesOf(kSimUnitDesign);
            if (units.size() > madeAt.size()) {
                madeAt.push_back(tick);
                for (Army* unit : units) {
                    if (ModelRuntime_Word(RuntimeOf(*factories[0]), kFactoryArmy) != static_cast<int32_t>(Ptr32_FromPointer(unit))) continue;
                    const WorldObject* node = NodeOf(*unit);
                    made.push_back({1, (static_cast<uint32_t>(node->heading) + 0x8800) & 0xFFFF, node->matrix.m[10],
                                    node->matrix.m[9], 2, 0});
                }
            }
            if (tick != kTicks) return;
            atEnd = Factions.records[1];
            for (Army* unit : ArmiesOf(kSimUnitDesign)) {
                const WorldObject* node = NodeOf(*unit);
                ends.push_back(static_cast<int32_t>(std::abs(int64_t{node->matrix.m[9]} - rallyX) +
                                                    std::abs(int64_t{node->matrix.m[10]} - rallyY)));
            }
        });
    ASSERT_TRUE(result.started) << "error " << result.error;
    EXPECT_TRUE(rallyFromExit);
    // Three rounds of producing, opening, waiting and closing.
    EXPECT_EQ(doorStates, (std::vector<int32_t>{1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0}));
    ASSERT_EQ(madeAt.size(), 3u);
    EXPECT_GE(madeAt[0], kSimUnitTime);
    EXPECT_EQ(atEnd.queueCount, 0u);
    EXPECT_EQ(stockBefore - atEnd.stockA, 3 * kSimUnitCost);
    EXPECT_EQ(atEnd.unitsBuilt, 3u);
    ASSERT_EQ(ends.size(), 3u);
    // Each stands at the rally point (within the room three units take there).
    for (int32_t distance : ends) EXPECT_LT(distance, 3000);
    // The view faction heard of each: the model's first clip, then the later one.
    ASSERT_EQ(alerts.size(), 3u);
    ASSERT_EQ(made.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(alerts[i].flag, 1u);
        EXPECT_EQ(alerts[i].priority, 2u);
        EXPECT_EQ(alerts[i].angle, made[i].angle);
        EXPECT_EQ(alerts[i].y, made[i].y);
        EXPECT_EQ(alerts[i].x, made[i].x);
        EXPECT_EQ(alerts[i].clip, (i == 0 ? kSimFirstClip : kSimLaterClip) + kSimUnitDesign);
    }
}

TEST_F(SimBuildingTest, FactoryWithoutExitPointsLeavesItsOrderToASoundOne) {
    ASSERT_TRUE(SimBuildings_WriteDirectory(root_.path(), {{kSimBrokenFactoryDesign, 1, 10, 10},
                                                           {kSimFactoryDesign, 1, 20, 10},
                                                           {kSimBrokenFactoryDesign, 1, 30, 10}}));
    LogCapture log;
    std::vector<int32_t> brokenStates;
    const SimResult result = Run(
        200,
        [&](uint32_t tick) {
            if (tick != 1) return;
            Fund(1, 10000);
            Queue(1, kSimUnitDesign, 1);
        },
        [&](uint32_t tick) {
            for (Army* broken : ArmiesOf(kSimBrokenFactoryDesign)) {
                const int32_t state = ModelRuntime_Word(RuntimeOf(*broken), kFactoryDoorState);
                if (state != 0) brokenStates.push_back(state);
            }
            if (tick != 200) return;
            EXPECT_EQ(ArmiesOf(kSimUnitDesign).size(), 1u);
            EXPECT_EQ(Factions.records[1].unitsBuilt, 1u);
            EXPECT_EQ(Factions.records[1].queueCount, 0u);
        });
    ASSERT_TRUE(result.started) << "error " << result.error;
    EXPECT_TRUE(brokenStates.empty());
    EXPECT_EQ(log.CountStartingWith("factory: definition 31 lacks exit point"), 1u);
}

TEST_F(SimBuildingTest, ReadyListProducerWaitsForRoomAndDelivers) {
    ASSERT_TRUE(SimBuildings_WriteDirectory(root_.path(), {{kSimProducerDesign, 1, 20, 10}}));
    constexpr uint32_t kRoomAt = 60;
    std::vector<std::pair<uint32_t, int32_t>> states;  // (tick, state) at each change
    uint32_t readyAtRoom = 0, readyAtEnd = 0, unitLink = 0, readyLink = 0, last = 0, beforeLast = 0;
    int32_t stockBefore = 0, stockAtEnd = 0;
    const SimResult result = Run(
        100,
        [&](uint32_t tick) {
            FactionRecord& record = Factions.records[1];
            if (tick == 1) {
                for (uint32_t& entry : record.readyList) entry = AssetLink(kSimUnitDesign);
                record.readyCount = 64;
                RecordInterface();
                Fund(1, 10000);
                Queue(1, kSimReadyDesign, 1);
                stockBefore = record.stockA;
            }
            if (tick == kRoomAt) {
                // The player places the first unit.
                std::copy(record.readyList + 1, record.readyList + 64, record.readyList);
                record.readyList[63] = 0;
                record.readyCount = 63;
            }
        },
        [&](uint32_t tick) {
            const ModelRuntime* producer = RuntimeOf(*ArmiesOf(kSimProducerDesign).at(0));
            const int32_t state = ModelRuntime_Word(const_cast<ModelRuntime*>(producer), kProducerState);
            if (states.empty() || states.back().second != state) states.push_back({tick, state});
            if (tick == kRoomAt - 1) readyAtRoom = Factions.records[1].readyCount;
            if (tick != 100) return;
            const FactionRecord& record = Factions.records[1];
            readyAtEnd = record.readyCount;
            stockAtEnd = record.stockA;
            last = record.readyList[63];
            beforeLast = record.readyList[62];
            unitLink = AssetLink(kSimUnitDesign);
            readyLink = AssetLink(kSimReadyDesign);
        });
    ASSERT_TRUE(result.started) << "error " << result.error;
    // Paid at once, finished after its time, held while the list was full,
    // delivered on the tick room freed.
    EXPECT_EQ(stockBefore - stockAtEnd, 50);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], (std::pair<uint32_t, int32_t>{1, 1}));
    EXPECT_EQ(states[1], (std::pair<uint32_t, int32_t>{kRoomAt, 0}));
    EXPECT_EQ(readyAtRoom, 64u);
    EXPECT_EQ(readyAtEnd, 64u);
    // One delivery: one refresh and one alert with the design's first clip.
    EXPECT_EQ(readyRefreshes, 1u);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].priority, 3u);
    EXPECT_EQ(alerts[0].clip, kSimFirstClip + kSimReadyDesign);
    EXPECT_EQ(last, readyLink);
    EXPECT_EQ(beforeLast, unitLink);
}

TEST_F(SimBuildingTest, GateOpensForAUnitOfItsFactionHoldsAndClosesAfter) {
    constexpr uint32_t kRow = 20;
    ASSERT_TRUE(SimBuildings_WriteDirectory(root_.path(), {{kSimUnitDesign, 1, kRow, 5}, {kSimGateDesign, 1, kRow, 10}}));
    const int32_t goalX = FieldLattice_X(kRow, 16), goalY = FieldLattice_Y(kRow);
    uint32_t openedAt = 0, partneredAt = 0, closedAt = 0;
    int32_t lowest = 0;
    int32_t endX = 0;
    const SimResult result = Run(
        500,
        [&](uint32_t tick) {
            if (tick != 1) return;
            // The unit drives east straight through the gate's cell.
            Army* unit = ArmiesOf(kSimUnitDesign).at(0);
            unit->flags = kArmyMoving;
            unit->stepPoint[0] = unit->goal[0] = unit->destination[0] = goalX;
            unit->stepPoint[1] = unit->goal[1] = unit->destination[1] = goalY;
        },
        [&](uint32_t tick) {
            ModelRuntime* gate = RuntimeOf(*ArmiesOf(kSimGateDesign).at(0));
            ModelRuntime* unit = RuntimeOf(*ArmiesOf(kSimUnitDesign).at(0));
            const int32_t offset = ModelRuntime_Word(gate, kGateDoorOffset);
            lowest = std::min(lowest, offset);
            if ((ModelRuntime_Word(gate, kGateBitsWord) & 2) != 0 && openedAt == 0) openedAt = tick;
            if (gate->partner == Ptr32_FromPointer(unit) && partneredAt == 0) partneredAt = tick;
            if (openedAt != 0 && offset == 0 && ModelRuntime_Word(gate, kGateBitsWord) == 0 && closedAt == 0) {
                closedAt = tick;
            }
            endX = NodeOf(*ArmiesOf(kSimUnitDesign).at(0))->matrix.m[9];
        });
    ASSERT_TRUE(result.started) << "error " << result.error;
    EXPECT_NE(openedAt, 0u);
    EXPECT_EQ(lowest, -300);
    EXPECT_GE(partneredAt, openedAt);
    EXPECT_GT(closedAt, partneredAt);
    // The unit passed the gate and reached its goal.
    EXPECT_LE(std::abs(int64_t{endX} - goalX), 4096);
}

// ---------------------------------------------------------------------------
// The 2,000-tick trace

constexpr uint32_t kTraceTicks = 2000;
constexpr uint32_t kTraceSide = 48;

// Two factions, each with two factories (their rally points across a gate),
// a ready-list producer, a launcher, an animated and a research building, an
// extractor on its resource, a store and a pad whose aircraft attack the
// other faction; factories refill their queues and units drive.
std::vector<SimBuildingPlacement> TracePlacements() {
    std::vector<SimBuildingPlacement> placements;
    for (uint32_t f = 1; f <= 2; ++f) {
        const uint32_t base = f == 1 ? 6 : 28;
        placements.push_back({kSimFactoryDesign, f, base, 6});
        placements.push_back({kSimFactoryDesign, f, base + 6, 6});
        placements.push_back({kSimGateDesign, f, base + 3, 14});
        placements.push_back({kSimProducerDesign, f, base, 30});
        placements.push_back({kSimLauncherDesign, f, base + 4, 30});
        placements.push_back({kSimAnimatedDesign, f, base + 8, 30});
        placements.push_back({kSimResearchDesign, f, base + 8, 36});
        placements.push_back({kSimExtractorDesign, f, base + 2, 40});
        placements.push_back({kSimStoreDesign, f, base + 6, 40});
        placements.push_back({kSimPadDesign, f, base + 12, 12});
        for (uint32_t i = 0; i < 4; ++i) placements.push_back({kSimUnitDesign, f, base + 2 * i, 22});
    }
    return placements;
}
uint32_t TraceFlags(uint32_t row, uint32_t column) {
    return column >= 39 && column <= 41 && (row % 22 >= 7 && row % 22 <= 9) ? kFieldCellResource0 : 0;
}

SimOrderNumbers traceNumbers(1);

std::vector<std::string> traceLines;

void TraceBefore(uint32_t tick) {
    if (ArmyPool == nullptr) return;
    for (uint32_t f = 1; f <= 2; ++f) {
        FactionRecord& record = Factions.records[f];
        if (tick % 150 == 1) {
            Queue(f, kSimUnitDesign, 2);
            Queue(f, kSimReadyDesign, 1);
            Queue(f, 240, 1);
            Fund(f, std::max(record.stockA, 2000));
        }
        // The player places the oldest ready design now and then.
        if (tick % 90 == 45 && record.readyCount > 0) {
            std::copy(record.readyList + 1, record.readyList + 64, record.readyList);
            record.readyList[63] = 0;
            --record.readyCount;
        }
    }
    for (Army* factory : ArmiesOf(kSimFactoryDesign)) {
        ModelRuntime* runtime = RuntimeOf(*factory);
        const WorldObject* node = NodeOf(*factory);
        if (tick == 2) {
            // Across the gate.
            ModelRuntime_Word(runtime, kFactoryRallyX) = node->matrix.m[9] + 20 * 2305;
            ModelRuntime_Word(runtime, kFactoryRallyY) = node->matrix.m[10] + 3 * -1999;
        }
    }
    // Every 250 ticks each pad sends an aircraft against the other faction's base.
    if (tick % 250 == 5) {
        for (Army* pad : ArmiesOf(kSimPadDesign)) {
            const uint32_t row = pad->faction == 1 ? 34 : 10;
            SimPad_OrderLaunch(RuntimeOf(*pad), 0, FieldLattice_X(row, 30), FieldLattice_Y(row), 0x4000, 1);
        }
    }
    // Every 200 ticks the units get a move order to a random inner cell.
    if (tick % 200 == 100) {
        for (Army* unit : ArmiesOf(kSimUnitDesign)) {
            const uint32_t row = 2 + traceNumbers.Next() % (kTraceSide - 4);
            const uint32_t column = 2 + traceNumbers.Next() % (kTraceSide - 4);
            Army_OrderMoveTo(FieldLattice_Y(row), FieldLattice_X(row, column), unit);
        }
    }
    // Units of the other faction as targets of the launchers.
    if (tick == 3) {
        for (Army* launcher : ArmiesOf(kSimLauncherDesign)) {
            for (Army* unit : ArmiesOf(kSimUnitDesign)) {
                if (unit->faction == launcher->faction) continue;
                launcher->target = Ptr32_FromPointer(unit);
                launcher->mode = kArmyModeTarget;
                break;
            }
        }
    }
}

std::vector<uint64_t> traceWideHashes;

// The wider hash without the two words that name the local player's faction
// (the level's word at 732 and faction 7's colour, which the level keeps in
// the same word): everything else is simulation state.
uint64_t ViewNeutralWideHash() {
    uint32_t* levelWords = reinterpret_cast<uint32_t*>(LevelRecord);
    uint32_t& colour7 = Factions.records[7].colour;
    const uint32_t savedLocal = levelWords != nullptr ? levelWords[kLevelLocalFactionOffset / 4] : 0, savedColour = colour7;
    if (levelWords != nullptr) levelWords[kLevelLocalFactionOffset / 4] = 0;
    colour7 = 0;
    const uint64_t h = Sim_WideHash();
    if (levelWords != nullptr) levelWords[kLevelLocalFactionOffset / 4] = savedLocal;
    colour7 = savedColour;
    return h;
}

uint32_t traceFlights = 0;

void TraceAfter(uint32_t tick) {
    if (ArmyPool == nullptr) return;
    for (ModelRuntime* aircraft : Sim_RuntimesOfClass(21)) traceFlights += ModelRuntime_Word(aircraft, 184) == 5 ? 1 : 0;
    uint64_t h = kStateHashBasis;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        const Army& army = ArmyPool[slot];
        if (army.node == 0) continue;
        const WorldObject* node = NodeOf(army);
        ModelRuntime* runtime = RuntimeOf(army);
        h = StateHash_Fold(h, slot);
        h = StateHash_Fold(h, army.asset);
        for (int i : {9, 10, 11}) h = StateHash_Fold(h, static_cast<uint32_t>(node->matrix.m[i]));
        h = StateHash_Fold(h, static_cast<uint32_t>(node->heading));
        h = StateHash_Fold(h, static_cast<uint32_t>(node->scrollOffsets[1]));
        if (runtime == nullptr) continue;
        h = StateHash_Fold(h, static_cast<uint32_t>(runtime->health));
        h = StateHash_Fold(h, runtime->state);
        h = StateHash_Fold(h, runtime->energyUse);
        // The class words of the buildings and aircraft (a ground unit's
        // record may still hold an earlier owner's words there).
        const uint32_t runtimeClass = AssetBytes_Get32(ModelRuntime_Definition(runtime), 76);
        if (runtimeClass < 4 || runtimeClass == 16 || (runtimeClass >= 17 && runtimeClass <= 20)) continue;
        for (uint32_t offset = 96; offset < 192; offset += 4) {
            const uint32_t word = static_cast<uint32_t>(ModelRuntime_Word(runtime, offset));
            // Links as pool indices: a factory's army, an aircraft's home pad.
            if (offset == kFactoryArmy && runtimeClass == 13) {
                const Army* made = Ptr32_ToPointer<Army>(word);
                h = StateHash_Fold(h, made == nullptr ? 0 : ArmyPool_IndexOf(made) + 1);
                continue;
            }
            if (offset == 96 && runtimeClass == 21) {
                const ModelRuntime* pad = Ptr32_ToPointer<ModelRuntime>(word);
                h = StateHash_Fold(h, pad == nullptr ? 0 : static_cast<uint32_t>(pad - ModelRuntimePoolBase) + 1);
                continue;
            }
            h = StateHash_Fold(h, static_cast<uint32_t>(ModelRuntime_Word(runtime, offset)));
        }
    }
    for (uint32_t f = 1; f <= 2; ++f) {
        const FactionRecord& record = Factions.records[f];
        for (uint32_t word : {static_cast<uint32_t>(record.stockA), record.queueCount, record.readyCount,
                              record.unitsBuilt, record.energyUsed}) {
            h = StateHash_Fold(h, word);
        }
    }
    h = StateHash_Fold(h, RandomPrimaryState);
    h = StateHash_Fold(h, RandomSecondaryState);
    char line[64];
    snprintf(line, sizeof line, "%u %016llx", tick, static_cast<unsigned long long>(h));
    traceLines.push_back(line);
    if (tick % 100 == 0) traceWideHashes.push_back(ViewNeutralWideHash());
}

struct TraceOutcome {
    std::string text;
    std::vector<uint64_t> wideHashes;
    uint32_t built = 0;
    uint32_t flights = 0;  // ticks with an aircraft in its attack run, summed over aircraft
};

TraceOutcome TraceRun(uint32_t localFaction, uint32_t padding) {
    traceNumbers = SimOrderNumbers(1);
    traceLines.clear();
    traceWideHashes.clear();
    traceFlights = 0;
    SimOptions options;
    options.ticks = kTraceTicks;
    options.every = kTraceTicks;
    options.localFaction = localFaction;
    options.paddingBytes = padding;
    options.beforeTick = TraceBefore;
    options.afterTick = TraceAfter;
    const SimResult result = Sim_Run(options);
    TraceOutcome outcome;
    if (!result.started) return outcome;
    for (const std::string& line : traceLines) outcome.text += line + "\n";
    outcome.wideHashes = traceWideHashes;
    outcome.built = Factions.records[1].unitsBuilt + Factions.records[2].unitsBuilt;
    outcome.flights = traceFlights;
    return outcome;
}

constexpr const char* kTraceFileVariable = "QORVANE_SIM_BUILDING_TRACE";

TEST_F(SimBuildingTest, DISABLED_WriteTraceForAnotherProcess) {
    const char* path = getenv(kTraceFileVariable);
    if (path == nullptr) GTEST_SKIP() << "run by SimBuildingTest.TraceAgreesInOneProcessAndAnother";
    ASSERT_TRUE(SimBuildings_WriteDirectory(root_.path(), TracePlacements(), kTraceSide, 5000, TraceFlags));
    std::ofstream(path) << TraceRun(1, 0).text;
}

TEST_F(SimBuildingTest, TraceAgreesInOneProcessAndAnotherAndForEitherViewFaction) {
    ASSERT_TRUE(SimBuildings_WriteDirectory(root_.path(), TracePlacements(), kTraceSide, 5000, TraceFlags));
    const TraceOutcome first = TraceRun(1, 0);
    ASSERT_FALSE(first.text.empty());
    EXPECT_EQ(traceLines.size(), kTraceTicks);
    EXPECT_EQ(first.wideHashes.size(), kTraceTicks / 100);
    // The factories and pads worked and aircraft flew.
    EXPECT_GE(first.built, 8u);
    EXPECT_GE(first.flights, 4u);
    const TraceOutcome second = TraceRun(1, 4096 + 160);  // every arena block elsewhere
    ASSERT_EQ(first.text, second.text);
    EXPECT_EQ(first.wideHashes, second.wideHashes);
    // The view faction changes nothing of the simulation.
    const TraceOutcome otherView = TraceRun(2, 0);
    EXPECT_EQ(otherView.text, first.text);
    EXPECT_EQ(otherView.wideHashes, first.wideHashes);

    std::string other;
    ASSERT_NO_FATAL_FAILURE(Sim_RunTestInAnotherProcess("SimBuildingTest.DISABLED_WriteTraceForAnotherProcess",
                                                        kTraceFileVariable, root_.path() + "/trace.txt", &other));
    ASSERT_EQ(other, first.text);
}

}  // namespace
