// The game view's preview markers: the placement ghost, the airport ghost,
// the factories' rally markers and the command-target markers, made in the
// live pools before the models of a pass are queued and taken away after.
//
// They are one machine's view, yet made with the simulation's own creation
// functions, which touch pools, links, generators, faction counters and the
// grids. So the build first copies what creation may touch, and the removal
// puts it back: afterwards every pool (records and reuse order), the world
// list, the generators, the faction table and the path and field grids are
// bit for bit as before the build, and peers cannot drift apart. The one
// exception is what the renderer wrote between the two calls into objects
// that existed before (their drawn flags): those records keep their words
// and only get their list links back.
//
// What is copied depends on what is made. A ghost is a whole army, whose
// model tree decides how many records it takes and which grid cells it
// claims: with a ghost every pool and both grids are copied whole. Markers
// alone are effects: each takes the first free effect slot and the first
// free world object, links in at the list's head and may add a light, so
// only the stretch of the two pools from the first free record over the
// next 160 free ones (the most markers a frame makes), the old head's links,
// the light table, the faction table and the generators are kept.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/effect_asset.h"
#include "ingame/game_view_input.h"
#include "ingame/ingame_page.h"
#include "recorder/recorder.h"
#include "render/dynamic_lights.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "terrain/path_grid.h"
#include "terrain/path_search.h"
#include "terrain/path_reservation.h"
#include "ui/node.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/model_list.h"
#include "world/model_runtime.h"
#include "world/placement.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

// One block of memory the build may change, with its copy.
struct SavedRegion {
    uint8_t* bytes;
    size_t size;
    size_t at;  // offset of the copy in the buffer
};

struct MarkerBuild {
    bool active;  // a build is out and must be taken away
    WorldContext* world;
    uint32_t objectFirst, objectCount;  // the world objects kept: [first, first + count)
    uint32_t objectsHead;
    std::vector<SavedRegion> regions;
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> objects;  // the kept world objects as they were
    WorldObject headObject;        // the list's head object as it was (its links)
    uint32_t markers, factoryMarkers;
    bool ghost;
    bool pathGridSaved;  // the path grid's cells are among the regions
    uint32_t random[2];
    RandomFn randomHook;
    uint32_t placementFailures;
    uint64_t modelListChanges;  // the model list's change count at the build
};
MarkerBuild build;
bool poolFullLogged = false;

void addRegion(void* bytes, size_t size) {
    if (bytes == nullptr || size == 0) return;
    build.regions.push_back({static_cast<uint8_t*>(bytes), size, 0});
}

// The records [first free, the `freeRecords`-th free one] of a pool, or an
// empty range when none is free.
template <class Record, class IsFree>
std::pair<uint32_t, uint32_t> freeStretch(const Record* pool, uint32_t count, uint32_t freeRecords, IsFree isFree) {
    uint32_t first = count, last = count, seen = 0;
    for (uint32_t i = 0; pool != nullptr && i < count && seen < freeRecords; ++i) {
        if (!isFree(pool[i])) continue;
        if (seen++ == 0) first = i;
        last = i;
    }
    return first < count ? std::pair{first, last + 1 - first} : std::pair{0u, 0u};
}

