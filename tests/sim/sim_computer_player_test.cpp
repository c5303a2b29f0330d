// A computer player in a headless session: faction 2, which no player
// holds, has its headquarters (300) near two resource deposits (330 and 332
// cells) and four fighters, and faces the local player's faction 1 with a
// few ground units. It plans from a synthetic "engine\ki.dat" with a fixed
// seed for 640 ticks: its decisions (wishes, executions, placements, orders,
// attacks) and the generator after each of its sub-steps form a trace that
// is pinned (tests/sim/data/computer_player.trace), equal in two runs of one
// process and in a run of another process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "core/random.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "recorder/state_hash.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/ki_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/sim/sim_aircraft.h"
#include "tests/sim/sim_buildings.h"
#include "tests/sim/sim_computer_player.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/computer_player.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/placement.h"

namespace {

constexpr uint32_t kTicks = 640;
constexpr uint32_t kComputer = kSimComputerFaction;
constexpr uint32_t kFighters = 4;
constexpr const char* kTraceFileVariable = "QORVANE_AI_TRACE_FILE";

std::string TracePath(const std::string& folder) { return folder + "/computer_player.trace"; }

std::vector<std::string> traceLines;

void TraceDecision(const char* what, uint32_t faction, int64_t a, int64_t b, int64_t c) {
    std::ostringstream line;
    line << Factions.tickNumber << ' ' << what << ' ' << faction << ' ' << a << ' ' << b << ' ' << c;
    traceLines.push_back(line.str());
}

class SimComputerPlayerTest : public SimSessionTest {
protected:
    SimComputerPlayerTest() : SimSessionTest("simai") {}
    void TearDown() override {
        AiTraceHook = nullptr;
        Ai_Release();
        SimSessionTest::TearDown();
    }
    // One run: the decisions, the generator after every computer sub-step
    // and the checkpoints' hashes, as text.
    static std::string TraceRun(uint32_t padding, SimResult* out = nullptr) {
        traceLines.clear();
        uint32_t error = 0;
        if (!Ai_Load(&error)) return "Ai_Load failed " + std::to_string(error);
        AiTraceHook = TraceDecision;
        SimOptions options;
        options.seed = 5;
        options.ticks = kTicks;
        options.every = 64;
        options.paddingBytes = padding;
        options.beforeTick = [](uint32_t tick) {
            if (tick != 1) return;
            for (uint32_t f : {1u, kComputer}) {
                Factions.records[f].capacityA = 1000000;
                Factions.records[f].stockA = 20000;
            }
        };
        options.afterTick = [](uint32_t) {
            const uint32_t t = Factions.tickNumber;
            if ((t & 7) == 2 || (t & 7) == 6) {
                traceLines.push_back(std::to_string(t) + " random " + std::to_string(RandomSecondaryState) + " " +
                                     std::to_string(RandomPrimaryState));
            }
        };
        const SimResult result = Sim_Run(options);
        AiTraceHook = nullptr;
        if (out != nullptr) *out = result;
        if (!result.started) return "not started " + std::to_string(result.error);
        std::ostringstream text;
        for (const std::string& line : traceLines) text << line << '\n';
        for (const SimCheckpoint& c : result.checkpoints) {
            text << "checkpoint " << c.tick << ' ' << c.stateHash << ' ' << c.wideHash << '\n';
        }
        return text.str();
    }
};

TEST_F(SimComputerPlayerTest, DISABLED_WriteTraceForAnotherProcess) {
    const char* path = getenv(kTraceFileVariable);
    if (path == nullptr) GTEST_SKIP() << "run by SimComputerPlayerTest.TheTraceIsPinnedAndAgreesInOneProcessAndAnother";
    ASSERT_TRUE(SimComputer_WriteDirectory(root_.path(), false, kFighters));
    std::ofstream(path) << TraceRun(0);
}

// Records the trace anew into the folder QORVANE_AI_TRACE_RECORD names
// (tests/sim/data): on purpose only, when the computer player's decisions
// change by design; review the new lines before checking them in.
TEST_F(SimComputerPlayerTest, DISABLED_RecordTrace) {
    const char* folder = getenv("QORVANE_AI_TRACE_RECORD");
    if (folder == nullptr) GTEST_SKIP() << "QORVANE_AI_TRACE_RECORD names no folder";
    ASSERT_TRUE(SimComputer_WriteDirectory(root_.path(), false, kFighters));
    std::ofstream(TracePath(folder)) << TraceRun(0);
}

TEST_F(SimComputerPlayerTest, TheTraceIsPinnedAndAgreesInOneProcessAndAnother) {
    ASSERT_TRUE(SimComputer_WriteDirectory(root_.path(), false, kFighters));
    SimResult result;
    const std::string first = TraceRun(0, &result);
    ASSERT_TRUE(result.started) << first;
    // The computer wished, built its deposit extractor through its
    // headquarters, placed it, sent a fighter to a gathering point and
    // launched its fighters at faction 1's units.
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (const std::string& line : traceLines) n += line.find(" " + what + " ") != std::string::npos;
        return n;
    };
    EXPECT_GT(count("wish"), 0u);
    EXPECT_GT(count("execute"), 0u);
    EXPECT_GT(count("place"), 0u);
    EXPECT_GT(count("order"), 0u);
    EXPECT_GE(count("attack"), 2u);
    EXPECT_GT(Factions.records[kComputer].buildingsBuilt, 0u);
    const std::string second = TraceRun(4096 + 160);
    ASSERT_EQ(first, second);
    std::string other;
    ASSERT_NO_FATAL_FAILURE(Sim_RunTestInAnotherProcess("SimComputerPlayerTest.DISABLED_WriteTraceForAnotherProcess",
                                                        kTraceFileVariable, root_.path() + "/trace.txt", &other));
    Sim_ExpectSameLines(first, other);
    // Reviewed once, then pinned.
    std::ifstream in(TracePath(QORVANE_SIM_TEST_DATA));
    std::stringstream recorded;
    recorded << in.rdbuf();
    ASSERT_FALSE(recorded.str().empty()) << "no recorded trace";
    Sim_ExpectSameLines(recorded.str(), first);
}

