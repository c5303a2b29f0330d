/*
 * Writes move, waypoint, target and rally data straight into the army, runtime and selection
 * records, without going through an order command.
 */
#include "tests/sim/sim_markers.h"

#include <cstring>

#include "core/ptr32.h"
#include "world/army.h"
#include "world/model_runtime.h"
#include "world/selection.h"

bool SimMarkers_GiveOrders(const std::vector<Army*>& units, const std::vector<Army*>& factories,
                           PlayerSelectionBlock* block, int32_t x, int32_t y) {
    // Checked before the first write, so a false return leaves the block and armies untouched.
    if (units.size() < 30 || factories.size() < 32 || block == nullptr) return false;
    std::memset(block->selection, 0, sizeof block->selection);
    for (uint32_t i = 0; i < 30; ++i) {
        Army* army = units[i];
        block->selection[i] = Ptr32_FromPointer(army);
        army->flags |= kArmyMoving | kArmyWaypoints;
        const int32_t base = x + 3000 * static_cast<int32_t>(i);
        army->destination[0] = base;
        army->destination[1] = y;
        army->waypointCount = 3;
        for (int32_t w = 0; w < 3; ++w) {
            // Unit 2 has base x + 6000, so its waypoints fall at x + 6500, x + 7000 and x + 7500.
            army->waypoints[w][0] = base + 500 * (w + 1);
            army->waypoints[w][1] = y - 1000;
        }
        // 30 move targets and 90 waypoints plus these 8 make the 128.
        if (i < 8) {
            army->mode |= kArmyModePosition;
            army->targetPoint[0] = base;
            army->targetPoint[1] = y - 5000;
        }
    }
    for (uint32_t i = 0; i < 32; ++i) {
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(factories[i]->runtime);
        runtime->state |= 0x800;
        // The row spans x - 10000 to x + 21000 as i goes from 0 to 31.
        ModelRuntime_Word(runtime, 120) = x - 10000 + 1000 * static_cast<int32_t>(i);
        ModelRuntime_Word(runtime, 124) = y - 10000;
    }
    return true;
}
