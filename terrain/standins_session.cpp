// Stand-ins of the terrain services of the session and the tick.
#include "terrain/standins_session.h"

#include "core/ptr32.h"
#include "world/world_records.h"

uint32_t PathGrid_Create(FieldGridHeader* grid) {
    if (grid == nullptr) {
        PathGrid_Release();
        return 0;
    }
    uint32_t error = 0;
    if (!PathGrid_Create(grid, &error)) return error;
    // With the world cleared, a PathGrid_RefreshRegions() that comes before a new world is set
    // only raises the pending flag; a failed create returns above and skips both resets.
    PathGridWorld = nullptr;
    PathGridRegionsPending = false;
    return 0;
}

void PathGrid_RefreshRegions() {
    if (PathGridWorld != nullptr) {
        PathGrid_RefreshRegions(PathGridWorld);
    } else {
        PathGridRegionsPending = true;
    }
}

void PathGrid_BuildFromField(WorldContext* world) {
    // A null world does nothing; otherwise its stored field reference becomes a pointer for the
    // overload that takes the field.
    if (world != nullptr) PathGrid_BuildFromField(Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid));
}
