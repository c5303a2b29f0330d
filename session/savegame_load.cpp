// Loading a savegame's runtime entries, after Session_LoadSaved has read the
// level, faction, statistics, carry-over and field entries:
//   SavedLevel_Build, the saved counterpart of a new level's build (assets,
//   pools, factions, light, camera, the runtime entries, sounds);
//   SavedObjects_Load: each pool entry read with the pool's exact size, every
//   saved link checked before any is followed, then the links restored;
//   the restore converters of armies, world objects and factions;
//   the clean-up of what named a model runtime the runtime fix-up dropped.
//
// A saved link is a pool offset: the record's byte offset from the pool's
// base plus 1, 0 for none. The checks accept a link only when it is 0 or the
// start of a record of its pool, and an army's or slot's runtime and object
// only when that record is in use, so the restore never makes an address
// that points between records or outside a pool. Every rejection logs the
// entry, the record and the word and gives error 57; a rejected load zeroes
// the pools it filled, so no teardown walks links a file supplied.
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "data/package.h"
#include "data/sprite_asset.h"
#include "session/level_image.h"
#include "session/savegame.h"
#include "session/session.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "terrain/path_reservation.h"
#include "world/army.h"
#include "world/dynamic_light_table.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/model_list.h"
#include "world/model_runtime.h"
#include "world/runtime_save.h"
#include "world/selection.h"
#include "world/shots.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kRuntimePoolBytes = kModelRuntimePoolCount * sizeof(ModelRuntime);
constexpr uint32_t kLightTableBytes = kDynamicLightCount * sizeof(DynamicLight);
// The pool entries are stored as raw record images and must match these sizes exactly, so a
// changed record size or count stops the build here instead of making existing savegames fail the
// length test in readEntry.
static_assert(kRuntimePoolBytes == 0x400000 && kLightTableBytes == 0x4000);
static_assert(kShotPoolBytes == 0x40000 && kEffectPoolBytes == 0x40000);
// The light link of a world object is a byte offset into the light table
// plus 1: below this bound.
constexpr uint32_t kLightLinkBound = 16322;
// The world list's head is kept in the last record's word +252.
constexpr uint32_t kHeadWordOffset = 252;
// Both class numbers are compared with word 76 of a model definition (see runtimeClass). They
// decide which class-specific link words of a runtime clearDroppedRuntimes may touch.
constexpr uint32_t kFactoryClass = 13;
constexpr uint32_t kAircraftClass = 21;

// A saved link is 0 or names the start of one of `count` records.
bool isRecordStart(uint32_t offset, uint32_t count, uint32_t recordBytes) {
    // The test for 1 comes first because 0 - 1 would wrap to a huge unsigned number. With 3
    // records of 100 bytes, 1, 101 and 201 pass, 301 fails because its index would be 3, and 150
    // fails on the remainder 49.
    return offset >= 1 && (offset - 1) / recordBytes < count && (offset - 1) % recordBytes == 0;
}
// Use this form where "none" is a legal value. Where the record must have a target, call
// isRecordStart directly, which refuses 0.
bool isLinkOrNone(uint32_t offset, uint32_t count, uint32_t recordBytes) {
    return offset == 0 || isRecordStart(offset, count, recordBytes);
}
// Valid only for an offset that isRecordStart has accepted: 0 would wrap around, and an offset
// inside a record would be rounded down to that record's start.
uint32_t indexOf(uint32_t offset, uint32_t recordBytes) { return (offset - 1) / recordBytes; }

// Returns false so that a check can log, set the error and leave in one return statement. The
// record number is the index in the pool, not the stored offset.
bool reject(const char* entry, uint32_t record, const char* word, uint32_t* error) {
    Log_Write("savegame load: %s record %u: invalid %s, rejected", entry, record, word);
    *error = kLevelRejected;
    return false;
}

// The live pools of the loaded level, in the order the entries are read.
struct PoolEntry {
    // The same name is held twice because the package lookup takes UTF-16 and the log's %s takes a
    // narrow string.
    const char16_t* path;
    const char* name;
    // Points into the live pool and owns nothing. It is null when the pool does not exist, which
    // readEntry refuses and zeroPools skips.
    uint8_t* block;
    uint32_t bytes;
};

struct Pools {
    WorldObject* objects;
    uint32_t objectCount;
    PoolEntry entries[6];
};

// Builds a fresh view from the current pool pointers on each call, so the pools must already be
// allocated. Without an object pool the count is 0, and the loops over objects then do nothing.
Pools poolsOf(WorldContext* world) {
    Pools pools{};
    pools.objects = Ptr32_ToPointer<WorldObject>(world->objectPool);
    pools.objectCount = pools.objects != nullptr ? world->objectCount : 0;
    pools.entries[0] = {u"widget.hex", "widget.hex", reinterpret_cast<uint8_t*>(pools.objects),
                        pools.objectCount * static_cast<uint32_t>(sizeof(WorldObject))};
    pools.entries[1] = {u"army.hex", "army.hex", reinterpret_cast<uint8_t*>(ArmyPool), kArmyPoolBytes};
    pools.entries[2] = {u"modul.hex", "modul.hex", reinterpret_cast<uint8_t*>(ModelRuntimePoolBase), kRuntimePoolBytes};
    pools.entries[3] = {u"effect.hex", "effect.hex", reinterpret_cast<uint8_t*>(EffectPool), kEffectPoolBytes};
    pools.entries[4] = {u"shot.hex", "shot.hex", reinterpret_cast<uint8_t*>(ShotPool), kShotPoolBytes};
    pools.entries[5] = {u"light.hex", "light.hex", reinterpret_cast<uint8_t*>(DynamicLightTable), kLightTableBytes};
    return pools;
}

