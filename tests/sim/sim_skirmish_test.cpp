// Computer factions play whole games on the skirmish level
// (tests/fixtures/skirmish_level.h): each starts from its headquarters and a
// little money, and the game runs until one side is beaten. The runs keep a
// tally of what each faction did (from the computer player's decision trace
// and the army pool after every step) and a line of hashes per step, which
// another process of this binary must reproduce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "core/random.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "recorder/state_hash.h"
#include "session/session_state.h"
#include "tests/fixtures/ki_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/sim/sim_buildings.h"
#include "tests/sim/sim_computer_player.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/computer_player.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/tech_tree.h"
#include "world/world_object.h"

namespace {

constexpr const char* kTraceFileVariable = "QORVANE_SKIRMISH_TRACE_FILE";

// What a faction did over a game.
struct SkirmishTally {
    uint32_t produced = 0;           // armies its factories made
    uint32_t firstProducedTick = 0;  // the step the first came out
    uint32_t researched = 0;         // technologies it researched and owns
    uint32_t buildingsBuilt = 0;
    uint32_t buildingsLost = 0;
    uint32_t unitsLost = 0;
    uint32_t attacks = 0;      // armies launched at an enemy
    uint32_t baseAttacks = 0;  // ... at an enemy building or a target in the enemy's base
    uint32_t rebuilt = 0;      // buildings placed again after one of the same design fell
    uint32_t beatenTick = 0;   // the step it lost its headquarters or its last army (0: never)
    bool headquartersLost = false;
    uint32_t standing = 0;     // its armies after the last step
    std::map<uint32_t, uint32_t> placedByDesign;  // the computer's placements by design
};

// A game: the factions (the first may be the idle player's), their start
// places and money, and where each faction's base lies (its headquarters'
// start), for telling attacks on a base.
struct SkirmishGame {
    SkirmishOptions level;
    uint32_t ticks = 0;
    uint32_t seed = 1;
    // Before this step each computer faction's first extractor of the first
    // resource is destroyed (0: never), so that every faction has a building
    // to rebuild.
    uint32_t destroyTick = 0;
};

// The state of the running game the hooks fill.
struct SkirmishWatch {
    const SkirmishGame* game = nullptr;
    SkirmishTally tally[8];
    std::vector<uint32_t> researchStarted[8];
    std::multiset<uint32_t> fallenDesigns[8];
    uint32_t buildingSlots[kArmyPoolCount] = {};  // design | faction << 16 of each standing building
    bool planned[8] = {};
    std::ostringstream trace;
} watch;

// The start place of a faction in the game (its base), or false.
bool BaseOf(uint32_t faction, int64_t* x, int64_t* y) {
    const SkirmishOptions& level = watch.game->level;
    for (size_t i = 0; i < level.factions.size() && i < level.starts.size(); ++i) {
        if (level.factions[i] != faction) continue;
        const SkirmishStart start = Skirmish_Start(level.starts[i], level.side);
        *x = FieldLattice_X(start.row, start.column);
        *y = FieldLattice_Y(start.row);
        return true;
    }
    return false;
}

void WatchDecision(const char* what, uint32_t faction, int64_t a, int64_t b, int64_t) {
    if (faction >= 8) return;
    watch.planned[faction] = true;
    SkirmishTally& t = watch.tally[faction];
    const std::string kind = what;
    if (kind == "attack") {
        ++t.attacks;
        const Army& target = ArmyPool[static_cast<uint64_t>(b) % kArmyPoolCount];
        const WorldObject* node = Ptr32_ToPointer<WorldObject>(target.node);
        int64_t baseX = 0, baseY = 0;
        if (node == nullptr || target.faction == faction || !BaseOf(target.faction, &baseX, &baseY)) return;
        const int64_t reach = std::max(std::llabs(node->matrix.m[9] - baseX), std::llabs(node->matrix.m[10] - baseY));
        // The headquarters keep their buildings within 30,000.
        if (target.asset >= 300 || reach <= 30000) ++t.baseAttacks;
    } else if (kind == "execute" && b == kAiWishResearch) {
        watch.researchStarted[faction].push_back(static_cast<uint32_t>(a));
    } else if (kind == "place") {
        ++t.placedByDesign[static_cast<uint32_t>(a)];
        auto fallen = watch.fallenDesigns[faction].find(static_cast<uint32_t>(a));
        if (fallen == watch.fallenDesigns[faction].end()) return;
        ++t.rebuilt;
        watch.fallenDesigns[faction].erase(fallen);
    }
}

void DestroyFirstExtractors() {
    for (uint32_t faction = 1; faction <= 7; ++faction) {
        for (Army* army : Sim_ArmiesOfDesign(kSkirmishExtractorA)) {
            if (army->faction != faction || !watch.planned[faction]) continue;
            ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army->runtime);
            ModelRuntime_ApplyDamage(runtime->health, runtime);
            break;
        }
    }
}

