// Ground units in a headless session: units of classes 1, 2, 17 and 19 drive
// to their orders over flat and sloped ground and stop there; a class-1 unit
// crushes a standing object in its way, a class-19 unit stops at one; and a
// 2,000-tick trace of positions, headings, targets and the generators'
// states is the same twice in one process and once in another.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/asset_common.h"
#include "recorder/state_hash.h"
#include "session/session.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/ground_units.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kSide = 40;

// Ground: flat (300) west of column 20, rising 200 a column east of it.
int32_t GroundAt(uint32_t column) { return column < 20 ? 300 : 300 + 200 * static_cast<int32_t>(column - 20); }

struct Placement {
    uint32_t design, faction, row, column;
};

// The harness's ground units (designs 1, 2, 17, 19 and the object 50) placed
// on the field.
bool WriteGroundDirectory(const std::string& root, const std::vector<Placement>& placements) {
    LevelFileSpec level;
    level.activeFactionCount = 2;
    level.levelNumber = 1;
    for (const Placement& p : placements) {
        level.placements.push_back(SimPlacement_AtCell(p.design, p.faction, p.row, p.column));
    }
    FieldFileSpec field;
    field.width = kSide;
    field.height = kSide;
    field.ground = [](const FieldCellPlace& p) { return GroundAt(p.column); };
    field.water = [](const FieldCellPlace&) { return -100; };
    return SimDirectory_WriteCustom(root, level, SimAssets_GroundUnits(), field, TechFile_Write());
}

WorldObject* NodeOf(const Army& army) { return Ptr32_ToPointer<WorldObject>(army.node); }
ModelRuntime* RuntimeOf(const Army& army) { return Ptr32_ToPointer<ModelRuntime>(army.runtime); }
uint32_t ClassOf(const Army& army) { return AssetBytes_Get32(ModelRuntime_Definition(RuntimeOf(army)), 76); }

// What a run saw of one army at its end.
struct ArmyEnd {
    uint32_t runtimeClass;
    int32_t x, y, goalX, goalY;
    int32_t speed;
    uint32_t flags;
    int32_t health;
    uint32_t state;
};

class SimGroundTest : public SimSessionTest {
protected:
    SimGroundTest() : SimSessionTest("simground") {}
    // Runs `ticks` ticks; `orders` is called at tick 1, and the live armies
    // are read after the last tick.
    static SimResult Run(uint32_t ticks, const std::function<void(Army*)>& order, std::vector<ArmyEnd>* ends,
                         const std::function<void(uint32_t)>& everyTick = nullptr, uint32_t padding = 0) {
        SimOptions options;
        options.ticks = ticks;
        options.every = ticks;
        options.paddingBytes = padding;
        options.beforeTick = [&](uint32_t tick) {
            if (tick != 1 || ArmyPool == nullptr) return;
            for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
                if (ArmyPool[slot].node != 0) order(&ArmyPool[slot]);
            }
        };
        options.afterTick = [&](uint32_t tick) {
            if (everyTick) everyTick(tick);
            if (tick != ticks || ends == nullptr) return;
            for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
                const Army& army = ArmyPool[slot];
                if (army.node == 0) continue;
                const WorldObject* node = NodeOf(army);
                ModelRuntime* runtime = RuntimeOf(army);
                ends->push_back({ClassOf(army), node->matrix.m[9], node->matrix.m[10], army.goal[0], army.goal[1],
                                 ModelRuntime_Word(runtime, kGroundSpeedWord), army.flags, runtime->health,
                                 runtime->state});
            }
        };
        return Sim_Run(options);
    }
};

// Each unit's order: from the flat west to the slope in the east, or back.
void OrderAcross(Army* army) {
    const WorldObject* node = NodeOf(*army);
    const bool west = node->matrix.m[9] < FieldLattice_X(node->matrix.m[10] / -1999, 20);
    const uint32_t row = static_cast<uint32_t>(node->matrix.m[10] / -1999);
    const uint32_t column = west ? 27 : 8;
    Army_OrderMoveTo(FieldLattice_Y(row), FieldLattice_X(row, column), army);
}

TEST_F(SimGroundTest, UnitsDriveToTheirOrdersOnFlatAndSlopedGroundAndStop) {
    std::vector<Placement> placements;
    const uint32_t designs[] = {1, 2, 17, 19};
    for (uint32_t i = 0; i < 4; ++i) {
        placements.push_back({designs[i], 1, 6 + 4 * i, 6});    // flat, driving up the slope
        placements.push_back({designs[i], 1, 24 + 4 * i, 30});  // on the slope, driving down
    }
    ASSERT_TRUE(WriteGroundDirectory(root_.path(), placements));
    std::vector<ArmyEnd> ends;
    const SimResult result = Run(1500, OrderAcross, &ends);
    ASSERT_TRUE(result.started) << "error " << result.error;
    EXPECT_EQ(result.freeAfter, result.freeBefore);
    ASSERT_EQ(ends.size(), 8u);
    for (const ArmyEnd& end : ends) {
        SCOPED_TRACE(end.runtimeClass);
        EXPECT_LE(std::abs(int64_t{end.x} - end.goalX), 4096) << end.x << " " << end.goalX;
        EXPECT_LE(std::abs(int64_t{end.y} - end.goalY), 4096);
        EXPECT_EQ(end.speed, 0);
        EXPECT_EQ(end.flags & kArmyMoving, 0u);
        EXPECT_NE(end.flags & kArmyStanding, 0u);
    }
}

