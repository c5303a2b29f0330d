// Normals and light of the field's inner cells, the level's light, the day
// cycle and the terrain editor's light commands.
#include "terrain/field_shading.h"

#include <algorithm>
#include <cstring>

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "world/world_records.h"

FieldLightState FieldLight;
WorldContext* (*TerrainHook_RunningWorld)();

// Neighbour offsets in cells: (row - 1, column), (row - 1, column + 1),
// (row, column - 1), (row, column + 1), (row + 1, column - 1), (row + 1, column).
static void neighbours(uint32_t rowStride, FieldCell* cell, FieldCell* out[6]) {
    auto* bytes = reinterpret_cast<uint8_t*>(cell);
    out[0] = reinterpret_cast<FieldCell*>(bytes - rowStride);
    out[1] = reinterpret_cast<FieldCell*>(bytes - rowStride + kFieldCellBytes);
    out[2] = cell - 1;
    out[3] = cell + 1;
    out[4] = reinterpret_cast<FieldCell*>(bytes + rowStride - kFieldCellBytes);
    out[5] = reinterpret_cast<FieldCell*>(bytes + rowStride);
}

// (elevation << 16) | azimuth of the gradient sums; the sums wrap in 32 bits
// (steep cells pass 2^31), as every peer computes them.
static uint32_t normalOf(uint32_t gx, uint32_t gy) {
    const uint64_t angles = FixedMath_AnglesOfComponents(0xC00000, static_cast<int32_t>(gy), static_cast<int32_t>(gx));
    return (static_cast<uint32_t>(angles >> 32) << 16) | (static_cast<uint32_t>(angles) & 0xFFFF);
}

void FieldShading_CellNormal(uint32_t rowStride, FieldCell* cell) {
    FieldCell* n[6];
    neighbours(rowStride, cell, n);
    const uint32_t x0 = static_cast<uint32_t>(cell->x);
    const uint32_t y0 = static_cast<uint32_t>(cell->y);
    const uint32_t h0 = static_cast<uint32_t>(cell->ground);
    const uint32_t s0 = h0 + static_cast<uint32_t>(cell->water);
    uint32_t gx = 0, gy = 0, sx = 0, sy = 0;
    for (FieldCell* other : n) {
        const uint32_t dx = x0 - static_cast<uint32_t>(other->x);
        const uint32_t dy = y0 - static_cast<uint32_t>(other->y);
        const uint32_t dh = static_cast<uint32_t>(other->ground) - h0;
        const uint32_t ds = static_cast<uint32_t>(other->ground) + static_cast<uint32_t>(other->water) - s0;
        gx += dh * dx;
        gy += dh * dy;
        sx += ds * dx;
        sy += ds * dy;
    }
    cell->groundNormal = normalOf(gx, gy);
    cell->surfaceNormal = normalOf(sx, sy);
}

void FieldShading_ComputeAllNormals(FieldGridHeader* grid) {
    if (grid == nullptr) return;
    grid->runtimeFlags |= kFieldGridChanged;
    const uint32_t width = grid->width;
    const uint32_t height = grid->height;
    if (width < 3 || height < 3) return;
    const uint32_t stride = width * kFieldCellBytes;
    for (uint32_t r = 1; r + 1 < height; ++r) {
        FieldCell* cell = FieldGrid_Cell(grid, r, 1);
        for (uint32_t c = 1; c + 1 < width; ++c, ++cell) FieldShading_CellNormal(stride, cell);
    }
}

// --- light ---

void FieldShading_LightCell(FieldCell* cell) {
    FixedVector n;
    const uint32_t normal = cell->groundNormal;
    FixedMath_UnitVectorFromAngles(&n, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(normal >> 16))),
                                   normal & 0xFFFF);
    const FixedVector& l = FieldLight.direction;
    auto high = [](int32_t a, int32_t b) { return (int64_t{a} * b) >> 32; };
    const int64_t dot = high(n.x, l.x) + high(n.y, l.y) + high(n.z, l.z);
    // Each product's floor can reach -1 more than the ideal, so an exactly
    // opposite light would index entry -1.
    const int64_t index = std::clamp<int64_t>((dot >> 16) + 256, 0, kFieldLightEntries - 1);
    cell->lightColour = FieldLight.table[index];
    cell->lightTag = FieldLight.tag;
}

