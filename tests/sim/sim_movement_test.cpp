// Armies on the move in a headless session: 40 armies of two factions on a
// field with a wall and a lake take new move orders every 50 ticks, and their
// class ticks drive them along their paths. Every tick's hashes of the army
// pool and the path grid must agree between two runs in one process and a
// run in another process.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>

#include "core/arena.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "session/session.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "net/commands.h"
#include "world/army.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kSide = 40;
constexpr uint32_t kArmiesPerFaction = 20;
constexpr uint32_t kTicks = 300;
constexpr int32_t kMoverStep = 160;  // top speed: world units per tick

// The wall: column 20, rows 6 to 33, much higher than the ground around it.
bool IsWall(uint32_t row, uint32_t column) { return column == 20 && row >= 6 && row <= 33; }
// The lake: deep water over rows 14 to 20, columns 4 to 10.
bool IsLake(uint32_t row, uint32_t column) { return row >= 14 && row <= 20 && column >= 4 && column <= 10; }

bool WriteMovementDirectory(const std::string& root) {
    ModelSpec wheels;
    wheels.id = 1;
    wheels.runtimeClass = 1;
    wheels.health = 1000;
    // Size class 0: footprint and clearance radius 1000 and clearance class 0,
    // so static rings (the planned moves of others) and army rings block the
    // units, as they do every ground unit of the game's data. Without one no
    // ring blocks a unit: it plans straight through standing friends, the
    // crowd step never sends them aside, and it stops against them for good.
    wheels.sizeClass = 0;
    ModelSpec tracks = wheels;
    tracks.id = 2;
    tracks.runtimeClass = 2;
    ModelFileSpec models;
    models.models = {wheels, tracks};
    Bytes modelBytes = ModelFile_Write(models);
    // Mobile ground units: top speed 160, acceleration 40, turn speed and
    // allowed heading errors, terrain class 4 (steep ground and deep water
    // block), movement kinds 0 and 2.
    const uint32_t kind[2] = {0, 2};
    for (size_t m = 0; m < 2; ++m) {
        const size_t record = ModelFile_RecordOffset(models, m);
        Bytes_PutU32(modelBytes, record + 12, kMoverStep);
        Bytes_PutU32(modelBytes, record + 16, 0x400);
        Bytes_PutU32(modelBytes, record + 24, 40);
        Bytes_PutU32(modelBytes, record + 28, 0x100);
        Bytes_PutU32(modelBytes, record + 192, 8192);
        Bytes_PutU32(modelBytes, record + 196, 0x1000);
        Bytes_PutU32(modelBytes, record + 200, 0x3000);
        Bytes_PutU32(modelBytes, record + 612, 4);
        Bytes_PutU32(modelBytes, record + 632, kind[m]);
    }
    const ArmyFileSpec armies = ArmyFile_OneNodeDesigns(models);

    LevelFileSpec level;
    level.activeFactionCount = 2;
    level.levelNumber = 1;
    for (uint32_t f = 1; f <= 2; ++f) {
        for (uint32_t i = 0; i < kArmiesPerFaction; ++i) {
            const uint32_t row = (f == 1 ? 4 : 26) + (i / 5) * 2;
            const uint32_t column = (f == 1 ? 4 : 24) + (i % 5) * 3;
            level.placements.push_back(SimPlacement_AtCell(i % 3 == 2 ? 2 : 1, f, row, column, (i * 0x2345) & 0xFFFF));
        }
    }

    FieldFileSpec field;
    field.width = kSide;
    field.height = kSide;
    field.ground = [](const FieldCellPlace& p) {
        return IsWall(p.row, p.column) ? 14000 : static_cast<int32_t>((p.row * 53 + p.column * 29) % 300);
    };
    field.water = [](const FieldCellPlace& p) { return IsLake(p.row, p.column) ? 800 : -100; };
    Bytes fieldBytes = FieldFile_Build(field);
    // Both factions know the whole map, so the wall and the lake close cells.
    for (uint32_t cell = 0; cell < kSide * kSide; ++cell) {
        const size_t visibility = kFieldGridHeaderBytes + size_t{cell} * kFieldCellBytes + 112;
        fieldBytes[visibility + 1] = 0x80;
        fieldBytes[visibility + 2] = 0x80;
    }
    return SimDirectory_WriteNamed(root, "move", level,
                                   LevelFixture_AssetsWithOneShot(std::move(modelBytes), armies), fieldBytes,
                                   TechFile_Write());
}