// After each step: the buildings that fell, the tally, and the step's line
// of hashes (the armies with their health, the shots and effects, the
// faction table, both generators).
void AfterStep(uint32_t tick) {
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        const Army& army = ArmyPool[slot];
        const uint32_t now = army.node != 0 && army.asset >= 300 && army.faction < 8 ? army.asset | army.faction << 16 : 0;
        if (watch.buildingSlots[slot] != 0 && watch.buildingSlots[slot] != now) {
            watch.fallenDesigns[watch.buildingSlots[slot] >> 16].insert(watch.buildingSlots[slot] & 0xFFFF);
        }
        watch.buildingSlots[slot] = now;
    }
    for (uint32_t f = 1; f <= 7; ++f) {
        SkirmishTally& t = watch.tally[f];
        const FactionRecord& r = Factions.records[f];
        if (t.firstProducedTick == 0 && r.unitsBuilt != 0) t.firstProducedTick = tick;
        t.produced = r.unitsBuilt;
        t.buildingsBuilt = r.buildingsBuilt;
        t.buildingsLost = r.buildingsLost;
        t.unitsLost = r.unitsLost;
        t.researched = 0;
        for (uint32_t technology : watch.researchStarted[f]) t.researched += TechTree_Lacks(technology, f) ? 0 : 1;
        uint32_t headquarters = 0, armies = 0;
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            const Army& army = ArmyPool[slot];
            if (army.node == 0 || army.faction != f) continue;
            ++armies;
            headquarters += army.asset == kSkirmishHeadquarters ? 1 : 0;
        }
        t.standing = armies;
        if (t.beatenTick != 0) continue;
        int64_t x = 0, y = 0;
        if (BaseOf(f, &x, &y) && (headquarters == 0 || armies == 0)) {
            t.beatenTick = tick;
            t.headquartersLost = headquarters == 0;
        }
    }
    // The production queues and ready lists hold designs by their records'
    // addresses, which differ from process to process with the arena's
    // place: they are hashed by the designs' ids.
    FactionTable table = Factions;
    for (FactionRecord& record : table.records) {
        for (uint32_t* list : {record.productionQueue, record.readyList}) {
            for (uint32_t i = 0; i < 64; ++i) {
                const void* design = Ptr32_ToPointer<const void>(list[i]);
                if (design != nullptr) list[i] = AssetBytes_Get32(design, 8);
            }
        }
    }
    uint64_t factions = kStateHashBasis;
    const auto* words = reinterpret_cast<const uint32_t*>(&table);
    for (size_t i = 0; i < sizeof(table) / 4; ++i) factions = StateHash_Fold(factions, words[i]);
    watch.trace << tick << ' ' << Sim_ArmyPoolHash() << ' ' << Sim_ShotEffectPoolHash() << ' ' << factions << ' '
                << RandomSecondaryState << ' ' << RandomPrimaryState << '\n';
}

// Runs the game in the directory the test wrote; the per-step lines and the
// checkpoints as text.
std::string RunSkirmish(const SkirmishGame& game, SimResult* out) {
    watch = SkirmishWatch();
    watch.game = &game;
    uint32_t error = 0;
    if (!Ai_Load(&error)) return "Ai_Load failed " + std::to_string(error);
    AiTraceHook = WatchDecision;
    SimOptions options;
    options.seed = game.seed;
    options.ticks = game.ticks;
    options.every = 1000;
    options.improvedPathing = true;
    options.playMask = 0;
    for (uint32_t f : game.level.factions) options.playMask |= 1u << f;
    options.playMask |= 0b11;
    options.beforeTick = [&game](uint32_t tick) {
        // The game setup's computer strength: the computer factions extract
        // at the full rate.
        if (tick == 1) Factions.word3A18 = 256;
        if (tick == game.destroyTick) DestroyFirstExtractors();
    };
    options.afterTick = AfterStep;
    const SimResult result = Sim_Run(options);
    AiTraceHook = nullptr;
    Ai_Release();
    if (out != nullptr) *out = result;
    if (!result.started) return "not started " + std::to_string(result.error);
    for (const SimCheckpoint& c : result.checkpoints) {
        watch.trace << "checkpoint " << c.tick << ' ' << c.stateHash << ' ' << c.wideHash << '\n';
    }
    return watch.trace.str();
}