void FieldShading_RelightAll(uint32_t elevation, uint32_t azimuth, FieldGridHeader* grid) {
    FixedMath_DirectionFromAngles(&FieldLight.direction, elevation, azimuth);
    if (grid == nullptr) return;
    grid->runtimeFlags |= kFieldGridChanged;
    const uint32_t width = grid->width;
    const uint32_t height = grid->height;
    if (width < 3 || height < 3) return;
    for (uint32_t r = 1; r + 1 < height; ++r) {
        FieldCell* cell = FieldGrid_Cell(grid, r, 1);
        for (uint32_t c = 1; c + 1 < width; ++c, ++cell) FieldShading_LightCell(cell);
    }
}

void FieldShading_BuildLightRamp(uint32_t tag, uint32_t ambient, uint32_t light) {
    for (uint32_t j = 0; j < 256; ++j) {
        uint32_t entry = ambient & 0xFF000000u;
        for (uint32_t shift = 0; shift < 24; shift += 8) {
            const uint32_t a = (ambient >> shift) & 0xFF;
            const uint32_t l = (light >> shift) & 0xFF;
            entry |= std::min<uint32_t>(255, a + (((256 - j) * l) >> 8)) << shift;
        }
        FieldLight.table[j] = entry;
    }
    for (uint32_t j = 256; j < kFieldLightEntries; ++j) FieldLight.table[j] = ambient;
    FieldLight.tag = tag;
}

static FieldGridHeader* gridOf(WorldContext* world) { return Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid); }

void FieldShading_SetLevelLight(uint32_t c7, uint32_t c6, uint32_t c5, uint32_t c4, uint32_t c3, uint32_t c2,
                                uint32_t c1, uint32_t c0, WorldContext* world) {
    const uint32_t colours[8] = {c0, c1, c2, c3, c4, c5, c6, c7};
    memcpy(world->lightColours, colours, sizeof colours);
    FieldShading_BuildLightRamp(c3, c1, c0);
}

// Stores the current light, computes the normals, relights with it and
// stores the second light: the tail every light change shares.
static void applyLight(uint32_t elevation2, uint32_t azimuth2, uint32_t elevation, uint32_t azimuth,
                       WorldContext* world) {
    world->lightDirection[0] = azimuth;
    world->lightDirection[1] = elevation;
    FieldGridHeader* grid = gridOf(world);
    FieldShading_ComputeAllNormals(grid);
    FieldShading_RelightAll(elevation, azimuth, grid);
    world->secondLight[0] = azimuth2;
    world->secondLight[1] = elevation2;
}

void FieldShading_SetLightDirection(uint32_t elevation2, uint32_t azimuth2, uint32_t elevation, uint32_t azimuth,
                                    WorldContext* world) {
    applyLight(elevation2, azimuth2, elevation, azimuth, world);
}

// --- day cycle ---

uint32_t DayCycle_Phase(uint32_t tick, uint32_t length) {
    if (length == 0) return 0;
    return static_cast<uint32_t>((uint64_t{tick % length} << 16) / length);
}

uint32_t DayCycle_SunWeight(uint32_t phase) {
    return static_cast<uint32_t>(FixedMath_Sin(phase + 0x8000) + 0x10000000) >> 21;
}

// Blends two colour words byte by byte: first x A[k] + second x B[k] with
// the renderer's Q14 weights, each byte widened to (byte x 0x101) >> 6 and
// each product keeping its high 16 bits; clamped to 0..255.
static uint32_t blendColour(uint32_t first, uint32_t second, int32_t weightA, int32_t weightB) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const int32_t f = static_cast<int32_t>((((first >> shift) & 0xFF) * 0x101) >> 6);
        const int32_t g = static_cast<int32_t>((((second >> shift) & 0xFF) * 0x101) >> 6);
        const int32_t sum = ((f * weightA) >> 16) + ((g * weightB) >> 16);
        out |= static_cast<uint32_t>(std::clamp(sum, 0, 255)) << shift;
    }
    return out;
}

// Azimuth at s (0..255): from a at the start of the cycle forward (rising,
// across 0 where needed) to b at its half, and on forward to a again.
static uint32_t blendAzimuth(uint32_t a, uint32_t b, uint32_t s) {
    if (s < 128) {
        const uint32_t bb = b < a ? b + 0x10000 : b;
        return ((bb * s + a * (128 - s)) >> 7) & 0xFFFF;
    }
    const uint32_t aa = a < b ? a + 0x10000 : a;
    return ((aa * (s - 128) + b * (256 - s)) >> 7) & 0xFFFF;
}

