// Giving up on the sample game directory's levels: the quit window's give-up
// sends the leave command with c = 1, which removes the player's armies; the
// level's script then ends the game lost for the player on every level (the
// island, the canyon with its two computer factions beside the player's
// rival, the outpost, the workshop, the skirmish and the campaign's mission),
// and a lost mission chooses an ending the campaign has no successor for,
// so that it is offered again. Left alone for as long, no level but the
// timed outpost ends; the mission's enemy tank waits out of sight until the
// player orders the attack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/arena.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "data/asset_services.h"
#include "ingame/ingame_commands.h"
#include "render/terrain_resources.h"
#include "session/campaign_rules.h"
#include "session/level_image.h"
#include "session/level_script.h"
#include "session/level_world.h"
#include "session/carry_over.h"
#include "session/session.h"
#include "session/session_state.h"
#include "tests/fixtures/campaign_mission.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/ki_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/fixtures/workshop_level.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_sample_levels.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/computer_player.h"
#include "world/faction.h"
#include "world/tech_tree.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kLocal = 1, kRival = 2;
// Three script evaluations (one every 20 ticks).
constexpr uint32_t kTicks = 60;

class SimSampleGiveUpTest : public SimSampleLevelsTest {
protected:
    SimSampleGiveUpTest() : SimSampleLevelsTest("simgiveup") {}
};

struct Ending {
    uint32_t tick = 0;  // the first tick after which the level had ended; 0: it goes on
    uint32_t won = 0, winners = 0;
    int32_t selection = -1;
};

// Runs the level for kTicks ticks, giving up before the first when asked,
// and notes when and how it ended.
Ending Play(const char16_t* level, const char16_t* field, uint32_t playMask, bool giveUp,
            const std::function<void(uint32_t)>& watch = nullptr, uint32_t ticks = kTicks) {
    Ending ending;
    SimOptions options;
    options.levelPath = level;
    options.fieldPath = field;
    options.playMask = playMask;
    options.ticks = ticks;
    options.every = ticks;
    options.installHooks = [] { AssetServiceSlots.TerrainTextureSets = TerrainVisualResources_SoilTextureSets; };
    options.beforeTick = [&](uint32_t tick) {
        if (tick == 1 && giveUp) SessionCommand_LeaveGame(Session_World()->localPlayer, 0, 0, 1);
    };
    options.afterTick = [&](uint32_t tick) {
        if (watch) watch(tick);
        if (ending.tick != 0 || (GameFlagWord & kGameFlagLevelEnded) == 0) return;
        ending = {tick, LevelWonFlag, LevelWinnerMask, LevelEndSelection};
    };
    const SimResult result = Sim_Run(options);
    EXPECT_TRUE(result.started) << result.error;
    return ending;
}