// The order generator (its own, so the game's generators stay the session's).
SimOrderNumbers orderNumbers(1);
uint32_t moves = 0;

bool IsMobile(const Army& army) {
    const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army.runtime);
    const ModelDefinition* definition = runtime == nullptr ? nullptr : ModelRuntime_Definition(runtime);
    return definition != nullptr && AssetBytes_Get32(definition, 24) != 0;
}

// Every 50 ticks each army gets a move order to a random inner cell.
void OrderArmies(uint32_t tick) {
    if (ArmyPool == nullptr || tick % 50 != 1) return;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        Army* army = &ArmyPool[slot];
        if (army->node == 0 || !IsMobile(*army)) continue;
        const uint32_t row = 2 + orderNumbers.Next() % (kSide - 4);
        const uint32_t column = 2 + orderNumbers.Next() % (kSide - 4);
        Army_OrderMoveTo(FieldLattice_Y(row), FieldLattice_X(row, column), army);
    }
}

// Counts the armies whose node moved in the tick.
int32_t lastPositions[kArmyPoolCount][2];
void CountMoves(uint32_t tick) {
    if (ArmyPool == nullptr) return;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        const Army& army = ArmyPool[slot];
        if (army.node == 0) continue;
        const WorldObject* node = Ptr32_ToPointer<WorldObject>(army.node);
        if (tick > 1 && (node->matrix.m[9] != lastPositions[slot][0] || node->matrix.m[10] != lastPositions[slot][1])) {
            ++moves;
        }
        lastPositions[slot][0] = node->matrix.m[9];
        lastPositions[slot][1] = node->matrix.m[10];
    }
}

class SimMovementTest : public SimSessionTest {
protected:
    SimMovementTest() : SimSessionTest("simmove") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        ASSERT_TRUE(WriteMovementDirectory(root_.path()));
    }
    static SimResult Run(uint32_t paddingBytes) {
        orderNumbers = SimOrderNumbers(1);
        moves = 0;
        SimOptions options;
        options.ticks = kTicks;
        options.every = 1;
        options.levelPath = u"level\\move.lev";
        options.fieldPath = u"level\\move.fld";
        options.beforeTick = OrderArmies;
        options.afterTick = CountMoves;
        options.paddingBytes = paddingBytes;
        return Sim_Run(options);
    }
    static std::string Lines(const SimResult& result) {
        std::ostringstream out;
        for (const SimCheckpoint& c : result.checkpoints) {
            out << c.tick << ' ' << std::hex << c.armyHash << ' ' << c.pathHash << ' ' << c.wideHash << std::dec
                << '\n';
        }
        return out.str();
    }
};

constexpr const char* kHashFileVariable = "QORVANE_SIM_MOVEMENT_HASHES";

// Run by the test below in a process of its own: writes its per-tick hashes
// to the file the environment names.
TEST_F(SimMovementTest, DISABLED_WriteHashesForAnotherProcess) {
    const char* path = getenv(kHashFileVariable);
    if (path == nullptr) GTEST_SKIP() << "run by SimMovementTest.HashesAgreeInOneProcessAndAnother";
    const SimResult result = Run(0);
    ASSERT_TRUE(result.started);
    std::ofstream(path) << Lines(result);
}

