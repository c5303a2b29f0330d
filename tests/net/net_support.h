// Shared helpers of the network tests: a log capture and a field grid.
#pragma once

#include <cstdint>
#include <vector>

#include "terrain/field_grid.h"
#include "tests/fixtures/log_capture.h"

// A whole field grid block of flat dry cells, so that terrain handlers that
// run for real find every cell the header promises.
struct NetTestGrid {
    std::vector<FieldCell> block;
    NetTestGrid(uint32_t width, uint32_t height) : block(static_cast<size_t>(width) * height + 4) {
        header()->magic = kFieldGridMagic;
        header()->width = width;
        header()->height = height;
    }
    FieldGridHeader* header() { return reinterpret_cast<FieldGridHeader*>(block.data()); }
};