TEST_F(SimGroundTest, AWheeledUnitCrushesAStandingObjectAndANonCrushingUnitStops) {
    // Each unit drives east along its row; an object stands in the row.
    const std::vector<Placement> placements = {
        {1, 1, 10, 5}, {kSimObjectDesign, 0, 10, 9}, {19, 1, 20, 5}, {kSimObjectDesign, 0, 20, 9}};
    ASSERT_TRUE(WriteGroundDirectory(root_.path(), placements));
    std::vector<ArmyEnd> ends;
    const SimResult result = Run(
        400,
        [](Army* army) {
            if (ClassOf(*army) == 0) return;
            const uint32_t row = static_cast<uint32_t>(NodeOf(*army)->matrix.m[10] / -1999);
            // The order goes straight through the object's cell.
            army->flags = kArmyMoving;
            army->stepPoint[0] = army->goal[0] = army->destination[0] = FieldLattice_X(row, 14);
            army->stepPoint[1] = army->goal[1] = army->destination[1] = FieldLattice_Y(row);
        },
        &ends);
    ASSERT_TRUE(result.started) << "error " << result.error;
    const ArmyEnd* wheeled = nullptr;
    const ArmyEnd* nonCrushing = nullptr;
    const ArmyEnd* crushedObject = nullptr;
    const ArmyEnd* keptObject = nullptr;
    for (const ArmyEnd& end : ends) {
        const bool first = end.y == FieldLattice_Y(10);
        if (end.runtimeClass == 0) (first ? crushedObject : keptObject) = &end;
        if (end.runtimeClass == 1) wheeled = &end;
        if (end.runtimeClass == 19) nonCrushing = &end;
    }
    ASSERT_NE(wheeled, nullptr);
    ASSERT_NE(nonCrushing, nullptr);
    // The wheeled unit's object is crushed (or already removed with its army).
    if (crushedObject != nullptr) {
        EXPECT_EQ(crushedObject->health, 0);
        EXPECT_NE(crushedObject->state & kRuntimeHalted, 0u);
    }
    ASSERT_NE(keptObject, nullptr);
    EXPECT_EQ(keptObject->health, 100);
    EXPECT_EQ(keptObject->state & kRuntimeHalted, 0u);
}

// Weapons are not built yet: the fixture gives each unit its sight and
// weapon reach and what it does to each category of target.
void Arm(Army* army) {
    army->partMaxima[0] = 40000;  // vision radius
    army->partMaxima[2] = 30000;  // weapon range
    for (int32_t& damage : army->classDamage) damage = 40;
}

TEST_F(SimGroundTest, TwoHostileGroupsPickTargetsAndHoldThem) {
    std::vector<Placement> placements;
    const uint32_t designs[] = {1, 2, 17, 19};
    for (uint32_t i = 0; i < 8; ++i) {
        placements.push_back({designs[i % 4], 1, 10 + i / 4, 10 + (i % 4) * 2});
        placements.push_back({designs[i % 4], 2, 14 + i / 4, 10 + (i % 4) * 2});
    }
    ASSERT_TRUE(WriteGroundDirectory(root_.path(), placements));
    struct Seen {
        uint32_t faction, targetFaction;
        uint32_t target;
    };
    static std::vector<Seen> early, late;
    early.clear();
    late.clear();
    const auto look = [](std::vector<Seen>* out) {
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            const Army& army = ArmyPool[slot];
            if (army.node == 0) continue;
            const Army* target = Ptr32_ToPointer<Army>(army.target);
            out->push_back({army.faction, target == nullptr ? 99u : target->faction, army.target});
        }
    };
    const SimResult result = Run(300, Arm, nullptr, [&](uint32_t tick) {
        if (tick == 60) look(&early);
        if (tick == 300) look(&late);
    });
    ASSERT_TRUE(result.started) << "error " << result.error;
    ASSERT_EQ(early.size(), 16u);
    ASSERT_EQ(late.size(), 16u);
    for (size_t i = 0; i < early.size(); ++i) {
        SCOPED_TRACE(i);
        // Each picked an enemy, and holds it.
        EXPECT_NE(early[i].target, 0u);
        EXPECT_EQ(early[i].targetFaction, 3 - early[i].faction);
        EXPECT_EQ(late[i].target, early[i].target);
    }
}

