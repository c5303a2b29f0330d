// The placement and build checks of the runtime classes, the entry that
// resolves a design to its model and asks its class, the neighbour search,
// and the factory exit's clearance test.
//
// Squared distances are compared in 128 bits, which holds every sum of two
// squared 33-bit differences exactly. Indices taken from model data (the
// runtime class, the movement kind, the resource kind) are checked before
// they index a table or shift a mask; each kind of bad word is logged once.
#include "world/placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/fixedmath.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "terrain/field_area.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "terrain/path_grid.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_list.h"
#include "world/model_runtime.h"
#include "world/runtime_common.h"
#include "world/world_object.h"

PlacementPoint PlacementFoundPosition;
uint32_t PlacementFailureCount;

namespace {

// Definition words.
constexpr uint32_t kDefRuntimeClass = 76;
constexpr uint32_t kDefHeightOffset = 84;
constexpr uint32_t kDefRootNode = 100;
constexpr uint32_t kDefResourceKind = 192;
constexpr uint32_t kDefRadius = 220;
constexpr uint32_t kDefBuildRadius = 412;
constexpr uint32_t kDefBuildReach = 424;
constexpr uint32_t kDefClearanceClass = 608;
constexpr uint32_t kDefTerrainClass = 612;
constexpr uint32_t kDefMovementKind = 632;
// A model definition node's mesh; a design tree node's model id; a design's tree.
constexpr uint32_t kNodeMesh = 48;
constexpr uint32_t kTreeNodeModel = 32;
constexpr uint32_t kDesignTree = 12;
// Mesh word: how far the mesh reaches below the node's origin.
constexpr uint32_t kMeshBase = 220;

constexpr uint32_t kBuilderUnitClass = 18;
constexpr uint32_t kTerrainEditor = 0x4;
constexpr uint32_t kHaltedOrDismantling = kRuntimeHalted | kRuntimeDismantling;
constexpr uint32_t kWetMovementKind = 1;
constexpr uint32_t kResourceBit0 = 0x800;  // bit 11 + resource kind

int32_t DefWord(const ModelDefinition* definition, uint32_t offset) {
    return static_cast<int32_t>(AssetBytes_Get32(definition, offset));
}
uint32_t DefByte(const ModelDefinition* definition, uint32_t offset) {
    return AssetBytes_Get32(definition, offset) & 0xFF;
}
WorldObject* RootOf(const ModelRuntime* runtime) { return Ptr32_ToPointer<WorldObject>(runtime->root); }
FieldGridHeader* GridOf(const WorldContext* world) { return Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid); }
int32_t X(const WorldObject* node) { return node->matrix.m[9]; }
int32_t Y(const WorldObject* node) { return node->matrix.m[10]; }
bool InTerrainEditor() { return (FactionServices_GameFlags() & kTerrainEditor) != 0; }

int32_t Saturate32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The faction of the runtime's army; 8 (no faction, refused by every
// faction test) without an army.
uint32_t FactionOf(const ModelRuntime* runtime) {
    const Army* army = Ptr32_ToPointer<const Army>(runtime->army);
    return army == nullptr ? 8 : army->faction;
}

// The site test of a movement kind, or null (logged once) outside 0..4.
FieldSiteTestFn SiteTestOf(uint32_t kind) {
    if (kind >= kFieldSiteFunctionCount) {
        static bool logged;
        if (!logged) {
            logged = true;
            Log_Write("placement: movement kind %u outside 0..4 has no site test; the site is not allowed", kind);
        }
        return nullptr;
    }
    return CodeWord_ToFunction<FieldSiteTestFn>(FieldArea_SiteTestTable[kind]);
}

// The resource bit of a resource kind (bit 11 + kind), or 0 (logged once)
// outside 0..1.
uint32_t ResourceBitOf(const ModelDefinition* definition) {
    const uint32_t kind = AssetBytes_Get32(definition, kDefResourceKind);
    if (kind > 1) {
        static bool logged;
        if (!logged) {
            logged = true;
            Log_Write("placement: model %u has resource kind %u outside 0..1; no cell carries it",
                      AssetBytes_Get32(definition, 8), kind);
        }
        return 0;
    }
    return kResourceBit0 << kind;
}

