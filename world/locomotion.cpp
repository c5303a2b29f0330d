// The five locomotion callbacks and the one way into their table.
//
// Kinds 0, 1, 2 and 4 read a height from the world's field grid at (y, x):
// without a grid they leave the node alone and answer true (nothing to stand
// on, nothing wrong); where the query fails they leave it alone and answer
// false. Otherwise the node takes x, y and its new z and is marked changed.
// Heights add in 32 bits with wrap-around, as every peer computes them.
#include "world/locomotion.h"

#include "core/log.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "terrain/field_grid.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/unit_classes.h"
#include "world/world_object.h"

namespace {

const FieldGridHeader* gridOf(const WorldContext* world) {
    return world == nullptr ? nullptr : Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
}

// The node mesh's word +220: how far the mesh reaches below its origin.
int32_t baseWord(const WorldObject* node) {
    const void* mesh = Ptr32_ToPointer<void>(node->mesh);
    return mesh == nullptr ? 0 : static_cast<int32_t>(AssetBytes_Get32(mesh, 220));
}

int32_t add(int32_t a, int32_t b, int32_t c = 0) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) + static_cast<uint32_t>(c));
}

void place(WorldObject* node, int32_t y, int32_t x, int32_t z) {
    node->matrix.m[9] = x;
    node->matrix.m[10] = y;
    node->matrix.m[11] = z;
    node->flags |= kObjectMatrixChanged;
}

constexpr int32_t kUpright = 0x4000;

}  // namespace

bool Locomotion_SurfaceWithBase(int32_t heightOffset, int32_t y, int32_t x, WorldObject* node, WorldContext* world) {
    const FieldGridHeader* grid = gridOf(world);
    if (node == nullptr) return false;
    if (grid == nullptr) return true;
    int32_t height = 0;
    if (!FieldGrid_GroundHeightAt(y, x, grid, &height)) return false;
    place(node, y, x, add(heightOffset, height, baseWord(node)));
    node->pitch = kUpright;
    return true;
}

bool Locomotion_SurfaceAlt(int32_t heightOffset, int32_t y, int32_t x, WorldObject* node, WorldContext* world) {
    const FieldGridHeader* grid = gridOf(world);
    if (node == nullptr) return false;
    if (grid == nullptr) return true;
    int32_t height = 0;
    if (!FieldGrid_WaterLevelAt(y, x, grid, &height)) return false;
    place(node, y, x, add(heightOffset, height));
    node->pitch = kUpright;
    return true;
}

bool Locomotion_SlopeTilted(int32_t heightOffset, int32_t y, int32_t x, WorldObject* node, WorldContext* world) {
    const FieldGridHeader* grid = gridOf(world);
    if (node == nullptr) return false;
    if (grid == nullptr) return true;
    int32_t height = 0;
    uint32_t tilt = 0;
    if (!FieldGrid_HeightAndTiltAt(y, x, grid, &height, &tilt)) return false;
    place(node, y, x, add(heightOffset, height, baseWord(node)));
    node->roll = static_cast<int32_t>(tilt & 0xFFFF);
    node->pitch = static_cast<int16_t>(tilt >> 16);
    return true;
}

// The walker stands on its feet: only x and y move here, the feet find the
// ground and the leg pose sets the body's height.
bool Locomotion_Legs(int32_t, int32_t y, int32_t x, WorldObject* node, WorldContext* world) {
    if (node == nullptr) return false;
    node->matrix.m[9] = x;
    node->matrix.m[10] = y;
    node->flags |= kObjectMatrixChanged;
    ModelRuntime* runtime = node->kind == kObjectModelNode ? Ptr32_ToPointer<ModelRuntime>(node->owner) : nullptr;
    if (runtime != nullptr) {
        Walker_PlaceFeetUnder(world, runtime);
        Walker_PoseLegs(world, runtime);
    }
    return true;
}

bool Locomotion_Terrain(int32_t heightOffset, int32_t y, int32_t x, WorldObject* node, WorldContext* world) {
    const FieldGridHeader* grid = gridOf(world);
    if (node == nullptr) return false;
    if (grid == nullptr) return true;
    int32_t height = 0;
    if (!FieldGrid_HeightAt(y, x, grid, &height)) return false;
    place(node, y, x, add(heightOffset, height));
    node->pitch = kUpright;
    return true;
}

bool Locomotion_Call(uint32_t kind, int32_t heightOffset, int32_t y, int32_t x, WorldObject* node,
                     WorldContext* world) {
    if (kind >= kLocomotionCount) {
        // A model file's word: the table has five entries and nothing past them.
        static bool logged;
        if (!logged) {
            logged = true;
            Log_Write("Locomotion_Call: movement kind %u outside 0..4; the model is not put on the ground", kind);
        }
        return false;
    }
    return CodeWord_Call<LocomotionCallback>(LocomotionTable[kind], heightOffset, y, x, node, world);
}

bool Locomotion_PlaceModel(const ModelDefinition* definition, int32_t y, int32_t x, WorldObject* node,
                           WorldContext* world) {
    if (definition == nullptr) return false;
    return Locomotion_Call(AssetBytes_Get32(definition, 632), static_cast<int32_t>(AssetBytes_Get32(definition, 84)),
                           y, x, node, world);
}
