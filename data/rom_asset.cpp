// The ROM scene file (see rom_asset.h).
//
// Every offset and count is checked against the bytes loaded, in 64-bit
// arithmetic, before anything is followed or relocated; the nodes of the
// file may not overlap each other or a record's header, so a node reachable
// twice is rejected instead of relocated twice. The tree walk keeps its own
// stack of 64 frames.
#include "data/rom_asset.h"

#include <algorithm>

#include "core/arena.h"
#include "core/files.h"
#include "core/log.h"
#include "core/startup.h"
#include "data/asset_common.h"
#include "data/sprite_asset.h"

// Checks a loaded scene file in place, turns its file offsets into 32-bit addresses, loads the
// sprite named by each tree node and keeps the records in a table for lookup.
// RomAsset_PrepareRecords steps through the records and hands each to
// RomAssetRecord_RegisterAndRelocate, which takes a row and has RomAssetNode_RegisterTree walk the
// nodes. The rows point into the caller's file buffer, so that buffer must outlive them, and
// RomAsset_ReleaseAll has to run while it still exists. The finders scan the same rows in order
// and return the first match.
RomAssetRow* RomAssetTable = nullptr;

// One walk of a file: the ledger of claimed ranges lives as long as the
// prepare that owns it.
static AssetRangeLedger* currentLedger = nullptr;

// The table is the 2048-byte block the start-up takes for it; it is adopted
// (and cleared) on first use.
static RomAssetRow* rows() {
    // Clearing happens only at adoption, since a later pass would wipe registered rows. With
    // neither a start-up block nor an allocated one the result stays null, which callers take as
    // "no table".
    if (RomAssetTable == nullptr && CoreBlocks.romRecords != nullptr) {
        memset(CoreBlocks.romRecords, 0, kRomAssetTableBytes);
        RomAssetTable = static_cast<RomAssetRow*>(CoreBlocks.romRecords);
    }
    return RomAssetTable;
}

// Call it before anything is registered: the new block replaces the table pointer, and rows() then
// keeps it instead of adopting the start-up block.
uint32_t RomAssetTable_Allocate() {
    void* block = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(kRomAssetTableBytes, &block); result != 0) return result;
    memset(block, 0, kRomAssetTableBytes);
    RomAssetTable = static_cast<RomAssetRow*>(block);
    return 0;
}

static uint32_t reject() {
    File_NoteCurrentPath(u"engine\\zentrale.rom");
    return kErrorRomRejected;
}

// Size is tested first so the subtraction cannot wrap. In a file of 1000 bytes the last accepted
// offset is 948, which leaves no byte for a path; visitNode deals with that case.
static bool nodeOffsetFits(uint64_t offset, uint64_t size) {
    return offset >= kAssetHeaderBytes && size >= kRomSceneNodeBytes && offset <= size - kRomSceneNodeBytes;
}

// The node's sprite: path check, claim of the node and its path, extension,
// load.
static uint32_t visitNode(uint8_t* asset, uint64_t size, uint64_t node) {
    // The path starts right behind the 52-byte node. The caller has checked that the node fits, so
    // size - path cannot go below zero; 100 bytes left give a limit of 50 units.
    uint64_t path = node + kRomSceneNodeBytes;
    uint32_t units = static_cast<uint32_t>(std::min<uint64_t>(256, (size - path) / 2));
    int64_t length = AssetBytes_TextLength(asset, path, units);
    if (length < 0) {
        Log_Write("RomAssetRecord_RegisterAndRelocate: sprite path at offset 0x%X not terminated within %u units "
                  "inside the asset of 0x%X bytes, rejected",
                  static_cast<uint32_t>(path), units, static_cast<uint32_t>(size));
        return reject();
    }
    // The claim covers the node, its path and the NUL: 10 characters make 52 + 22 = 74 bytes. It
    // comes before the child words are read, so a child that leads back to a visited node stops
    // here, before addresses already written there are taken for offsets. The ledger exists only
    // during RomAsset_PrepareRecords.
    if (currentLedger != nullptr &&
        !currentLedger->Claim(node, path + 2 * static_cast<uint64_t>(length + 1))) {
        Log_Write("RomAssetRecord_RegisterAndRelocate: node at offset 0x%X overlaps another node or record, rejected",
                  static_cast<uint32_t>(node));
        return reject();
    }
    SpriteAsset_ForceExtension(asset + node, kRomSceneNodeBytes, units);  // a path without room stays as it is
    // The three numbers are offsets inside the node: path at 52, sprite pointer at 44, owner count
    // at 48.
    return SpriteAsset_LoadForRecord(kSpriteOwnerRom, asset + node, 52, 44, 48);
}

