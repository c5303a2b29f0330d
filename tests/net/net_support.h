// Shared helpers of the network tests: a log capture, and a session world
// holding a level's field grid for the map-coordinate checks.
#pragma once

#include "core/ptr32.h"
#include "session/session.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/log_capture.h"
#include "world/world_object.h"

// Makes a copy of `grid` the running session's field grid, or ends the
// session's world for null. The copy and the page root are static: the world
// links its grid through a 32-bit field.
inline void UseLevelFieldGrid(const FieldGridHeader* grid) {
    alignas(8) static uint8_t root[kInGameRootWorldOffset + sizeof(WorldContext)];
    static FieldGridHeader copy;
    if (grid == nullptr) {
        InGamePageRoot = nullptr;
        return;
    }
    copy = *grid;
    InGamePageRoot = root;
    Session_World()->fieldGrid = Ptr32_FromPointer(&copy);
}