TEST_F(SimMovementTest, HashesAgreeInOneProcessAndAnother) {
    const SimResult first = Run(0);
    ASSERT_TRUE(first.started) << "error " << first.error;
    const uint32_t firstMoves = moves;
    const SimResult second = Run(4096 + 160);  // every arena block elsewhere
    ASSERT_TRUE(second.started);
    ASSERT_EQ(first.checkpoints.size(), kTicks);
    ASSERT_EQ(second.checkpoints.size(), kTicks);
    EXPECT_EQ(first.liveArmies, 2 * kArmiesPerFaction);
    EXPECT_EQ(first.freeAfter, first.freeBefore);
    // The armies went places, and the grid saw them go.
    EXPECT_GT(firstMoves, 40u * kTicks / 2);
    EXPECT_NE(first.checkpoints[0].armyHash, first.checkpoints[kTicks - 1].armyHash);
    EXPECT_NE(first.checkpoints[0].pathHash, first.checkpoints[kTicks - 1].pathHash);
    EXPECT_NE(first.checkpoints[0].pathHash, 0u);
    for (size_t i = 0; i < kTicks; ++i) {
        ASSERT_EQ(first.checkpoints[i].armyHash, second.checkpoints[i].armyHash) << "tick " << i + 1;
        ASSERT_EQ(first.checkpoints[i].pathHash, second.checkpoints[i].pathHash) << "tick " << i + 1;
        ASSERT_EQ(first.checkpoints[i].wideHash, second.checkpoints[i].wideHash) << "tick " << i + 1;
    }

    // The same game in a process of its own (this binary, only that test).
    std::string other;
    ASSERT_NO_FATAL_FAILURE(Sim_RunTestInAnotherProcess("SimMovementTest.DISABLED_WriteHashesForAnotherProcess",
                                                        kHashFileVariable, root_.path() + "/hashes.txt", &other));
    // The first differing line, if any, names its tick.
    Sim_ExpectSameLines(Lines(first), other);
}

// --- selection commands in the session ---

uint32_t ArmyRef(uint32_t slot) { return slot * static_cast<uint32_t>(sizeof(Army)) + 1; }
CommandRecord MakeRecord(uint32_t code, uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    return {code << 8 | player, c, b, a};
}
void ExecuteRecord(const CommandRecord& record) {
    NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &record);
}

// Player 0 (faction 1) selects pool slots 0, 1 and 5 at tick 10 and orders
// them to the open ground at row 26, column 14 at tick 12, through the
// senders. In a network game the senders queue, the queue is sent as packets
// and each record runs two ticks later on every peer; a local game runs the
// same script two ticks later at once.
constexpr uint32_t kGroupRow = 26, kGroupColumn = 14;
void IssueGroupScript(uint32_t scriptTick) {
    if (scriptTick == 10) {
        NetCommand_IssueSelectUnit(0, 0, ArmyRef(0));
        NetCommand_IssueByHandler(SelectionCommand_AddUnits, 0, ArmyRef(5), ArmyRef(1));
    } else if (scriptTick == 12) {
        NetCommand_IssueMoveTo(0, static_cast<uint32_t>(FieldLattice_Y(kGroupRow)),
                               static_cast<uint32_t>(FieldLattice_X(kGroupRow, kGroupColumn)));
    }
}

struct ScheduledRecord {
    uint32_t tick;
    CommandRecord record;
};
std::vector<ScheduledRecord> inFlight;
std::vector<uint64_t> blockHashes;
std::function<void(uint32_t)> groupProbe;

// Ticks of the group script: long enough for the group to drive its way.
constexpr uint32_t kGroupTicks = 1500;

class SimSelectionTest : public SimMovementTest {
protected:
    void TearDown() override {
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        NetCommandQueue_ResetInGame();
        SimMovementTest::TearDown();
    }
    // The group script in a network (host) or local game.
    static SimResult RunGroup(bool network) {
        inFlight.clear();
        blockHashes.clear();
        NetModeFlags = network ? 2 : 0;
        NetLocalPlayerId = 0;
        SimOptions options;
        options.ticks = kGroupTicks;
        options.every = 1;
        options.levelPath = u"level\\move.lev";
        options.fieldPath = u"level\\move.fld";
        options.beforeTick = [network](uint32_t tick) {
            if (network) {
                for (const ScheduledRecord& due : inFlight) {
                    if (due.tick == tick) ExecuteRecord(due.record);
                }
                IssueGroupScript(tick);
                Sim_SendInGameQueue([tick](const CommandRecord& record) { inFlight.push_back({tick + 2, record}); });
            } else if (tick > 2) {
                IssueGroupScript(tick - 2);
            }
            if (groupProbe) groupProbe(tick);
        };
        options.afterTick = [](uint32_t) { blockHashes.push_back(Sim_SelectionBlocksHash()); };
        SimResult result = Sim_Run(options);
        NetModeFlags = 0;
        return result;
    }
};