// Reads one entry of the mounted savegame into its pool: the entry must hold
// exactly the pool's bytes (57 otherwise); a missing entry fails with 1.
bool readEntry(const PoolEntry& pool, uint32_t* error) {
    // Tested before the lookup so that the decoder is never handed a null destination.
    if (pool.block == nullptr) {
        Log_Write("savegame load: no pool for %s, rejected", pool.name);
        *error = kLevelRejected;
        return false;
    }
    FileHandle package = 0;
    const PackageEntryHeader* entry = Package_FindEntry(pool.path, &package);
    if (entry == nullptr) {
        Log_Write("savegame load: %s missing, rejected", pool.name);
        *error = kErrorFileOpen;
        return false;
    }
    // The decoder is given no capacity for its destination, so the entry's declared size is
    // compared with the pool's size before any byte is written. A shorter entry is refused too,
    // since it would leave part of the pool unfilled.
    if (entry->unpackedSize != pool.bytes) {
        Log_Write("savegame load: %s entry of %u bytes, %u expected, rejected", pool.name, entry->unpackedSize,
                  pool.bytes);
        *error = kLevelRejected;
        return false;
    }
    uint32_t decoded = 0;
    uint32_t decodeError = 0;
    // A decode can report success and still deliver too few bytes. In that case decodeError may be
    // 0, and the general rejection number is used so that the caller never sees a failure with
    // error 0.
    if (!Package_DecodeEntryInto(pool.block, entry, package, &decoded, &decodeError) || decoded != pool.bytes) {
        Log_Write("savegame load: %s not readable (error 0x%X), rejected", pool.name, decodeError);
        *error = decodeError != 0 ? decodeError : kLevelRejected;
        return false;
    }
    return true;
}

// ---- checks of the saved forms ----

bool objectInUse(const Pools& pools, uint32_t offset) {
    // Indexes the pool without a range test of its own, so the offset must have passed
    // isRecordStart first. The same holds for the other in-use tests.
    return (pools.objects[indexOf(offset, sizeof(WorldObject))].flags & kObjectInUse) != 0;
}
// A runtime counts as in use by its root word and an army by its node word. There is no separate
// flag, so clearing that one word is enough to free the record in the eyes of these checks.
bool runtimeInUse(uint32_t offset) { return ModelRuntimePoolBase[indexOf(offset, sizeof(ModelRuntime))].root != 0; }
bool armyInUse(uint32_t offset) { return ArmyPool[indexOf(offset, sizeof(Army))].node != 0; }

// A link to an object that must exist: a record start of the pool, in use.
bool checkObjectLink(const Pools& pools, const char* entry, uint32_t record, uint32_t offset, uint32_t* error) {
    // Calls isRecordStart and not isLinkOrNone, so 0 is refused: an army, shot or effect that is
    // in use must have a world object. The range test has to come before objectInUse, which
    // indexes with the offset.
    if (!isRecordStart(offset, pools.objectCount, sizeof(WorldObject))) return reject(entry, record, "object offset", error);
    if (!objectInUse(pools, offset)) return reject(entry, record, "object target", error);
    return true;
}
bool checkRuntimeLink(const char* entry, uint32_t record, uint32_t offset, uint32_t* error) {
    if (offset == 0) return true;
    if (!isRecordStart(offset, kModelRuntimePoolCount, sizeof(ModelRuntime))) {
        return reject(entry, record, "runtime offset", error);
    }
    if (!runtimeInUse(offset)) return reject(entry, record, "runtime target", error);
    return true;
}
// Shots and effects pass true for their owner. An army's target and assigned links pass false, so
// they may name a record that is no longer in use as long as it is a record start.
bool checkArmyLink(const char* entry, uint32_t record, uint32_t offset, bool mustBeInUse, uint32_t* error) {
    if (offset == 0) return true;
    if (!isRecordStart(offset, kArmyPoolCount, sizeof(Army))) return reject(entry, record, "army offset", error);
    if (mustBeInUse && !armyInUse(offset)) return reject(entry, record, "army target", error);
    return true;
}

// The payload pool of an object class: record count and size.
struct PayloadPool {
    uint32_t count, bytes;
    // Takes a saved offset, not an index, and may be called only after the offset has been tested
    // against count and bytes.
    bool (*inUse)(uint32_t offset);
};
bool shotInUse(uint32_t offset) { return ShotPool[indexOf(offset, sizeof(ShotSlot))].node != 0; }
bool effectInUse(uint32_t offset) { return EffectPool[indexOf(offset, sizeof(EffectSlot))].node != 0; }
// checkObjectRecords indexes this table with object.kind, so the rows must stay in the numeric
// order of the kinds: model node, shot, effect. A new kind needs a row here and a new upper bound
// in that check.
constexpr PayloadPool kPayloadPools[3] = {{kModelRuntimePoolCount, sizeof(ModelRuntime), runtimeInUse},
                                          {kShotPoolCount, sizeof(ShotSlot), shotInUse},
                                          {kEffectPoolCount, sizeof(EffectSlot), effectInUse}};

