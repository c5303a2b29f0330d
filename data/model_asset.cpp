// Model definitions (see model_asset.h).
//
// Every node offset is checked against the loaded bytes before it is
// followed, and the nodes of one file may not overlap each other or a record
// header: a node reached twice is rejected instead of being relocated twice.
// A record that fails after it took its slot is taken out again, so that no
// later walk meets a half-relocated tree.
#include "data/model_asset.h"

#include <algorithm>
#include <vector>

#include "core/log.h"
#include "data/asset_common.h"
#include "data/effect_asset.h"
#include "data/shot_asset.h"
#include "data/sprite_asset.h"

// Registers the model records of loaded files and turns the offsets and ids inside them into
// 32-bit addresses, in place. ModelAsset_PrepareRecords steps through a file's records; each is
// checked, given a table slot, has its node tree walked and its shots and effects looked up, and
// last gets its class values. The lookups then scan the table for finished records. Records stay
// inside their file blocks, so the table, the files and the sprites loaded for models are all let
// go together in ModelAsset_ReleaseAll.
ModelDefinition* ModelDefinitionTable[kModelDefinitionSlots];
const uint32_t ModelSizeClassValues[8] = {1000, 1250, 1500, 1600, 1920, 2240, 2600, 4100};
// Read at a record's word 612 plus a fixed step between 0 and 11, so one number picks several
// values from different stretches of the table.
const uint32_t ModelKindValues[24] = {0,     11500, 10500, 10500, 10500, 14000, 15000, 15500,
                                      500,   500,   500,   10500, 10500, 10500, 12500, 13500,
                                      14500, 0,     0,     0,     0,     0,     0,     0};
// The blocks ModelAsset_PrepareRecords was given, rejected ones included, held until
// ModelAsset_ReleaseAll frees them.
static std::vector<void*> modelFiles;

// Goes through the whole table and does not stop at an empty slot, because a model taken out after
// a failure can leave a gap.
ModelDefinition* ModelAsset_Find(uint32_t id) {
    for (ModelDefinition* record : ModelDefinitionTable) {
        if (record != nullptr && AssetBytes_Get32(record, 8) == id) return record;
    }
    return nullptr;
}

ModelDefinition* ModelAsset_FindOrReport(uint32_t id) {
    ModelDefinition* record = ModelAsset_Find(id);
    if (record == nullptr) AssetTables_NoteNumber(id);
    return record;
}

// Registration does not compare word 448 between models, so if two share a value the one in the
// lower slot is returned.
ModelDefinition* ModelAsset_FindByTechBit(uint32_t index) {
    for (ModelDefinition* record : ModelDefinitionTable) {
        if (record != nullptr && AssetBytes_Get32(record, 448) == index) return record;
    }
    return nullptr;
}

// A missing model is reported and leaves the three outputs as they were, so they may be read only
// after a result of 0.
uint32_t ModelAsset_GetTreeStats(uint32_t id, uint32_t* value392, uint32_t* value384, uint32_t* value388) {
    ModelDefinition* record = ModelAsset_FindOrReport(id);
    if (record == nullptr) return kErrorModelMissing;
    *value392 = AssetBytes_Get32(record, 392);
    *value384 = AssetBytes_Get32(record, 384);
    *value388 = AssetBytes_Get32(record, 388);
    return 0;
}

bool ModelDefinition_FindKeyedEntry(uint32_t index, uint32_t kind, const void* mesh, const uint8_t** entry) {
    const uint8_t* table = static_cast<const uint8_t*>(mesh) + AssetBytes_Get32(mesh, 228);
    uint32_t count = AssetBytes_Get32(mesh, 232);
    // The kind fills the low four bits and must stay below 16 to keep clear of the index: index 3
    // with kind 2 gives 3 * 16 + 2 = 50.
    uint32_t key = index << 4 | kind;
    for (uint32_t i = 0; i < count; ++i) {
        if (AssetBytes_Get32(table, 16ull * i) == key) {
            *entry = table + 16ull * i;
            return true;
        }
    }
    *entry = table + 16ull * count;
    return false;
}

