// The game view's preview markers: the placement ghost, the airport ghost,
// the factories' rally markers and the command-target markers.
//
// They are one machine's view of the game, drawn in every game alike
// (recorded, replayed, networked or not), so they are made from nothing the
// simulation owns: the ghosts are preview models (world/preview_model.h)
// and the markers effect nodes filled for drawing only, all in this file's
// own records. The model-pass hook builds them and hands their roots to the
// scene's model passes (ScenePreviewObjects; the pass after the terrain
// draws them), and takes them away after the pass. The ghost stands where a
// click would put the army: on the ground point the draw found under the
// pointer, which the next click takes (see clickPoint). They take no pool record, no object id, no random number and no
// word of the saved or hashed state; only the two display words of the
// placement checks (PlacementFailureCount, PlacementFoundPosition) are used
// for the ghost's tint and put back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/effect_asset.h"
#include "frontend/scene_view_node.h"
#include "ingame/game_view_input.h"
#include "ingame/ingame_page.h"
#include "render/model_render.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "ui/node.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/model_runtime.h"
#include "world/placement.h"
#include "world/preview_model.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kMarkerRecords = kCommandMarkerLimit + kFactoryMarkerLimit;

// The records of one build: at most one ghost (placement or airport) and
// the markers.
PreviewModel ghost;
WorldObject markerNodes[kMarkerRecords];
struct {
    uint32_t markers, factoryMarkers, used;  // used: records of markerNodes taken
    bool ghost;
} build;

// Links the roots of the build into the scene's preview chain.
void publish() {
    uint32_t head = 0;
    for (uint32_t i = build.used; i-- > 0;) {
        markerNodes[i].next = head;
        head = Ptr32_FromPointer(&markerNodes[i]);
    }
    if (build.ghost && ghost.root != nullptr) {
        ghost.root->next = head;
        head = Ptr32_FromPointer(ghost.root);
    }
    ScenePreviewObjects = head;
}

// The records are cleared as well: nothing of a build links into the
// arena once it is taken away (its level and assets may go next).
void takeAway() {
    ScenePreviewObjects = 0;
    std::memset(markerNodes, 0, size_t{build.used} * sizeof(WorldObject));
    std::memset(ghost.nodes, 0, size_t{ghost.used} * sizeof(WorldObject));
    build.markers = build.factoryMarkers = build.used = 0;
    build.ghost = false;
    ghost.root = nullptr;
    ghost.used = 0;
}

uint32_t localFaction(WorldContext* world) { return world->viewFaction & 7; }

// Where markers stand already (x, y), to make none twice.
struct MarkerSpot {
    int32_t x, y;
};

// An effect node of `definition` on the ground at (x, y) with tint -1 in the
// next marker record; null when none is left.
WorldObject* makeMarker(const EffectDefinition* definition, int32_t x, int32_t y, WorldContext* world) {
    if (build.used == kMarkerRecords) return nullptr;
    const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid);
    int32_t z = 0;
    if (grid != nullptr) FieldGrid_HeightAt(y, x, grid, &z);
    WorldObject* node = &markerNodes[build.used];
    if (!Effect_FillPreviewNode(node, 0, 0, 0, z, y, x, definition, world)) return nullptr;
    ++build.used;
    node->tint = 0xFFFFFFFFu;
    return node;
}

// Where a click would put the ghost's army now. A release takes the ground
// point the last draw found under the pointer; the cursor query keeps an
// older one (from the draw before its pointer event). Once this draw's
// terrain pass has found ground under the pointer inside the view, the
// ghost stands on that point, which every click until the next draw takes;
// else on the point the query kept (false when that has no ground).
bool clickPoint(UiNode* view, int32_t keptDepth, int32_t keptY, int32_t keptX, int32_t* y, int32_t* x) {
    const SceneViewNode* v = SceneView_Of(view);
    const int32_t px = v->pointerX >> 12, py = v->pointerY >> 12;
    if (v->groundDepth != kNoGround && px >= view->left && px < view->right && py >= view->top && py < view->bottom) {
        *y = v->groundPoint[1];
        *x = v->groundPoint[0];
        return true;
    }
    *y = keptY;
    *x = keptX;
    return keptDepth != kNoGround;
}