// The words of every in-use world object (the first fault of a record is logged).
bool checkObjectRecords(const Pools& pools, uint32_t* error) {
    const char* entry = "widget.hex";
    const uint32_t count = pools.objectCount;
    for (uint32_t i = 0; i < count; ++i) {
        const WorldObject& object = pools.objects[i];
        // Words of a free record are not looked at. Savegame_RestoreWorldObjects skips records by
        // the same flag, so what is unchecked here is never turned into an address either.
        if ((object.flags & kObjectInUse) == 0) continue;
        // The stored form of the last record's start. With 3 records of 256 bytes it is 2 * 256 +
        // 1 = 513. The subtraction cannot wrap because the loop body runs only when count is at
        // least 1.
        const uint32_t lastOffset = (count - 1) * static_cast<uint32_t>(sizeof(WorldObject)) + 1;
        // The parent is only bounded here; its alignment and its in-use flag are tested further
        // down under a different word in the log. Whether the neighbours in the list are in use is
        // left to checkWorldList, which follows the links.
        if (object.prev > lastOffset || object.next > lastOffset || object.parent > lastOffset ||
            !isLinkOrNone(object.prev, count, sizeof(WorldObject)) ||
            !isLinkOrNone(object.next, count, sizeof(WorldObject))) {
            return reject(entry, i, "object offset", error);
        }
        // 0 means no light and 1 means the first light record. Other values must be a multiple of
        // the record size plus 1, because the restore adds them to the table's address without
        // another test.
        if (object.word92 >= kLightLinkBound || (object.word92 != 0 && (object.word92 - 1) % sizeof(DynamicLight) != 0)) {
            return reject(entry, i, "shading offset", error);
        }
        // The record holds six child links.
        if (object.childCount > 6) return reject(entry, i, "nested count", error);
        // A child slot may be empty (a point the model attaches nothing to).
        for (uint32_t c = 0; c < object.childCount; ++c) {
            const uint32_t child = object.children[c];
            if (child == 0) continue;
            // The two tests separate the log messages: a link beyond the largest possible pool is
            // a bad offset, while one inside that bound that misses a record start, exceeds this
            // level's count or names a free record is a bad target.
            if (child - 1 > (kWorldObjectPoolCount - 1) * sizeof(WorldObject)) return reject(entry, i, "nested offset", error);
            if (!isRecordStart(child, count, sizeof(WorldObject)) || !objectInUse(pools, child)) {
                return reject(entry, i, "nested target", error);
            }
        }
        if (object.parent != 0 &&
            (!isRecordStart(object.parent, count, sizeof(WorldObject)) || !objectInUse(pools, object.parent))) {
            return reject(entry, i, "parent target", error);
        }
        // Must stand before the lookup in kPayloadPools, which has no entry above kObjectEffect.
        if (object.kind > kObjectEffect) return reject(entry, i, "class", error);
        // In the saved form this word of a model node is a faction number, not a texture address.
        // Savegame_RestoreWorldObjects uses it as an index into FactionArmyGraphics, hence the
        // limit of 7.
        if (object.kind == kObjectModelNode && object.texture > 7) {
            return reject(entry, i, "army graphics binding", error);
        }
        const PayloadPool& payload = kPayloadPools[object.kind];
        // An owner of 0 fails too: an object in use must belong to a runtime, shot or effect
        // record. The target's in-use test reads another pool, so the check can run only after the
        // other entries are in memory.
        if (!isRecordStart(object.owner, payload.count, payload.bytes)) return reject(entry, i, "payload offset", error);
        if (!payload.inUse(object.owner)) return reject(entry, i, "payload target", error);
        // Here mesh is a sprite id, and the sprite must already be loaded. The restore looks the
        // id up again and stores the resulting address without testing for null.
        if (object.mesh != 0 && SpriteAsset_Find(object.mesh) == nullptr) return reject(entry, i, "mesh", error);
    }
    if (count != 0) {
        uint32_t head = 0;
        // The head is read whether or not the last record is in use, because the writer stores it
        // there after it has zeroed the free records.
        std::memcpy(&head, reinterpret_cast<const uint8_t*>(&pools.objects[count - 1]) + kHeadWordOffset, 4);
        // A head between records is the list walk's "owner list link".
        if (head > (count - 1) * static_cast<uint32_t>(sizeof(WorldObject)) + 1) {
            return reject(entry, count - 1, "tail record offset", error);
        }
    }
    return true;
}

// Child links must form trees: a depth-first walk that reaches a record on
// its own path has found a cycle.
bool checkChildCycles(const Pools& pools, uint32_t* error) {
    // Relies on checkObjectRecords having passed: childCount and the child links are used here as
    // indices without further tests.
    const uint32_t count = pools.objectCount;
    std::vector<uint8_t> state(count, 0);  // 0 not seen, 1 on the path, 2 done
    // A frame keeps the record and the next child slot to visit. Holding the path in a vector
    // instead of recursing means a long chain of nested objects in a file cannot exhaust the call
    // stack.
    struct Frame {
        uint32_t record, next;
    };
    std::vector<Frame> path;
    for (uint32_t start = 0; start < count; ++start) {
        if (state[start] != 0 || (pools.objects[start].flags & kObjectInUse) == 0) continue;
        path.push_back({start, 0});
        state[start] = 1;
        while (!path.empty()) {
            Frame& frame = path.back();
            const WorldObject& object = pools.objects[frame.record];
            if (frame.next >= object.childCount) {
                state[frame.record] = 2;
                path.pop_back();
                continue;
            }
            // The slot number advances before the push below, because push_back may move the
            // vector's storage and leave frame dangling. Nothing may use frame after that push.
            const uint32_t link = object.children[frame.next++];
            if (link == 0) continue;
            const uint32_t child = indexOf(link, sizeof(WorldObject));
            // If record 0 has child 3 and record 3 has child 0, the walk marks 0, then 3, then
            // meets 0 still marked 1 and rejects record 0. Without this test, later code that
            // follows child links could loop forever.
            if (state[child] == 1) return reject("widget.hex", child, "child cycle", error);
            // No cycle was found below a finished record, so it is not walked again. Each record
            // is pushed at most once, which keeps the work proportional to the number of links.
            if (state[child] == 2) continue;
            state[child] = 1;
            path.push_back({child, 0});
        }
    }
    return true;
}