TEST_F(SimSelectionTest, AGroupOrderedThroughTheQueueDrivesInShapeAsInALocalGame) {
    const uint32_t slots[3] = {0, 1, 5};
    int32_t start[3][2] = {}, finish[3][2] = {}, goal[3][2] = {};
    groupProbe = [&](uint32_t tick) {
        for (int i = 0; i < 3 && (tick == 11 || tick == kGroupTicks); ++i) {
            const Army& army = ArmyPool[slots[i]];
            const WorldObject* node = Ptr32_ToPointer<WorldObject>(army.node);
            int32_t* out = tick == 11 ? start[i] : finish[i];
            out[0] = node->matrix.m[9];
            out[1] = node->matrix.m[10];
            goal[i][0] = army.destination[0];
            goal[i][1] = army.destination[1];
        }
    };
    const SimResult network = RunGroup(true);
    ASSERT_TRUE(network.started) << network.error;
    const std::vector<uint64_t> networkBlocks = blockHashes;
    groupProbe = nullptr;
    const SimResult local = RunGroup(false);
    ASSERT_TRUE(local.started);
    ASSERT_EQ(network.checkpoints.size(), local.checkpoints.size());
    for (size_t i = 0; i < network.checkpoints.size(); ++i) {
        ASSERT_EQ(network.checkpoints[i].wideHash, local.checkpoints[i].wideHash) << "tick " << i + 1;
        ASSERT_EQ(networkBlocks[i], blockHashes[i]) << "tick " << i + 1;
    }
    // The selection changed the blocks at tick 12 (run two ticks after its issue).
    EXPECT_EQ(networkBlocks[10], networkBlocks[0]);
    EXPECT_NE(networkBlocks[11], networkBlocks[10]);
    // The goals keep the start's shape exactly.
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(goal[i][0] - goal[0][0], start[i][0] - start[0][0]) << i;
        EXPECT_EQ(goal[i][1] - goal[0][1], start[i][1] - start[0][1]) << i;
    }
    // Every army drives past the lake and the standing armies of its faction
    // to its own goal.
    for (int i = 0; i < 3; ++i) {
        const int64_t before = std::abs(int64_t{start[i][0]} - goal[i][0]) + std::abs(int64_t{start[i][1]} - goal[i][1]);
        const int64_t after = std::abs(int64_t{finish[i][0]} - goal[i][0]) + std::abs(int64_t{finish[i][1]} - goal[i][1]);
        EXPECT_GT(before, 30000) << i;
        EXPECT_LE(after, 4096) << i;
    }
}

// Records from players 0 (faction 1) and 1 (faction 2) every third tick,
// drawn from the script's own generator, through the dispatcher as a replay
// or a peer runs them.
SimOrderNumbers scriptNumbers(7);
uint32_t viewPlayer = 0;

void RunScriptedCommands(uint32_t tick) {
    WorldContext* world = Session_World();
    if (tick == 1) {
        // A second player with its own block, as a network session has.
        PlayerSelectionBlocks[1].faction = 2;
        PlayerSelectionBlocks[1].speedWish = 1;
        PlayerSelectionBlockTable[1] = &PlayerSelectionBlocks[1];
        world->localPlayer = viewPlayer;
    }
    if (tick % 3 == 0) {
        const uint32_t player = scriptNumbers.Next() % 2;
        const uint32_t faction = player + 1;
        auto unit = [&] { return ArmyRef(scriptNumbers.Next() % 40); };
        const uint32_t row = 2 + scriptNumbers.Next() % (kSide - 4), column = 2 + scriptNumbers.Next() % (kSide - 4);
        const auto y = static_cast<uint32_t>(FieldLattice_Y(row));
        const auto x = static_cast<uint32_t>(FieldLattice_X(row, column));
        const uint32_t kind = scriptNumbers.Next() % 16;
        CommandRecord record{};
        switch (kind) {
            case 0: record = MakeRecord(0x9A0, player, 0, 0, unit()); break;
            case 1: record = MakeRecord(0xA60, player, unit(), unit(), unit()); break;
            case 2: record = MakeRecord(0xB00, player, unit(), 0, unit()); break;
            case 3: record = MakeRecord(0xA00, player, 0, 0, unit()); break;
            case 4: record = MakeRecord(0xD40, player, 0, y, x); break;
            case 5: record = MakeRecord(0xD70, player, 0, y, x); break;
            case 6: record = MakeRecord(0xE10, player, 0, 0, 0); break;
            case 7: record = MakeRecord(0xBE0, player, faction, scriptNumbers.Next() % 8, scriptNumbers.Next() % 8); break;
            case 8: record = MakeRecord(0x1D80, player, 0, row << 12, column << 12); break;
            case 9: record = MakeRecord(0x1D00, player, std::min(column + 8, kSide - 1) << 12, row << 12, column << 12); break;
            case 10: record = MakeRecord(0x1E20, player, 0, row << 12, column << 12); break;
            case 11: record = MakeRecord(0xFE0, player, scriptNumbers.Next() % 4, 1 + scriptNumbers.Next() % 2, faction); break;
            case 12: record = MakeRecord(0x1030, player, scriptNumbers.Next() % 3, 1 + scriptNumbers.Next() % 2, faction); break;
            case 13: record = MakeRecord(0xDA0, player, 0, 0, unit()); break;
            case 14: record = MakeRecord(0x1770, player, 0, 0, 0x300); break;
            default: record = MakeRecord(0x17A0, player, scriptNumbers.Next(), scriptNumbers.Next(), 0x64636261); break;
        }
        ExecuteRecord(record);
        // Now and then a record for the other faction, refused on every machine.
        if (tick % 99 == 0) ExecuteRecord(MakeRecord(0xFE0, player, 1, 1, 3 - faction));
    }
}