// The root must already have passed nodeOffsetFits. Parents are visited before their children, and
// an error leaves the nodes handled so far relocated.
uint32_t RomAssetNode_RegisterTree(RomSceneNode* root, void* asset, uint32_t size) {
    // Nodes are kept as file offsets, not pointers, so they can be compared with the size. `next`
    // is the child slot to take, `left` how many remain.
    struct Frame {
        uint64_t node;
        uint32_t next;
        uint32_t left;
    };
    Frame stack[kRomTreeDepth];
    uint32_t depth = 0;
    uint8_t* bytes = static_cast<uint8_t*>(asset);
    uint64_t node = reinterpret_cast<uint8_t*>(root) - bytes;
    for (;;) {
        if (uint32_t result = visitNode(bytes, size, node); result != 0) return result;
        uint32_t children = AssetBytes_Get32(bytes, node + 16);
        // Slots start at 20 with 4 bytes each, so a seventh child would be read from 44, the
        // sprite pointer.
        if (children > 6) {
            Log_Write("RomAssetRecord_RegisterAndRelocate: node with %u children, rejected", children);
            return reject();
        }
        // All child offsets are checked before one is followed, so the descent below can use them
        // without another test.
        for (uint32_t i = 0; i < children; ++i) {
            uint64_t child = AssetBytes_Get32(bytes, node + 20 + 4 * i);
            if (!nodeOffsetFits(child, size)) {
                Log_Write("RomAssetRecord_RegisterAndRelocate: child node offset 0x%X outside the asset of 0x%X "
                          "bytes, rejected",
                          static_cast<uint32_t>(child), size);
                return reject();
            }
        }
        // Leaves count too, because each node is pushed before finished frames are popped. The
        // stack holds the node's ancestors here, so a node on level 65 is rejected.
        if (depth == kRomTreeDepth) {
            Log_Write("RomAssetRecord_RegisterAndRelocate: node tree deeper than %d, rejected", kRomTreeDepth);
            return reject();
        }
        stack[depth++] = {node, 0, children};
        while (depth > 0 && stack[depth - 1].left == 0) --depth;
        if (depth == 0) return 0;
        Frame& frame = stack[depth - 1];
        uint64_t field = frame.node + 20 + 4ull * frame.next;
        uint64_t child = AssetBytes_Get32(bytes, field);
        // The word now holds an address, so the walk goes on with the offset read just before.
        AssetBytes_Put32(bytes, field, AssetBytes_Address(bytes, child));
        ++frame.next;
        --frame.left;
        node = child;
    }
}

uint32_t RomAssetRecord_RegisterAndRelocate(RomAssetRecord* record, void* asset, uint32_t size) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(record);
    uint32_t id = AssetBytes_Get32(bytes, 8);
    uint64_t root = AssetBytes_Get32(bytes, 4);
    // Tested before a row is taken, so this failure leaves the table unchanged. Offset 0 means the
    // record has no tree.
    if (root != 0 && !nodeOffsetFits(root, size)) {
        Log_Write("RomAssetRecord_RegisterAndRelocate: record %u has root node offset 0x%X outside the asset of "
                  "0x%X bytes, rejected",
                  id, static_cast<uint32_t>(root), size);
        return reject();
    }
    if (rows() == nullptr) {
        Log_Write("RomAssetRecord_RegisterAndRelocate: record %u finds no ROM table, rejected", id);
        return reject();
    }
    // Takes the lowest free row; ids are not compared, so two records with the same id get a row
    // each.
    uint32_t row = 0;
    while (row < kRomAssetRows && RomAssetTable[row].record != 0) ++row;
    if (row == kRomAssetRows) {
        Log_Write("RomAssetRecord_RegisterAndRelocate: record %u finds all %u rows taken, rejected", id,
                  kRomAssetRows);
        return reject();
    }
    RomAssetTable[row] = {Ptr32_FromPointer(record), 0};
    if (root == 0) return 0;
    uint8_t* base = static_cast<uint8_t*>(asset);
    AssetBytes_Put32(bytes, 4, AssetBytes_Address(base, root));
    uint32_t result = RomAssetNode_RegisterTree(reinterpret_cast<RomSceneNode*>(base + root), asset, size);
    // A half-relocated tree is never walked again: the record leaves its row
    // (its sprites are freed by the release all the same).
    if (result != 0) RomAssetTable[row] = {0, 0};
    return result;
}

