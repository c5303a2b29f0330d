// Field shading: the ground and surface normals of the inner cells, which
// the tilt query, the site tests and the terrain renderer read, and the
// light: a direction, a 513-entry light table and a tag, from which every
// inner cell gets its light colour; the level's two light sets, which the
// day cycle blends, and the terrain editor's light commands.
//
// Normals are simulation state: only the level build, the tick, commands and
// terrain edits compute them. The light words (cell light colour and tag,
// the light table, direction and tag, the world's colour words) are one
// machine's view: no simulation read may depend on them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fixedmath.h"
#include "terrain/field_grid.h"

// Both normals of one inner cell from its six neighbours; rowStride is the
// byte distance between rows (width x 128). The sums wrap in 32 bits.
void FieldShading_CellNormal(uint32_t rowStride, FieldCell* cell);
// Sets the changed bit and the normals of every inner cell (rows and
// columns 1 .. side - 2); edge cells keep theirs. Nothing without a grid.
void FieldShading_ComputeAllNormals(FieldGridHeader* grid);

// The light state of the running view.
inline constexpr uint32_t kFieldLightEntries = 513;
struct FieldLightState {
    FixedVector direction;                // unit vector (Q4.28) from the light toward the ground
    uint32_t tag;                         // copied into every lit cell
    uint32_t table[kFieldLightEntries];   // 0..255 the ramp, 256..512 the ambient colour
};
extern FieldLightState FieldLight;

// Light colour and tag of one cell from its ground normal, the light
// direction and the table. The index is clamped to 0..512 (an exactly
// opposite light reaches -1).
void FieldShading_LightCell(FieldCell* cell);
// Light direction := the unit vector of (elevation, azimuth); then, with a
// grid, the changed bit and every inner cell lit.
void FieldShading_RelightAll(uint32_t elevation, uint32_t azimuth, FieldGridHeader* grid);
// The light table: entry j < 256 holds per low colour byte
// min(255, ambient + ((256 - j) x light) >> 8) and the ambient's top byte;
// entries 256..512 the ambient colour. Stores the tag.
void FieldShading_BuildLightRamp(uint32_t tag, uint32_t ambient, uint32_t light);

// Stores the level's eight light colours in the world context (colour k at
// offset 288 + 4k) and builds the table from (c3, c1, c0).
void FieldShading_SetLevelLight(uint32_t c7, uint32_t c6, uint32_t c5, uint32_t c4, uint32_t c3, uint32_t c2,
                                uint32_t c1, uint32_t c0, WorldContext* world);
// Stores the current light (azimuth at 376, elevation at 380), recomputes
// all normals of the world's grid, relights with it, and stores the second
// light (azimuth at 184, elevation at 188).
void FieldShading_SetLightDirection(uint32_t elevation2, uint32_t azimuth2, uint32_t elevation, uint32_t azimuth,
                                    WorldContext* world);

// The light words of a level record (bytes 736..847 of the level image): the
// first set, the day-cycle length and the second set.
struct LevelLightWords {
    uint16_t azimuth;        // 736: first set, current light
    uint16_t elevation;      // 738
    uint32_t colour0;        // 740
    uint32_t colour1;        // 744
    uint32_t cycleLength;    // 748: ticks of one day cycle, 0 none
    uint16_t azimuth2;       // 752: first set, second light
    uint16_t elevation2;     // 754
    uint32_t colour2;        // 756
    uint32_t colour3;        // 760
    uint32_t word764;
    uint32_t colour4;        // 768
    uint32_t colour5;        // 772
    uint32_t colour6;        // 776
    uint32_t colour7;        // 780
    uint8_t other784[24];    // not light words
    uint16_t nightAzimuth;   // 808: second set, current light
    uint16_t nightElevation; // 810
    uint16_t nightAzimuth2;  // 812: second set, second light
    uint16_t nightElevation2;  // 814
    uint32_t nightColours[8];  // 816..844: colours 0..7
};
inline constexpr size_t kLevelLightWordsOffset = 736;
static_assert(sizeof(LevelLightWords) == 848 - 736);
static_assert(offsetof(LevelLightWords, cycleLength) == 748 - 736);
static_assert(offsetof(LevelLightWords, azimuth2) == 752 - 736);
static_assert(offsetof(LevelLightWords, colour4) == 768 - 736);
static_assert(offsetof(LevelLightWords, nightAzimuth) == 808 - 736);
static_assert(offsetof(LevelLightWords, nightColours) == 816 - 736);
// The light words of a level record, or null without one.
inline const LevelLightWords* LevelLight_Of(const void* levelRecord) {
    if (levelRecord == nullptr) return nullptr;
    return reinterpret_cast<const LevelLightWords*>(static_cast<const uint8_t*>(levelRecord) +
                                                    kLevelLightWordsOffset);
}

// One step of the day cycle at simulation tick `tick`: blends the world's
// colours, the light table, the current and the second light between the
// level's two sets, recomputes all normals and relights. Nothing without a
// level or world, or when the cycle length is 0. The phase is formed in 64
// bits, so cycles over 65,536 ticks run smoothly too.
void FieldShading_UpdateDayCycle(const LevelLightWords* level, uint32_t tick, WorldContext* world);
// The phase t (0..65535) and the sun weight k (0..256) of a tick.
uint32_t DayCycle_Phase(uint32_t tick, uint32_t length);
uint32_t DayCycle_SunWeight(uint32_t phase);

// The light elevation the editor may set: -0x4000 .. -4096.
inline constexpr int32_t kLightElevationLowest = -0x4000;
inline constexpr int32_t kLightElevationHighest = -4096;

// The running session's world, through which the terrain editor's commands
// reach the world and its grid; installed by the session (null: none runs,
// and the commands change nothing).
extern WorldContext* (*TerrainHook_RunningWorld)();

// The terrain editor's light commands (rows 66 and 65), on the running
// session's world whoever sends them. TurnLight: current elevation += b
// (clamped), azimuth += c, normals and relight; the second light stays.
// StoreLight: normals and relight with the current light; the second light's
// elevation += b (clamped) and azimuth += c.
void TerrainEditCommand_TurnLight(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void TerrainEditCommand_StoreLight(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// The same on a given world.
void FieldShading_TurnLight(int32_t elevation, int32_t azimuth, WorldContext* world);
void FieldShading_StoreLight(int32_t elevation, int32_t azimuth, WorldContext* world);