// The root mesh of a definition (its root node's mesh), or null.
const void* RootMeshOf(const ModelDefinition* definition) {
    const void* node = Ptr32_ToPointer<const void>(AssetBytes_Get32(definition, kDefRootNode));
    return node == nullptr ? nullptr : Ptr32_ToPointer<const void>(AssetBytes_Get32(node, kNodeMesh));
}

__int128 DistanceSquared(int64_t dx, int64_t dy) {
    return static_cast<__int128>(dx) * dx + static_cast<__int128>(dy) * dy;
}

// The length of (dx, dy) by FixedMath_Sqrt64; where the squared length does
// not fit 64 bits, both halves are halved and the length doubled.
int64_t Length(int64_t dx, int64_t dy) {
    __int128 squared = DistanceSquared(dx, dy);
    int64_t scale = 1;
    if (squared > static_cast<__int128>(std::numeric_limits<uint64_t>::max())) {
        squared = DistanceSquared(dx / 2, dy / 2);
        scale = 2;
    }
    const uint64_t s = static_cast<uint64_t>(squared);
    return static_cast<int64_t>(FixedMath_Sqrt64(static_cast<uint32_t>(s >> 32), static_cast<uint32_t>(s))) * scale;
}

// The building part of every building's build check: free of other models,
// a site of the radius accepted, explored by the faction, and within the
// reach of one of its builders (see the header for the out word).
bool BuildingCheck(uint32_t flags, int32_t extraRadius, int32_t siteHeight, int32_t y, int32_t x,
                   const ModelDefinition* definition, uint32_t faction, WorldContext* world, int32_t* out) {
    *out = 0;
    const int32_t radius = DefWord(definition, kDefRadius);
    if (ModelOverlap_Test(flags, radius, y, x, world)) return false;
    FieldGridHeader* grid = GridOf(world);
    const FieldSiteTestFn site = SiteTestOf(AssetBytes_Get32(definition, kDefMovementKind));
    if (site == nullptr || site(radius, siteHeight, y, x, grid) != 0) return false;
    if (InTerrainEditor()) return true;
    if (FieldVisibility_IsUnexplored(faction, y, x, grid)) return false;
    if (world->objects == 0) return true;

    const int64_t buildReach = DefWord(definition, kDefBuildReach);
    bool found = false;
    __int128 nearest = 0;
    int64_t nearestDx = 0, nearestDy = 0, nearestRadius = 0;
    for (const WorldObject* o = WorldModelList_First(world); o != nullptr; o = WorldModelList_Next(world, o)) {
        const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(o->owner);
        const ModelDefinition* other = runtime == nullptr ? nullptr : ModelRuntime_Definition(runtime);
        if (other == nullptr) continue;
        const int64_t buildRadius = DefWord(other, kDefBuildRadius);
        if (buildRadius == 0 || FactionOf(runtime) != faction) continue;
        if (AssetBytes_Get32(other, kDefRuntimeClass) == kBuilderUnitClass &&
            ((flags & kPlacementNoBuilderUnits) != 0 || (runtime->state & kHaltedOrDismantling) != 0)) {
            continue;
        }
        const int64_t reach = int64_t{extraRadius} + buildRadius + buildReach;
        const int64_t dx = int64_t{x} - X(o), dy = int64_t{y} - Y(o);
        const __int128 squared = DistanceSquared(dx, dy);
        if (reach < 0 || squared > static_cast<__int128>(reach) * reach) continue;
        if ((flags & kPlacementNearestBuilder) == 0) {
            // Kept as the game answers it: the squared y distance alone.
            *out = static_cast<int32_t>(
                std::min<__int128>(static_cast<__int128>(dy) * dy, std::numeric_limits<int32_t>::max()));
            return true;
        }
        if (!found || squared < nearest) {
            found = true;
            nearest = squared;
            nearestDx = dx;
            nearestDy = dy;
            nearestRadius = buildRadius;
        }
    }
    if (!found) return false;
    const int64_t beyond = std::max<int64_t>(0, Length(nearestDx, nearestDy) - nearestRadius);
    *out = Saturate32(std::max<int64_t>(0, beyond - buildReach));
    return true;
}