// Copies everything the creation functions may change: with `ghost` all of
// it, else what markers alone change (see the top of this file).
void saveState(WorldContext* world, bool ghost) {
    build.regions.clear();
    build.pathGridSaved = false;
    WorldObject* pool = Ptr32_ToPointer<WorldObject>(world->objectPool);
    const uint32_t objectCount = pool != nullptr ? world->objectCount : 0;
    if (ghost) {
        addRegion(ArmyPool, kArmyPoolBytes);
        addRegion(ModelRuntimePoolBase, size_t{kModelRuntimePoolCount} * sizeof(ModelRuntime));
        addRegion(EffectPool, kEffectPoolBytes);
        addRegion(PathReservationTable, sizeof PathReservationTable);
        if (PathGrid_Exists()) {
            // The costs as a whole: a paused search is run out first, and
            // one paused meanwhile is forgotten when they are put back.
            PathSearch_FinishWavefront();
            build.pathGridSaved = true;
            addRegion(ActivePathGrid.cells,
                      size_t(ActivePathGrid.width) * size_t(ActivePathGrid.height) * sizeof(PathCell));
        }
        if (FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid); grid != nullptr) {
            addRegion(FieldGrid_Cells(grid), size_t{grid->width} * grid->height * sizeof(FieldCell));
        }
        build.objectFirst = 0;
        build.objectCount = objectCount;
    } else {
        constexpr uint32_t kMost = kCommandMarkerLimit + kFactoryMarkerLimit;
        const auto [effectFirst, effectCount] = freeStretch(EffectPool, EffectPool != nullptr ? kEffectPoolCount : 0,
                                                            kMost, [](const EffectSlot& e) { return e.node == 0; });
        addRegion(EffectPool + effectFirst, size_t{effectCount} * sizeof(EffectSlot));
        const auto [first, count] = freeStretch(pool, objectCount, kMost,
                                                [](const WorldObject& o) { return (o.flags & kObjectInUse) == 0; });
        build.objectFirst = first;
        build.objectCount = count;
    }
    addRegion(&Factions, sizeof Factions);
    addRegion(DynamicLightTable, sizeof DynamicLightTable);
    size_t total = 0;
    for (SavedRegion& r : build.regions) {
        r.at = total;
        total += r.size;
    }
    build.buffer.resize(total);
    for (const SavedRegion& r : build.regions) std::memcpy(build.buffer.data() + r.at, r.bytes, r.size);
    build.world = world;
    build.objectsHead = world->objects;
    const size_t objectBytes = size_t{build.objectCount} * sizeof(WorldObject);
    build.objects.resize(objectBytes);
    if (objectBytes != 0) std::memcpy(build.objects.data(), pool + build.objectFirst, objectBytes);
    const WorldObject* head = Ptr32_ToPointer<const WorldObject>(world->objects);
    build.headObject = head != nullptr ? *head : WorldObject{};
    build.random[0] = RandomPrimaryState;
    build.random[1] = RandomSecondaryState;
    build.randomHook = RandomHook_Next;
    build.placementFailures = PlacementFailureCount;
    build.modelListChanges = WorldModelList_Changes();
    build.active = true;
}

void restoreState() {
    for (const SavedRegion& r : build.regions) std::memcpy(r.bytes, build.buffer.data() + r.at, r.size);
    if (build.pathGridSaved) PathSearch_ForgetPausedWavefront();  // the costs are the saved ones again
    WorldContext* world = build.world;
    WorldObject* pool = Ptr32_ToPointer<WorldObject>(world->objectPool);
    const uint32_t count = std::min<uint32_t>(build.objectCount, static_cast<uint32_t>(build.objects.size() / sizeof(WorldObject)));
    const WorldObject* saved = reinterpret_cast<const WorldObject*>(build.objects.data());
    for (uint32_t i = 0; pool != nullptr && i < count; ++i) {
        WorldObject& object = pool[build.objectFirst + i];
        if ((saved[i].flags & kObjectInUse) == 0) {
            if (std::memcmp(&object, &saved[i], sizeof(WorldObject)) != 0) object = saved[i];
        } else {
            object.prev = saved[i].prev;
            object.next = saved[i].next;
        }
    }
    // The old head (anywhere in the pool) got a marker as its previous object.
    if (WorldObject* head = Ptr32_ToPointer<WorldObject>(build.objectsHead); head != nullptr) {
        head->prev = build.headObject.prev;
        head->next = build.headObject.next;
    }
    world->objects = build.objectsHead;
    // The list came back as bytes: the model list beside it is built again
    // when the build linked model nodes into it (a ghost's nodes, whose
    // records the next link reuses). Markers are effects and a frame that
    // linked no model node leaves it as it was: it is kept.
    if (WorldModelList_Changes() != build.modelListChanges) WorldModelList_Rebuild();
    RandomPrimaryState = build.random[0];
    RandomSecondaryState = build.random[1];
    RandomHook_Next = build.randomHook;
    PlacementFailureCount = build.placementFailures;
    // Nothing of the build stays behind (no link into a pool that goes
    // with its session).
    build.active = false;
    build.world = nullptr;
    build.regions.clear();
    build.objectsHead = build.objectFirst = build.objectCount = 0;
    build.headObject = WorldObject{};
    build.random[0] = build.random[1] = build.placementFailures = 0;
    build.markers = build.factoryMarkers = 0;
    build.ghost = false;
    build.pathGridSaved = false;
}

