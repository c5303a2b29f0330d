// The terrain's visual resources for one level at a time: the checks of the
// field grid before the renderer prepares it, the 38 soil texture slots, the
// surface texture set, the soil and surface palettes, the soil and surface
// packet tables, and the wave oscillators (FieldWaves) seeded at level start.
//
// Invariants while a level is loaded: each table pointer addresses the first
// 32-byte record of its file (file start + 32) and its size counts the bytes
// from there; the surface table holds at least 2^TerrainSurfacePacketBits
// records. The soil table's size is not checked against the materials: its
// readers go through SoilPacketTable_Record, which answers null past the end.
// Everything here is global, loaded at level start, read by the terrain
// drawing and freed by TerrainVisualResources_Free. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "terrain/field_grid.h"

// One record of either packet table: a triangle's texture coordinates (the
// first vertex belongs to the triangle's third cell), the texture and the
// palette entry whose second word becomes the packet's texture id.
struct TerrainPacketRecord {
    int32_t texU0, texV0;   // 0
    int32_t texU1, texV1;   // 8
    int32_t texU2, texV2;   // 16
    uint32_t textureIndex;  // 24: soil: slot 0..37; surface: image of the surface texture set
    uint32_t paletteIndex;  // 28
};
static_assert(sizeof(TerrainPacketRecord) == 32);
static_assert(offsetof(TerrainPacketRecord, texU0) == 0 && offsetof(TerrainPacketRecord, texV0) == 4);
static_assert(offsetof(TerrainPacketRecord, texU1) == 8 && offsetof(TerrainPacketRecord, texV1) == 12);
static_assert(offsetof(TerrainPacketRecord, texU2) == 16 && offsetof(TerrainPacketRecord, texV2) == 20);
static_assert(offsetof(TerrainPacketRecord, textureIndex) == 24);
static_assert(offsetof(TerrainPacketRecord, paletteIndex) == 28);

inline constexpr uint32_t kTerrainPacketTableHeaderBytes = 32;
inline constexpr uint32_t kTerrainPacketRecordBytes = 32;
// Soil table layout: material m owns 2048 bytes at m x 2048, variant v
// (flags bits 8-10) 256 bytes at v x 256 inside them: eight records, 0 the
// base triangle, 1 to 5 the transition overlays.
inline constexpr uint32_t kSoilPacketMaterialBytes = 2048;
inline constexpr uint32_t kSoilPacketVariantBytes = 256;
inline constexpr uint32_t kSoilPacketRecordsPerVariant = 8;
// Soil texture slots: 0..25 load from the letters "a".."z", 26..37 stay empty.
inline constexpr uint32_t kTerrainSoilSlots = 38;
inline constexpr uint32_t kTerrainSoilLetters = 26;
// Longest base path in UTF-16 units (without the terminating 0).
inline constexpr uint32_t kTerrainBasePathUnits = 255;

// The loaded tables (null and 0 while none is loaded). The surface table's
// index bit count is TerrainSurfacePacketBits (terrain/field_grid.h), which
// FieldGrid_InitCells reads.
extern TerrainPacketRecord* SoilPacketTable;
extern uint32_t SoilPacketTableSize;  // bytes of records (file size - 32)
extern TerrainPacketRecord* SurfacePacketTable;
extern uint32_t SurfacePacketTableSize;
// Texture sets (the metadata GraphicsAssetSlots.LoadTextureSet returns) and
// palettes (pal assets as GraphicsAssetSlots.LoadPalette returns them).
extern void* TerrainSoilTextureSets[kTerrainSoilSlots];
extern void* TerrainSurfaceTextureSet;
extern void* TerrainSoilPalette;
extern void* TerrainSurfacePalette;

// The soil texture slots (0 = not loaded), as the shot asset check reads them.
void* const* TerrainVisualResources_SoilTextureSets();
// Record `record` (0..7) of variant `variant` (0..7) of material `material`
// of the soil table; null for other record or variant numbers and when it
// lies outside the loaded table (or none is loaded).
const TerrainPacketRecord* SoilPacketTable_Record(uint32_t material, uint32_t variant, uint32_t record);
// Record `index` of the surface table; null outside the loaded table.
const TerrainPacketRecord* SurfacePacketTable_Record(uint32_t index);
// Number of records of the surface table (size / 32).
inline uint32_t SurfacePacketTable_Count() { return SurfacePacketTableSize / kTerrainPacketRecordBytes; }
// The second 32-bit word of entry `index` of a loaded pal asset (the texture
// id a packet draws with); false when there is no palette or no such entry.
bool TerrainPalette_TextureId(const void* palette, uint32_t index, uint32_t* textureId);

// Level start from a level file: the surface base (level offset 184) and the
// soil base (offset 180), each at most 255 units without an extension, and the
// level's field grid. Refuses (error 56) a grid without the "fld" magic or the
// converter version 0x60006 or that fails its load check; loads the soil sets
// named by the grid's material mask, the tables, sets the cells up and seeds
// and steps the wave table. False with *error; what was loaded stays for
// TerrainVisualResources_Free.
bool TerrainVisualResources_LoadForLevel(const char16_t* surfaceBase, const char16_t* soilBase,
                                         FieldGridHeader* grid, uint32_t* error);
// The same for a grid restored from a savegame: also refuses (56) a cell
// whose edge bits differ from its place's, and masks surface packet indices
// the table does not hold.
bool TerrainVisualResources_LoadForSavedField(const char16_t* surfaceBase, const char16_t* soilBase,
                                              FieldGridHeader* grid, uint32_t* error);
// Loads soil sets "a".."z" from `soilPath` with the letter written at
// `suffix`; bit i of `mask` makes set i required. The buffer holds at least
// 256 units.
bool TerrainVisualResources_LoadTextures(char16_t* soilPath, uint32_t suffix, uint32_t mask, uint32_t* error);
// Loads the surface table, texture set and palette, the soil palette and the
// soil table, in that order; the first failure ends it with its error.
bool TerrainVisualResources_LoadTables(char16_t* surfacePath, char16_t* soilPath, uint32_t suffix,
                                       uint32_t* error);
// Loads a packet table file whole; with `testCount`, it must hold at least
// 2^(header dword 0 & 31) records. Returns the file (Package_FreeEntry frees
// it) with the bytes after its header in *size, or null with *error (56 for
// a rejected table).
void* TerrainVisualResources_LoadPacketTable(const char16_t* path, bool testCount, uint32_t* size,
                                             uint32_t* error);
// Seeds the 256 FieldWaves oscillators with four Random_Next draws each.
void TerrainWaveTable_Build();
// Frees everything the loaders loaded and empties every slot (safe to call
// twice or with nothing loaded).
void TerrainVisualResources_Free();