// The world list from the head in the last record: record starts, linked
// nodes, back links that name the node before, and every linked record on it.
bool checkWorldList(const Pools& pools, uint32_t* error) {
    const char* entry = "widget.hex";
    const uint32_t count = pools.objectCount;
    if (count == 0) return true;
    uint32_t offset = 0;
    std::memcpy(&offset, reinterpret_cast<const uint8_t*>(&pools.objects[count - 1]) + kHeadWordOffset, 4);
    // A bad link is logged under the record that contains it. The first link is the list head,
    // which lives in the last record, so the walk starts with that one.
    uint32_t holder = count - 1;  // the record whose link is followed
    uint32_t before = 0;
    uint32_t steps = 0;
    while (offset != 0) {
        // A correct list visits at most count records. The step limit ends the walk even when the
        // links form a ring, and isRecordStart catches a link between records, the head included.
        if (!isRecordStart(offset, count, sizeof(WorldObject)) || steps >= count) {
            return reject(entry, holder, "owner list link", error);
        }
        const uint32_t index = indexOf(offset, sizeof(WorldObject));
        const WorldObject& node = pools.objects[index];
        if ((node.flags & (kObjectInUse | kObjectLinked)) != (kObjectInUse | kObjectLinked)) {
            return reject(entry, index, "owner list node", error);
        }
        // The first node must have a back link of 0. With 256-byte records, a list 257 then 513
        // needs prev 0 in record 1 and prev 257 in record 2.
        if (node.prev != before) return reject(entry, index, "owner list back link", error);
        before = offset;
        holder = index;
        offset = node.next;
        ++steps;
    }
    // Catches records that carry the linked flag but are not reachable from the head. Free records
    // are counted as well, so a leftover flag on one also rejects the save. An empty list passes
    // only when no record has the flag.
    uint32_t linked = 0;
    for (uint32_t i = 0; i < count; ++i) linked += (pools.objects[i].flags & kObjectLinked) != 0 ? 1 : 0;
    if (linked != steps) return reject(entry, holder, "owner list length", error);
    return true;
}

bool checkArmies(const Pools& pools, uint32_t* error) {
    const char* entry = "army.hex";
    for (uint32_t i = 0; i < kArmyPoolCount; ++i) {
        const Army& army = ArmyPool[i];
        // The node word decides whether the army is in use. The other words of a free army are not
        // checked, and Savegame_RestoreArmies skips it by the same test.
        if (army.node == 0) continue;
        if (!checkRuntimeLink(entry, i, army.runtime, error)) return false;
        if (!checkObjectLink(pools, entry, i, army.node, error)) return false;
        if (!checkArmyLink(entry, i, army.target, false, error)) return false;
        if (!checkArmyLink(entry, i, army.assigned, false, error)) return false;
        if (army.faction > 7) return reject(entry, i, "faction", error);
    }
    return true;
}

bool checkShots(const Pools& pools, uint32_t* error) {
    for (uint32_t i = 0; i < kShotPoolCount; ++i) {
        const ShotSlot& slot = ShotPool[i];
        if (slot.node == 0) continue;
        if (!checkObjectLink(pools, "shot.hex", i, slot.node, error)) return false;
        if (!checkRuntimeLink("shot.hex", i, slot.target, error)) return false;
        // A shot may have no owner, but an owner that is named must be an army in use.
        if (!checkArmyLink("shot.hex", i, slot.owner, true, error)) return false;
    }
    return true;
}

bool checkEffects(const Pools& pools, uint32_t* error) {
    for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
        const EffectSlot& slot = EffectPool[i];
        if (slot.node == 0) continue;
        if (!checkObjectLink(pools, "effect.hex", i, slot.node, error)) return false;
        // The owner word is an offset only for these two kinds. For a crater it holds packed
        // values, so testing it as a link would reject valid saves.
        if (slot.ownerKind == kEffectOwnerRuntime && !checkRuntimeLink("effect.hex", i, slot.owner, error)) return false;
        if (slot.ownerKind == kEffectOwnerArmy && !checkArmyLink("effect.hex", i, slot.owner, true, error)) return false;
    }
    return true;
}

// Nothing the file supplied stays behind a rejected load.
void zeroPools(const Pools& pools, WorldContext* world) {
    // Clears the six blocks together, including ones the failed phase had not reached, since
    // records in one pool refer to records in the others.
    for (const PoolEntry& pool : pools.entries) {
        if (pool.block != nullptr) std::memset(pool.block, 0, pool.bytes);
    }
    // The list head must go with the records it points at, and before the rebuild, which would
    // otherwise start from a stale head.
    world->objects = 0;
    WorldModelList_Rebuild();
}

