// Field shading: the ground and surface normals of the inner cells, which
// the tilt query, the site tests and the terrain renderer read. The light
// itself is drawn, not simulated: the level's light words are only stored in
// the world context here.
#pragma once

#include <cstdint>

#include "terrain/field_grid.h"

// Both normals of one inner cell from its six neighbours; rowStride is the
// byte distance between rows (width x 128). The sums wrap in 32 bits.
void FieldShading_CellNormal(uint32_t rowStride, FieldCell* cell);
// Sets the changed bit and the normals of every inner cell (rows and
// columns 1 .. side - 2); edge cells keep theirs. Nothing without a grid.
void FieldShading_ComputeAllNormals(FieldGridHeader* grid);

// Stores the level's eight light colours in the world context (colour k at
// offset 288 + 4k).
void FieldShading_SetLevelLight(uint32_t c7, uint32_t c6, uint32_t c5, uint32_t c4, uint32_t c3, uint32_t c2,
                                uint32_t c1, uint32_t c0, WorldContext* world);
// Stores the current light (azimuth at 376, elevation at 380) and the second
// light (azimuth at 184, elevation at 188) in the world context.
void FieldShading_SetLightDirection(uint32_t elevation2, uint32_t azimuth2, uint32_t elevation, uint32_t azimuth,
                                    WorldContext* world);