// A failed factory or extractor check: counted, then not allowed / blocked.
bool Fail() {
    ++PlacementFailureCount;
    return false;
}
bool Blocked() {
    ++PlacementFailureCount;
    return true;
}

// The world point of a factory's exit (root mesh point (1, 5)); false, logged
// once, when its mesh has none.
bool ExitPointOf(const ModelRuntime* factory, int32_t* x, int32_t* y, int32_t* z) {
    if (Factory_ExitPoint(factory, x, y, z)) return true;
    static bool logged;
    if (!logged) {
        logged = true;
        const ModelDefinition* definition = ModelRuntime_Definition(factory);
        Log_Write("placement: factory model %u has no exit point; it cannot be placed",
                  definition == nullptr ? 0u : AssetBytes_Get32(definition, 8));
    }
    return false;
}

}  // namespace

// --- CheckBuildPlacement ---

bool PlacementCheck_Always(uint32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, ModelDefinition*, uint32_t,
                           WorldContext*, int32_t* outDistance) {
    if (outDistance != nullptr) *outDistance = 0;
    return true;
}

bool BuildCheck_Ground(uint32_t, int32_t, uint32_t, int32_t, int32_t y, int32_t x, ModelDefinition* definition,
                       uint32_t faction, WorldContext* world, int32_t* outDistance) {
    if (outDistance != nullptr) *outDistance = 0;
    if (PathGrid_IsPointBlocked(y, x, DefByte(definition, kDefClearanceClass), DefByte(definition, kDefTerrainClass))) {
        return false;
    }
    if (ModelOccupancy_CircleOverlaps(y, x, definition, world)) return false;
    return InTerrainEditor() || !FieldVisibility_IsUnexplored(faction, y, x, GridOf(world));
}

bool BuildCheck_Building(uint32_t flags, int32_t extraRadius, uint32_t, int32_t siteHeight, int32_t y, int32_t x,
                         ModelDefinition* definition, uint32_t faction, WorldContext* world, int32_t* outDistance) {
    int32_t distance = 0;
    const bool allowed = BuildingCheck(flags, extraRadius, siteHeight, y, x, definition, faction, world, &distance);
    if (outDistance != nullptr) *outDistance = distance;
    return allowed;
}

bool BuildCheck_Factory(uint32_t flags, int32_t extraRadius, uint32_t buildAngle, int32_t siteHeight, int32_t y,
                        int32_t x, ModelDefinition* definition, uint32_t faction, WorldContext* world,
                        int32_t* outDistance) {
    if (!BuildCheck_Building(flags, extraRadius, buildAngle, siteHeight, y, x, definition, faction, world,
                             outDistance)) {
        return false;
    }
    // The exit's offset in the mesh turned by the build angle. A mesh without
    // the point cannot be placed: not allowed, counted as a failure.
    const void* mesh = RootMeshOf(definition);
    const uint8_t* entry = nullptr;
    if (mesh == nullptr || !ModelDefinition_FindKeyedEntry(1, 5, mesh, &entry)) {
        static bool logged;
        if (!logged) {
            logged = true;
            Log_Write("placement: factory model %u has no exit point; it cannot be built",
                      AssetBytes_Get32(definition, 8));
        }
        return Fail();
    }
    const int32_t offsetX = static_cast<int32_t>(AssetBytes_Get32(entry, 4));
    const int32_t offsetY = static_cast<int32_t>(AssetBytes_Get32(entry, 8));
    const uint64_t polar = FixedMath_PolarFromXY(offsetY, offsetX);
    const uint64_t exit = FixedMath_OffsetByPolar(x, y, static_cast<int32_t>(static_cast<uint32_t>(polar)),
                                                  static_cast<uint32_t>(polar >> 32) + buildAngle);
    const int32_t exitX = static_cast<int32_t>(static_cast<uint32_t>(exit));
    const int32_t exitY = static_cast<int32_t>(static_cast<uint32_t>(exit >> 32));
    if (ModelOverlap_Test(flags, kFactoryExitClearance, exitY, exitX, world)) return Fail();
    const FieldSiteTestFn site = SiteTestOf(AssetBytes_Get32(definition, kDefMovementKind));
    if (site == nullptr || site(kFactoryExitClearance, siteHeight, exitY, exitX, GridOf(world)) != 0) return Fail();
    return true;
}