void PrintTally(uint32_t faction) {
    const SkirmishTally& t = watch.tally[faction];
    printf("faction %u: %u units produced (the first at step %u), %u technologies researched, %u buildings built, "
           "%u buildings and %u units lost, %u armies launched (%u at the enemy's base), %u buildings rebuilt, "
           "beaten at step %u%s\n",
           faction, t.produced, t.firstProducedTick, t.researched, t.buildingsBuilt, t.buildingsLost, t.unitsLost,
           t.attacks, t.baseAttacks, t.rebuilt, t.beatenTick,
           t.beatenTick == 0 ? "" : t.headquartersLost ? " (headquarters destroyed)" : " (no army left)");
    printf("  placed by design:");
    for (const auto& [design, count] : t.placedByDesign) printf(" %u x%u", design, count);
    printf("\n");
}

class SimSkirmishTest : public SimSessionTest {
protected:
    SimSkirmishTest() : SimSessionTest("simsk") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        savedStrength_ = Factions.word3A18;
    }
    void TearDown() override {
        AiTraceHook = nullptr;
        Ai_Release();
        // The computer's strength the runs set outlives the session.
        Factions.word3A18 = savedStrength_;
        SimSessionTest::TearDown();
    }
    uint32_t savedStrength_ = 0;
};

// Two computer factions, 2 and 3, on opposite corners with 2,000 each.
// With the generator seeded with 4 faction 2 destroys faction 3's
// headquarters at step 4,605 (it takes seed 10 to step 5,014; the seeds
// between give longer games); the game runs on to step 8,000.
SkirmishGame TwoComputers() {
    SkirmishGame game;
    game.level.factions = {2, 3};
    game.level.starts = {0, 1};
    game.level.stocks = {2000};
    game.seed = 4;
    game.ticks = 8000;
    game.destroyTick = 2500;
    return game;
}

TEST_F(SimSkirmishTest, DISABLED_WriteTwoComputersTraceForAnotherProcess) {
    const char* path = getenv(kTraceFileVariable);
    if (path == nullptr) GTEST_SKIP() << "run by SimSkirmishTest.TwoComputerFactionsPlayUntilOneIsBeaten";
    const SkirmishGame game = TwoComputers();
    ASSERT_TRUE(SimComputer_WriteSkirmish(root_.path(), game.level));
    std::ofstream(path) << RunSkirmish(game, nullptr);
}

TEST_F(SimSkirmishTest, TwoComputerFactionsPlayUntilOneIsBeaten) {
    const SkirmishGame game = TwoComputers();
    ASSERT_TRUE(SimComputer_WriteSkirmish(root_.path(), game.level));
    // The other process plays the same game meanwhile.
    SimOtherProcess other;
    ASSERT_NO_FATAL_FAILURE(Sim_StartTestInAnotherProcess("SimSkirmishTest.DISABLED_WriteTwoComputersTraceForAnotherProcess",
                                                          kTraceFileVariable, root_.path() + "/other.trace", &other));
    SimResult result;
    const std::string trace = RunSkirmish(game, &result);
    std::string written;
    ASSERT_NO_FATAL_FAILURE(Sim_FinishTestInAnotherProcess(&other, &written));
    ASSERT_TRUE(result.started) << trace;
    PrintTally(2);
    PrintTally(3);
    // Every faction made units by step 2,000, researched, put a store by a
    // deposit, launched armies at the other's base and built again what it
    // lost.
    for (uint32_t f : {2u, 3u}) {
        SCOPED_TRACE(f);
        const SkirmishTally& t = watch.tally[f];
        EXPECT_GT(t.produced, 0u);
        EXPECT_NE(t.firstProducedTick, 0u);
        EXPECT_LE(t.firstProducedTick, 2000u);
        EXPECT_GE(t.researched, 1u);
        EXPECT_GE(t.placedByDesign.count(kSkirmishGuard), 1u);
        EXPECT_GE(t.baseAttacks, 1u);
        EXPECT_GE(t.rebuilt, 1u);
    }
    // One of them is beaten before the end, the other is not.
    const uint32_t beaten2 = watch.tally[2].beatenTick, beaten3 = watch.tally[3].beatenTick;
    EXPECT_TRUE((beaten2 == 0) != (beaten3 == 0)) << beaten2 << ' ' << beaten3;
    EXPECT_TRUE(watch.tally[beaten2 != 0 ? 2 : 3].headquartersLost);
    EXPECT_EQ(result.checkpoints.size(), game.ticks / 1000);
    // Step for step the same game in the other process.
    Sim_ExpectSameLines(trace, written);
}

