// The terrain editor's settle command and the area operations.
#include "terrain/field_area.h"

#include "core/log.h"
#include "core/ptr32.h"
#include "terrain/field_shading.h"
#include "terrain/field_water.h"
#include "world/world_object.h"

namespace {

// Refusals can repeat with every command a peer sends: a bounded number of
// lines per process.
constexpr uint32_t kRefusalLines = 16;
uint32_t refusalLines;

bool mayLog() {
    if (refusalLines >= kRefusalLines) return false;
    ++refusalLines;
    return true;
}

}  // namespace

void TerrainEditCommand_SettleWater(uint32_t, uint32_t, uint32_t b, uint32_t c) {
    // The command layer refuses other counts already; a count reaching the
    // handler some other way must not run billions of passes.
    if (b < 1 || b > kSettleWaterMaxPairs) {
        if (mayLog()) Log_Write("TerrainEditCommand_SettleWater: pass count %u outside 1..128, command ignored", b);
        return;
    }
    const WorldContext* world = TerrainHook_RunningWorld == nullptr ? nullptr : TerrainHook_RunningWorld();
    FieldGridHeader* grid = world == nullptr ? nullptr : Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    if (grid == nullptr) {
        if (mayLog()) Log_Write("TerrainEditCommand_SettleWater: no field grid, command ignored");
        return;
    }
    const bool relax = (c & 1) != 0;
    for (uint32_t pair = 0; pair < b; ++pair) {
        if (relax) {
            FieldWater_RelaxForward(grid);
            FieldWater_RelaxBackward(grid);
        } else {
            FieldWater_FlowForward(grid);
            FieldWater_FlowBackward(grid);
        }
    }
}