// The state a probe or a placement may change, as one hash.
uint64_t GameHash() { return Sim_WideHash() ^ Sim_ArmyPoolHash() * 3 ^ Sim_PathGridHash() * 7; }

// Every byte of the world record, the world-object, army and runtime pools
// and the faction table.
std::vector<uint8_t> PoolBytes(WorldContext* world) {
    std::vector<uint8_t> bytes;
    auto add = [&](const void* at, size_t size) {
        const auto* p = static_cast<const uint8_t*>(at);
        bytes.insert(bytes.end(), p, p + size);
    };
    add(world, sizeof(WorldContext));
    add(Ptr32_ToPointer<void>(world->objectPool), size_t{world->objectCount} * sizeof(WorldObject));
    add(ArmyPool, kArmyPoolBytes);
    add(ModelRuntimePoolBase, size_t{kModelRuntimePoolCount} * sizeof(ModelRuntime));
    add(&Factions, sizeof Factions);
    return bytes;
}

// Puts the design at the head of the computer's request list and collects.
void Request(uint32_t id) {
    FactionRecord& record = Factions.records[kComputer];
    record.readyList[0] = Ptr32_FromPointer(ArmyAsset_Find(id));
    record.readyCount = 1;
    Ai_CollectCandidates(1, kComputer, FactionServices_World());
}

