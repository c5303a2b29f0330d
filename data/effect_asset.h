// Effect definitions (files of magic "eff"): 192-byte records from offset 512
// of the file, registered in the 256 slots of EffectDefinitionTable.
//
// Fields this table reads or writes: id at 8; frames until the follow-up
// effect at 16 and the follow-up effect id at 20; ticks between shots at 24
// and the shot id at 28 (both ids become 32-bit record addresses when the
// links are resolved); sprite pointer at 116, sprite-owner count at 120,
// sprite file name at 124 (34 UTF-16 units, to the record's end).
#pragma once

#include <cstdint>

#include "data/asset_types.h"

inline constexpr uint32_t kEffectDefinitionSlots = 256;
inline constexpr uint32_t kEffectDefinitionBytes = 192;
inline constexpr uint32_t kEffectAssetConverterVersion = 0x40007;

extern EffectDefinition* EffectDefinitionTable[kEffectDefinitionSlots];

// Checks an effect file of `size` bytes and registers its records in order;
// the first failure ends it: false with 71 (wrong magic or version, or fewer
// bytes than the header's count of records; "*.eff" noted), 78 (id already
// registered), 73 (table full), 72 (no room for the sprite extension), or the
// sprite's load error or 54. The buffer belongs to the table from the call
// on, whatever the result; EffectAsset_ReleaseAll frees it.
bool EffectAsset_PrepareRecords(void* asset, uint32_t size, uint32_t* error);
// After every effect and shot is in: turns the follow-up effect ids and the
// shot ids into addresses. 0, 72 or 68 (the missing id noted).
uint32_t EffectAsset_ResolveLinks();

EffectDefinition* EffectAsset_Find(uint32_t id);
// 0 with the record (id 0: success with a null record), or 72 with the id noted.
uint32_t EffectAsset_FindOrReport(uint32_t id, EffectDefinition** record);

// Empties the table and frees the effect files and the sprite files loaded
// for effects.
void EffectAsset_ReleaseAll();