// Records lie one behind the other, each giving the distance to the next in its first word. The
// first failure ends the pass.
uint32_t RomAsset_PrepareRecords(void* asset, uint32_t size) {
    if (!AssetHeader_Matches(asset, size, "rom", kRomAssetConverterVersion)) {
        Log_Write("RomAsset_PrepareRecords: not a ROM scene file (%u bytes), rejected", size);
        return reject();
    }
    uint8_t* bytes = static_cast<uint8_t*>(asset);
    AssetRangeLedger ledger;
    // Points at a local object, so each way out from here on must pass the reset at the end; the
    // loop therefore leaves with break, not return.
    currentLedger = &ledger;
    uint32_t result = 0;
    uint32_t count = AssetBytes_Get32(asset, kAssetRecordCountOffset);
    uint64_t at = kAssetHeaderBytes;
    for (uint32_t i = 0; i < count && result == 0; ++i) {
        uint64_t remaining = at <= size ? size - at : 0;
        uint32_t byteSize = remaining >= 4 ? AssetBytes_Get32(bytes, at) : 0;
        // Twelve bytes cover the size, root and id words, which are read before the full header is
        // known to fit.
        if (remaining < 12 || byteSize < 12 || byteSize > remaining) {
            Log_Write("RomAsset_PrepareRecords: record at offset 0x%X (byteSize 0x%X) does not fit the asset of "
                      "0x%X bytes, rejected",
                      static_cast<uint32_t>(at), byteSize, size);
            result = reject();
            break;
        }
        uint8_t* record = bytes + at;
        uint32_t id = AssetBytes_Get32(record, 8);
        // The count is 64 bits wide so the product below cannot wrap: 0x800000 entries of 512
        // bytes would be 0 in 32 bits. Three entries need a byteSize of at least 512 + 1536 =
        // 2048.
        uint64_t actions = byteSize >= 512 ? AssetBytes_Get32(record, 60) : 0;
        if (byteSize < 512 || byteSize - 512ull < actions * kRomActionEntryBytes) {
            Log_Write("RomAsset_PrepareRecords: record %u (byteSize 0x%X) too small for its header and %u action "
                      "entries, rejected",
                      id, byteSize, static_cast<uint32_t>(actions));
            result = reject();
            break;
        }
        uint32_t lights = AssetBytes_Get32(record, 56);
        if (lights > kRomMaxLights) {
            Log_Write("RomAsset_PrepareRecords: record %u has %u lights (at most %u), rejected", id, lights,
                      kRomMaxLights);
            result = reject();
            break;
        }
        for (uint64_t k = 0; k < actions && result == 0; ++k) {
            uint64_t entry = 512 + k * kRomActionEntryBytes;
            uint32_t keyframes = AssetBytes_Get32(record, entry + 36);
            // The keyframe count matters only when the word at 40 is non-zero: with it a count of
            // 1 is rejected, without it any count passes.
            if (AssetBytes_Get32(record, entry + 40) != 0 && (keyframes < 2 || keyframes > kRomMaxKeyframes)) {
                Log_Write("RomAsset_PrepareRecords: record %u action entry %u has %u keyframes (2..%u), rejected",
                          id, static_cast<uint32_t>(k), keyframes, kRomMaxKeyframes);
                result = reject();
            }
        }
        if (result != 0) break;
        // Claims the header and action entries only, so nodes may lie in the rest of the record.
        // With 2 entries that is the first 1536 bytes.
        if (!ledger.Claim(at, at + 512 + actions * kRomActionEntryBytes)) {
            Log_Write("RomAsset_PrepareRecords: record %u overlaps a node of an earlier record, rejected", id);
            result = reject();
            break;
        }
        result = RomAssetRecord_RegisterAndRelocate(reinterpret_cast<RomAssetRecord*>(record), asset, size);
        at += byteSize;
    }
    currentLedger = nullptr;
    return result;
}

