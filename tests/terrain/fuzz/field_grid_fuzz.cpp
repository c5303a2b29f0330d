// Fuzz target of the field grid: the input is a loaded image (the bytes the
// package loader would hand over). When the load check accepts it, every
// query runs over points spread across and beyond the grid, then the cell
// set-up, normals, water passes and visibility walks, on an exactly sized
// copy so that AddressSanitizer sees any read or write past the block. The
// image's edge bits, sizes and values are whatever the input says.
//
// With QORVANE_FUZZ_SEEDS=DIR, the start writes seed images into DIR: the
// sample field cut to small sides, and small fields with lying edge bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/fixedmath.h"
#include "core/log.h"
#include "terrain/field_grid.h"
#include "terrain/field_shading.h"
#include "terrain/field_visibility.h"
#include "terrain/field_water.h"
#include "tests/fixtures/field_file.h"

namespace {

void writeSeeds(const char* dir) {
    int n = 0;
    for (FieldEdges edges : {FieldEdges::Border, FieldEdges::None, FieldEdges::Scattered}) {
        for (uint32_t side : {4u, 7u, 11u}) {
            FieldFileSpec spec;
            spec.width = side;
            spec.height = side + 2;
            spec.edges = edges;
            spec.ground = [](const FieldCellPlace& p) { return static_cast<int32_t>(p.row * 977 - p.column * 311); };
            spec.water = [](const FieldCellPlace& p) { return (p.row + p.column) % 3 == 0 ? 700 : -40; };
            Bytes_WriteFile(std::string(dir) + "/seed" + std::to_string(n++), FieldFile_Build(spec));
        }
    }
}

void noLog(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FixedMath_BuildSineTable();
    LogHook_Capture = noLog;
    if (const char* dir = getenv("QORVANE_FUZZ_SEEDS")) writeSeeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    std::vector<uint8_t> copy(data, data + size);
    auto* grid = reinterpret_cast<FieldGridHeader*>(copy.data());
    if (size < sizeof(FieldGridHeader)) {
        // Too short for a header: the check must refuse it without reading one.
        uint8_t header[sizeof(FieldGridHeader)] = {};
        memcpy(header, data, size);
        if (FieldGrid_ValidateLoadedImage(reinterpret_cast<FieldGridHeader*>(header), static_cast<uint32_t>(size))) {
            __builtin_trap();
        }
        return 0;
    }
    if (!FieldGrid_ValidateLoadedImage(grid, static_cast<uint32_t>(size))) return 0;
    const int64_t width = grid->width, height = grid->height;
    for (int64_t r = -2; r <= height + 1; ++r) {
        for (int64_t c = -2; c <= width + 1; ++c) {
            for (int f = 0; f < 3; ++f) {
                const int32_t y = static_cast<int32_t>(-1999 * r - 700 * f);
                const int32_t x = static_cast<int32_t>(2305 * c + 1152 * r + 900 * f);
                int32_t out = 0;
                uint32_t tilt = 0;
                FixedVector point;
                FieldGrid_GroundHeightAt(y, x, grid, &out);
                FieldGrid_WaterLevelAt(y, x, grid, &out);
                FieldGrid_HeightAt(y, x, grid, &out);
                FieldGrid_WaterDeltaAt(y, x, grid);
                FieldGrid_HeightAndTiltAt(y, x, grid, &out, &tilt);
                FieldGrid_CellPointAt(y, x, grid, &point);
                FieldGrid_CellSurfacePointAt(y, x, grid, &point);
                FieldGrid_CellWaterDeltaAt(y, x, grid);
                FieldVisibility_IsHiddenOnGrid(static_cast<uint32_t>(f), y, x, grid);
                FieldVisibility_IsUnexplored(static_cast<uint32_t>(f), y, x, grid);
                FieldVisibility_AreaMask(f * 5000, y, x, grid);
            }
        }
    }
    // The passes before and after the level start's set-up: edge bits that
    // lie, then the true ones.
    FieldShading_ComputeAllNormals(grid);
    FieldWater_RelaxForward(grid);
    FieldWater_FlowBackward(grid);
    FieldGrid_InitCells(grid);
    FieldGrid_RefreshCellPattern(grid);
    FieldVisibility_ClearCurrent(grid);
    FieldVisibility_RevealAll(1, grid);
    FieldVisibility_ResetDisplay(1, grid);
    return 0;
}