void FieldShading_UpdateDayCycle(const LevelLightWords* level, uint32_t tick, WorldContext* world) {
    if (level == nullptr || world == nullptr || level->cycleLength == 0) return;
    const uint32_t t = DayCycle_Phase(tick, level->cycleLength);
    const uint32_t s = t >> 8;
    const uint32_t k = DayCycle_SunWeight(t);
    uint32_t weightA = 0, weightB = 0;
    BlendWeightHook_Pair(k, &weightA, &weightB);

    const uint32_t day[8] = {level->colour0, level->colour1, level->colour2, level->colour3,
                             level->colour4, level->colour5, level->colour6, level->colour7};
    uint32_t colours[8];
    for (uint32_t i = 0; i < 8; ++i) {
        colours[i] = blendColour(day[i], level->nightColours[i], static_cast<int32_t>(weightA),
                                 static_cast<int32_t>(weightB));
    }
    for (uint32_t i : {0u, 2u, 4u, 6u}) colours[i] &= 0x00FFFFFFu;
    for (uint32_t i : {1u, 5u, 7u}) colours[i] |= 0xFF000000u;
    colours[3] |= day[3] & 0xFF000000u;
    memcpy(world->lightColours, colours, sizeof colours);
    FieldShading_BuildLightRamp(colours[3], colours[1] | 0xFF000000u, colours[0] & 0x00FFFFFFu);

    const uint32_t azimuth = blendAzimuth(level->azimuth, level->nightAzimuth, s);
    const uint32_t azimuth2 = blendAzimuth(level->azimuth2, level->nightAzimuth2, s);
    const uint32_t elevation = (uint32_t{level->nightElevation} * (256 - k) + uint32_t{level->elevation} * k) >> 8;
    const uint32_t elevation2 = (uint32_t{level->nightElevation2} * (256 - k) + uint32_t{level->elevation2} * k) >> 8;
    applyLight(elevation2, azimuth2, elevation, azimuth, world);
}

// --- the terrain editor's light commands ---

// A light elevation is a 16-bit angle: the stored word is read as a signed
// 16-bit value (the level gives it as an unsigned one), the change is added
// in 64 bits (it comes from any peer) and the sum clamped.
static int32_t turnedElevation(uint32_t stored, int32_t change) {
    const int64_t sum = int64_t{static_cast<int16_t>(stored & 0xFFFF)} + change;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, kLightElevationLowest, kLightElevationHighest));
}

void FieldShading_TurnLight(int32_t elevation, int32_t azimuth, WorldContext* world) {
    if (world == nullptr) return;
    const uint32_t newElevation = static_cast<uint32_t>(turnedElevation(world->lightDirection[1], elevation));
    const uint32_t newAzimuth = (world->lightDirection[0] + static_cast<uint32_t>(azimuth)) & 0xFFFF;
    applyLight(world->secondLight[1], world->secondLight[0], newElevation, newAzimuth, world);
}

void FieldShading_StoreLight(int32_t elevation, int32_t azimuth, WorldContext* world) {
    if (world == nullptr) return;
    const uint32_t newElevation = static_cast<uint32_t>(turnedElevation(world->secondLight[1], elevation));
    const uint32_t newAzimuth = (world->secondLight[0] + static_cast<uint32_t>(azimuth)) & 0xFFFF;
    applyLight(newElevation, newAzimuth, world->lightDirection[1], world->lightDirection[0], world);
}

static WorldContext* runningWorld() { return TerrainHook_RunningWorld == nullptr ? nullptr : TerrainHook_RunningWorld(); }

void TerrainEditCommand_TurnLight(uint32_t, uint32_t, uint32_t b, uint32_t c) {
    FieldShading_TurnLight(static_cast<int32_t>(b), static_cast<int32_t>(c), runningWorld());
}

void TerrainEditCommand_StoreLight(uint32_t, uint32_t, uint32_t b, uint32_t c) {
    FieldShading_StoreLight(static_cast<int32_t>(b), static_cast<int32_t>(c), runningWorld());
}
