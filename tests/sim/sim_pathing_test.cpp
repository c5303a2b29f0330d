// The improved pathing mode in a headless session on an open field: 40
// armies of one faction ordered onto one goal (32 of them as a spread-out
// group through the selection commands, 8 one by one) spread, wait for each
// other and end without overlapping footprints; two armies sent through each
// other give way and both arrive. Every tick's hashes of the armies and the
// reservation slots agree between two runs in one process and a run in
// another, and are pinned; the same script in the original mode keeps its
// own pinned trace and never touches the slots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <vector>
#include <sstream>
#include <string>

#include "core/ptr32.h"
#include "core/settings.h"
#include "net/commands.h"
#include "recorder/state_hash.h"
#include "terrain/field_grid.h"
#include "terrain/path_reservation.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kSide = 40;
constexpr uint32_t kCrowd = 40;
constexpr uint32_t kGoalRow = 28, kGoalColumn = 20;

// Wheeled units of footprint 1000 (size class 0), top speed 160, on an open
// explored field; `crowd`: 40 in five rows of eight, else two facing each
// other across the field.
bool WriteDirectory(const std::string& root, bool crowd) {
    ModelSpec wheels;
    wheels.id = 1;
    wheels.runtimeClass = 1;
    wheels.health = 1000;
    wheels.sizeClass = 0;
    ModelFileSpec models;
    models.models = {wheels};
    Bytes modelBytes = ModelFile_Write(models);
    const size_t record = ModelFile_RecordOffset(models, 0);
    const std::pair<uint32_t, uint32_t> words[] = {{12, 160},    {16, 0x400},    {24, 40},  {28, 0x100},
                                                   {192, 8192},  {196, 0x1000},  {200, 0x3000}, {612, 4}};
    for (auto [offset, value] : words) Bytes_PutU32(modelBytes, record + offset, value);
    LevelFileSpec level;
    level.activeFactionCount = 2;
    level.levelNumber = 1;
    if (crowd) {
        for (uint32_t i = 0; i < kCrowd; ++i) {
            level.placements.push_back(SimPlacement_AtCell(1, 1, 4 + (i / 8) * 3, 4 + (i % 8) * 4, (i * 0x2345) & 0xFFFF));
        }
    } else {
        level.placements.push_back(SimPlacement_AtCell(1, 1, 20, 8, 0x4000));
        level.placements.push_back(SimPlacement_AtCell(1, 1, 20, 32, 0xC000));
    }
    Bytes fieldBytes = FieldFile_Build(SimField_Flat(kSide));
    for (uint32_t cell = 0; cell < kSide * kSide; ++cell) {
        fieldBytes[kFieldGridHeaderBytes + size_t{cell} * kFieldCellBytes + 112 + 1] = 0x80;  // player 1 explored it
    }
    return SimDirectory_WriteNamed(root, "path", level, LevelFixture_AssetsWithOneShot(std::move(modelBytes),
                                                                                       ArmyFile_OneNodeDesigns(models)),
                                   fieldBytes, TechFile_Write());
}

uint32_t ArmyRef(uint32_t slot) { return slot * static_cast<uint32_t>(sizeof(Army)) + 1; }
int32_t GoalX() { return FieldLattice_X(kGoalRow, kGoalColumn); }
int32_t GoalY() { return FieldLattice_Y(kGoalRow); }
int32_t NodeX(const Army& a) { return Ptr32_ToPointer<WorldObject>(a.node)->matrix.m[9]; }
int32_t NodeY(const Army& a) { return Ptr32_ToPointer<WorldObject>(a.node)->matrix.m[10]; }

uint64_t SlotHash() {
    uint64_t h = kStateHashBasis;
    const auto* words = reinterpret_cast<const uint32_t*>(PathReservationTable);
    for (size_t i = 0; i < sizeof PathReservationTable / 4; ++i) h = StateHash_Fold(h, words[i]);
    return h;
}