// ---- what named a model runtime the fix-up dropped ----

template <typename T>
uint32_t indexIn(const T* base, uint32_t link, uint32_t count) {
    // Works on restored addresses, unlike indexOf, which takes saved offsets. A null link or one
    // outside the pool yields count, so callers test the result against count before they use it
    // as an index.
    const T* record = Ptr32_ToPointer<T>(link);
    if (record == nullptr || record < base || record >= base + count) return count;
    return static_cast<uint32_t>(record - base);
}

// A runtime without a definition gets 0xFFFFFFFF, which equals neither class constant, so no
// class-specific word of it is touched.
uint32_t runtimeClass(const ModelRuntime& runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(&runtime);
    return definition != nullptr ? AssetBytes_Get32(definition, 76) : 0xFFFFFFFFu;
}

// Frees an object: out of the world list, its slot in its parent emptied
// (slots keep their numbers: they are the model's attachment points), zeroed.
void freeObject(WorldObject* object, const std::vector<uint8_t>& freed, WorldObject* pool, uint32_t count) {
    // Unlinking must come before the memset below: once prev and next are zero, the neighbours
    // could no longer be joined to each other.
    if ((object->flags & kObjectLinked) != 0) WorldObject_Unlink(object);
    WorldObject* parent = Ptr32_ToPointer<WorldObject>(object->parent);
    const uint32_t p = indexIn(pool, object->parent, count);
    // A parent that is itself being freed is skipped, because its whole record is zeroed in the
    // same pass. In a surviving parent only the matching slot becomes 0 and childCount stays as it
    // is.
    if (parent != nullptr && p < count && freed[p] == 0) {
        const uint32_t link = Ptr32_FromPointer(object);
        for (uint32_t c = 0; c < parent->childCount && c < 6; ++c) {
            if (parent->children[c] == link) parent->children[c] = 0;
        }
    }
    std::memset(object, 0, sizeof(WorldObject));
}