TEST_F(SimComputerPlayerTest, RequestsArePlacedByKindAndProbesLeaveTheGameAsItWas) {
    ASSERT_TRUE(SimComputer_WriteDirectory(root_.path()));
    uint32_t error = 0;
    ASSERT_TRUE(Ai_Load(&error));
    bool checked = false;
    SimOptions options;
    options.seed = 5;
    options.ticks = 40;
    options.every = 40;
    options.beforeTick = [&](uint32_t tick) {
        if (tick != 40) return;
        checked = true;
        WorldContext* world = FactionServices_World();
        FactionRecord& record = Factions.records[kComputer];
        Request(330);
        ASSERT_GE(AiWork.depositSites.count, 2u);
        ASSERT_GT(AiWork.buildingSites.count, 4u);
        const AiDepositSite site = AiWork.depositSites.entries[0];
        EXPECT_EQ(site.id, 330u);

        // A guard probe that succeeds and one that fails four times leave
        // the game byte for byte as they found it.
        const uint64_t before = GameHash();
        const std::vector<uint8_t> pools = PoolBytes(world);
        EXPECT_EQ(Ai_ProbeGuards(site, kComputer, world), 0u);
        EXPECT_EQ(GameHash(), before);
        EXPECT_TRUE(PoolBytes(world) == pools);
        uint8_t* ki = const_cast<uint8_t*>(AiKiData);
        const uint32_t reach = AssetBytes_Get32(ki, 112);
        AssetBytes_Put32(ki, 112, 1);
        EXPECT_EQ(Ai_ProbeGuards(site, kComputer, world), 1u);
        EXPECT_EQ(GameHash(), before);
        EXPECT_TRUE(PoolBytes(world) == pools);
        AssetBytes_Put32(ki, 112, reach);

        // Each request kind: placed, off the list, and counted.
        struct Case {
            uint32_t id;
            bool placed;
        };
        const Case cases[] = {{330, true}, {332, true}, {331, true}, {333, true}, {300, true}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            Request(c.id);
            const uint32_t built = record.buildingsBuilt;
            const size_t standing = Sim_ArmiesOfDesign(c.id).size();
            EXPECT_EQ(Ai_PlaceRequestedBuildings(kComputer, world), c.placed);
            EXPECT_EQ(record.readyCount, c.placed ? 0u : 1u);
            EXPECT_EQ(record.buildingsBuilt, built + (c.placed ? 1 : 0));
            EXPECT_EQ(Sim_ArmiesOfDesign(c.id).size(), standing + (c.placed ? 1 : 0));
        }
        // The headquarters waits while a 330 is pending; near the
        // headquarters nothing is placed during a building alert.
        record.productionQueue[0] = Ptr32_FromPointer(ArmyAsset_Find(330));
        record.queueCount = 1;
        Request(300);
        EXPECT_FALSE(Ai_PlaceRequestedBuildings(kComputer, world));
        record.queueCount = 0;
        record.buildingAlertTimer = 5;
        Request(331);
        EXPECT_FALSE(Ai_PlaceRequestedBuildings(kComputer, world));

        // 345 near the building alert: one site, one enemy unit moved around it.
        Request(345);
        ASSERT_GT(AiWork.enemyUnits.count, 0u);
        uint32_t chosen = 0;
        int32_t sx = 0, sy = 0;
        for (uint32_t cell : AiWork.buildingSites) {
            int32_t x = 0, y = 0;
            AiCell_Point(world, cell, &x, &y);
            bool far = true;
            for (const AiListEntry& e : AiWork.ownBuildings) {
                int32_t bx = 0, by = 0;
                if (AiRuntime_Point(e.runtime, &bx, &by)) far &= Ai_Manhattan(x, y, bx, by) >= 8192;
            }
            if (far && ArmyPlacement_Check(1, 0, 0, y, x, 345, kComputer, world, nullptr)) {
                chosen = cell;
                sx = x;
                sy = y;
                break;
            }
        }
        ASSERT_NE(chosen, 0u);
        record.buildingAlertPlace[0] = sx;
        record.buildingAlertPlace[1] = sy;
        WorldObject* enemy = Ptr32_ToPointer<WorldObject>(Ptr32_ToPointer<ModelRuntime>(AiWork.enemyUnits.entries[0].runtime)->root);
        const int32_t keepX = enemy->matrix.m[9], keepY = enemy->matrix.m[10];
        for (uint32_t i = 1; i < AiWork.enemyUnits.count; ++i) {
            // The other enemy units stand far away for the moment.
            Ptr32_ToPointer<WorldObject>(Ptr32_ToPointer<ModelRuntime>(AiWork.enemyUnits.entries[i].runtime)->root)
                ->matrix.m[9] += 1000000;
        }
        // The boundaries: without a threat the nearest enemy unit at most
        // 0x8000 away; with one, the nearest threat at most 20,480 away (the
        // enemy unit taken as a threat). A placed 345 is taken away again.
        struct Boundary {
            bool threat;
            int32_t distance;
            bool placed;
        };
        const Boundary boundaries[] = {
            {false, 0x8001, false}, {false, 0x8000, true}, {true, 20481, false}, {true, 20480, true},
            {true, 0x8000, false},
        };
        for (const Boundary& b : boundaries) {
            SCOPED_TRACE(std::to_string(b.threat) + " " + std::to_string(b.distance));
            Request(345);
            AiWork.buildingSites.entries[0] = chosen;
            AiWork.buildingSites.count = 1;
            if (b.threat) AiWork.enemyThreats.Add(AiWork.enemyUnits.entries[0]);
            enemy->matrix.m[9] = sx + b.distance;
            enemy->matrix.m[10] = sy;
            EXPECT_EQ(Ai_PlaceRequestedBuildings(kComputer, world), b.placed);
            EXPECT_EQ(Sim_ArmiesOfDesign(345).size(), b.placed ? 1u : 0u);
            for (Army* placed : Sim_ArmiesOfDesign(345)) {
                Ptr32_ToPointer<ModelRuntime>(placed->runtime)->state |= kRuntimeNoRemains;
                Army_Destroy(world, placed);
            }
        }
        enemy->matrix.m[9] = keepX;
        enemy->matrix.m[10] = keepY;
        for (uint32_t i = 1; i < AiWork.enemyUnits.count; ++i) {
            Ptr32_ToPointer<WorldObject>(Ptr32_ToPointer<ModelRuntime>(AiWork.enemyUnits.entries[i].runtime)->root)
                ->matrix.m[9] -= 1000000;
        }
        record.buildingAlertTimer = 0;
    };
    const SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_TRUE(checked);
}