// Expects child words that are already addresses. Pointer and owner count are zeroed after a
// release, so a second walk skips the node.
void RomAssetRecord_ReleaseSprites(RomSceneNode* root) {
    struct Frame {
        uint8_t* node;
        uint32_t next;
        uint32_t children;
    };
    Frame stack[kRomTreeDepth];
    uint32_t depth = 0;
    uint8_t* node = reinterpret_cast<uint8_t*>(root);
    while (node != nullptr) {
        if (AssetBytes_Get32(node, 48) != 0) {
            SpriteAsset_Release(Ptr32_ToPointer<SpriteAsset>(AssetBytes_Get32(node, 44)));
            AssetBytes_Put32(node, 44, 0);
            AssetBytes_Put32(node, 48, 0);
        }
        uint32_t children = AssetBytes_Get32(node, 16);
        if (children > 6 || depth == kRomTreeDepth) children = 0;
        if (children > 0) stack[depth++] = {node, 0, children};
        node = nullptr;
        while (depth > 0 && stack[depth - 1].next == stack[depth - 1].children) --depth;
        if (depth > 0) {
            Frame& frame = stack[depth - 1];
            // Reads the current slot, then advances, so the frame is popped once `next` reaches
            // its child count.
            node = Ptr32_ToPointer<uint8_t>(AssetBytes_Get32(frame.node, 20 + 4 * frame.next++));
        }
    }
}

void RomAsset_ReleaseAll() {
    if (rows() != nullptr) {
        for (uint32_t row = 0; row < kRomAssetRows; ++row) {
            uint8_t* record = Ptr32_ToPointer<uint8_t>(RomAssetTable[row].record);
            if (record != nullptr && AssetBytes_Get32(record, 4) != 0) {
                RomAssetRecord_ReleaseSprites(Ptr32_ToPointer<RomSceneNode>(AssetBytes_Get32(record, 4)));
            }
            RomAssetTable[row] = {0, 0};
        }
    }
    // Comes after the rows' trees and catches sprites loaded for trees that failed, which no row
    // leads to.
    SpriteAsset_ReleaseOwned(kSpriteOwnerRom);
}

RomAssetRecord* RomAsset_FindRecord(uint32_t id) {
    if (rows() == nullptr) return nullptr;
    for (uint32_t row = 0; row < kRomAssetRows; ++row) {
        uint8_t* record = Ptr32_ToPointer<uint8_t>(RomAssetTable[row].record);
        if (record != nullptr && AssetBytes_Get32(record, 8) == id) return reinterpret_cast<RomAssetRecord*>(record);
    }
    return nullptr;
}

// The row's word is sign-extended before comparing, so 0xFFFFFFFF matches -1 but not 4294967295.
// Free rows are skipped because their instance is 0 as well; a newly registered record also has 0.
RomAssetRecord* RomAsset_FindRecordOfInstance(int64_t instance) {
    if (rows() == nullptr) return nullptr;
    for (uint32_t row = 0; row < kRomAssetRows; ++row) {
        if (RomAssetTable[row].record != 0 &&
            static_cast<int64_t>(static_cast<int32_t>(RomAssetTable[row].instance)) == instance) {
            return Ptr32_ToPointer<RomAssetRecord>(RomAssetTable[row].record);
        }
    }
    return nullptr;
}

// `instance` is written only when the id is found.
bool RomAsset_FindInstanceOfRecord(uint32_t id, uint32_t* instance) {
    if (rows() == nullptr) return false;
    for (uint32_t row = 0; row < kRomAssetRows; ++row) {
        uint8_t* record = Ptr32_ToPointer<uint8_t>(RomAssetTable[row].record);
        if (record != nullptr && AssetBytes_Get32(record, 8) == id) {
            *instance = RomAssetTable[row].instance;
            return true;
        }
    }
    return false;
}

// The count is trusted here, so the record must have passed RomAsset_PrepareRecords. Entry 2
// starts at 1536 and its key is read at 1564; the first match wins.
int32_t RomAssetRecord_FindActionIndex(uint32_t key, const RomAssetRecord* record) {
    uint32_t actions = AssetBytes_Get32(record, 60);
    for (uint32_t k = 0; k < actions; ++k) {
        if (AssetBytes_Get32(record, 512 + 512ull * k + 28) == key) return static_cast<int32_t>(k);
    }
    return -1;
}

RomActionEntry* RomAssetRecord_FindAction(uint32_t key, const RomAssetRecord* record) {
    int32_t index = RomAssetRecord_FindActionIndex(key, record);
    if (index < 0) return nullptr;
    return reinterpret_cast<RomActionEntry*>(const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(record)) + 512 +
                                             512ull * index);
}
