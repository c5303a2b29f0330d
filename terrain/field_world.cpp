// The field grid's meeting points with the world context: attaching a grid,
// the surface height and hidden-point queries on the world's grid.
#include "core/ptr32.h"
#include "terrain/field_grid.h"
#include "terrain/field_shading.h"
#include "terrain/field_visibility.h"
#include "world/world_records.h"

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
    // The view word is read modulo 8, as everywhere.
    return FieldVisibility_IsHiddenOnGrid(world->viewFaction % 8, y, x, grid);
}