uint32_t localFaction(WorldContext* world) { return world->viewFaction & 7; }

// Where markers stand already (x, y), to make none twice.
struct MarkerSpot {
    int32_t x, y;
};

// An effect object of `definition` on the ground at (x, y) with tint -1; null
// when a pool is full (logged once).
WorldObject* makeMarker(EffectDefinition* definition, int32_t x, int32_t y, WorldContext* world) {
    const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid);
    int32_t z = 0;
    if (grid != nullptr) FieldGrid_HeightAt(y, x, grid, &z);
    EffectSlot* slot = Effect_Create(kEffectOwnerNone, 0, 0, 0, 0, z, y, x, definition, world);
    WorldObject* node = slot != nullptr ? Ptr32_ToPointer<WorldObject>(slot->node) : nullptr;
    if (node == nullptr) {
        if (!poolFullLogged) {
            poolFullLogged = true;
            Log_Write("preview markers: effect or object pool full, command-target marker skipped");
        }
        return nullptr;
    }
    node->tint = 0xFFFFFFFFu;
    return node;
}

void placementGhost(UiNode* view, WorldContext* world) {
    const PlayerSelectionBlock* block = SelectionBlock_Of(world->localPlayer);
    const void* asset = block != nullptr ? Ptr32_ToPointer<const void>(block->pendingPlacement) : nullptr;
    if (asset == nullptr || GameViewInput.placementDepth == kNoGround) return;
    (void)view;
    const uint32_t assetId = AssetBytes_Get32(asset, 8);
    const uint32_t faction = localFaction(world);
    const uint32_t angle = GameViewInput.placementAngle;
    int32_t y = GameViewInput.placementY, x = GameViewInput.placementX;
    uint32_t tint = 0xCFFFFFFFu;
    PlacementFailureCount = 1;
    const bool none = ArmyPlacement_CheckWithNeighbours(0, angle, y, x, assetId, faction, world);
    if (none && PlacementFailureCount < 2) return;
    if (none) tint = 0x4FFFFFFFu;
    if (!none) {
        y = PlacementFoundPosition.y;
        x = PlacementFoundPosition.x;
    }
    PlacementFailureCount = 1;
    if (!ArmyPlacement_Check(0, 0, angle, y, x, assetId, faction, world, nullptr) && PlacementFailureCount < 2) {
        tint &= 0xFF707070u;
    }
    uint32_t error = 0;
    Army* ghost = Army_Create(0, angle, y, x, faction, assetId, world, &error);
    if (ghost == nullptr) return;
    build.ghost = true;
    WorldObject* node = Ptr32_ToPointer<WorldObject>(ghost->node);
    node->tint = tint;
    ModelNode_UpdateTransforms(node);
    const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(ghost->runtime);
    const ModelDefinition* definition = runtime != nullptr ? ModelRuntime_Definition(runtime) : nullptr;
    if (definition != nullptr && AssetBytes_Get32(definition, 76) == 13 && node->childCount > 3) {
        if (WorldObject* part = Ptr32_ToPointer<WorldObject>(node->children[3]); part != nullptr) {
            part->tint |= 0xFF000000u;
        }
    }
}

void airportGhost(WorldContext* world) {
    if (GameViewInput.inputFlags != 0 || GameViewInput.airportAsset == 0 || GameViewInput.airportDepth == kNoGround) {
        return;
    }
    uint32_t error = 0;
    Army* ghost = Army_Create(0, GameViewInput.airportAngle, GameViewInput.airportY, GameViewInput.airportX,
                              localFaction(world), GameViewInput.airportAsset, world, &error);
    if (ghost == nullptr) return;
    build.ghost = true;
    WorldObject* node = Ptr32_ToPointer<WorldObject>(ghost->node);
    node->tint = 0xCFFFFFFFu;
    ModelNode_UpdateTransforms(node);
}