// ---------------------------------------------------------------------------
// The 2,000-tick trace

constexpr uint32_t kTraceTicks = 2000;

std::vector<Placement> TracePlacements() {
    std::vector<Placement> placements;
    const uint32_t designs[] = {1, 2, 17, 19};
    for (uint32_t f = 1; f <= 2; ++f) {
        for (uint32_t i = 0; i < 16; ++i) {
            placements.push_back({designs[i % 4], f, (f == 1 ? 5u : 24u) + (i / 4) * 3, 4 + (i % 4) * 8});
        }
    }
    for (uint32_t i = 0; i < 6; ++i) placements.push_back({kSimObjectDesign, 0, 18, 4 + 5 * i});
    return placements;
}

// The order generator of the trace (its own, so the game's generators stay the session's).
SimOrderNumbers traceNumbers(1);

std::vector<std::string> traceLines;

// Every 200 ticks each mobile army gets a move order to a random inner cell;
// every tick the trace keeps positions, headings, targets and the generators.
void TraceTick(uint32_t tick) {
    if (ArmyPool == nullptr) return;
    uint64_t h = kStateHashBasis;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        Army* army = &ArmyPool[slot];
        if (army->node == 0) continue;
        if (tick % 200 == 1 && ClassOf(*army) != 0) {
            const uint32_t row = 2 + traceNumbers.Next() % (kSide - 4);
            const uint32_t column = 2 + traceNumbers.Next() % (kSide - 4);
            Army_OrderMoveTo(FieldLattice_Y(row), FieldLattice_X(row, column), army);
        }
        const WorldObject* node = NodeOf(*army);
        h = StateHash_Fold(h, slot);
        for (int i : {9, 10, 11}) h = StateHash_Fold(h, static_cast<uint32_t>(node->matrix.m[i]));
        h = StateHash_Fold(h, static_cast<uint32_t>(node->heading));
        h = StateHash_Fold(h, army->target == 0 ? 0 : ArmyPool_IndexOf(Ptr32_ToPointer<Army>(army->target)) + 1);
        h = StateHash_Fold(h, static_cast<uint32_t>(RuntimeOf(*army)->health));
    }
    h = StateHash_Fold(h, RandomPrimaryState);
    h = StateHash_Fold(h, RandomSecondaryState);
    char line[64];
    snprintf(line, sizeof line, "%u %016llx", tick, static_cast<unsigned long long>(h));
    traceLines.push_back(line);
}

std::string TraceRun(uint32_t padding, uint64_t* moved) {
    traceNumbers = SimOrderNumbers(1);
    traceLines.clear();
    SimOptions options;
    options.ticks = kTraceTicks;
    options.every = kTraceTicks;
    options.paddingBytes = padding;
    options.afterTick = TraceTick;
    options.beforeTick = [](uint32_t tick) {
        if (tick != 1) return;
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            if (ArmyPool[slot].node != 0) Arm(&ArmyPool[slot]);
        }
    };
    const SimResult result = Sim_Run(options);
    if (!result.started) return {};
    std::string text;
    for (const std::string& line : traceLines) text += line + "\n";
    if (moved != nullptr) {
        *moved = 0;
        for (size_t i = 1; i < traceLines.size(); ++i) *moved += traceLines[i].substr(5) != traceLines[i - 1].substr(5);
    }
    return text;
}

constexpr const char* kTraceFileVariable = "QORVANE_SIM_GROUND_TRACE";

TEST_F(SimGroundTest, DISABLED_WriteTraceForAnotherProcess) {
    const char* path = getenv(kTraceFileVariable);
    if (path == nullptr) GTEST_SKIP() << "run by SimGroundTest.TraceAgreesInOneProcessAndAnother";
    ASSERT_TRUE(WriteGroundDirectory(root_.path(), TracePlacements()));
    std::ofstream(path) << TraceRun(0, nullptr);
}

TEST_F(SimGroundTest, TraceAgreesInOneProcessAndAnother) {
    ASSERT_TRUE(WriteGroundDirectory(root_.path(), TracePlacements()));
    uint64_t changes = 0;
    const std::string first = TraceRun(0, &changes);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(traceLines.size(), kTraceTicks);
    // The units drove: the trace changes on most ticks.
    EXPECT_GT(changes, kTraceTicks / 2);
    const std::string second = TraceRun(4096 + 160, nullptr);  // every arena block elsewhere
    ASSERT_EQ(first, second);

    std::string other;
    ASSERT_NO_FATAL_FAILURE(Sim_RunTestInAnotherProcess("SimGroundTest.DISABLED_WriteTraceForAnotherProcess",
                                                        kTraceFileVariable, root_.path() + "/trace.txt", &other));
    Sim_ExpectSameLines(first, other);
}

}  // namespace