TEST_F(SimSampleGiveUpTest, GivingUpEndsEveryLevelLostForThePlayer) {
    const struct {
        const char* name;
        const char16_t* level;
        const char16_t* field;
        uint32_t playMask;  // the factions the level's start puts in play, as the faction setup leaves them
        bool endsAlone;     // the level ends by itself within the ticks (won)
    } cases[] = {
        {"island", u"level\\sample.lev", u"level\\sample.fld", 0b110, false},
        {"canyon", u"level\\canyon.lev", u"level\\canyon.fld", 0b11110, false},
        {"outpost", u"level\\outpost.lev", u"level\\sample.fld", 0b110, true},
        {"workshop", u"level\\workshop.lev", u"level\\sample.fld", 0b110, false},
        {"skirmish", u"level\\skirmish.lev", u"level\\skirmish.fld", 0b110, false},
        {"mission", u"level\\mission.lev", u"level\\sample.fld", 0b110, false},
        {"second mission", u"level\\mission2.lev", u"level\\sample.fld", 0b110, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending given = Play(c.level, c.field, c.playMask, true);
        ASSERT_NE(given.tick, 0u) << "giving up ends the game";
        EXPECT_LE(given.tick, 20u) << "at the script's first evaluation";
        EXPECT_EQ(given.won, 0u) << "lost";
        EXPECT_EQ(given.winners & (1u << kLocal), 0u);
        EXPECT_NE(given.winners & (1u << kRival), 0u) << "the rival wins";

        const Ending alone = Play(c.level, c.field, c.playMask, false);
        if (c.endsAlone) {
            EXPECT_EQ(alone.won, 1u);
            EXPECT_GT(alone.tick, given.tick);
        } else {
            EXPECT_EQ(alone.tick, 0u) << "left alone the level goes on";
        }
    }
}

// Every level that can be won names how in the player's objective (built
// from the player's winning triggers, as the objective box shows it), and
// is won as before: the rival's units (the island, the workshop, the
// mission) or every other faction's buildings (the skirmish, the canyon)
// destroyed end it won for the player with the ending of the rival's own
// end, the winning trigger beside it never firing. The outpost is held
// out, and ends by itself.
TEST_F(SimSampleGiveUpTest, EveryLevelNamesTheObjectiveItIsWonBy) {
    const struct {
        const char* name;
        const char16_t* level;
        const char16_t* field;
        uint32_t playMask;
        const char16_t* objective;  // the line begins with it
        bool buildings;             // won by the others' buildings (else by the rival's units)
        int32_t selection;
    } cases[] = {
        {"island", u"level\\sample.lev", u"level\\sample.fld", 0b110, u"Destroy enemy ", false, 1},
        {"canyon", u"level\\canyon.lev", u"level\\canyon.fld", 0b11110, u"Destroy all enemy buildings", true, 0},
        {"outpost", u"level\\outpost.lev", u"level\\sample.fld", 0b110, u"Hold out", false, -1},
        {"workshop", u"level\\workshop.lev", u"level\\sample.fld", 0b110, u"Destroy enemy ", false, 1},
        {"skirmish", u"level\\skirmish.lev", u"level\\skirmish.fld", 0b110, u"Destroy all enemy buildings", true, 0},
        {"mission", u"level\\mission.lev", u"level\\sample.fld", 0b110, u"Destroy enemy ", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string line;
        const Ending won = Play(c.level, c.field, c.playMask, false, [&](uint32_t tick) {
            if (tick != 1) return;
            MissionGoal goal;
            MissionGoals_Build(&goal, &LevelRecord->script, kLocal);
            line = goal.line;
            if (c.selection < 0) return;  // the outpost is held out
            WorldContext* world = Session_World();
            for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
                Army& a = ArmyPool[slot];
                if (a.node == 0 || a.runtime == 0 || a.faction == kLocal || a.faction == 0) continue;
                const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(a.runtime);
                const bool building =
                    LevelWorld_ClassSettlesAsBuilding(AssetBytes_Get32(ModelRuntime_Definition(runtime), 76));
                if (c.buildings ? building : a.faction == kRival) Army_Destroy(world, &a);
            }
        });
        EXPECT_EQ(line.rfind(c.objective, 0), 0u) << std::string(line.begin(), line.end());
        ASSERT_NE(won.tick, 0u) << "the level ends";
        EXPECT_EQ(won.won, 1u);
        EXPECT_NE(won.winners & (1u << kLocal), 0u) << "the player is among the winners";
        if (c.selection >= 0) { EXPECT_EQ(won.selection, c.selection); }
    }
}

// Every faction of every sample level starts with the five base
// technologies the game's own data gives (0 and 2 to 5 on the sample's
// technologies and the skirmish's), so that the results count what a
// faction researched: on the island the tank's two upgrades are the
// player's 2 technologies, the rival's stay 0.
TEST_F(SimSampleGiveUpTest, EveryFactionStartsWithTheFiveBaseTechnologies) {
    const struct {
        const char* name;
        const char16_t* level;
        const char16_t* field;
        uint32_t playMask;
    } cases[] = {
        {"island", u"level\\sample.lev", u"level\\sample.fld", 0b110},
        {"canyon", u"level\\canyon.lev", u"level\\canyon.fld", 0b11110},
        {"outpost", u"level\\outpost.lev", u"level\\sample.fld", 0b110},
        {"workshop", u"level\\workshop.lev", u"level\\sample.fld", 0b110},
        {"skirmish", u"level\\skirmish.lev", u"level\\skirmish.fld", 0b110},
        {"mission", u"level\\mission.lev", u"level\\sample.fld", 0b110},
        {"second mission", u"level\\mission2.lev", u"level\\sample.fld", 0b110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> owned;
        uint32_t researched[2] = {99, 99};
        Play(c.level, c.field, c.playMask, false, [&](uint32_t tick) {
            if (tick != 1) return;
            for (uint32_t f = 1; f <= 7; ++f) {
                if ((c.playMask & (1u << f)) == 0) continue;
                uint32_t n = 0;
                for (uint32_t word : Factions.records[f].technologies) n += static_cast<uint32_t>(__builtin_popcount(word));
                owned.push_back(n);
            }
            if (std::string(c.name) != "island") return;
            for (uint32_t t : kSampleTankUpgrades) TechTree_Grant(0, 0, t, kLocal);
            for (uint32_t f : {kLocal, kRival}) {
                FactionStats_Update(f, Session_World());
                researched[f - 1] = Factions.records[f].technologyScore;
            }
        }, 1);
        EXPECT_EQ(owned, std::vector<uint32_t>(__builtin_popcount(c.playMask), 5u));
        if (std::string(c.name) == "island") {
            EXPECT_EQ(researched[0], 2u) << "the player's two upgrades";
            EXPECT_EQ(researched[1], 0u) << "the rival researched nothing";
        }
    }
}

// The mission lost leads to no successor: the campaign offers it again.
TEST_F(SimSampleGiveUpTest, AMissionGivenUpEndsWithAnEndingWithoutSuccessor) {
    const Ending given = Play(u"level\\mission.lev", u"level\\sample.fld", 0b110, true);
    ASSERT_NE(given.tick, 0u);
    EXPECT_EQ(given.selection, static_cast<int32_t>(kMissionLostSelection));
    const CampaignFileSpec campaign = CampaignFile_TwoLevels(u"mission", {0, 0, 0}, {0, 0});
    EXPECT_LT(campaign.levels[0].successors[kMissionLostSelection], 0);
}

// The mission's enemy tank stands out of the player's tanks' sight: for half
// a minute nobody fires and the mission goes on until the player orders the
// attack (nearer, the tanks would see it and go for it on their own).
TEST_F(SimSampleGiveUpTest, TheMissionsEnemyWaitsForThePlayersOrder) {
    uint32_t hits = 0;
    size_t enemies = 0, own = 0;
    const Ending alone = Play(
        u"level\\mission.lev", u"level\\sample.fld", 0b110, false,
        [&](uint32_t tick) {
            hits += FactionHitCounters[kLocal + 8 * kRival] + FactionHitCounters[kRival + 8 * kLocal];
            if (tick != 600) return;
            for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
                const Army& a = ArmyPool[slot];
                if (a.node != 0) (a.faction == kRival ? enemies : own) += 1;
            }
        },
        600);
    EXPECT_EQ(alone.tick, 0u);
    EXPECT_EQ(enemies, kMissionEnemyTanks);
    EXPECT_EQ(own, kMissionPlayerTanks);
    EXPECT_EQ(hits, 0u) << "no side fires before an order";
}

}  // namespace