// A computer faction's pad sends its aircraft along with an attack: faction
// 2, which no player holds, has a pad with two aircraft at home and two
// ground units beside it; the local player's faction 1 has one unit far off.
// The two units form the attack group and go at that unit, and the pad
// launches both aircraft at its place.
TEST_F(SimComputerPlayerTest, APadsAircraftFlyWithTheComputersAttack) {
    ASSERT_TRUE(SimBuildings_WriteDirectory(root_.path(), {{kSimPadDesign, kComputer, 20, 10},
                                                           {kSimUnitDesign, kComputer, 20, 14},
                                                           {kSimUnitDesign, kComputer, 23, 14},
                                                           {kSimUnitDesign, 1, 20, 32}}));
    ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/engine/ki.dat", KiFile_Write(KiFile_Playing())));
    uint32_t error = 0;
    ASSERT_TRUE(Ai_Load(&error));
    traceLines.clear();
    AiTraceHook = TraceDecision;
    uint32_t launched = 0, firstLaunch = 0;
    SimOptions options;
    options.ticks = 200;
    options.every = 200;
    options.beforeTick = [](uint32_t tick) {
        const std::vector<ModelRuntime*> pads = Sim_RuntimesOfClass(22);
        if (tick == 1 && pads.size() == 1) SimPad_Stock(pads[0], 240, 2);
    };
    options.afterTick = [&](uint32_t tick) {
        uint32_t flying = 0;
        for (ModelRuntime* aircraft : Sim_RuntimesOfClass(21)) {
            flying += Ptr32_ToPointer<Army>(aircraft->army)->faction == kComputer ? 1 : 0;
        }
        if (flying != 0 && firstLaunch == 0) firstLaunch = tick;
        launched = std::max(launched, flying);
    };
    const SimResult result = Sim_Run(options);
    AiTraceHook = nullptr;
    ASSERT_TRUE(result.started) << result.error;
    auto count = [](const std::string& what) {
        size_t n = 0;
        for (const std::string& line : traceLines) n += line.find(" " + what + " ") != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_EQ(count("attack"), 2u);
    EXPECT_EQ(count("mission"), 1u);
    // The attack and the mission at the first directing round of faction 2
    // (step 18); the pad's tick in the same step launches the first aircraft.
    EXPECT_EQ(firstLaunch, 18u);
    EXPECT_EQ(launched, 2u);
}

}  // namespace