// Copies the 12 bytes behind the entry's key, or zeros on a miss, so that out is filled either
// way. A null out merely asks whether the entry exists.
bool ModelDefinition_CopyKeyedEntry(uint32_t index, uint32_t kind, const void* mesh, void* out) {
    const uint8_t* entry = nullptr;
    bool found = ModelDefinition_FindKeyedEntry(index, kind, mesh, &entry);
    if (out != nullptr) {
        if (found) memcpy(out, entry + 4, 12);
        else memset(out, 0, 12);
    }
    return found;
}

namespace {
// What stays the same through the walk of one model. The ledger is shared by all records of a
// file, which is how overlaps between two models are noticed; the id is there for reports.
struct ModelWalk {
    uint8_t* asset;
    uint64_t size;
    uint32_t id;
    AssetRangeLedger* ledger;
};
}  // namespace

static bool nodeOffsetFits(uint64_t offset, uint64_t size) {
    // Testing the size first keeps the subtraction from wrapping. An offset of 0 lies in the
    // header and fails, so it cannot stand for a missing node.
    return offset >= kAssetHeaderBytes && size >= kModelNodeBytes && offset <= size - kModelNodeBytes;
}

static uint32_t rejectModel(uint32_t id) {
    AssetTables_NoteNumber(id);
    return kErrorModelRejected;
}

// Relocates one node and then its children, depth first. It reads the node at once, so the caller
// must have passed the offset through nodeOffsetFits. After a failure the links done so far stay
// rewritten, and registerModel drops the whole record.
static uint32_t walkNode(const ModelWalk& walk, uint64_t node, uint32_t depth) {
    uint8_t* bytes = walk.asset + node;
    uint32_t children = AssetBytes_Get32(bytes, 20);
    // Six child words fill bytes 24 to 47, and the sprite fields start at 48, so a seventh would
    // run into them. The root has depth 0, and the depth limit bounds the recursion.
    if (depth >= 64 || children > 6) {
        Log_Write("ModelDefinition_RegisterAndResolveReferences: node with %u children at depth %u, rejected",
                  children, depth);
        return rejectModel(walk.id);
    }
    uint64_t extent = kModelNodeBytes;
    bool hasSprite = (AssetBytes_Get32(bytes, 4) & 0xF) == 0;
    uint32_t pathUnits = 0;
    if (hasSprite) {
        uint64_t path = node + kModelNodeBytes;
        // The path starts right behind the node and is counted in 2-byte units. Near the end of
        // the file the limit shrinks to what is left, so the search for the terminator stays
        // inside the asset.
        pathUnits = static_cast<uint32_t>(std::min<uint64_t>(256, (walk.size - path) / 2));
        int64_t length = AssetBytes_TextLength(walk.asset, path, pathUnits);
        if (length < 0) {
            Log_Write("ModelDefinition_RegisterAndResolveReferences: sprite path at offset 0x%X not terminated "
                      "within %u units inside the asset of 0x%X bytes, rejected",
                      static_cast<uint32_t>(path), pathUnits, static_cast<uint32_t>(walk.size));
            return rejectModel(walk.id);
        }
        // The claim covers the text and its terminator as well: a path of 10 units adds 22 bytes.
        extent += 2 * static_cast<uint64_t>(length + 1);
    }
    // Comes before anything is written to the node. A loop or a shared child fails here, before
    // its links, by then addresses, could be read as offsets.
    if (!walk.ledger->Claim(node, node + extent)) {
        Log_Write("ModelDefinition_RegisterAndResolveReferences: node at offset 0x%X overlaps another node or "
                  "record, rejected",
                  static_cast<uint32_t>(node));
        return rejectModel(walk.id);
    }
    if (hasSprite) {
        SpriteAsset_ForceExtension(bytes, kModelNodeBytes, pathUnits);  // a path without room stays as it is
        // Loaded under the owner that ModelAsset_ReleaseAll later names to release the sprites of
        // all models at once.
        if (uint32_t result = SpriteAsset_LoadForRecord(kSpriteOwnerModel, bytes, 56, 48, 52); result != 0) {
            return result;
        }
    }
    for (uint32_t i = 0; i < children; ++i) {
        uint64_t child = AssetBytes_Get32(bytes, 24 + 4 * i);
        if (!nodeOffsetFits(child, walk.size)) {
            Log_Write("ModelDefinition_RegisterAndResolveReferences: child node offset 0x%X outside the asset of "
                      "0x%X bytes, rejected",
                      static_cast<uint32_t>(child), static_cast<uint32_t>(walk.size));
            return rejectModel(walk.id);
        }
        AssetBytes_Put32(bytes, 24 + 4 * i, AssetBytes_Address(walk.asset, child));
        if (uint32_t result = walkNode(walk, child, depth + 1); result != 0) return result;
    }
    return 0;
}

