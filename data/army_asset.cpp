// Unit designs (see army_asset.h).
//
// Every node offset is checked against the loaded bytes before it is
// followed; the nodes of one file may not overlap each other or a record's
// fields, so a node reachable twice is rejected instead of relocated twice.
#include "data/army_asset.h"

#include <vector>

#include "core/files.h"
#include "core/log.h"
#include "data/asset_common.h"
#include "data/asset_services.h"
#include "data/model_asset.h"

// Entries point at records inside the buffers of armyFiles, not at copies. A pointer kept
// elsewhere dies with ArmyAsset_ReleaseAll.
ArmyAssetRecord* ArmyAssetTable[kArmyAssetSlots];
// Holds every non-null buffer given to ArmyAsset_PrepareRecords, rejected ones too, since designs
// registered from a file before a failure still live in its buffer.
static std::vector<void*> armyFiles;

ArmyAssetRecord* ArmyAsset_Find(uint32_t id) {
    for (ArmyAssetRecord* record : ArmyAssetTable) {
        if (record != nullptr && AssetBytes_Get32(record, 8) == id) return record;
    }
    return nullptr;
}

// On a miss the record is set to null and the id replaces whatever the first error detail text
// held.
uint32_t ArmyAsset_FindOrReport(uint32_t id, ArmyAssetRecord** record) {
    *record = ArmyAsset_Find(id);
    if (*record != nullptr) return 0;
    AssetTables_NoteNumber(id);
    return kErrorArmyMissing;
}

// An unknown id counts as unavailable, and unlike ArmyAsset_FindOrReport this leaves the error
// detail text alone.
bool ArmyAsset_IsUnavailable(uint32_t id) {
    ArmyAssetRecord* record = ArmyAsset_Find(id);
    return record == nullptr || (AssetBytes_Get32(record, 20) & 1) == 0;
}

static bool lacksTechnology(uint32_t faction, ArmyAssetRecord* design) {
    return AssetServiceSlots.TechTree_LacksForArmyAsset != nullptr &&
           AssetServiceSlots.TechTree_LacksForArmyAsset(faction, design);
}

// A successor must pass every test at once. With kindMask 0x200, flags 0x201 pass; flags 0x001
// fail even with mask 0x300, because kind 0 has neither kind bit set.
bool ArmyAsset_AnyAvailableInList(uint32_t faction, uint32_t kindMask, const ArmyAssetRecord* design) {
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t id = AssetBytes_Get32(design, 48 + 4 * i);
        // A zero is a gap, not the end of the list, so later entries still count.
        if (id == 0) continue;
        ArmyAssetRecord* successor = nullptr;
        if (ArmyAsset_FindOrReport(id, &successor) != 0) continue;
        uint32_t flags = AssetBytes_Get32(successor, 20);
        if ((flags & 1) != 0 && !lacksTechnology(faction, successor) && AssetBytes_Get32(successor, 28) != 0 &&
            (flags & kindMask) != 0) {
            return true;
        }
    }
    return false;
}

// False when the design with the id has the kind bits (8-9) `value` under `mask`.
static bool idUnused(uint32_t id, uint32_t mask, uint32_t value) {
    ArmyAssetRecord* record = ArmyAsset_Find(id);
    // Kind 1 under mask 0x300: flags 0x101 give 0x100, which equals the value, so the answer is
    // false; flags 0x301 give 0x300, so it is true. An unknown id gives true.
    return record == nullptr || (AssetBytes_Get32(record, 20) & mask) != value;
}
// Mask 0x200 leaves out bit 8, which is what lets one test cover two kinds.
bool ArmyAsset_IdUnusedByKinds01(uint32_t id) { return idUnused(id, 0x200, 0); }
bool ArmyAsset_IdUnusedByKinds23(uint32_t id) { return idUnused(id, 0x200, 0x200); }
bool ArmyAsset_IdUnusedByKind1(uint32_t id) { return idUnused(id, 0x300, 0x100); }
bool ArmyAsset_IdUnusedByKind3(uint32_t id) { return idUnused(id, 0x300, 0x300); }

// The const is cast away only because the slot's signature takes a mutable node. Callers must
// expect null.
static ModelDefinition* factionModel(uint32_t faction, const uint8_t* node) {
    ArmyTreeNode* treeNode = reinterpret_cast<ArmyTreeNode*>(const_cast<uint8_t*>(node));
    if (AssetServiceSlots.FactionModel_Find != nullptr) return AssetServiceSlots.FactionModel_Find(faction, treeNode);
    return ModelAsset_FindOrReport(AssetBytes_Get32(node, 32));
}

// Works only on relocated trees: until walkNode has run, the field holds a file offset, not an
// address.
static const uint8_t* childOf(const uint8_t* node, uint32_t i) {
    return Ptr32_ToPointer<const uint8_t>(AssetBytes_Get32(node, 12 + 4 * i));
}