// Tick 2: armies 0..31 selected and sent as a group, 32..39 one by one.
void OrderCrowd(uint32_t tick) {
    if (tick != 2) return;
    NetCommand_IssueSelectUnit(0, 0, ArmyRef(0));
    for (uint32_t i = 1; i < 32; i += 3) {
        NetCommand_IssueByHandler(SelectionCommand_AddUnits, i + 2 < 32 ? ArmyRef(i + 2) : 0,
                                  i + 1 < 32 ? ArmyRef(i + 1) : 0, ArmyRef(i));
    }
    NetCommand_IssueMoveTo(0, static_cast<uint32_t>(GoalY()), static_cast<uint32_t>(GoalX()));
    for (uint32_t i = 32; i < kCrowd; ++i) Army_OrderMoveTo(GoalY(), GoalX(), &ArmyPool[i]);
}

// Tick 2: the two armies swap places.
void OrderSwap(uint32_t tick) {
    if (tick != 2) return;
    Army_OrderMoveTo(FieldLattice_Y(20), FieldLattice_X(20, 32), &ArmyPool[0]);
    Army_OrderMoveTo(FieldLattice_Y(20), FieldLattice_X(20, 8), &ArmyPool[1]);
}

struct PathingRun {
    SimResult result;
    std::string lines;      // per tick: army hash, slot hash, state hash
    uint32_t goalWaits = 0;  // slot-ticks waiting at their goal
    uint32_t reservations = 0;  // slot-ticks with a reservation
    uint32_t claims = 0;        // slot-ticks with a claim
    uint32_t usedWords = 0;     // nonzero words of the table, over all ticks
    uint32_t targetsSpread = 0;  // distinct goals of the group after its order
    int64_t closest = INT64_MAX;  // the least distance between two armies after the orders, squared
    std::vector<std::pair<int32_t, int32_t>> finish;  // x, y of each army at the end
    std::vector<std::pair<int32_t, int32_t>> goals;
};

PathingRun RunPathing(bool improved, bool crowd, uint32_t ticks, uint32_t paddingBytes = 0) {
    PathingRun run;
    std::ostringstream out;
    SimOptions options;
    options.ticks = ticks;
    options.every = ticks;
    options.improvedPathing = improved;
    options.paddingBytes = paddingBytes;
    options.levelPath = u"level\\path.lev";
    options.fieldPath = u"level\\path.fld";
    options.beforeTick = crowd ? OrderCrowd : OrderSwap;
    options.afterTick = [&](uint32_t tick) {
        out << tick << std::hex << ' ' << Sim_ArmyPoolHash() << ' ' << SlotHash() << ' ' << StateHash_ComputeWorld()
            << std::dec << '\n';
        for (const PathReservationSlot& slot : PathReservationTable) {
            run.goalWaits += (slot.flags & kReservationGoalWait) != 0 ? 1 : 0;
            run.reservations += (slot.flags & kReservationActive) != 0 ? 1 : 0;
            run.claims += (slot.flags & kReservationClaim) != 0 ? 1 : 0;
        }
        const auto* words = reinterpret_cast<const uint32_t*>(PathReservationTable);
        for (size_t i = 0; i < sizeof PathReservationTable / 4; ++i) run.usedWords += words[i] != 0 ? 1 : 0;
        const uint32_t count = crowd ? kCrowd : 2;
        if (tick == 2 && crowd) {
            std::set<std::pair<int32_t, int32_t>> goals;
            for (uint32_t i = 0; i < 32; ++i) goals.insert({ArmyPool[i].goal[0], ArmyPool[i].goal[1]});
            run.targetsSpread = static_cast<uint32_t>(goals.size());
        }
        for (uint32_t i = 0; i < count; ++i) {
            for (uint32_t j = i + 1; j < count; ++j) {
                const int64_t dx = int64_t{NodeX(ArmyPool[i])} - NodeX(ArmyPool[j]);
                const int64_t dy = int64_t{NodeY(ArmyPool[i])} - NodeY(ArmyPool[j]);
                run.closest = std::min(run.closest, dx * dx + dy * dy);
            }
        }
        if (tick == options.ticks) {
            for (uint32_t i = 0; i < count; ++i) {
                run.finish.push_back({NodeX(ArmyPool[i]), NodeY(ArmyPool[i])});
                run.goals.push_back({ArmyPool[i].goal[0], ArmyPool[i].goal[1]});
            }
        }
    };
    run.result = Sim_Run(options);
    run.lines = out.str();
    return run;
}