constexpr uint32_t kScriptTicks = 2000;

SimResult RunScript(uint32_t paddingBytes, uint32_t localPlayer) {
    scriptNumbers = SimOrderNumbers(7);
    viewPlayer = localPlayer;
    blockHashes.clear();
    SimOptions options;
    options.ticks = kScriptTicks;
    options.every = 100;
    options.levelPath = u"level\\move.lev";
    options.fieldPath = u"level\\move.fld";
    options.paddingBytes = paddingBytes;
    options.beforeTick = RunScriptedCommands;
    options.afterTick = [](uint32_t tick) {
        if (tick % 100 == 0) blockHashes.push_back(Sim_SelectionBlocksHash());
    };
    return Sim_Run(options);
}

std::string ScriptLines(const SimResult& result) {
    std::ostringstream out;
    for (size_t i = 0; i < result.checkpoints.size(); ++i) {
        const SimCheckpoint& c = result.checkpoints[i];
        out << c.tick << ' ' << std::hex << c.wideHash << ' ' << c.armyHash << ' '
            << (i < blockHashes.size() ? blockHashes[i] : 0) << std::dec << '\n';
    }
    return out.str();
}

constexpr const char* kScriptHashVariable = "QORVANE_SIM_SELECTION_HASHES";

TEST_F(SimSelectionTest, DISABLED_WriteScriptHashesForAnotherProcess) {
    const char* path = getenv(kScriptHashVariable);
    if (path == nullptr) GTEST_SKIP() << "run by SimSelectionTest.ScriptedCommandsGiveEqualTraces";
    const SimResult result = RunScript(0, 0);
    ASSERT_TRUE(result.started);
    std::ofstream(path) << ScriptLines(result);
}

TEST_F(SimSelectionTest, ScriptedCommandsGiveEqualTraces) {
    const SimResult first = RunScript(0, 0);
    ASSERT_TRUE(first.started) << first.error;
    const std::string expected = ScriptLines(first);
    ASSERT_EQ(first.checkpoints.size(), kScriptTicks / 100);
    const SimResult second = RunScript(4096 + 160, 0);
    EXPECT_EQ(ScriptLines(second), expected);
    // The machine whose local player is the other one: view calls differ, the game does not.
    const SimResult otherView = RunScript(0, 1);
    EXPECT_EQ(ScriptLines(otherView), expected);
    EXPECT_NE(first.checkpoints.front().wideHash, first.checkpoints.back().wideHash);

    std::string other;
    ASSERT_NO_FATAL_FAILURE(Sim_RunTestInAnotherProcess("SimSelectionTest.DISABLED_WriteScriptHashesForAnotherProcess",
                                                        kScriptHashVariable, root_.path() + "/script_hashes.txt",
                                                        &other));
    EXPECT_EQ(other, expected);
}

}  // namespace
