// The placement ghost stands where the click puts the building: on every
// sample level (the files the sample game directory is made of), for every
// building its production lists can offer and two placement angles, the
// ghost the model-pass hook draws at a point where the building may stand,
// and the primary release at that pointer (which sends the placement): the
// ghost's root has the placed building's position and turn, and its tree
// covers the same ground (the x-y box over every node's mesh). At the first
// angle the pointer stood still since the cursor query; at the second it
// moved after it, and the draw found the ground under it that the click
// then takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/asset_services.h"
#include "frontend/scene_view.h"
#include "ingame/game_view_input.h"
#include "ingame/ingame_page.h"
#include "render/terrain_resources.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/ki_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/fixtures/workshop_level.h"
#include "tests/sim/sim_buildings.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_page_hooks.h"
#include "tests/sim/sim_sample_levels.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/army_preview.h"
#include "world/computer_player.h"
#include "world/faction.h"
#include "world/placement.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

// The design words the build lists read: flags (available 0x1, a building
// 0x10), and the id.
constexpr uint32_t kDesignFlags = 20, kDesignId = 8;

UiNode* View() { return reinterpret_cast<UiNode*>(InGamePageRoot + kInGameGameView); }

uint32_t CallHook(uint32_t word, int32_t y, int32_t x) {
    if (word == 0) return 0xFFFF;
    return reinterpret_cast<ViewPointerHookFn>(static_cast<uintptr_t>(word))(5000, y, x, 0x7FFFFFFF, 0, View());
}

// Where a tree stands: the root's place and turn, and the x-y box of its meshes.
struct Footprint {
    int32_t x, y, z, heading;
    int32_t minX, minY, maxX, maxY;
    bool operator==(const Footprint&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Footprint& f) {
    return out << "at " << f.x << "," << f.y << "," << f.z << " turned " << f.heading << ", box " << f.minX << ","
               << f.minY << " - " << f.maxX << "," << f.maxY;
}
Footprint FootprintOf(const WorldObject* root) {
    const FixedVector at = {root->matrix.m[9], root->matrix.m[10], root->matrix.m[11]};
    ModelBounds box = {at, at};
    ModelTree_GrowBounds(&box, root);
    return {at.x, at.y, at.z, root->heading & 0xFFFF, box.min.x, box.min.y, box.max.x, box.max.y};
}

// The designs the production lists can offer: the available buildings.
std::vector<uint32_t> BuildingDesigns() {
    std::vector<uint32_t> ids;
    for (ArmyAssetRecord* design : ArmyAssetTable) {
        if (design == nullptr) continue;
        const uint32_t flags = AssetBytes_Get32(design, kDesignFlags);
        if ((flags & 0x11) == 0x11) {
            ids.push_back(AssetBytes_Get32(design, kDesignId));
        }
    }
    return ids;
}

// A point near the faction's own armies where the design may be built.
bool FreePoint(uint32_t design, uint32_t angle, uint32_t faction, int32_t* y, int32_t* x) {
    WorldContext* world = Session_World();
    for (int32_t distance = 2048; distance <= 24576; distance += 2048) {
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            const Army& army = ArmyPool[slot];
            if (army.node == 0 || army.faction != faction) continue;
            const WorldObject* node = Ptr32_ToPointer<const WorldObject>(army.node);
            for (const auto& [dy, dx] : std::vector<std::pair<int32_t, int32_t>>{
                     {distance, 0}, {-distance, 0}, {0, distance}, {0, -distance}, {distance, distance}}) {
                const int32_t py = node->matrix.m[10] + dy, px = node->matrix.m[9] + dx;
                if (!ArmyPlacement_CheckWithNeighbours(0, angle, py, px, design, faction, world)) {
                    *y = py;
                    *x = px;
                    return true;
                }
            }
        }
    }
    return false;
}

class SimGhostFootprintTest : public SimSampleLevelsTest {
protected:
    SimGhostFootprintTest() : SimSampleLevelsTest("simghost") {}
};