// Replaces an id by an address in the same word, so it may run only once on a field. A failed
// lookup leaves the id in place and rejects the model.
static uint32_t resolveShot(uint8_t* record, uint32_t field) {
    ShotDefinition* shot = nullptr;
    uint32_t result = ShotAsset_FindOrReport(AssetBytes_Get32(record, field), &shot);
    if (result == 0) AssetBytes_Put32(record, field, Ptr32_FromPointer(shot));
    return result;
}

static uint32_t resolveEffect(uint8_t* record, uint32_t field) {
    EffectDefinition* effect = nullptr;
    uint32_t result = EffectAsset_FindOrReport(AssetBytes_Get32(record, field), &effect);
    // Unlike a shot, an effect may be found as null without an error; the field then becomes 0.
    if (result == 0) AssetBytes_Put32(record, field, effect == nullptr ? 0 : Ptr32_FromPointer(effect));
    return result;
}

static uint32_t resolveReferences(uint8_t* record) {
    if (uint32_t result = resolveShot(record, 44); result != 0) return result;
    // Every second word from 128 to 184 is an effect; the words between them are left alone.
    for (uint32_t i = 0; i < 8; ++i) {
        if (uint32_t result = resolveEffect(record, 128 + 8 * i); result != 0) return result;
    }
    // All bits set means that the model has no such shot, and the field keeps that value.
    if (AssetBytes_Get32(record, 360) != 0xFFFFFFFFu) {
        if (uint32_t result = resolveShot(record, 360); result != 0) return result;
    }
    for (uint32_t field : {372u, 88u, 400u, 596u}) {
        if (uint32_t result = resolveEffect(record, field); result != 0) return result;
    }
    return 0;
}

// Indices beyond the tables (8 size classes, 24 kind values) count as none.
static void setClassValues(uint8_t* record) {
    int32_t sizeClass = static_cast<int32_t>(AssetBytes_Get32(record, 608));
    if (sizeClass >= 0 && sizeClass < 8) {
        AssetBytes_Put32(record, 220, ModelSizeClassValues[sizeClass]);
        AssetBytes_Put32(record, 416, ModelSizeClassValues[sizeClass]);
    }
    int32_t i = static_cast<int32_t>(AssetBytes_Get32(record, 612));
    if (i < 0) return;
    uint32_t kind = AssetBytes_Get32(record, 632);
    if (kind == 1) {
        if (i + 11 >= 24) return;
        AssetBytes_Put32(record, 204, ModelKindValues[i]);
        AssetBytes_Put32(record, 36, ModelKindValues[i + 11]);
    } else if (kind == 4) {
        if (i + 4 >= 24) return;
        AssetBytes_Put32(record, 616, ModelKindValues[i + 4]);
        AssetBytes_Put32(record, 36, ModelKindValues[i + 1]);
    } else {
        if (i + 10 >= 24) return;
        AssetBytes_Put32(record, 408, ModelKindValues[i + 4]);
        AssetBytes_Put32(record, 36, ModelKindValues[i + 7]);
        AssetBytes_Put32(record, 616, ModelKindValues[i + 10]);
    }
}

