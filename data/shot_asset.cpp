// Shot definitions (see shot_asset.h).
#include "data/shot_asset.h"

#include <vector>

#include "core/files.h"
#include "core/log.h"
#include "data/asset_common.h"
#include "data/asset_services.h"
#include "data/effect_asset.h"
#include "data/sprite_asset.h"

// Registers shot records in a fixed table and turns the ids they hold into live references. A
// loaded file is checked as a whole, then its records are entered one by one, with sprites loaded
// and effect ids replaced by pointers in place. The table points into the file buffers themselves,
// so shotFiles holds on to those until the common release. The terrain texture check is a separate
// pass over the filled table and needs the texture sets loaded first.
ShotDefinition* ShotDefinitionTable[kShotDefinitionSlots];
static std::vector<void*> shotFiles;

ShotDefinition* ShotAsset_Find(uint32_t id) {
    for (ShotDefinition* record : ShotDefinitionTable) {
        if (record != nullptr && AssetBytes_Get32(record, 8) == id) return record;
    }
    return nullptr;
}

uint32_t ShotAsset_FindOrReport(uint32_t id, ShotDefinition** record) {
    *record = ShotAsset_Find(id);
    if (*record != nullptr) return 0;
    AssetTables_NoteNumber(id);
    return kErrorShotMissing;
}

// An installed lookup service decides instead of the local table, so a duplicate is judged by the
// set of shots that service knows.
static bool isKnown(uint32_t id) {
    if (AssetServiceSlots.ShotDefinition_FindOrReport != nullptr) {
        return AssetServiceSlots.ShotDefinition_FindOrReport(id) != nullptr;
    }
    return ShotAsset_Find(id) != nullptr;
}

// The effect fields in the order they are resolved.
static std::vector<uint32_t> effectFields() {
    // 42 fields in all: the three listed here and 39 from 20 to 172. Their order decides which
    // missing effect is reported when several are missing.
    std::vector<uint32_t> fields = {212, 616, 16};
    for (uint32_t offset = 20; offset <= 172; offset += 4) fields.push_back(offset);
    return fields;
}

static uint32_t registerShot(uint8_t* record) {
    uint32_t id = AssetBytes_Get32(record, 8);
    if (AssetBytes_Get32(record, 208) == 0) {
        Log_Write("ShotDefinition_RegisterAndResolveReferences: shot %u has projectile lifetime 0, rejected", id);
        File_NoteCurrentPath(u"*.sht");
        return kErrorShotRejected;
    }
    if (isKnown(id)) {
        Log_Write("ShotDefinition_RegisterAndResolveReferences: shot %u is already registered, rejected", id);
        AssetTables_NoteNumber(id);
        return kErrorShotDuplicate;
    }
    uint32_t slot = 0;
    while (slot < kShotDefinitionSlots && ShotDefinitionTable[slot] != nullptr) ++slot;
    if (slot == kShotDefinitionSlots) {
        Log_Write("ShotDefinition_RegisterAndResolveReferences: shot %u finds all %u slots taken, rejected", id,
                  kShotDefinitionSlots);
        AssetTables_NoteNumber(kShotDefinitionSlots);
        return kErrorShotTableFull;
    }
    ShotDefinitionTable[slot] = reinterpret_cast<ShotDefinition*>(record);
    // A record that fails from here on is taken out again, so that no half
    // resolved record stays in the table.
    uint32_t result = 0;
    if (!SpriteAsset_ForceExtension(record, 668, 34)) {
        Log_Write("ShotDefinition_RegisterAndResolveReferences: shot %u has no room for the sprite extension, "
                  "rejected",
                  id);
        AssetTables_NoteNumber(id);
        result = kErrorShotMissing;
    } else {
        result = SpriteAsset_LoadForRecord(kSpriteOwnerShot, record, 668, 660, 664);
    }
    for (uint32_t field : effectFields()) {
        if (result != 0) break;
        EffectDefinition* effect = nullptr;
        result = EffectAsset_FindOrReport(AssetBytes_Get32(record, field), &effect);
        // The id is overwritten by a 32-bit pointer, or by 0 where the lookup succeeds without an
        // effect. The field then no longer holds an id, so a record must not be resolved a second
        // time.
        if (result == 0) AssetBytes_Put32(record, field, effect == nullptr ? 0 : Ptr32_FromPointer(effect));
    }
    if (result != 0) ShotDefinitionTable[slot] = nullptr;
    return result;
}

uint32_t ShotAsset_PrepareRecords(void* asset, uint32_t size) {
    if (asset == nullptr) return kErrorShotRejected;
    // Taken over before the checks below, so a rejected file is freed by ShotAsset_ReleaseAll too
    // and the caller must not free it.
    shotFiles.push_back(asset);
    uint8_t* bytes = static_cast<uint8_t*>(asset);
    if (!AssetHeader_Matches(asset, size, "sht", kShotAssetConverterVersion)) {
        Log_Write("ShotAsset_PrepareRecords: not a shot file (%u bytes), rejected", size);
        File_NoteCurrentPath(u"*.sht");
        return kErrorShotRejected;
    }
    // Widened to 64 bits so that a huge count cannot wrap the product below and pass the size
    // check.
    uint64_t count = AssetBytes_Get32(asset, kAssetRecordCountOffset);
    if (kAssetHeaderBytes + count * kShotDefinitionBytes > size) {
        Log_Write("ShotAsset_PrepareRecords: %u records do not fit the asset of 0x%X bytes, rejected",
                  static_cast<uint32_t>(count), size);
        File_NoteCurrentPath(u"*.sht");
        return kErrorShotRejected;
    }
    for (uint64_t i = 0; i < count; ++i) {
        if (uint32_t result = registerShot(bytes + kAssetHeaderBytes + i * kShotDefinitionBytes); result != 0) {
            // Stops at the first bad record; those before it stay registered, and their file stays
            // held until the release.
            return result;
        }
    }
    return 0;
}

uint32_t ShotAsset_CheckSlotIds() {
    void* const* textures =
        AssetServiceSlots.TerrainTextureSets != nullptr ? AssetServiceSlots.TerrainTextureSets() : nullptr;
    for (uint32_t slot = 0; slot < kShotDefinitionSlots; ++slot) {
        ShotDefinition* record = ShotDefinitionTable[slot];
        if (record == nullptr) continue;
        for (uint32_t m = 0; m < kShotTextureSlots; ++m) {
            // One texture number per material, from offset 480 on: material 1 reads 484. A
            // negative number leaves nothing to check.
            int32_t texture = static_cast<int32_t>(AssetBytes_Get32(record, 480 + 4 * m));
            if (texture < 0) continue;
            if (texture < static_cast<int32_t>(kTerrainTextureSets) && textures != nullptr &&
                textures[texture] != nullptr) {
                continue;
            }
            Log_Write("ShotAsset_CheckSlotIds: shot %u names terrain texture %d for material %u, which is not "
                      "loaded",
                      AssetBytes_Get32(record, 8), texture, m);
            // The number noted is the table slot; the shot's id goes only into the log.
            AssetTables_NoteNumber(slot);
            return kErrorShotSlotId;
        }
    }
    return 0;
}

void ShotAsset_ReleaseAll() {
    // Emptied first, since the entries point into the buffers freed below.
    for (ShotDefinition*& record : ShotDefinitionTable) record = nullptr;
    SpriteAsset_ReleaseOwned(kSpriteOwnerShot);
    for (void* file : shotFiles) AssetFile_Free(file);
    shotFiles.clear();
}
