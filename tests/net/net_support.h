// Shared helpers of the network tests: a log capture, and a session world
// holding a level's field grid for the map-coordinate checks.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/ptr32.h"
#include "net/commands.h"
#include "session/session.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/log_capture.h"
#include "world/world_object.h"

// Makes a copy of `grid`'s header, with the cells it promises behind it
// (zero at first, then whatever handlers that ran left there), the running
// session's field grid, or ends the session's world for null; returns the
// copy. The copy and the page root are static: the world links its grid
// through a 32-bit field. Grids of up to 64 x 32 cells.
inline FieldGridHeader* UseLevelFieldGrid(const FieldGridHeader* grid) {
    alignas(8) static uint8_t root[kInGameGameView + sizeof(WorldContext)];
    static FieldCell block[64 * 32 + 4];
    if (grid == nullptr || uint64_t{grid->width} * grid->height > 64 * 32) {
        InGamePageRoot = nullptr;
        return nullptr;
    }
    FieldGridHeader* copy = reinterpret_cast<FieldGridHeader*>(block);
    *copy = *grid;
    InGamePageRoot = root;
    Session_World()->fieldGrid = Ptr32_FromPointer(copy);
    return copy;
}

// The records of the frontend queue as the packets carry them (record at
// byte 16), taken out of the queue.
inline std::vector<CommandRecord> FrontendQueue_TakeRecords() {
    std::vector<CommandRecord> records;
    while (NetCommandQueue_FrontendCount() > 0) {
        uint8_t packet[32] = {};
        NetCommandQueue_PopFrontend(packet);
        CommandRecord r;
        std::memcpy(&r, packet + 16, sizeof r);
        records.push_back(r);
    }
    return records;
}
