// Effect definitions (see effect_asset.h).
#include "data/effect_asset.h"

#include <vector>

#include "core/files.h"
#include "core/log.h"
#include "data/asset_common.h"
#include "data/asset_services.h"
#include "data/shot_asset.h"
#include "data/sprite_asset.h"

// Entries point into the buffers of effectFiles. Once links are resolved, records also hold each
// other's addresses, so no single file can be freed alone.
EffectDefinition* EffectDefinitionTable[kEffectDefinitionSlots];
// Bit 0: the follow-up link is an address; bit 1: the shot link is.
static uint8_t linksResolved[kEffectDefinitionSlots];
static std::vector<void*> effectFiles;

EffectDefinition* EffectAsset_Find(uint32_t id) {
    for (EffectDefinition* record : EffectDefinitionTable) {
        if (record != nullptr && AssetBytes_Get32(record, 8) == id) return record;
    }
    return nullptr;
}

uint32_t EffectAsset_FindOrReport(uint32_t id, EffectDefinition** record) {
    *record = nullptr;
    // Id 0 means no effect and is a success, so callers must test the record as well as the
    // result.
    if (id == 0) return 0;
    *record = EffectAsset_Find(id);
    if (*record != nullptr) return 0;
    AssetTables_NoteNumber(id);
    return kErrorEffectMissing;
}

// Asks the installed lookup first, so an id known only there also counts as a duplicate.
static bool isKnown(uint32_t id) {
    if (AssetServiceSlots.EffectDefinition_FindOrReport != nullptr) {
        return AssetServiceSlots.EffectDefinition_FindOrReport(id) != nullptr;
    }
    return EffectAsset_Find(id) != nullptr;
}

static void unregister(uint32_t slot) {
    EffectDefinitionTable[slot] = nullptr;
    // The bits must go with the record. Left set, they would make EffectAsset_ResolveLinks skip
    // the next record in this slot and leave raw ids where addresses are expected.
    linksResolved[slot] = 0;
}

static uint32_t registerEffect(uint8_t* record) {
    uint32_t id = AssetBytes_Get32(record, 8);
    if (isKnown(id)) {
        Log_Write("EffectDefinition_Register: effect %u is already registered, rejected", id);
        AssetTables_NoteNumber(id);
        return kErrorEffectDuplicate;
    }
    uint32_t slot = 0;
    while (slot < kEffectDefinitionSlots && EffectDefinitionTable[slot] != nullptr) ++slot;
    if (slot == kEffectDefinitionSlots) {
        Log_Write("EffectDefinition_Register: effect %u finds all %u slots taken, rejected", id,
                  kEffectDefinitionSlots);
        AssetTables_NoteNumber(kEffectDefinitionSlots);
        return kErrorEffectTableFull;
    }
    EffectDefinitionTable[slot] = reinterpret_cast<EffectDefinition*>(record);
    linksResolved[slot] = 0;
    // The name field runs from 124 for 34 units of 2 bytes, so it ends at 192, exactly the
    // record's end.
    if (!SpriteAsset_ForceExtension(record, 124, 34)) {
        Log_Write("EffectDefinition_Register: effect %u has no room for the sprite extension, rejected", id);
        AssetTables_NoteNumber(id);
        unregister(slot);
        return kErrorEffectMissing;
    }
    // A record whose sprite did not load is taken out again: its sprite
    // pointer would lead to nothing or to an unrelocated file.
    if (uint32_t result = SpriteAsset_LoadForRecord(kSpriteOwnerEffect, record, 124, 116, 120); result != 0) {
        unregister(slot);
        return result;
    }
    return 0;
}

bool EffectAsset_PrepareRecords(void* asset, uint32_t size, uint32_t* error) {
    *error = 0;
    if (asset == nullptr) {
        *error = kErrorEffectRejected;
        return false;
    }
    // Taken over before the header check, so that a rejected buffer is freed with the others.
    effectFiles.push_back(asset);
    uint8_t* bytes = static_cast<uint8_t*>(asset);
    if (!AssetHeader_Matches(asset, size, "eff", kEffectAssetConverterVersion)) {
        Log_Write("EffectAsset_PrepareRecords: not an effect file (%u bytes), rejected", size);
        File_NoteCurrentPath(u"*.eff");
        *error = kErrorEffectRejected;
        return false;
    }
    uint64_t count = AssetBytes_Get32(asset, kAssetRecordCountOffset);
    // The count is 64 bits wide so that the product cannot wrap: 0x2000000 records need
    // 0x180000000 bytes, which 32 bits would cut to 0x80000000. Two records need 512 + 2 x 192 =
    // 896 bytes.
    if (kAssetHeaderBytes + count * kEffectDefinitionBytes > size) {
        Log_Write("EffectAsset_PrepareRecords: %u records do not fit the asset of 0x%X bytes, rejected",
                  static_cast<uint32_t>(count), size);
        File_NoteCurrentPath(u"*.eff");
        *error = kErrorEffectRejected;
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        // Records registered before a failure stay in the table, and the rest of the file is
        // skipped.
        if (uint32_t result = registerEffect(bytes + kAssetHeaderBytes + i * kEffectDefinitionBytes); result != 0) {
            *error = result;
            return false;
        }
    }
    return true;
}

// Can be called again: the bits in linksResolved keep a link that is already an address from being
// looked up as an id. After a missing id, a new call skips the finished links and retries the one
// that failed.
uint32_t EffectAsset_ResolveLinks() {
    for (uint32_t slot = 0; slot < kEffectDefinitionSlots; ++slot) {
        EffectDefinition* record = EffectDefinitionTable[slot];
        if (record == nullptr) continue;
        uint32_t followUp = AssetBytes_Get32(record, 20);
        // With 0 frames at 16 there is no follow-up, so the field at 20 keeps its raw value and
        // must not be followed as an address.
        if ((linksResolved[slot] & 1) == 0 && AssetBytes_Get32(record, 16) != 0 && followUp != 0) {
            EffectDefinition* target = EffectAsset_Find(followUp);
            if (target == nullptr) {
                AssetTables_NoteNumber(followUp);
                return kErrorEffectMissing;
            }
            AssetBytes_Put32(record, 20, Ptr32_FromPointer(target));
        }
        // Set even when nothing was converted, so the link is settled for good; a change to the
        // field at 16 later has no effect here.
        linksResolved[slot] |= 1;
        if ((linksResolved[slot] & 2) == 0 && AssetBytes_Get32(record, 24) != 0) {
            ShotDefinition* shot = nullptr;
            if (uint32_t result = ShotAsset_FindOrReport(AssetBytes_Get32(record, 28), &shot); result != 0) {
                return result;
            }
            // A lookup that succeeds without a shot stores 0, so readers of this field must allow
            // for null.
            AssetBytes_Put32(record, 28, shot == nullptr ? 0 : Ptr32_FromPointer(shot));
        }
        linksResolved[slot] |= 2;
    }
    return 0;
}

void EffectAsset_ReleaseAll() {
    // Slots are cleared before the files go, since the entries point into those buffers. Clearing
    // the bits as well lets newly loaded effects be resolved from the start.
    for (uint32_t slot = 0; slot < kEffectDefinitionSlots; ++slot) unregister(slot);
    SpriteAsset_ReleaseOwned(kSpriteOwnerEffect);
    for (void* file : effectFiles) AssetFile_Free(file);
    effectFiles.clear();
}