// A node without a model adds nothing itself, but its children are still summed, which differs
// from sumEnergy.
static uint32_t sumHealth(uint32_t faction, const uint8_t* node) {
    uint32_t sum = 0;
    if (ModelDefinition* model = factionModel(faction, node)) sum += AssetBytes_Get32(model, 96);
    uint32_t children = AssetBytes_Get32(node, 8);
    for (uint32_t i = 0; i < children; ++i) sum += sumHealth(faction, childOf(node, i));
    return sum;
}

// A missing model ends the whole branch here. With a root of 10 and leaf children of 3 and 4, the
// sum is 17 when bit 7 of the root model's byte 104 is set, and 10 when it is clear.
static uint32_t sumEnergy(uint32_t faction, const uint8_t* node) {
    ModelDefinition* model = factionModel(faction, node);
    if (model == nullptr) return 0;
    uint32_t sum = AssetBytes_Get32(model, 396);
    if ((reinterpret_cast<const uint8_t*>(model)[104] & 0x80) != 0) {
        uint32_t children = AssetBytes_Get32(node, 8);
        for (uint32_t i = 0; i < children; ++i) sum += sumEnergy(faction, childOf(node, i));
    }
    return sum;
}

// Registered designs have whole trees: at most 5 children and 64 levels.
uint32_t ArmyAsset_SumModelTreeStatA(uint32_t faction, const ArmyAssetRecord* design) {
    const uint8_t* root = Ptr32_ToPointer<const uint8_t>(AssetBytes_Get32(design, 12));
    return root == nullptr ? 0 : sumHealth(faction, root);
}

uint32_t ArmyAsset_SumModelTreeStatB(uint32_t faction, const ArmyAssetRecord* design) {
    const uint8_t* root = Ptr32_ToPointer<const uint8_t>(AssetBytes_Get32(design, 12));
    return root == nullptr ? 0 : sumEnergy(faction, root);
}

namespace {
// What stays the same through one design's recursion. The record collects the totals, while the
// ledger is shared by all designs of the file, so two designs cannot share a node either.
struct ArmyWalk {
    uint8_t* asset;
    uint64_t size;
    uint8_t* record;
    uint32_t id;
    AssetRangeLedger* ledger;
};
}  // namespace

static bool nodeOffsetFits(uint64_t offset, uint64_t size) {
    // The size is tested before the subtraction, which would wrap for a buffer under 64 bytes. In
    // an asset of 1024 bytes, offsets 512 to 960 fit.
    return offset >= kAssetHeaderBytes && size >= kArmyTreeNodeReadBytes && offset <= size - kArmyTreeNodeReadBytes;
}

// Only logs and gives the error; taking the design out of the table is left to registerArmy.
static uint32_t rejectNode(const ArmyWalk& walk, uint64_t offset) {
    Log_Write("ArmyAssetRecord_RegisterAndRelocate: army %u: tree node offset 0x%X outside the asset of 0x%X "
              "bytes or reached twice, rejected",
              walk.id, static_cast<uint32_t>(offset), static_cast<uint32_t>(walk.size));
    return kErrorArmyRejected;
}

// 0, 64 at once, or the last 62 of a node whose model is unknown.
static uint32_t walkNode(const ArmyWalk& walk, uint64_t node, uint32_t depth) {
    // The caller has already checked with nodeOffsetFits that 64 bytes can be read here.
    uint8_t* bytes = walk.asset + node;
    uint32_t children = AssetBytes_Get32(bytes, 8);
    // The root has depth 0, so depth 63 is the last one allowed. A sixth child link would lie at
    // 32, where the model id is.
    if (depth >= 64 || children > 5) {
        Log_Write("ArmyAssetRecord_RegisterAndRelocate: army %u: model tree node with %u children at depth %u, "
                  "rejected",
                  walk.id, children, depth);
        return kErrorArmyRejected;
    }
    // Claimed before any link is rewritten. A child link that leads back to an ancestor fails
    // here, which also ends cycles. Only the first 36 bytes are claimed, as the variant ids behind
    // them are not written.
    if (!walk.ledger->Claim(node, node + kArmyTreeNodeBytes)) return rejectNode(walk, node);
    uint32_t result = 0;
    uint32_t value392 = 0, value384 = 0, value388 = 0;
    if (ModelAsset_GetTreeStats(AssetBytes_Get32(bytes, 32), &value392, &value384, &value388) == 0) {
        AssetBytes_Put32(walk.record, 36, AssetBytes_Get32(walk.record, 36) + value384);
        AssetBytes_Put32(walk.record, 40, AssetBytes_Get32(walk.record, 40) + value388);
        AssetBytes_Put32(walk.record, 44, AssetBytes_Get32(walk.record, 44) + value392);
    } else {
        // The walk goes on after an unknown model, so that the links below this node are still
        // turned into addresses.
        result = kErrorModelMissing;
    }
    for (uint32_t i = 0; i < children; ++i) {
        uint64_t child = AssetBytes_Get32(bytes, 12 + 4 * i);
        // A child offset of 0 within the counted children is refused too, since it lies inside the
        // header.
        if (!nodeOffsetFits(child, walk.size)) return rejectNode(walk, child);
        AssetBytes_Put32(bytes, 12 + 4 * i, AssetBytes_Address(walk.asset, child));
        uint32_t childResult = walkNode(walk, child, depth + 1);
        // A rejection stops the walk at once; a missing model is only remembered, and the siblings
        // are still walked.
        if (childResult == kErrorArmyRejected) return childResult;
        if (childResult != 0) result = childResult;
    }
    return result;
}