void placementGhost(UiNode* view, WorldContext* world) {
    const PlayerSelectionBlock* block = SelectionBlock_Of(world->localPlayer);
    const void* asset = block != nullptr ? Ptr32_ToPointer<const void>(block->pendingPlacement) : nullptr;
    int32_t y = 0, x = 0;
    if (asset == nullptr ||
        !clickPoint(view, GameViewInput.placementDepth, GameViewInput.placementY, GameViewInput.placementX, &y, &x)) {
        return;
    }
    const uint32_t assetId = AssetBytes_Get32(asset, 8);
    const uint32_t faction = localFaction(world);
    const uint32_t angle = GameViewInput.placementAngle;
    const uint32_t failures = PlacementFailureCount;
    const PlacementPoint found = PlacementFoundPosition;
    uint32_t tint = 0xCFFFFFFFu;
    PlacementFailureCount = 1;
    const bool none = ArmyPlacement_CheckWithNeighbours(0, angle, y, x, assetId, faction, world);
    bool made = !(none && PlacementFailureCount < 2);
    if (made) {
        if (none) tint = 0x4FFFFFFFu;
        if (!none) {
            y = PlacementFoundPosition.y;
            x = PlacementFoundPosition.x;
        }
        PlacementFailureCount = 1;
        if (!ArmyPlacement_Check(0, 0, angle, y, x, assetId, faction, world, nullptr) && PlacementFailureCount < 2) {
            tint &= 0xFF707070u;
        }
    }
    PlacementFailureCount = failures;
    PlacementFoundPosition = found;
    if (!made) return;
    WorldObject* node = PreviewModel_Build(&ghost, assetId, faction, angle, y, x, tint, world);
    if (node == nullptr) return;
    build.ghost = true;
    // A factory's ghost shows the part in its fourth slot solid.
    if (ghost.runtimeClass == 13 && node->childCount > 3) {
        if (WorldObject* part = Ptr32_ToPointer<WorldObject>(node->children[3]); part != nullptr) {
            part->tint |= 0xFF000000u;
        }
    }
}

void airportGhost(UiNode* view, WorldContext* world) {
    int32_t y = 0, x = 0;
    if (GameViewInput.inputFlags != 0 || GameViewInput.airportAsset == 0 ||
        !clickPoint(view, GameViewInput.airportDepth, GameViewInput.airportY, GameViewInput.airportX, &y, &x)) {
        return;
    }
    build.ghost = PreviewModel_Build(&ghost, GameViewInput.airportAsset, localFaction(world), GameViewInput.airportAngle,
                                     y, x, 0xCFFFFFFFu, world) != nullptr;
}

void factoryMarkers(WorldContext* world) {
    const EffectDefinition* definition = EffectAsset_Find(kFactoryMarkerEffect);
    if (definition == nullptr) return;
    const uint32_t faction = localFaction(world);
    // The factories first, then the markers: a marker links itself at the
    // head of the list the walk is on.
    std::vector<const ModelRuntime*> factories;
    for (const WorldObject* o = Ptr32_ToPointer<const WorldObject>(world->objects); o != nullptr;
         o = Ptr32_ToPointer<const WorldObject>(o->next)) {
        if (o->kind != kObjectModelNode || o->parent != 0) continue;
        const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(o->owner);
        if (runtime == nullptr || runtime->root != Ptr32_FromPointer(o) || (runtime->state & 0x800) == 0) continue;
        const ModelDefinition* model = ModelRuntime_Definition(runtime);
        const Army* army = SelectionLink_Army(runtime->army);
        if (model == nullptr || AssetBytes_Get32(model, 76) != 13 || army == nullptr || army->faction != faction) continue;
        factories.push_back(runtime);
        if (factories.size() == kFactoryMarkerLimit) break;
    }
    for (const ModelRuntime* runtime : factories) {
        const int32_t x = runtime->classState96[(120 - 96) / 4], y = runtime->classState96[(124 - 96) / 4];
        if (makeMarker(definition, x, y, world) != nullptr) ++build.factoryMarkers;
    }
}

