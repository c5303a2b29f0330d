// The money of the sample game directory's levels: the local faction keeps
// the stock its level starts it with (a faction keeps no more than its
// stores hold, and the stock is cut to that at every faction step), and
// that stock pays for what a player does there first: on the sample levels
// a unit from the factory, on the workshop a depot from the headquarters,
// a unit and an aircraft, and on the skirmish the factory's technology, the
// factory and a tank.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "data/asset_services.h"
#include "render/terrain_resources.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/ki_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/fixtures/workshop_level.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_sample_levels.h"
#include "tests/sim/sim_scenario.h"
#include "world/computer_player.h"
#include "world/faction.h"

namespace {

class SimSampleMoneyTest : public SimSampleLevelsTest {
protected:
    SimSampleMoneyTest() : SimSampleLevelsTest("simmoney") {}
};

TEST_F(SimSampleMoneyTest, EachSampleLevelKeepsItsStartMoneyForWhatItOffers) {
    // The sample levels' unit costs 60, the workshop's depot 100 and its
    // aircraft 50; on the skirmish and the canyon, whose bases stand with
    // their factories, the factory technology 600 and a tank 300
    // (sixteenths).
    constexpr int32_t kUnit = 16 * 60;
    const struct {
        const char16_t* level;
        const char16_t* field;
        int32_t start, needed;
        bool mines = false;  // extractors stand from the start
    } cases[] = {
        {u"level\\sample.lev", u"level\\sample.fld", 16 * 5000, kUnit},
        {u"level\\canyon.lev", u"level\\canyon.fld", 4000, 600 + 300, true},
        {u"level\\outpost.lev", u"level\\sample.fld", 16 * 5000, kUnit},
        {u"level\\workshop.lev", u"level\\sample.fld", static_cast<int32_t>(kWorkshopStock),
         static_cast<int32_t>(kWorkshopBuildingPrice) + kUnit + 16 * 50},
        {u"level\\skirmish.lev", u"level\\skirmish.fld", 4000, 600 + 300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.level, c.level + std::char_traits<char16_t>::length(c.level)));
        SimOptions options;
        options.levelPath = c.level;
        options.fieldPath = c.field;
        // Two seconds: the stock has met its stores' limit several times.
        options.ticks = 40;
        options.every = 40;
        // The sample's shot marks the ground with the level's soil sets.
        options.installHooks = [] { AssetServiceSlots.TerrainTextureSets = TerrainVisualResources_SoilTextureSets; };
        int32_t stock = -1;
        options.afterTick = [&](uint32_t) { stock = Factions.records[1].stockA; };
        const SimResult result = Sim_Run(options);
        ASSERT_TRUE(result.started) << result.error;
        if (c.mines) {
            EXPECT_GE(stock, c.start) << "the start money is kept, and the extractors add to it";
        } else {
            EXPECT_EQ(stock, c.start) << "the start money is kept";
        }
        EXPECT_GE(stock, c.needed) << "and pays for what the level offers";
    }
}

}  // namespace