bool BuildCheck_Extractor(uint32_t flags, int32_t extraRadius, uint32_t buildAngle, int32_t siteHeight, int32_t y,
                          int32_t x, ModelDefinition* definition, uint32_t faction, WorldContext* world,
                          int32_t* outDistance) {
    if (!BuildCheck_Building(flags, extraRadius, buildAngle, siteHeight, y, x, definition, faction, world,
                             outDistance)) {
        return false;
    }
    // The nearest cell, edge cells included.
    const FieldCell* cell = FieldGrid_NearestCellAt(y, x, GridOf(world));
    const uint32_t bit = ResourceBitOf(definition);
    if (cell == nullptr || bit == 0 || (cell->flags & bit) == 0) return Fail();
    return true;
}

// --- CheckPlacement (true = blocked) ---

bool PlacementCheck_Ground(WorldContext* world, ModelRuntime* runtime) {
    const WorldObject* root = RootOf(runtime);
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    if (root == nullptr || definition == nullptr) return true;
    const int32_t x = X(root), y = Y(root);
    if (PathGrid_IsPointBlocked(y, x, DefByte(definition, kDefClearanceClass), DefByte(definition, kDefTerrainClass))) {
        return true;
    }
    if (ModelCollision_FindBlocker(y, x, runtime, world) != nullptr) return true;
    if (InTerrainEditor()) return false;
    return FieldVisibility_IsUnexplored(FactionOf(runtime), y, x, GridOf(world));
}

bool PlacementCheck_Factory(WorldContext* world, ModelRuntime* runtime) {
    if (PlacementCheck_Building(world, runtime)) return true;
    const WorldObject* root = RootOf(runtime);
    int32_t exitX = 0, exitY = 0, exitZ = 0;
    if (root == nullptr || !ExitPointOf(runtime, &exitX, &exitY, &exitZ)) return Blocked();
    // Asked with 3072: without a runtime the test looks 3073 around the exit.
    if (ModelOverlap_TestExcept(root, exitY, exitX, nullptr, kFactoryExitClearance, world)) return Blocked();
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    const void* mesh = Ptr32_ToPointer<const void>(root->mesh);
    const int64_t base = mesh == nullptr ? 0 : static_cast<int32_t>(AssetBytes_Get32(mesh, kMeshBase));
    // Heights subtract in 32 bits with wrap-around, as every peer computes them.
    const int32_t height = static_cast<int32_t>(
        static_cast<uint32_t>(int64_t{exitZ} - DefWord(definition, kDefHeightOffset) - base));
    FieldGridHeader* grid = GridOf(world);
    const uint32_t site = AssetBytes_Get32(definition, kDefMovementKind) == kWetMovementKind
                              ? FieldArea_TestWetSite(kFactoryExitClearance, height, exitY, exitX, grid)
                              : FieldArea_TestDrySite(kFactoryExitClearance, height, exitY, exitX, grid);
    if (site != 0) return Blocked();
    return false;
}

bool PlacementCheck_Extractor(WorldContext* world, ModelRuntime* runtime) {
    if (PlacementCheck_Building(world, runtime)) return true;
    const WorldObject* root = RootOf(runtime);
    const FieldGridHeader* grid = GridOf(world);
    if (root == nullptr || grid == nullptr) return Blocked();
    // The nearest cell must be an inner one (off the border rows and columns).
    const uint64_t cell = FieldGrid_WorldToCell(Y(root), X(root));
    const int64_t column = static_cast<int32_t>(static_cast<uint32_t>(FieldGrid_ColumnOf(cell)) + 2048u) >> 12;
    const int64_t row = static_cast<int32_t>(static_cast<uint32_t>(FieldGrid_RowOf(cell)) + 2048u) >> 12;
    if (column < 1 || row < 1 || column >= int64_t{grid->width} - 1 || row >= int64_t{grid->height} - 1) {
        return Blocked();
    }
    const FieldCell* c = FieldGrid_Cells(grid) + (static_cast<uint64_t>(row) * grid->width + static_cast<uint64_t>(column));
    const uint32_t bit = ResourceBitOf(ModelRuntime_Definition(runtime));
    if (bit == 0 || (c->flags & bit) == 0) return Blocked();
    return false;
}