void commandMarkers(WorldContext* world) {
    const EffectDefinition* point = EffectAsset_Find(kPointMarkerEffect);
    const EffectDefinition* target = EffectAsset_Find(kTargetMarkerEffect);
    const PlayerSelectionBlock* block = SelectionBlock_Of(world->localPlayer);
    if (point == nullptr || target == nullptr || block == nullptr) return;
    const uint32_t faction = localFaction(world);
    MarkerSpot spots[kCommandMarkerLimit];
    uint32_t count = 0;
    // A marker at (x, y) unless one stands there or it is the army's own
    // position; false once the limit is reached.
    auto place = [&](const EffectDefinition* definition, int32_t x, int32_t y, const WorldObject* own,
                     const Army* on) -> bool {
        if (count == kCommandMarkerLimit) return false;
        if (x == own->matrix.m[9] && y == own->matrix.m[10]) return true;
        for (uint32_t i = 0; i < count; ++i) {
            if (spots[i].x == x && spots[i].y == y) return true;
        }
        WorldObject* marker = makeMarker(definition, x, y, world);
        if (marker == nullptr) return true;
        spots[count++] = {x, y};
        if (on != nullptr) {
            const WorldObject* targetNode = Ptr32_ToPointer<const WorldObject>(on->node);
            const ArmyAssetRecord* design = ArmyAsset_Find(on->asset);
            const int64_t value = design != nullptr ? static_cast<int32_t>(AssetBytes_Get32(design, 220)) : 4096;
            if (value != 4096 && targetNode != nullptr && targetNode->radius != 0) {
                marker->matrix.m[11] = static_cast<int32_t>(static_cast<int64_t>(marker->matrix.m[11]) + 324);
                marker->flags |= 0x800;
                marker->word192 = static_cast<uint32_t>(value * 6656 / targetNode->radius);
            }
        }
        return true;
    };
    for (uint32_t s = 0; s < kSelectionSlots; ++s) {
        const Army* army = SelectionLink_Army(block->selection[s]);
        if (army == nullptr || army->faction != faction) continue;
        const WorldObject* own = Ptr32_ToPointer<const WorldObject>(army->node);
        const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(army->runtime);
        const ModelDefinition* model = runtime != nullptr ? ModelRuntime_Definition(runtime) : nullptr;
        if (own == nullptr) continue;
        const bool mobile = model != nullptr && AssetBytes_Get32(model, 24) != 0;
        if (mobile && (army->flags & kArmyMoving) != 0) {
            if (!place(point, army->destination[0], army->destination[1], own, nullptr)) break;
            if ((army->flags & kArmyWaypoints) != 0) {
                const uint32_t n = std::min(army->waypointCount, kArmyWaypointCount);
                for (uint32_t w = 0; w < n; ++w) {
                    if (!place(point, army->waypoints[w][0], army->waypoints[w][1], own, nullptr)) break;
                }
            }
        }
        if ((army->mode & kArmyModePosition) != 0) {
            if (!place(point, army->targetPoint[0], army->targetPoint[1], own, nullptr)) break;
        }
        const Army* targetArmy = SelectionLink_Army(army->target);
        if (targetArmy != nullptr && (army->mode & kArmyModeTarget) != 0) {
            const WorldObject* node = Ptr32_ToPointer<const WorldObject>(targetArmy->node);
            if (node != nullptr && !place(target, node->matrix.m[9], node->matrix.m[10], own, targetArmy)) break;
        }
        if (count == kCommandMarkerLimit) break;
    }
    build.markers = count;
}

}  // namespace

uint32_t PreviewMarkers_Count() { return build.markers; }
uint32_t PreviewMarkers_FactoryCount() { return build.factoryMarkers; }
bool PreviewMarkers_HasGhost() { return build.ghost; }
const WorldObject* PreviewMarkers_Ghost() { return build.ghost ? ghost.root : nullptr; }

void GameViewInput_DrawPreviewMarkers(uint32_t remove) {
    if (InGamePageRoot == nullptr) return;
    GameViewInput_DrawPreviewMarkersOn(remove, reinterpret_cast<UiNode*>(InGamePageRoot + kInGameGameView));
}

void GameViewInput_DrawPreviewMarkersOn(uint32_t remove, UiNode* view) {
    // A build is taken away before the next one (also one a pass left out).
    takeAway();
    if (remove != 0 || view == nullptr || (view->state & kUiDisabled) != 0 ||
        (view->kindFlags & kGameViewCameraLocked) != 0 || (GameFlagWord & 0x100) != 0) {
        return;
    }
    WorldContext* world = reinterpret_cast<WorldContext*>(view);
    if ((GameFlagWord & kGameFlagPlacementPending) != 0) {
        placementGhost(view, world);
    } else if (!Selection_CheckOwnPads(localFaction(world))) {
        airportGhost(view, world);
    }
    factoryMarkers(world);
    commandMarkers(world);
    publish();
}