// Armies, objects, shots and effects that name a runtime the fix-up dropped
// are cleared with everything that hangs on them: an army without its
// runtime is freed (its control-group links and reservation slot go too),
// the nodes of a dropped runtime are freed with their subtrees, and a runtime
// whose army or root node went is dropped in turn. Links to what was freed
// are cleared. One line counts what was cleared.
void clearDroppedRuntimes(WorldContext* world, const std::vector<uint8_t>& runtimeWasInUse) {
    WorldObject* objects = Ptr32_ToPointer<WorldObject>(world->objectPool);
    const uint32_t objectCount = objects != nullptr ? world->objectCount : 0;
    std::vector<uint8_t> dropped(kModelRuntimePoolCount, 0), cleared(kArmyPoolCount, 0), freed(objectCount, 0);
    bool any = false;
    // After the fix-up a dropped runtime has root 0, just like one that was never used. Only the
    // snapshot taken before the fix-up can tell the two apart.
    for (uint32_t r = 0; r < kModelRuntimePoolCount; ++r) {
        dropped[r] = runtimeWasInUse[r] != 0 && ModelRuntimePoolBase[r].root == 0 ? 1 : 0;
        any = any || dropped[r] != 0;
    }
    if (!any) return;
    // Repeats until a pass marks nothing new. If runtime 5 was dropped, army 2 that uses it is
    // cleared, then runtime 9 belonging to army 2 is dropped, then the nodes of 9 and their
    // children are freed. Marks only go from 0 to 1, so the loop ends. No record is changed yet,
    // because the links are still needed to find the rest.
    for (bool changed = true; changed;) {
        changed = false;
        for (uint32_t a = 0; a < kArmyPoolCount; ++a) {
            const uint32_t r = indexIn(ModelRuntimePoolBase, ArmyPool[a].runtime, kModelRuntimePoolCount);
            if (ArmyPool[a].node != 0 && cleared[a] == 0 && r < kModelRuntimePoolCount && dropped[r] != 0) {
                cleared[a] = 1;
                changed = true;
            }
        }
        for (uint32_t r = 0; r < kModelRuntimePoolCount; ++r) {
            const ModelRuntime& runtime = ModelRuntimePoolBase[r];
            if (runtime.root == 0 || dropped[r] != 0) continue;
            const uint32_t a = indexIn(ArmyPool, runtime.army, kArmyPoolCount);
            const uint32_t o = indexIn(objects, runtime.root, objectCount);
            if ((a < kArmyPoolCount && cleared[a] != 0) || (o < objectCount && freed[o] != 0)) {
                dropped[r] = 1;
                changed = true;
            }
        }
        for (uint32_t o = 0; o < objectCount; ++o) {
            const WorldObject& object = objects[o];
            if ((object.flags & kObjectInUse) == 0 || freed[o] != 0) continue;
            // Only a model node's owner is a runtime. Shot and effect objects get the "none" index
            // here and can be freed only through their parent.
            const uint32_t r = object.kind == kObjectModelNode
                                   ? indexIn(ModelRuntimePoolBase, object.owner, kModelRuntimePoolCount)
                                   : kModelRuntimePoolCount;
            // A child may stand before its parent in the pool. It is then caught in the next round
            // of the outer loop.
            const uint32_t p = indexIn(objects, object.parent, objectCount);
            if ((r < kModelRuntimePoolCount && dropped[r] != 0) || (p < objectCount && freed[p] != 0)) {
                freed[o] = 1;
                changed = true;
            }
        }
    }
    // These three tests use only the link's address and the marks, never the record behind it, so
    // they still answer correctly after that record has been zeroed by an earlier pass.
    auto isDropped = [&](uint32_t link) {
        const uint32_t r = indexIn(ModelRuntimePoolBase, link, kModelRuntimePoolCount);
        return r < kModelRuntimePoolCount && dropped[r] != 0;
    };
    auto isCleared = [&](uint32_t link) {
        const uint32_t a = indexIn(ArmyPool, link, kArmyPoolCount);
        return a < kArmyPoolCount && cleared[a] != 0;
    };
    auto isFreed = [&](uint32_t link) {
        const uint32_t o = indexIn(objects, link, objectCount);
        return o < objectCount && freed[o] != 0;
    };
    uint32_t armies = 0, nodes = 0, shots = 0, effects = 0;
    for (uint32_t o = 0; o < objectCount; ++o) {
        if (freed[o] == 0) continue;
        freeObject(&objects[o], freed, objects, objectCount);
        ++nodes;
    }
    for (uint32_t i = 0; i < kShotPoolCount; ++i) {
        ShotSlot& slot = ShotPool[i];
        if (slot.node == 0) continue;
        // Taken before the links are cleared, so that a slot with several dead links is counted
        // once and not missed.
        const bool hit = isFreed(slot.node) || isDropped(slot.target) || isCleared(slot.owner);
        // Clearing the node word also takes the slot out of use, while a lost target or owner
        // alone leaves the shot in place.
        if (isFreed(slot.node)) slot.node = 0;
        if (isDropped(slot.target)) slot.target = 0;
        if (isCleared(slot.owner)) slot.owner = 0;
        shots += hit ? 1 : 0;
    }
    for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
        EffectSlot& slot = EffectPool[i];
        if (slot.node == 0) continue;
        // The owner is compared according to its kind, since the same word holds a runtime
        // address, an army address or a value that is no address at all.
        const bool owner = (slot.ownerKind == kEffectOwnerRuntime && isDropped(slot.owner)) ||
                           (slot.ownerKind == kEffectOwnerArmy && isCleared(slot.owner));
        const bool node = isFreed(slot.node);
        if (owner) slot.owner = 0;
        if (node) slot.node = 0;
        effects += owner || node ? 1 : 0;
    }
    for (uint32_t a = 0; a < kArmyPoolCount; ++a) {
        Army& army = ArmyPool[a];
        if (cleared[a] != 0) {
            // Runs before the army is zeroed and after Savegame_RestoreFactions has turned the
            // control-group links into addresses. The reservation slot has the same number as the
            // army.
            ControlGroups_ForgetArmy(&army);
            PathReservation_ClearSlot(a);
            std::memset(&army, 0, sizeof(Army));
            ++armies;
            continue;
        }
        if (isCleared(army.target)) army.target = 0;
        if (isCleared(army.assigned)) army.assigned = 0;
    }
    for (uint32_t r = 0; r < kModelRuntimePoolCount; ++r) {
        ModelRuntime& runtime = ModelRuntimePoolBase[r];
        // Covers the runtimes the fix-up dropped as well as those marked in the loop above, whose
        // records still hold their data until now.
        if (dropped[r] != 0) {
            std::memset(&runtime, 0, sizeof(ModelRuntime));
            continue;
        }
        if (runtime.root == 0) continue;
        // A surviving runtime can still name a dropped one as its partner, its destroyed form or
        // an attachment. Attachment entries are emptied in place, so the remaining ones keep their
        // numbers.
        if (isDropped(runtime.destroyed)) runtime.destroyed = 0;
        if (isDropped(runtime.partner)) runtime.partner = 0;
        for (uint32_t e = 0; e < runtime.attachmentCount && e < 6; ++e) {
            if (isDropped(runtime.attachments[e].child)) runtime.attachments[e].child = 0;
            if (isFreed(runtime.attachments[e].node)) runtime.attachments[e].node = 0;
        }
        // The home pad and factory army words are links only in runtimes of the matching class.
        // Testing the class first keeps other runtimes' data at those offsets from being cleared
        // by chance.
        const uint32_t cls = runtimeClass(runtime);
        uint32_t& homePad = reinterpret_cast<uint32_t&>(ModelRuntime_Word(&runtime, kAircraftHomePadOffset));
        if (cls == kAircraftClass && isDropped(homePad)) homePad = 0;
        uint32_t& factoryArmy = reinterpret_cast<uint32_t&>(ModelRuntime_Word(&runtime, kFactoryArmyLinkOffset));
        if (cls == kFactoryClass && isCleared(factoryArmy)) factoryArmy = 0;
    }
    Log_Write("savegame load: %u armies, %u world objects, %u shots and %u effects that named a model runtime the "
              "fix-up dropped cleared",
              armies, nodes, shots, effects);
}

}  // namespace

// ---- restore converters ----

