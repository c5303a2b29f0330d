// The in-game commands that act on the world in a headless session: a
// building held for placement is put down at the point or at a free
// neighbouring point, stays pending when all five points are blocked or the
// army cannot be made, and only the sender's own placement mode ends;
// leaving with c = 1 removes the sender's armies and keeps the others'.
#include <gtest/gtest.h>

#include <vector>

#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "ingame/game_view_input.h"
#include "ingame/ingame_commands.h"
#include "session/session.h"
#include "session/session_state.h"
#include "terrain/field_visibility.h"
#include "tests/sim/sim_buildings.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/placement.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kBuilderRadius = 30000;

class SimPlaceBuildingTest : public SimSessionTest {
protected:
    SimPlaceBuildingTest() : SimSessionTest("simplace") {}
    static void InSession(const std::function<void()>& body) {
        SimOptions options;
        options.ticks = 1;
        options.every = 1;
        options.beforeTick = [&](uint32_t tick) {
            if (tick == 1) body();
        };
        const SimResult result = Sim_Run(options);
        ASSERT_TRUE(result.started) << result.error;
    }
};

WorldObject* NodeOf(const Army* army) { return Ptr32_ToPointer<WorldObject>(army->node); }

uint32_t LiveArmiesOf(uint32_t faction) {
    uint32_t n = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) n += ArmyPool[slot].node != 0 && ArmyPool[slot].faction == faction;
    return n;
}

// Around the ready-list producer of faction 1 (the factory 23,050 units
// away builds within 30,000): its own point and the four neighbours are
// taken; 1,024 above and 512 left of it the point is taken but a
// neighbour is free; 4,096 below it everything is free.
TEST_F(SimPlaceBuildingTest, ABuildingGoesToThePointOrAFreeNeighbourOrStaysPending) {
    ASSERT_TRUE(SimBuildings_WriteDirectory(root_.path(),
                                            {{kSimFactoryDesign, 1, 20, 10}, {kSimProducerDesign, 1, 20, 20},
                                             {kSimUnitDesign, 1, 30, 10}, {kSimUnitDesign, 2, 30, 30},
                                             {kSimUnitDesign, 2, 32, 30}}));
    InSession([] {
        WorldContext* world = Session_World();
        ASSERT_NE(world, nullptr);
        ASSERT_EQ(world->viewFaction, 1u);
        const Army* producer = Sim_ArmiesOfDesign(kSimProducerDesign).at(0);
        const Army* factory = Sim_ArmiesOfDesign(kSimFactoryDesign).at(0);
        AssetBytes_Put32(ModelRuntime_Definition(Ptr32_ToPointer<ModelRuntime>(factory->runtime)), 412, kBuilderRadius);
        FieldVisibility_RevealAll(1, Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid));
        const int32_t py = NodeOf(producer)->matrix.m[10], px = NodeOf(producer)->matrix.m[9];
        PlayerSelectionBlock* local = SelectionBlock_Of(world->localPlayer);
        ASSERT_NE(local, nullptr);
        ASSERT_EQ(local->faction, 1u);
        const uint32_t asset = Ptr32_FromPointer(ArmyAsset_Find(kSimProducerDesign));
        auto place = [&](uint32_t player, int32_t y, int32_t x) {
            SelectionBlock_Of(player)->pendingPlacement = asset;
            PlacementMode_Begin(kSimProducerDesign);
            ProductionCommand_PlaceBuilding(player, 0, static_cast<uint32_t>(y), static_cast<uint32_t>(x));
        };

        // All five points taken: still pending, nothing made, the mode goes on.
        const size_t before = Sim_ArmiesOfDesign(kSimProducerDesign).size();
        const uint32_t built = Factions.records[1].buildingsBuilt;
        place(world->localPlayer, py, px);
        EXPECT_EQ(local->pendingPlacement, asset);
        EXPECT_EQ(Sim_ArmiesOfDesign(kSimProducerDesign).size(), before);
        EXPECT_NE(GameFlagWord & kGameFlagPlacementPending, 0u);

        // A free neighbour: the building stands there, counted, tinted as
        // the local faction's own, and the local placement mode ends.
        place(world->localPlayer, py - 1024, px - 512);
        EXPECT_EQ(local->pendingPlacement, 0u);
        std::vector<Army*> producers = Sim_ArmiesOfDesign(kSimProducerDesign);
        ASSERT_EQ(producers.size(), before + 1);
        const WorldObject* made = NodeOf(producers.back());
        EXPECT_EQ(made->matrix.m[10], PlacementFoundPosition.y);
        EXPECT_EQ(made->matrix.m[9], PlacementFoundPosition.x);
        EXPECT_FALSE(made->matrix.m[10] == py - 1024 && made->matrix.m[9] == px - 512) << "not the taken point";
        EXPECT_EQ(made->tint, 0x7FFFFFFFu);
        EXPECT_EQ(Factions.records[1].buildingsBuilt, built + 1);
        EXPECT_EQ(GameFlagWord & kGameFlagPlacementPending, 0u);
        EXPECT_EQ(GameViewInput.placementAsset, 0u);

        // Another player's placement ends only its own pending building, not
        // this machine's placement mode.
        static PlayerSelectionBlock otherBlock{};
        PlayerSelectionBlock* other = &otherBlock;
        ASSERT_EQ(PlayerSelectionBlockTable[1], nullptr);
        PlayerSelectionBlockTable[1] = other;
        other->faction = 1;
        place(1, py + 4096, px);
        EXPECT_EQ(other->pendingPlacement, 0u);
        EXPECT_EQ(Sim_ArmiesOfDesign(kSimProducerDesign).size(), before + 2);
        EXPECT_NE(GameFlagWord & kGameFlagPlacementPending, 0u) << "the sender's own 0x20 only";
        PlayerSelectionBlockTable[1] = nullptr;
        PlacementMode_End();

        // The army cannot be made (every pool slot taken): still pending.
        std::vector<uint32_t> freed;
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            if (ArmyPool[slot].node == 0) {
                ArmyPool[slot].node = 1;
                freed.push_back(slot);
            }
        }
        place(world->localPlayer, py + 4096, px + 4096);
        for (uint32_t slot : freed) ArmyPool[slot].node = 0;
        EXPECT_EQ(local->pendingPlacement, asset);
        local->pendingPlacement = 0;
        PlacementMode_End();

        // Leaving with c = 1: every army of the sender's faction goes, the
        // other faction's stay.
        ASSERT_GT(LiveArmiesOf(1), 0u);
        const uint32_t others = LiveArmiesOf(2);
        ASSERT_GT(others, 0u);
        SessionCommand_LeaveGame(world->localPlayer, 0, 0, 1);
        EXPECT_EQ(LiveArmiesOf(1), 0u);
        EXPECT_EQ(LiveArmiesOf(2), others);
        EXPECT_EQ(GameFlagWord & (0x10000 | 0x20000), 0u) << "the player stays in the game";
    });
}

}  // namespace