void factoryMarkers(WorldContext* world) {
    EffectDefinition* definition = EffectAsset_Find(kFactoryMarkerEffect);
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
    EffectDefinition* point = EffectAsset_Find(kPointMarkerEffect);
    EffectDefinition* target = EffectAsset_Find(kTargetMarkerEffect);
    const PlayerSelectionBlock* block = SelectionBlock_Of(world->localPlayer);
    if (point == nullptr || target == nullptr || block == nullptr) return;
    const uint32_t faction = localFaction(world);
    MarkerSpot spots[kCommandMarkerLimit];
    uint32_t count = 0;
    // A marker at (x, y) unless one stands there or it is the army's own
    // position; false once the limit is reached.
    auto place = [&](EffectDefinition* definition, int32_t x, int32_t y, const WorldObject* own,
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

// Whether a ghost may be made (an army, before any copy is taken).
bool ghostToMake() {
    return (GameFlagWord & kGameFlagPlacementPending) != 0 ||
           (GameViewInput.airportAsset != 0 && GameViewInput.airportDepth != kNoGround);
}

// Whether anything would be made (before any copy is taken).
bool anythingToMake(WorldContext* world) {
    if (ghostToMake()) return true;
    if (EffectAsset_Find(kFactoryMarkerEffect) != nullptr) {
        for (const WorldObject* o = Ptr32_ToPointer<const WorldObject>(world->objects); o != nullptr;
             o = Ptr32_ToPointer<const WorldObject>(o->next)) {
            const ModelRuntime* runtime = o->kind == kObjectModelNode ? Ptr32_ToPointer<const ModelRuntime>(o->owner) : nullptr;
            if (runtime != nullptr && (runtime->state & 0x800) != 0) return true;
        }
    }
    const PlayerSelectionBlock* block = SelectionBlock_Of(world->localPlayer);
    if (block == nullptr || EffectAsset_Find(kPointMarkerEffect) == nullptr || EffectAsset_Find(kTargetMarkerEffect) == nullptr) {
        return false;
    }
    for (uint32_t s = 0; s < kSelectionSlots; ++s) {
        if (SelectionLink_Army(block->selection[s]) != nullptr) return true;
    }
    return false;
}

}  // namespace

uint32_t PreviewMarkers_Count() { return build.markers; }
uint32_t PreviewMarkers_FactoryCount() { return build.factoryMarkers; }
bool PreviewMarkers_HasGhost() { return build.ghost; }

void GameViewInput_DrawPreviewMarkers(uint32_t remove) {
    if (InGamePageRoot == nullptr) return;
    GameViewInput_DrawPreviewMarkersOn(remove, reinterpret_cast<UiNode*>(InGamePageRoot + kInGameGameView));
}

void GameViewInput_DrawPreviewMarkersOn(uint32_t remove, UiNode* view) {
    // A build left out (a pass that never took its markers away) goes first,
    // whatever the switches say now.
    if (remove != 0 || build.active) {
        if (build.active) restoreState();
        if (remove != 0) return;
    }
    if (RecorderActiveFlag != 0 || RecorderMode == kRecorderReplaying || view == nullptr || (view->state & kUiDisabled) != 0 ||
        (view->kindFlags & kGameViewCameraLocked) != 0 || (GameFlagWord & 0x100) != 0) {
        return;
    }
    WorldContext* world = reinterpret_cast<WorldContext*>(view);
    if (!anythingToMake(world)) return;
    saveState(world, ghostToMake());
    if ((GameFlagWord & kGameFlagPlacementPending) != 0) {
        placementGhost(view, world);
    } else if (!Selection_CheckOwnPads(localFaction(world))) {
        airportGhost(world);
    }
    factoryMarkers(world);
    commandMarkers(world);
}