// The checks that need no writing come first, so a model turned away by them leaves both table and
// record unchanged. The root offset is kept in a local because its word in the record is
// overwritten before the walk.
static uint32_t registerModel(uint8_t* asset, uint64_t size, uint64_t at, AssetRangeLedger* ledger) {
    uint8_t* record = asset + at;
    uint32_t id = AssetBytes_Get32(record, 8);
    uint64_t root = AssetBytes_Get32(record, 100);
    if (!nodeOffsetFits(root, size)) {
        Log_Write("ModelDefinition_RegisterAndResolveReferences: model %u has root node offset 0x%X (asset of "
                  "0x%X bytes), rejected",
                  id, static_cast<uint32_t>(root), static_cast<uint32_t>(size));
        return rejectModel(id);
    }
    uint32_t targetClass = AssetBytes_Get32(record, 92);
    if (targetClass > 7) {
        Log_Write("ModelDefinition_RegisterAndResolveReferences: model %u has target class %u, rejected", id,
                  targetClass);
        return rejectModel(id);
    }
    uint32_t capacity = AssetBytes_Get32(record, 196);
    // The limit of 13 applies only when word 76 is 22; other models may hold any number in word
    // 196.
    if (AssetBytes_Get32(record, 76) == 22 && capacity > 13) {
        Log_Write("ModelDefinition_RegisterAndResolveReferences: model %u has linked-child slot capacity %u, "
                  "rejected",
                  id, capacity);
        return rejectModel(id);
    }
    if (ModelAsset_Find(id) != nullptr) {
        Log_Write("ModelDefinition_RegisterAndResolveReferences: model %u is already registered, rejected", id);
        AssetTables_NoteNumber(id);
        return kErrorModelDuplicate;
    }
    uint32_t slot = 0;
    while (slot < kModelDefinitionSlots && ModelDefinitionTable[slot] != nullptr) ++slot;
    if (slot == kModelDefinitionSlots) {
        Log_Write("ModelDefinition_RegisterAndResolveReferences: model %u finds all %u slots taken, rejected", id,
                  kModelDefinitionSlots);
        AssetTables_NoteNumber(kModelDefinitionSlots);
        return kErrorModelTableFull;
    }
    // Claims the fixed part of the record and not its whole byteSize, so its nodes may lie in the
    // rest.
    if (!ledger->Claim(at, at + kModelDefinitionMinBytes)) {
        Log_Write("ModelDefinition_RegisterAndResolveReferences: model %u overlaps a node of an earlier model, "
                  "rejected",
                  id);
        return rejectModel(id);
    }
    ModelDefinitionTable[slot] = reinterpret_cast<ModelDefinition*>(record);
    AssetBytes_Put32(record, 100, AssetBytes_Address(asset, root));
    uint32_t result = walkNode({asset, size, id, ledger}, root, 0);
    if (result == 0) result = resolveReferences(record);
    if (result != 0) {
        ModelDefinitionTable[slot] = nullptr;
        return result;
    }
    setClassValues(record);
    return 0;
}

bool ModelAsset_PrepareRecords(void* asset, uint32_t size, uint32_t* error) {
    *error = 0;
    if (asset == nullptr) {
        *error = kErrorModelRejected;
        return false;
    }
    // Noted before any check, so a rejected file also belongs to this code from here on and the
    // caller must not free it.
    modelFiles.push_back(asset);
    uint8_t* bytes = static_cast<uint8_t*>(asset);
    if (!AssetHeader_Matches(asset, size, "mdl", kModelAssetConverterVersion)) {
        Log_Write("ModelAsset_PrepareRecords: not a model file (%u bytes), rejected", size);
        *error = kErrorModelRejected;
        return false;
    }
    // One ledger for each file, since offsets of different files cannot be compared.
    AssetRangeLedger ledger;
    uint32_t count = AssetBytes_Get32(asset, kAssetRecordCountOffset);
    uint64_t at = kAssetHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t remaining = at <= size ? size - at : 0;
        uint32_t byteSize = remaining >= 4 ? AssetBytes_Get32(bytes, at) : 0;
        // The size must cover the fixed part, which also keeps the loop moving, and may not pass
        // the end of the file. When a later record fails, models registered before it stay in the
        // table.
        if (remaining < kModelDefinitionMinBytes || byteSize < kModelDefinitionMinBytes || byteSize > remaining) {
            Log_Write("ModelAsset_PrepareRecords: record at offset 0x%X (byteSize 0x%X) does not fit the asset of "
                      "0x%X bytes, rejected",
                      static_cast<uint32_t>(at), byteSize, size);
            *error = kErrorModelRejected;
            return false;
        }
        if (uint32_t result = registerModel(bytes, size, at, &ledger); result != 0) {
            *error = result;
            return false;
        }
        at += byteSize;
    }
    return true;
}

// The table points into the file blocks, so it is emptied before they are freed.
void ModelAsset_ReleaseAll() {
    for (ModelDefinition*& record : ModelDefinitionTable) record = nullptr;
    SpriteAsset_ReleaseOwned(kSpriteOwnerModel);
    for (void* file : modelFiles) AssetFile_Free(file);
    modelFiles.clear();
}
