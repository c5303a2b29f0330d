// The build-area overlay (see build_area.h). The tints it writes are what
// the view shows, nothing the simulation reads: the grid's changed bit, which
// the site marks raise, is put back as it was.
#include "world/build_area.h"

#include "core/log.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "terrain/field_area.h"
#include "terrain/field_grid.h"
#include "world/army.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

// Lights the cells around the view faction's models where the design being placed may go. The
// design leads to its model definition, which gives the radius, the cell mask and the site-mark
// function; all of these are settled before the world's object list is walked. The walk then calls
// that one function for every node that passes the tests, with the node's own reach added to the
// radius. Definition words are read by byte offset through Get.
static uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }

static constexpr uint32_t kExtractorClass = 14;
static constexpr uint32_t kResourceFlagBase = 2048;

void Placement_MarkBuildArea(const ArmyAssetRecord* design, WorldContext* world) {
    if (design == nullptr || world == nullptr) return;
    auto* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    const void* tree = Ptr32_ToPointer<const void>(Get(design, 12));
    const ModelDefinition* placed = tree != nullptr ? ModelAsset_Find(Get(tree, 32)) : nullptr;
    if (grid == nullptr || placed == nullptr) return;
    const int32_t radius = static_cast<int32_t>(Get(placed, 424));
    uint32_t mask = 0xFFFFFFFFu;
    if (Get(placed, 76) == kExtractorClass) {
        const uint32_t resource = Get(placed, 192);
        if (resource > 1) {
            static bool logged = false;
            if (!logged) {
                logged = true;
                Log_Write("Placement_MarkBuildArea: resource kind %u outside 0..1, no build area marked", resource);
            }
            return;
        }
        // Kind 0 gives the mask 2048 and kind 1 gives 4096; the test above keeps larger kinds from
        // shifting on to other flags.
        mask = kResourceFlagBase << resource;
    }
    const uint32_t movement = Get(placed, 632);
    if (movement >= kFieldSiteFunctionCount) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            Log_Write("Placement_MarkBuildArea: movement kind %u outside 0..4, no build area marked", movement);
        }
        return;
    }
    // The kind indexes the table here, so the range test has to come first; an empty entry also
    // ends the call before any cell is touched.
    const auto mark = reinterpret_cast<FieldSiteMarkFn>(Ptr32_ToPointer<void>(FieldArea_SiteMarkTable[movement]));
    if (mark == nullptr) return;
    const uint32_t runtimeFlags = grid->runtimeFlags;
    for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;
         object = Ptr32_ToPointer<WorldObject>(object->next)) {
        if (object->kind != kObjectModelNode) continue;
        const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(object->owner);
        const Army* army = runtime != nullptr ? Ptr32_ToPointer<const Army>(runtime->army) : nullptr;
        const ModelDefinition* definition = runtime != nullptr ? ModelRuntime_Definition(runtime) : nullptr;
        if (army == nullptr || definition == nullptr || army->faction != world->viewFaction) continue;
        const int32_t reach = static_cast<int32_t>(Get(definition, 412));
        if (reach == 0) continue;
        // The sum is taken unsigned so that it wraps instead of overflowing a signed value. The
        // position goes in as y, then x: m[10] before m[9].
        mark(mask, 0xFFFFFFFFu, static_cast<int32_t>(static_cast<uint32_t>(radius) + static_cast<uint32_t>(reach)),
             object->matrix.m[10], object->matrix.m[9], grid);
    }
    grid->runtimeFlags = runtimeFlags;
}