void Savegame_RestoreArmies() {
    uint32_t dropped = 0;
    // Each stored link is added to a pool origin that must lie one byte before the pool's base, so
    // offset 1 gives record 0. The node is added without a zero test because the check above it
    // has already ruled 0 out.
    for (uint32_t i = 0; i < kArmyPoolCount; ++i) {
        Army& army = ArmyPool[i];
        if (army.node == 0) continue;
        if (army.runtime != 0) army.runtime = Ptr32_FromPointer(ModelRuntimePoolOrigin + army.runtime);
        army.node = Ptr32_FromPointer(WorldObjectPoolOrigin + army.node);
        if (army.target != 0) army.target = Ptr32_FromPointer(ArmyPoolOrigin + army.target);
        if (army.assigned != 0) army.assigned = Ptr32_FromPointer(ArmyPoolOrigin + army.assigned);
        // A bad queue is repaired instead of rejecting the save: the count and the flag are
        // cleared together, so no code sees a queue flag with an unusable count, and the army
        // itself stays.
        if ((army.flags & kArmyWaypoints) != 0 && (army.waypointCount < 1 || army.waypointCount > kArmyWaypointCount)) {
            army.waypointCount = 0;
            army.flags &= ~kArmyWaypoints;
            ++dropped;
        }
    }
    if (dropped != 0) {
        Log_Write("savegame load: %d army waypoint queues with a count outside 1..%d dropped", static_cast<int>(dropped),
                  static_cast<int>(kArmyWaypointCount));
    }
}

void Savegame_RestoreWorldObjects(WorldContext* world) {
    WorldObject* objects = Ptr32_ToPointer<WorldObject>(world->objectPool);
    const uint32_t count = objects != nullptr ? world->objectCount : 0;
    if (count == 0) return;
    uint32_t* headWord =
        reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&objects[count - 1]) + kHeadWordOffset);
    // The head is taken out before the loop and its word cleared, so the last record does not keep
    // a stored offset in its live form.
    const uint32_t head = *headWord;
    *headWord = 0;
    const uint32_t worldLink = Ptr32_FromPointer(world);
    auto object = [&](uint32_t offset) { return offset == 0 ? 0u : Ptr32_FromPointer(WorldObjectPoolOrigin + offset); };
    for (uint32_t i = 0; i < count; ++i) {
        WorldObject& node = objects[i];
        if ((node.flags & kObjectInUse) == 0) continue;
        node.prev = object(node.prev);
        node.next = object(node.next);
        node.parent = object(node.parent);
        // Relies on checkObjectRecords having limited childCount to 6. The converter makes no test
        // of its own and must not run on unchecked records.
        for (uint32_t c = 0; c < node.childCount; ++c) node.children[c] = object(node.children[c]);
        node.world = worldLink;
        // The 1 added on saving is taken off again: 65 becomes the address 64 bytes into the light
        // table. 0 stays 0 and means no light.
        if (node.word92 != 0) {
            node.word92 = Ptr32_FromPointer(reinterpret_cast<uint8_t*>(DynamicLightTable) + node.word92 - 1);
        }
        switch (node.kind) {
            case kObjectModelNode: {
                // The pair must be fetched before node.texture is overwritten, because until then
                // that word is the faction number that selects it.
                const ArmyGraphicsPair graphics = FactionArmyGraphics[node.texture];
                node.owner = Ptr32_FromPointer(ModelRuntimePoolOrigin + node.owner);
                node.palette = graphics.palette;
                node.texture = graphics.texture;
                break;
            }
            case kObjectShot:
                node.owner = Ptr32_FromPointer(ShotPoolOrigin + node.owner);
                node.palette = ShotPalette;
                node.texture = ShotTexture;
                break;
            // Only effects reach this branch, since the check has refused kinds above
            // kObjectEffect.
            default:
                node.owner = Ptr32_FromPointer(EffectPoolOrigin + node.owner);
                node.palette = EffectPalette;
                node.texture = EffectTexture;
                break;
        }
        node.mesh = node.mesh != 0 ? Ptr32_FromPointer(SpriteAsset_Find(node.mesh)) : 0;
    }
    // The head is set only after the nodes hold addresses, and before WorldModelList_Attach is
    // called with the world.
    world->objects = object(head);
    WorldModelList_Attach(world);
    if (PlayerSelectionBlockTable[0] != nullptr) {
        static_cast<PlayerSelectionBlock*>(PlayerSelectionBlockTable[0])->faction = world->viewFaction;
    }
}

bool Savegame_RestoreFactions(uint32_t* error) {
    // What was lost to no enemy before the save is not in it.
    FactionLostToNoEnemy_Reset();
    // The links of the 8 factions are checked in a pass of their own, before the first one is
    // converted, so a rejection does not leave the table half offsets and half addresses. Whether
    // the armies are in use cannot be tested yet, because the army entry is read later.
    for (uint32_t f = 0; f < 8; ++f) {
        for (const auto& group : Factions.records[f].controlGroups) {
            for (uint32_t link : group) {
                if (!isLinkOrNone(link, kArmyPoolCount, sizeof(Army))) return reject("daten.hex", f, "control group", error);
            }
        }
    }
    for (FactionRecord& faction : Factions.records) {
        struct List {
            uint32_t* count;
            uint32_t* entries;
        };
        for (const List& list : {List{&faction.queueCount, faction.productionQueue},
                                 List{&faction.readyCount, faction.readyList}}) {
            bool emptied = false;
            // Tested before the ids are looked up, since the loop below would otherwise read past
            // the 64 entries of the list.
            if (*list.count > 64) {
                Log_Write("savegame load: faction army asset count %u above %d, list emptied", *list.count, 64);
                emptied = true;
            }
            // Stops at the first id that is not loaded. One missing asset empties the whole list:
            // with 3 ids of which the second is unknown, the count becomes 0 and the 64 words are
            // zeroed. The load goes on.
            for (uint32_t e = 0; !emptied && e < *list.count; ++e) emptied = ArmyAsset_Find(list.entries[e]) == nullptr;
            if (emptied) {
                *list.count = 0;
                std::memset(list.entries, 0, 64 * sizeof(uint32_t));
                continue;
            }
            // Only the first count entries become addresses, matching what the writer turned into
            // ids. The lookup cannot return null here because the loop above has tried the same
            // ids.
            for (uint32_t e = 0; e < *list.count; ++e) list.entries[e] = Ptr32_FromPointer(ArmyAsset_Find(list.entries[e]));
        }
        for (auto& group : faction.controlGroups) {
            for (uint32_t& link : group) {
                // Pure address arithmetic: the army pool must be allocated, but its records need
                // not have been read.
                if (link != 0) link = Ptr32_FromPointer(ArmyPoolOrigin + link);
            }
        }
    }
    return true;
}