std::string LastLine(const std::string& lines) { return lines.substr(lines.rfind('\n', lines.size() - 2) + 1); }

int64_t Distance(std::pair<int32_t, int32_t> a, int32_t x, int32_t y) {
    return std::max(std::abs(int64_t{a.first} - x), std::abs(int64_t{a.second} - y));
}

class SimPathingTest : public SimSessionTest {
protected:
    SimPathingTest() : SimSessionTest("simpath") {}
};

constexpr const char* kHashVariable = "QORVANE_SIM_PATHING_HASHES";
constexpr uint32_t kCrowdTicks = 700;

TEST_F(SimPathingTest, DISABLED_WriteHashesForAnotherProcess) {
    const char* path = getenv(kHashVariable);
    if (path == nullptr) GTEST_SKIP() << "run by SimPathingTest.ACrowdOnOneGoalSpreadsWaitsAndNeverOverlaps";
    ASSERT_TRUE(WriteDirectory(root_.path(), true));
    const PathingRun run = RunPathing(true, true, kCrowdTicks);
    ASSERT_TRUE(run.result.started);
    std::ofstream(path) << run.lines;
}

TEST_F(SimPathingTest, ACrowdOnOneGoalSpreadsWaitsAndNeverOverlaps) {
    ASSERT_TRUE(WriteDirectory(root_.path(), true));
    const PathingRun first = RunPathing(true, true, kCrowdTicks);
    ASSERT_TRUE(first.result.started) << first.result.error;
    EXPECT_EQ(first.result.liveArmies, kCrowd);
    EXPECT_EQ(first.result.freeAfter, first.result.freeBefore);
    // The group got places of its own around the goal; armies waited at it
    // and gave way with reservations; no two footprints (1000 each) ever overlapped.
    EXPECT_EQ(first.targetsSpread, 32u);
    EXPECT_GT(first.goalWaits, 0u);
    EXPECT_GT(first.reservations, 0u);
    EXPECT_GT(first.closest, int64_t{2000} * 2000);
    // Everyone came from far away to the crowd around the goal.
    uint32_t near = 0;
    for (const auto& place : first.finish) near += Distance(place, GoalX(), GoalY()) <= 24000 ? 1 : 0;
    EXPECT_EQ(near, kCrowd);

    const PathingRun second = RunPathing(true, true, kCrowdTicks, 4096 + 160);
    EXPECT_EQ(second.lines, first.lines);
    std::string other;
    ASSERT_NO_FATAL_FAILURE(Sim_RunTestInAnotherProcess("SimPathingTest.DISABLED_WriteHashesForAnotherProcess",
                                                        kHashVariable, root_.path() + "/hashes.txt", &other));
    Sim_ExpectSameLines(first.lines, other);
    // The improved mode's pinned trace (its last tick), and the original
    // mode on the same script: a trace of its own, no slot ever used.
    EXPECT_EQ(LastLine(first.lines), "700 5068175edfc1a4f9 bff1a00656a8e979 681927b47d7b08e0\n");
    const PathingRun original = RunPathing(false, true, kCrowdTicks);
    EXPECT_EQ(original.usedWords, 0u);
    EXPECT_EQ(original.targetsSpread, 1u);
    EXPECT_EQ(LastLine(original.lines), "700 94eb3dbc85ec331a 8f6955bf94ec2325 4d747a0190db39e3\n");
}

TEST_F(SimPathingTest, TwoArmiesSentThroughEachOtherBothArrive) {
    ASSERT_TRUE(WriteDirectory(root_.path(), false));
    const PathingRun run = RunPathing(true, false, 600);
    ASSERT_TRUE(run.result.started) << run.result.error;
    ASSERT_EQ(run.finish.size(), 2u);
    // They met: claims on each other, and one gave way.
    EXPECT_GT(run.claims, 0u);
    EXPECT_GT(run.reservations, 0u);
    EXPECT_GT(run.closest, int64_t{2000} * 2000);
    for (int i = 0; i < 2; ++i) EXPECT_LE(Distance(run.finish[i], run.goals[i].first, run.goals[i].second), 4096) << i;
    EXPECT_EQ(LastLine(run.lines), "600 62db5b5759dfb749 84e906e25ea5897 2df61d4d7304ae1e\n");
}

}  // namespace