TEST_F(SimGhostFootprintTest, TheGhostStandsWhereTheClickPlacesEveryBuildingOfEverySampleLevel) {
    const std::pair<const char16_t*, const char16_t*> levels[] = {
        {u"level\\sample.lev", u"level\\sample.fld"},     {u"level\\canyon.lev", u"level\\canyon.fld"},
        {u"level\\outpost.lev", u"level\\sample.fld"},    {u"level\\workshop.lev", u"level\\sample.fld"},
        {u"level\\skirmish.lev", u"level\\skirmish.fld"},
    };
    uint32_t compared = 0, offered = 0;
    for (const auto& [level, field] : levels) {
        SCOPED_TRACE(std::string(level, level + std::char_traits<char16_t>::length(level)));
        SimOptions options;
        options.levelPath = level;
        options.fieldPath = field;
        options.ticks = 1;
        options.every = 1;
        options.installHooks = [] {
            AssetServiceSlots.TerrainTextureSets = TerrainVisualResources_SoilTextureSets;
            SimPage_InstallHooks();
            GameViewInput_FillSessionHooks();
        };
        options.beforeTick = [&](uint32_t tick) {
            if (tick != 1) return;
            WorldContext* world = Session_World();
            ASSERT_NE(InGamePageRoot, nullptr);
            // The headless page is not laid out: the view takes a screen.
            UiNode* viewNode = View();
            const int32_t savedRect[4] = {viewNode->left, viewNode->top, viewNode->right, viewNode->bottom};
            viewNode->left = viewNode->top = 0;
            viewNode->right = 640;
            viewNode->bottom = 480;
            const SceneViewNode* view = SceneView_Of(View());
            PlayerSelectionBlock* block = SelectionBlock_Of(world->localPlayer);
            ASSERT_NE(block, nullptr);
            const uint32_t faction = block->faction;
            ASSERT_EQ(faction, world->viewFaction & 7);
            FieldVisibility_RevealAll(faction, Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid));
            // The island and the outpost offer none.
            const std::vector<uint32_t> designs = BuildingDesigns();
            offered += static_cast<uint32_t>(designs.size());
            for (uint32_t design : designs) {
                for (uint32_t angle : {0u, 0x2C00u}) {
                    SCOPED_TRACE(testing::Message() << "design " << design << ", angle " << angle);
                    int32_t y = 0, x = 0;
                    if (!FreePoint(design, angle, faction, &y, &x)) {
                        ADD_FAILURE() << "no free point for the building";
                        continue;
                    }
                    block->pendingPlacement = Ptr32_FromPointer(ArmyAsset_Find(design));
                    PlacementMode_Begin(design);
                    GameViewInput.placementAngle = angle;
                    SceneViewNode* sceneView = SceneView_Of(View());
                    if (angle == 0) {
                        // The pointer still since the cursor query: its point.
                        EXPECT_EQ(CallHook(view->hookCursorFree, y, x), 45u) << "the cursor says it may stand there";
                        sceneView->groundDepth = kNoGround;
                    } else {
                        // The pointer moved after the query (which kept the
                        // point of the draw before): the draw's terrain pass
                        // found the ground under it that the click takes.
                        CallHook(view->hookCursorFree, y + 1536, x - 1536);
                        sceneView->groundDepth = 5000;
                        sceneView->groundPoint[1] = y;
                        sceneView->groundPoint[0] = x;
                        sceneView->pointerX = ((View()->left + View()->right) / 2) << 12;
                        sceneView->pointerY = ((View()->top + View()->bottom) / 2) << 12;
                    }
                    GameViewInput_DrawPreviewMarkersOn(0, View());
                    sceneView->groundDepth = kNoGround;
                    const WorldObject* ghost = PreviewMarkers_Ghost();
                    if (ghost == nullptr) {
                        ADD_FAILURE() << "no ghost drawn";
                        GameViewInput_DrawPreviewMarkersOn(1, View());
                        continue;
                    }
                    const Footprint drawn = FootprintOf(ghost);
                    GameViewInput_DrawPreviewMarkersOn(1, View());
                    const std::vector<Army*> before = Sim_ArmiesOfDesign(design);
                    CallHook(view->hookPrimaryRelease, y, x);
                    const std::vector<Army*> after = Sim_ArmiesOfDesign(design);
                    if (after.size() != before.size() + 1) {
                        ADD_FAILURE() << "the click placed nothing";
                        continue;
                    }
                    Army* placed = nullptr;
                    for (Army* a : after) {
                        if (std::find(before.begin(), before.end(), a) == before.end()) placed = a;
                    }
                    ASSERT_NE(placed, nullptr);
                    EXPECT_EQ(drawn, FootprintOf(Ptr32_ToPointer<const WorldObject>(placed->node)));
                    ++compared;
                }
            }
            viewNode->left = savedRect[0];
            viewNode->top = savedRect[1];
            viewNode->right = savedRect[2];
            viewNode->bottom = savedRect[3];
        };
        const SimResult result = Sim_Run(options);
        ASSERT_TRUE(result.started) << result.error;
    }
    EXPECT_GE(offered, 3u) << "the canyon, the workshop and the skirmish offer buildings";
    EXPECT_EQ(compared, 2 * offered);
    std::printf("compared the ghost and the placed building of %u designs at two angles\n", offered);
}

}  // namespace