// The computer (faction 2) against the local player's faction 1, which
// has a built-up base (headquarters, store, factory, lab and an extractor on
// each deposit) and gives no order.
TEST_F(SimSkirmishTest, TheComputerDestroysAnIdlePlayersBase) {
    SkirmishGame game;
    game.level.factions = {1, 2};
    game.level.starts = {1, 0};
    game.level.stocks = {2000};
    game.level.builtUpFaction = 1;
    game.ticks = 12000;
    ASSERT_TRUE(SimComputer_WriteSkirmish(root_.path(), game.level));
    SimResult result;
    const std::string trace = RunSkirmish(game, &result);
    ASSERT_TRUE(result.started) << trace;
    PrintTally(2);
    printf("faction 1 (idle): %u buildings lost, %u standing at the end, its headquarters fell at step %u\n",
           watch.tally[1].buildingsLost, watch.tally[1].standing, watch.tally[1].beatenTick);
    EXPECT_GT(watch.tally[2].produced, 0u);
    EXPECT_GE(watch.tally[2].baseAttacks, 1u);
    EXPECT_NE(watch.tally[1].beatenTick, 0u);
    EXPECT_TRUE(watch.tally[1].headquartersLost);
    EXPECT_EQ(watch.tally[1].standing, 0u);
    EXPECT_EQ(watch.tally[2].beatenTick, 0u);
}

// The sample game directory's skirmish level, from its own files: the
// computer's faction 2, its base built up from the start, researches its
// tanks, makes them and sends them at the player's faction 1, which looks
// on, within the first 1,600 steps.
TEST_F(SimSkirmishTest, TheSampleSkirmishLevelIsPlayedByTheComputer) {
    ASSERT_TRUE(SimComputer_WriteSampleSkirmish(root_.path()));
    uint32_t error = 0;
    ASSERT_TRUE(Ai_Load(&error)) << error;
    SimOptions options;
    options.levelPath = u"level\\skirmish.lev";
    options.fieldPath = u"level\\skirmish.fld";
    options.ticks = 1600;
    options.every = 1600;
    options.improvedPathing = true;
    options.beforeTick = [](uint32_t tick) {
        if (tick == 1) Factions.word3A18 = 256;
    };
    const SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.checkpoints.size(), 1u);
    EXPECT_FALSE(TechTree_Lacks(kSkirmishTechFactory, 2));
    EXPECT_GE(Factions.records[2].unitsBuilt, 2u);
    EXPECT_NE(FactionHitCounters[2 + 8 * 1] | Factions.records[1].unitsLost, 0u) << "the computer's tanks did not attack";
    EXPECT_EQ(Factions.records[1].buildingsBuilt, 0u);
}

// The sample skirmish ends when a faction's buildings are all gone: the
// computer's base destroyed wins the game for the local faction 1, its own
// destroyed loses it.
TEST_F(SimSkirmishTest, TheSampleSkirmishEndsWhenABaseIsDestroyed) {
    ASSERT_TRUE(SimComputer_WriteSampleSkirmish(root_.path()));
    const struct {
        uint32_t destroyed, won;
    } cases[] = {{2, 1}, {1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destroyed);
        uint32_t error = 0;
        ASSERT_TRUE(Ai_Load(&error)) << error;
        SimOptions options;
        options.levelPath = u"level\\skirmish.lev";
        options.fieldPath = u"level\\skirmish.fld";
        options.ticks = 100;
        options.every = 100;
        options.improvedPathing = true;
        options.playMask = 0b110;  // the level's two factions, as the faction setup sets them
        uint32_t endedAt = 0;
        options.beforeTick = [&](uint32_t tick) {
            if (tick != 10) return;
            // Every building of the faction falls at once; its tanks stay.
            for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
                const Army& army = ArmyPool[slot];
                if (army.node == 0 || army.faction != c.destroyed || army.asset < kSkirmishHeadquarters) continue;
                ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army.runtime);
                ModelRuntime_ApplyDamage(runtime->health, runtime);
            }
        };
        options.afterTick = [&](uint32_t tick) {
            if (endedAt == 0 && (GameFlagWord & kGameFlagLevelEnded) != 0) endedAt = tick;
        };
        const SimResult result = Sim_Run(options);
        Ai_Release();
        ASSERT_TRUE(result.started) << result.error;
        EXPECT_NE(endedAt, 0u) << "the game did not end";
        EXPECT_LE(endedAt, 70u) << "the game ended late";
        EXPECT_EQ(LevelWonFlag, c.won);
    }
}


