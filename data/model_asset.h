// Model definitions (files of magic "mdl"): records of at least 640 bytes,
// each with its byte size at 0, registered in the 768 slots of
// ModelDefinitionTable. The offsets this table reads and writes:
//   8 id; 36, 204, 408, 616 values from ModelKindValues; 220, 416 values
//   from ModelSizeClassValues; 44 shot id (required) and 360 second shot id
//   (-1 none), both become shot addresses; 76 runtime class; 88, 372, 400,
//   596 and 128 + 8i (i 0..7) effect ids that become effect addresses;
//   92 target class (at most 7); 96 maximum health; 100 offset of the root
//   ModelDefinitionNode, becomes its address; 104 flag byte (bit 7: the
//   energy use of attached children counts); 196 linked-child slot capacity
//   (at most 13 with runtime class 22); 384, 388, 392 values summed into army
//   designs; 396 energy use; 448 technology bit index; 608 index into
//   ModelSizeClassValues and 612 into ModelKindValues (negative: none);
//   632 the kind selecting the ModelKindValues columns.
// A ModelDefinitionNode: flags at 4 (low 4 bits 0: the node has a sprite),
// child count at 20 (at most 6), six child offsets at 24..44 (become
// addresses), sprite pointer at 48, sprite-owner count at 52, sprite path at
// 56. Trees are at most 64 levels deep.
#pragma once

#include <cstdint>

#include "data/asset_types.h"

inline constexpr uint32_t kModelDefinitionSlots = 768;
inline constexpr uint32_t kModelDefinitionMinBytes = 640;
inline constexpr uint32_t kModelNodeBytes = 56;
inline constexpr uint32_t kModelAssetConverterVersion = 0x8000A;

extern ModelDefinition* ModelDefinitionTable[kModelDefinitionSlots];
extern const uint32_t ModelSizeClassValues[8];
extern const uint32_t ModelKindValues[24];

// Checks a model file of `size` bytes and registers its records in order;
// the first failure ends it: false with 61 (the file, a record or its node
// tree rejected; logged), 75 (id already registered), 63 (table full), 68 or
// 72 (a missing shot or effect), or a sprite's error. A record that fails is
// taken out of the table again; those before it stay. The buffer belongs to
// the table from the call on; ModelAsset_ReleaseAll frees it.
bool ModelAsset_PrepareRecords(void* asset, uint32_t size, uint32_t* error);

ModelDefinition* ModelAsset_Find(uint32_t id);
// The record, or null with the id noted.
ModelDefinition* ModelAsset_FindOrReport(uint32_t id);
// The model whose technology bit index (448) equals `index`, or null.
ModelDefinition* ModelAsset_FindByTechBit(uint32_t index);
// The values at 392, 384 and 388 of the model: 0, or 62 with the id noted.
uint32_t ModelAsset_GetTreeStats(uint32_t id, uint32_t* value392, uint32_t* value384, uint32_t* value388);

// Keyed attachment entries of a mesh record (offset of the table from the
// mesh record at 228, entry count at 232; 16-byte entries of a key
// index << 4 | kind and a 12-byte value). The first entry with the key:
// true and the entry, else false and the end of the table.
bool ModelDefinition_FindKeyedEntry(uint32_t index, uint32_t kind, const void* mesh, const uint8_t** entry);
// True and the entry's 12-byte value, else false and 12 zero bytes; `out`
// may be null.
bool ModelDefinition_CopyKeyedEntry(uint32_t index, uint32_t kind, const void* mesh, void* out);

// Empties the table and frees the model files and the sprite files loaded
// for model nodes.
void ModelAsset_ReleaseAll();
