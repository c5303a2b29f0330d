// The field grid's meeting points with the world context: attaching a grid,
// the surface height and hidden-point queries on the world's grid, and the
// level's light words, which are only stored for the renderer.
#include <cstring>

#include "core/ptr32.h"
#include "terrain/field_grid.h"
#include "terrain/field_shading.h"
#include "terrain/field_visibility.h"
#include "world/world_object.h"

static FieldGridHeader* worldGrid(const WorldContext* world) {
    return world == nullptr ? nullptr : Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
}

void World_AttachFieldGrid(FieldGridHeader* grid, WorldContext* world) {
    if (grid == nullptr || grid->magic != kFieldGridMagic) return;
    world->fieldGrid = Ptr32_FromPointer(grid);
    FieldShading_ComputeAllNormals(grid);
    CameraHook_Invalidate(world);
}

int32_t World_SurfaceHeightAt(int32_t y, int32_t x, const WorldContext* world) {
    const FieldGridHeader* grid = worldGrid(world);
    if (grid == nullptr) return kWorldNoSurfaceHeight;
    int32_t height = 0;
    FieldGrid_HeightAt(y, x, grid, &height);
    return height;
}

bool FieldVisibility_IsHidden(int32_t y, int32_t x, const WorldContext* world) {
    const FieldGridHeader* grid = worldGrid(world);
    if (grid == nullptr) return true;
    return FieldVisibility_IsHiddenOnGrid(world->viewFaction, y, x, grid);
}

void FieldShading_SetLevelLight(uint32_t c7, uint32_t c6, uint32_t c5, uint32_t c4, uint32_t c3, uint32_t c2,
                                uint32_t c1, uint32_t c0, WorldContext* world) {
    const uint32_t colours[8] = {c0, c1, c2, c3, c4, c5, c6, c7};
    memcpy(world->lightColours, colours, sizeof colours);
}

void FieldShading_SetLightDirection(uint32_t elevation2, uint32_t azimuth2, uint32_t elevation, uint32_t azimuth,
                                    WorldContext* world) {
    world->lightDirection[0] = azimuth;
    world->lightDirection[1] = elevation;
    world->secondLight[0] = azimuth2;
    world->secondLight[1] = elevation2;
}