// The duplicate, free slot and overlap checks all come before the first write, so a design refused
// by them leaves the buffer and the table unchanged.
static uint32_t registerArmy(uint8_t* asset, uint64_t size, uint64_t at, uint32_t byteSize,
                             AssetRangeLedger* ledger) {
    uint8_t* record = asset + at;
    uint32_t id = AssetBytes_Get32(record, 8);
    if (ArmyAsset_Find(id) != nullptr) {
        Log_Write("ArmyAssetRecord_RegisterAndRelocate: army %u is already registered, rejected", id);
        AssetTables_NoteNumber(id);
        return kErrorArmyDuplicate;
    }
    uint32_t slot = 0;
    while (slot < kArmyAssetSlots && ArmyAssetTable[slot] != nullptr) ++slot;
    if (slot == kArmyAssetSlots) {
        Log_Write("ArmyAssetRecord_RegisterAndRelocate: army %u finds all %u slots taken, rejected", id,
                  kArmyAssetSlots);
        AssetTables_NoteNumber(kArmyAssetSlots);
        return kErrorArmyTableFull;
    }
    // The fields the walk writes (root link and totals) are the record's own.
    if (!ledger->Claim(at, at + (byteSize < 48 ? byteSize : 48))) {
        Log_Write("ArmyAssetRecord_RegisterAndRelocate: army %u overlaps a tree node of an earlier design, rejected",
                  id);
        return kErrorArmyRejected;
    }
    // The design is entered before its tree is checked, so each rejection below must clear the
    // slot again.
    ArmyAssetTable[slot] = reinterpret_cast<ArmyAssetRecord*>(record);
    uint64_t root = AssetBytes_Get32(record, 12);
    if (root == 0) return 0;
    ArmyWalk walk = {asset, size, record, id, ledger};
    if (!nodeOffsetFits(root, size)) {
        ArmyAssetTable[slot] = nullptr;
        return rejectNode(walk, root);
    }
    // The field now holds an address, so the walk is given the offset kept in root.
    AssetBytes_Put32(record, 12, AssetBytes_Address(asset, root));
    uint32_t result = walkNode(walk, root, 0);
    // A rejected tree is left half relocated: the design goes out again.
    if (result == kErrorArmyRejected) ArmyAssetTable[slot] = nullptr;
    return result;
}

uint32_t ArmyAsset_PrepareRecords(void* asset, uint32_t size) {
    if (asset == nullptr) return kErrorArmyRejected;
    // Taken over before the first check, so that a rejected buffer is freed by
    // ArmyAsset_ReleaseAll as well.
    armyFiles.push_back(asset);
    uint8_t* bytes = static_cast<uint8_t*>(asset);
    if (!AssetHeader_Matches(asset, size, "arm", kArmyAssetConverterVersion)) {
        Log_Write("ArmyAsset_PrepareRecords: not a design file (%u bytes), rejected", size);
        File_NoteCurrentPath(u"*.arm");
        return kErrorArmyRejected;
    }
    AssetRangeLedger ledger;
    uint32_t count = AssetBytes_Get32(asset, kAssetRecordCountOffset);
    uint64_t at = kAssetHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t remaining = at <= size ? size - at : 0;
        uint32_t byteSize = remaining >= 16 ? AssetBytes_Get32(bytes, at) : 0;
        // At least 128 bytes must remain whatever byteSize says, because fixed fields are read up
        // to offset 112, the end of the successor ids. A 48-byte record with 100 bytes left is
        // therefore refused. The minimum byteSize also keeps the loop moving forward.
        if (remaining < kArmyAssetMinRemaining || byteSize < kArmyAssetMinBytes || byteSize > remaining) {
            Log_Write("ArmyAsset_PrepareRecords: record at offset 0x%X (byteSize 0x%X) does not fit the asset of "
                      "0x%X bytes, rejected",
                      static_cast<uint32_t>(at), byteSize, size);
            File_NoteCurrentPath(u"*.arm");
            return kErrorArmyRejected;
        }
        uint32_t result = registerArmy(bytes, size, at, byteSize, &ledger);
        if (result == kErrorArmyRejected) File_NoteCurrentPath(u"*.arm");
        // Any failure ends the file, even a missing model whose design stays registered. Earlier
        // records stay in the table and later ones are not looked at.
        if (result != 0) return result;
        at += byteSize;
    }
    return 0;
}

void ArmyAsset_ReleaseAll() {
    // The table is emptied first because its entries point into the buffers freed next.
    for (ArmyAssetRecord*& record : ArmyAssetTable) record = nullptr;
    for (void* file : armyFiles) AssetFile_Free(file);
    armyFiles.clear();
}