namespace {

// The sample campaign's first mission won by the player's five tanks,
// wherever the battle took them: the capture at the level's end takes all
// five, at their start and spread past the enemy's place, and the snapshot
// for the second mission holds five units. (A tank's turret is a node of
// its model, no object of the list of its own: a tank counts once.)
TEST_F(SimSampleGiveUpTest, FiveTanksThatWinTheMissionAreAllCarriedOver) {
    const Bytes file = CampaignFile_Build(CatalogFixture_SampleCampaign());
    void* record = nullptr;
    ASSERT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(file.size()), &record), 0u);
    std::memcpy(record, file.data(), file.size());
    std::vector<uint32_t> counts;
    std::vector<ProgressSnapshot> snapshots;
    Play(u"level\\mission.lev", u"level\\sample.fld", 0b110, false, [&](uint32_t tick) {
        if (tick != 5) return;
        RunningCampaignRecord = record;
        LevelEndSelection = 0;
        CarryOver_Capture();
        counts.push_back(CarryOverUnits.count);
        // The battle took the tanks south past the enemy's place and apart.
        uint32_t i = 0;
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            Army& a = ArmyPool[slot];
            if (a.node == 0 || a.faction != kLocal) continue;
            WorldObject* node = Ptr32_ToPointer<WorldObject>(a.node);
            node->matrix.m[9] = FieldLattice_X(kMissionEnemyRow + 2 * i, kMissionPlayerColumn - 6 + 3 * i);
            node->matrix.m[10] = FieldLattice_Y(kMissionEnemyRow + 2 * i);
            ++i;
        }
        CarryOver_Capture();
        counts.push_back(CarryOverUnits.count);
        snapshots.push_back(ProgressSnapshot_FromCarryOver(1, 0, CarryOverUnits.units, CarryOverUnits.count,
                                                           CarryOverUnits.technology));
        RunningCampaignRecord = nullptr;
    }, 6);
    ArenaHooks.Free(record);
    EXPECT_EQ(counts, (std::vector<uint32_t>{kMissionPlayerTanks, kMissionPlayerTanks}));
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].units.size(), kMissionPlayerTanks);
}

}  // namespace