// --- the factory exit ---

bool Factory_ExitBlocks(int32_t radius, int32_t y, int32_t x, ModelRuntime* factory) {
    int32_t exitX = 0, exitY = 0, exitZ = 0;
    if (factory == nullptr || !Factory_ExitPoint(factory, &exitX, &exitY, &exitZ)) return false;
    const int64_t reach = int64_t{radius} + kFactoryExitClearance;
    if (reach < 0 || DistanceSquared(int64_t{x} - exitX, int64_t{y} - exitY) > static_cast<__int128>(reach) * reach) {
        return false;
    }
    ++PlacementFailureCount;
    return true;
}

// --- the entries ---

bool ArmyPlacement_Check(uint32_t flags, int32_t extraRadius, uint32_t buildAngle, int32_t y, int32_t x,
                         uint32_t assetId, uint32_t faction, WorldContext* world, int32_t* outDistance) {
    if (outDistance != nullptr) *outDistance = 0;
    ArmyAssetRecord* design = nullptr;
    if (ArmyAsset_FindOrReport(assetId, &design) != 0) return false;
    const void* tree = Ptr32_ToPointer<const void>(AssetBytes_Get32(design, kDesignTree));
    if (tree == nullptr) {
        static bool logged;
        if (!logged) {
            logged = true;
            Log_Write("ArmyPlacement_Check: design %u has no model tree; it cannot be placed", assetId);
        }
        return false;
    }
    ModelDefinition* definition = ModelAsset_FindOrReport(AssetBytes_Get32(tree, kTreeNodeModel));
    if (definition == nullptr) return false;
    const uint32_t runtimeClass = AssetBytes_Get32(definition, kDefRuntimeClass);
    const uint32_t kind = AssetBytes_Get32(definition, kDefMovementKind);
    const FieldHeightFn height = FieldHeightFunction_ForKind(kind);
    if (runtimeClass >= kRuntimeClassCount || height == nullptr || !Faction_IsValid(faction)) {
        static bool logged;
        if (!logged) {
            logged = true;
            Log_Write("ArmyPlacement_Check: design %u with runtime class %u, movement kind %u for faction %u "
                      "is outside the tables; not allowed",
                      assetId, runtimeClass, kind, faction);
        }
        return false;
    }
    int32_t siteHeight = 0;
    height(y, x, GridOf(world), &siteHeight);
    int32_t distance = 0;
    const bool allowed = CodeWord_Call<RuntimeBuildCheckHook>(
        ModelClassHookTable[kSlotCheckBuildPlacement * kRuntimeClassCount + runtimeClass], flags, extraRadius,
        buildAngle, siteHeight, y, x, definition, faction, world, &distance);
    if (outDistance != nullptr) *outDistance = distance;
    return allowed;
}

bool ArmyPlacement_CheckWithNeighbours(uint32_t flags, uint32_t buildAngle, int32_t y, int32_t x, uint32_t assetId,
                                       uint32_t faction, WorldContext* world) {
    PlacementFoundPosition = {y, x};
    if (ArmyPlacement_Check(flags, 0, buildAngle, y, x, assetId, faction, world, nullptr)) return false;
    // Corners wrap in 32 bits as every peer computes them; a wrapped corner
    // lies outside every field grid and is refused there.
    const uint32_t y0 = static_cast<uint32_t>(y) & ~0xFFu, x0 = static_cast<uint32_t>(x) & ~0xFFu;
    const uint32_t step = kPlacementNeighbourStep;
    const uint32_t corners[4][2] = {{y0, x0}, {y0, x0 + step}, {y0 + step, x0 + step}, {y0 + step, x0}};
    for (const auto& corner : corners) {
        const int32_t cy = static_cast<int32_t>(corner[0]), cx = static_cast<int32_t>(corner[1]);
        if (ArmyPlacement_Check(flags, 0, buildAngle, cy, cx, assetId, faction, world, nullptr)) {
            PlacementFoundPosition = {cy, cx};
            return false;
        }
    }
    PlacementFoundPosition = {y, x};
    return true;
}