bool SavedObjects_Read(WorldContext* world, uint32_t* error) {
    const Pools pools = poolsOf(world);
    // Reading does not interpret the records. Links run between pools in both directions, so
    // checking can begin only after the last entry is in place.
    for (const PoolEntry& pool : pools.entries) {
        if (!readEntry(pool, error)) {
            zeroPools(pools, world);
            return false;
        }
    }
    return true;
}

bool SavedObjects_Check(WorldContext* world, uint32_t* error) {
    const Pools pools = poolsOf(world);
    // The order matters. checkObjectRecords proves the object links to be usable as indices, and
    // checkChildCycles depends on that. The first failure ends the chain, so one fault is logged
    // and error holds its number.
    if (!checkObjectRecords(pools, error) || !checkChildCycles(pools, error) || !checkWorldList(pools, error) ||
        !checkArmies(pools, error) || !checkShots(pools, error) || !checkEffects(pools, error)) {
        zeroPools(pools, world);
        return false;
    }
    return true;
}

// Cannot fail and tests little, so it may run only after SavedObjects_Check has accepted the
// pools. It must also run just once per load, since a second pass would add the pool origins to
// words that are already addresses.
void SavedObjects_Restore(WorldContext* world) {
    std::vector<uint8_t> runtimeWasInUse(kModelRuntimePoolCount);
    // Must be taken before ModelRuntime_FixSavedInstances, which can reset the root word that this
    // records.
    for (uint32_t r = 0; r < kModelRuntimePoolCount; ++r) runtimeWasInUse[r] = ModelRuntimePoolBase[r].root != 0;
    Savegame_RestoreArmies();
    ModelRuntime_FixSavedInstances();
    ShotSlots_ValidateLoaded();
    Effect_FixSavedSlots();
    Savegame_RestoreWorldObjects(world);
    // Undoes the bitwise inversion with which this word is stored. Inverting twice gives the old
    // value, so a second call would spoil it again.
    DynamicLightTable[0].unused[6] = ~DynamicLightTable[0].unused[6];
    // Comes last because it compares links as addresses, so armies, slots and objects must all
    // have been converted by then.
    clearDroppedRuntimes(world, runtimeWasInUse);
}

bool SavedObjects_Load(WorldContext* world, uint32_t* error) {
    // The second phase runs only when the first succeeded, and each empties the pools itself on
    // failure, so nothing is left to undo here.
    if (!SavedObjects_Read(world, error) || !SavedObjects_Check(world, error)) return false;
    SavedObjects_Restore(world);
    return true;
}

bool SavedLevel_Build(LevelImage* image, WorldContext* world, uint32_t* error) {
    if (!Level_AllocateAssetList(error)) return false;
    // Compares 4 bytes, so the NUL after "lev" must match as well.
    if (std::memcmp(image->magic, "lev", 4) != 0 || image->converterVersion != kLevelConverterVersion) {
        *error = kLevelRejected;
        return false;
    }
    // A saved level is its runtime prefix: the image ends there.
    const uint32_t size = image->prefixSize;
    // The image is validated before its script, level number and asset lists are used. The steps
    // up to the pools take their data from it.
    if (!Level_ValidateImage(image, size, static_cast<int32_t>(world->viewFaction), error)) return false;
    if (!Level_CheckAssetLists(image, size, error)) return false;
    if (!Level_CopyScript(image, error)) return false;
    LevelNumber = image->levelNumber;
    LevelCampaignWord = image->campaignWord;
    if (!Level_LoadTechFile(image, error)) return false;

    // Assets must be loaded before the factions and objects are restored: both find their
    // definitions by id, and an id that is not loaded empties a faction list or rejects a world
    // object.
    if (!Level_LoadAssetLists(image, error)) return false;
    FieldGridHeader* grid = LevelStartGrid;
    if (grid == nullptr) {
        Log_Write("SavedLevel_Build: no field grid was given for the level");
        *error = kFieldGridRejected;
        return false;
    }
    // Gives the pools their memory, which the steps below need: the faction restore computes army
    // addresses from it, and SavedObjects_Load reads the entries straight into it.
    if (!Level_LoadPools(image, world, grid, true, error)) return false;
    if (!Savegame_RestoreFactions(error)) return false;
    Level_AttachLightAndField(image, world, grid);
    Level_PlaceCameraAndLight(image, world);

    LoadingProgress_Tick();
    // On failure the runtime pools have already been zeroed, but the assets and factions loaded
    // above remain for the caller to deal with.
    if (!SavedObjects_Load(world, error)) return false;
    LoadingProgress_Tick();
    return Level_LoadAllSounds(image, world, error);
}