// The sample skirmish's own files: the player's tanks offer their upgrade
// line (hull armour, then steel armour once it is owned), and a hull armour
// researched by a tank makes every tank the upgraded model. Its
// headquarters researches the factory's technology, which the player's
// faction lacks at the start although its base holds a factory; once owned,
// a factory can be made again after the one of the base falls.
TEST_F(SimSkirmishTest, TheSampleSkirmishsTanksUpgradeAndItsHeadquartersOpensTheFactory) {
    ASSERT_TRUE(SimComputer_WriteSampleSkirmish(root_.path()));
    SimOptions options;
    options.levelPath = u"level\\skirmish.lev";
    options.fieldPath = u"level\\skirmish.fld";
    options.ticks = 420;
    options.every = 420;
    options.playMask = 0b110;
    constexpr uint32_t kPlayer = 1;
    ModelRuntime *tank = nullptr, *headquarters = nullptr, *factory = nullptr;
    options.beforeTick = [&](uint32_t tick) {
        if (tick != 1) return;
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            const Army& army = ArmyPool[slot];
            if (army.node == 0 || army.faction != kPlayer) continue;
            ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army.runtime);
            if (army.asset == kSkirmishTank && tank == nullptr) tank = runtime;
            if (army.asset == kSkirmishHeadquarters) headquarters = runtime;
            if (army.asset == kSkirmishFactory) factory = runtime;
        }
        ASSERT_NE(tank, nullptr);
        ASSERT_NE(headquarters, nullptr);
        ASSERT_NE(factory, nullptr);
        // The tank's line in row 0 of its upgrade window: the first level
        // offered, the second waiting for it.
        const ModelDefinition* model = ModelRuntime_Definition(tank);
        EXPECT_EQ(AssetBytes_Get32(model, 456), kSampleTankUpgrades[0]);
        EXPECT_EQ(AssetBytes_Get32(model, 456 + 4 * 7), kSampleTankUpgrades[1]);
        EXPECT_TRUE(TechTree_CanResearch(kSampleTankUpgrades[0], kPlayer));
        EXPECT_FALSE(TechTree_CanResearch(kSampleTankUpgrades[1], kPlayer));
        // The headquarters researches the factory; the player lacks it.
        EXPECT_EQ(AssetBytes_Get32(ModelRuntime_Definition(headquarters), 456), kSkirmishTechFactory);
        EXPECT_TRUE(TechTree_LacksForArmyAsset(kPlayer, ArmyAsset_Find(kSkirmishFactory)));
        TechTree_StartResearch(kSampleTankUpgrades[0], tank);
        TechTree_StartResearch(kSkirmishTechFactory, headquarters);
    };
    uint32_t upgraded = 0, tanks = 0, factories = 0;
    bool nextOffered = false, factoryOpen = false;
    options.afterTick = [&](uint32_t tick) {
        // The base's factory falls once the technology is owned.
        if (tick == 400 && factory != nullptr) ModelRuntime_ApplyDamage(factory->health, factory);
        if (tick != options.ticks) return;
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            const Army& army = ArmyPool[slot];
            if (army.node == 0 || army.faction != kPlayer) continue;
            factories += army.asset == kSkirmishFactory ? 1 : 0;
            if (army.asset != kSkirmishTank) continue;
            ++tanks;
            const ModelDefinition* model = ModelRuntime_Definition(Ptr32_ToPointer<ModelRuntime>(army.runtime));
            upgraded += AssetBytes_Get32(model, 8) == kSampleUpgradedTanks[0] ? 1 : 0;
        }
        nextOffered = TechTree_CanResearch(kSampleTankUpgrades[1], kPlayer);
        factoryOpen = !TechTree_LacksForArmyAsset(kPlayer, ArmyAsset_Find(kSkirmishFactory));
    };
    const SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_TRUE(nextOffered) << "steel armour is offered once hull armour is owned";
    EXPECT_EQ(tanks, kSkirmishSampleTanks);
    EXPECT_EQ(upgraded, tanks) << "every tank is the upgraded model";
    EXPECT_EQ(factories, 0u) << "the base's factory fell";
    EXPECT_TRUE(factoryOpen) << "the headquarters can make a factory again";
}

}  // namespace
