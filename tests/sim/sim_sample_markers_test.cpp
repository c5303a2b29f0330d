// The game view's markers on the sample game directory's levels: every
// level lists the marker effects, so a unit of the player's faction given a
// move order (the command a right click sends) shows the move marker where
// it is going, and a factory of the player's given a rally point shows its
// rally marker there. Each marker is an effect node of the
// level's marker effect, drawn with its sprite, standing upright on its
// point (an effect node is put down with its angles 0, unlike an army's
// upright root, so the sample's marker meshes are made for that).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/effect_asset.h"
#include "ingame/game_view_input.h"
#include "render/model_render.h"
#include "render/terrain_resources.h"
#include "session/session.h"
#include "tests/sim/sim_sample_levels.h"
#include "ui/node.h"
#include "world/army.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kLocal = 1;

class SimSampleMarkersTest : public SimSampleLevelsTest {
protected:
    SimSampleMarkersTest() : SimSampleLevelsTest("simmarkers") {}
};

// The roots the last marker build handed to the scene's passes.
std::vector<const WorldObject*> Roots() {
    std::vector<const WorldObject*> roots;
    for (const WorldObject* o = Ptr32_ToPointer<const WorldObject>(ScenePreviewObjects); o != nullptr && roots.size() < 400;
         o = Ptr32_ToPointer<const WorldObject>(o->next)) {
        roots.push_back(o);
    }
    return roots;
}

TEST_F(SimSampleMarkersTest, AMoveOrderAndAFactoryShowTheirMarkersOnEverySampleLevel) {
    const struct {
        const char* name;
        const char16_t* level;
        const char16_t* field;
        uint32_t playMask;
        bool factory;  // the player's faction starts with a factory
    } cases[] = {
        {"island", u"level\\sample.lev", u"level\\sample.fld", 0b110, true},
        {"canyon", u"level\\canyon.lev", u"level\\canyon.fld", 0b11110, true},
        {"outpost", u"level\\outpost.lev", u"level\\sample.fld", 0b110, true},
        {"workshop", u"level\\workshop.lev", u"level\\sample.fld", 0b110, true},
        {"skirmish", u"level\\skirmish.lev", u"level\\skirmish.fld", 0b110, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool checked = false;
        SimOptions options;
        options.levelPath = c.level;
        options.fieldPath = c.field;
        options.playMask = c.playMask;
        options.ticks = 4;
        options.every = 4;
        options.installHooks = [] { AssetServiceSlots.TerrainTextureSets = TerrainVisualResources_SoilTextureSets; };
        options.afterTick = [&](uint32_t tick) {
            if (tick != 2) return;
            for (uint32_t id : {kFactoryMarkerEffect, kPointMarkerEffect, kTargetMarkerEffect}) {
                EXPECT_NE(EffectAsset_Find(id), nullptr) << "effect " << id;
            }
            // The first mobile unit and the first factory of the player's
            // faction.
            Army* unit = nullptr;
            Army* factory = nullptr;
            for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
                Army& a = ArmyPool[slot];
                const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(a.runtime);
                const ModelDefinition* model = runtime != nullptr ? ModelRuntime_Definition(runtime) : nullptr;
                if (a.node == 0 || a.faction != kLocal || model == nullptr) continue;
                if (unit == nullptr && AssetBytes_Get32(model, 24) != 0) unit = &a;
                if (factory == nullptr && AssetBytes_Get32(model, 76) == 13) factory = &a;
            }
            ASSERT_NE(unit, nullptr);
            EXPECT_EQ(factory != nullptr, c.factory);
            const uint32_t player = Session_World()->localPlayer;
            PlayerSelectionBlock* block = SelectionBlock_Of(player);
            ASSERT_NE(block, nullptr);
            const WorldObject* node = Ptr32_ToPointer<const WorldObject>(unit->node);
            const int32_t x = node->matrix.m[9] + 3000, y = node->matrix.m[10];
            // The orders as a right click gives them: the factory alone
            // selected gets a rally point, then the unit is sent.
            if (factory != nullptr) {
                std::memset(block->selection, 0, sizeof block->selection);
                block->selection[0] = Ptr32_FromPointer(factory);
                SelectionCommand_MoveTo(player, 0, static_cast<uint32_t>(y - 2000), static_cast<uint32_t>(x));
            }
            std::memset(block->selection, 0, sizeof block->selection);
            block->selection[0] = Ptr32_FromPointer(unit);
            SelectionCommand_MoveTo(player, 0, static_cast<uint32_t>(y), static_cast<uint32_t>(x));
            ASSERT_NE(unit->flags & kArmyMoving, 0u);
            UiNode* view = reinterpret_cast<UiNode*>(Session_World());
            GameViewInput_DrawPreviewMarkersOn(0, view);
            ASSERT_EQ(PreviewMarkers_Count(), 1u);
            EXPECT_EQ(PreviewMarkers_FactoryCount() != 0, c.factory);
            const std::vector<const WorldObject*> roots = Roots();
            ASSERT_EQ(roots.size(), PreviewMarkers_Count() + PreviewMarkers_FactoryCount());
            // Factory markers first, then the move marker at the destination.
            const WorldObject* move = roots.back();
            EXPECT_EQ(move->kind, kObjectEffect);
            EXPECT_EQ(move->matrix.m[9], unit->destination[0]);
            EXPECT_EQ(move->matrix.m[10], unit->destination[1]);
            if (factory != nullptr) {
                EXPECT_EQ(roots.front()->matrix.m[9], x);
                EXPECT_EQ(roots.front()->matrix.m[10], y - 2000);
            }
            for (const WorldObject* root : roots) {
                ASSERT_NE(root->mesh, 0u) << "a marker drawn with its sprite";
                // Upright on its point: the corners of its mesh's bounds (x,
                // y and z from +192), put where the node draws them, reach
                // higher above the point than they stand aside of it.
                const uint8_t* mesh = Ptr32_ToPointer<const uint8_t>(root->mesh);
                int32_t bounds[6];
                std::memcpy(bounds, mesh + 192, sizeof bounds);
                int64_t lowest = INT64_MAX, highest = INT64_MIN, aside = 0;
                for (uint32_t corner = 0; corner < 8; ++corner) {
                    const FixedVector local = {bounds[corner & 1], bounds[2 + ((corner >> 1) & 1)],
                                               bounds[4 + ((corner >> 2) & 1)]};
                    FixedVector world;
                    FixedMath_TransformPoint(&world, &local, &root->matrix);
                    lowest = std::min<int64_t>(lowest, world.z - root->matrix.m[11]);
                    highest = std::max<int64_t>(highest, world.z - root->matrix.m[11]);
                    aside = std::max<int64_t>({aside, std::abs(int64_t{world.x} - root->matrix.m[9]),
                                               std::abs(int64_t{world.y} - root->matrix.m[10])});
                }
                EXPECT_GE(lowest, -64) << "a marker stands on its point";
                EXPECT_GT(highest, aside) << "a marker stands upright";
            }
            GameViewInput_DrawPreviewMarkersOn(1, view);
            checked = true;
        };
        const SimResult result = Sim_Run(options);
        EXPECT_TRUE(result.started) << result.error;
        EXPECT_TRUE(checked);
    }
}

}  // namespace
