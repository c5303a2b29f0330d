// Sprite files ("spr"): the list of loaded sprite files that effects, shots,
// model nodes and ROM scene nodes draw with, their relocation, and the
// loading of a record's sprite (shared by id between records).
//
// A sprite file keeps its layout: group count at 176, next file of the list
// at 180 (32-bit pointer), sprite id at 184, groups from 512. A group has its
// byte size at 0, its item count at 4 and its items from 32; an item has its
// byte size at 0, its frame count at 8 and its addressed-entry count at 12,
// its 64-byte frames from 32 and the 64-byte addressed entries after them,
// whose fields at 0, 12 and 24 are offsets from the file's start that
// registration turns into addresses. Header word 236 is the offset of the
// shadow mesh (0 none), one more group laid out and relocated like the
// others; the offset stays an offset (SpriteAsset_ShadowMesh finds it).
#pragma once

#include <cstdint>

#include "data/asset_types.h"

inline constexpr uint32_t kSpriteAssetConverterVersion = 0x20007;
inline constexpr uint32_t kSpriteFrameBytes = 64;
inline constexpr uint32_t kSpriteEntryBytes = 64;

// The first file of the list (the one registered last); null when empty.
extern SpriteAsset* SpriteAssetListHead;

// The sprite file with this id (field 184), or null.
SpriteAsset* SpriteAsset_Find(uint32_t id);
// Forgets every sprite file of the list; frees nothing.
void SpriteAsset_ClearList();
// Checks a loaded sprite file of `size` bytes, links it at the head of the
// list and relocates the offsets of its addressed entries: 0, or 54 (logged)
// for a wrong magic or version, a group, item or entry that does not fit the
// file, a group or item size that is not a multiple of 4, an entry field that
// names no frame of its own item, or a file that is already in the list.
// Nothing is changed on 54. The shadow mesh is checked the same way, except
// that one starting inside the header or the display records (other than at
// a record, which it then shares) or reaching past the file counts as none,
// logged once per run (word 236 is left as it is).
uint32_t SpriteAsset_RegisterAndRelocate(SpriteAsset* file, uint32_t size);
// The registered file's checked and relocated shadow mesh, or null.
uint8_t* SpriteAsset_ShadowMesh(const void* file);
// Forgets that the shadow-mesh line was written (tests).
void SpriteAsset_ResetMessages();

// Which table's records own the sprite files loaded for them.
enum SpriteOwnerKind : uint32_t {
    kSpriteOwnerEffect,
    kSpriteOwnerShot,
    kSpriteOwnerModel,
    kSpriteOwnerRom,
    kSpriteOwnerKinds,
};

// Forces the extension "spr" onto the NUL-terminated path of at most `units`
// units (NUL included) at `offset` of `record`: true, or false with the path
// unchanged when it does not fit.
bool SpriteAsset_ForceExtension(void* record, uint64_t offset, uint32_t units);
// Loads the sprite file a record names (the path at `pathOffset`, a NUL
// within 256 units, checked by the caller). A file whose id is already in the
// list is shared: its address goes into the record's sprite pointer and the
// fresh buffer is freed. Otherwise the fresh buffer's address goes there,
// the record's owner count grows by 1, the buffer is kept for `owner`'s
// release and the file is registered. 0, the load's error or 54.
uint32_t SpriteAsset_LoadForRecord(uint32_t owner, void* record, uint64_t pathOffset, uint64_t pointerOffset,
                                   uint64_t ownerCountOffset);
// Takes one sprite file loaded for a record out of the list and frees it;
// a file that was not loaded for a record, or was freed already, is left alone.
void SpriteAsset_Release(SpriteAsset* file);
// Frees every sprite file loaded for `owner`'s records (each exactly once)
// and takes them out of the list.
void SpriteAsset_ReleaseOwned(uint32_t owner);
// The number of sprite files loaded for `owner` and not yet released.
uint32_t SpriteAsset_OwnedCount(uint32_t owner);
