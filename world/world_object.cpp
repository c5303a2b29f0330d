// World objects: the pool, the object list and its walks, and the list
// callbacks that clear references to a dying army or runtime.
#include "world/world_object.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "core/index_check.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "terrain/field_visibility.h"
#include "terrain/span_mask.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/locomotion.h"
#include "world/model_list.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/shots.h"
#include "world/target_acquisition.h"

WorldObject* WorldObjectPoolBase;
uint8_t* WorldObjectPoolOrigin;

static WorldContext* WorldOf(const WorldObject* object) { return Ptr32_ToPointer<WorldContext>(object->world); }
static WorldObject* ObjectAt(uint32_t link) { return Ptr32_ToPointer<WorldObject>(link); }

void World_SetLinkTable(uint32_t count, void* table, WorldContext* world) {
    world->soundTable = Ptr32_FromPointer(table);
    world->soundCount = count;
    if (table != nullptr) memset(table, 0, static_cast<size_t>(count) * 8);
}

WorldObject* WorldObject_Allocate(WorldContext* world) {
    WorldObject* pool = Ptr32_ToPointer<WorldObject>(world->objectPool);
    if (pool == nullptr) return nullptr;
    for (uint32_t i = 0; i < world->objectCount; ++i) {
        WorldObject* object = &pool[i];
        if ((object->flags & kObjectInUse) == 0) {
            object->flags = kObjectInUse;
            object->world = Ptr32_FromPointer(world);
            return object;
        }
    }
    return nullptr;
}

// --- the model list: slot numbers + 1 of the attached world's pool (0 = none) ---

namespace {

struct ModelList {
    const WorldContext* world = nullptr;
    WorldObject* pool = nullptr;
    uint32_t count = 0;
    uint32_t head = 0;
    uint32_t prev[kWorldObjectPoolCount];
    uint32_t next[kWorldObjectPoolCount];
    bool listed[kWorldObjectPoolCount];
    // The band index: each listed node filed under every (x band, y band)
    // pair of its band masks as they were when it was filed, or among the
    // wide nodes when that is more than kMaxPairs pairs. Each bucket and the
    // wide nodes are kept in link order (ascending stamps: the list's order
    // read from its tail), so that a query one bucket answers needs no sort.
    uint64_t stamp[kWorldObjectPoolCount];  // link order: larger is nearer the head
    uint64_t lastStamp = 0;
    uint32_t bandX[kWorldObjectPoolCount], bandY[kWorldObjectPoolCount];
    uint32_t seen[kWorldObjectPoolCount];  // query generation that last met the slot
    uint32_t generation = 0;
    uint32_t listedCount = 0;
    std::vector<uint16_t> buckets[32 * 32];
    std::vector<uint16_t> wide;
    // The asset lists: each listed node under its army's asset as it was
    // linked (an army's asset is set before its node is linked and kept).
    uint32_t assetKey[kWorldObjectPoolCount];
    std::unordered_map<uint32_t, std::vector<uint16_t>> byAsset;
    uint64_t changes = 0;  // moves with every change of the list or its index
    // The queries' own working space (sort keys, merge runs, the rebuild's
    // slots) and the searches' (WorldModelList_Scratch).
    std::vector<uint64_t> keys, merged;
    std::vector<uint32_t> slots;
    WorldSearchScratch scratch;
};
ModelList models;
static_assert(kWorldObjectPoolCount <= 65536, "band buckets hold 16-bit slots");

constexpr uint32_t kMaxPairs = 16;    // a node filed under more pairs is wide
constexpr uint32_t kMaxQueryPairs = 64;  // a query over more pairs walks

uint32_t Pairs(uint32_t xMask, uint32_t yMask) {
    return static_cast<uint32_t>(std::popcount(xMask)) * static_cast<uint32_t>(std::popcount(yMask));
}

void EraseSlot(std::vector<uint16_t>& bucket, uint32_t slot) {
    for (size_t i = 0; i < bucket.size(); ++i) {
        if (bucket[i] == slot) {
            bucket[i] = bucket.back();
            bucket.pop_back();
            return;
        }
    }
}

// Puts the slot into a bucket at its place by stamp: a node just linked
// (the largest stamp) goes last; one filed anew after its bands changed
// goes where its stamp belongs.
void InsertByStamp(std::vector<uint16_t>& bucket, uint32_t slot) {
    const uint64_t stamp = models.stamp[slot];
    if (bucket.empty() || models.stamp[bucket.back()] < stamp) {
        bucket.push_back(static_cast<uint16_t>(slot));
        return;
    }
    const auto at = std::upper_bound(bucket.begin(), bucket.end(), stamp,
                                     [](uint64_t value, uint16_t other) { return value < models.stamp[other]; });
    bucket.insert(at, static_cast<uint16_t>(slot));
}

// Takes the slot out of a bucket, keeping the others in order.
void EraseInOrder(std::vector<uint16_t>& bucket, uint32_t slot) {
    const auto at = std::find(bucket.begin(), bucket.end(), static_cast<uint16_t>(slot));
    if (at != bucket.end()) bucket.erase(at);
}

// Files the listed slot under its recorded bands, or takes it out.
void Bands_File(uint32_t slot, bool add) {
    const uint32_t xMask = models.bandX[slot], yMask = models.bandY[slot];
    if (Pairs(xMask, yMask) > kMaxPairs) {
        if (add) {
            InsertByStamp(models.wide, slot);
        } else {
            EraseInOrder(models.wide, slot);
        }
        return;
    }
    for (uint32_t xs = xMask; xs != 0; xs &= xs - 1) {
        const uint32_t bx = static_cast<uint32_t>(std::countr_zero(xs));
        for (uint32_t ys = yMask; ys != 0; ys &= ys - 1) {
            std::vector<uint16_t>& bucket = models.buckets[bx * 32 + static_cast<uint32_t>(std::countr_zero(ys))];
            if (add) {
                InsertByStamp(bucket, slot);
            } else {
                EraseInOrder(bucket, slot);
            }
        }
    }
}

constexpr uint32_t kNoAsset = 0xFFFFFFFFu;

// The asset of the node's army; kNoAsset when it has none.
uint32_t AssetOf(const WorldObject* object) {
    const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(object->owner);
    const Army* army = runtime == nullptr ? nullptr : SelectionLink_Army(runtime->army);
    return army == nullptr ? kNoAsset : army->asset;
}

void Bands_Clear() {
    for (std::vector<uint16_t>& bucket : models.buckets) bucket.clear();
    models.wide.clear();
    models.byAsset.clear();
    models.listedCount = 0;
}

// The object's slot in the attached pool, or the pool's count when it lies outside.
uint32_t ModelSlot(const WorldObject* object) {
    if (models.pool == nullptr || object < models.pool || object >= models.pool + models.count) return models.count;
    return static_cast<uint32_t>(object - models.pool);
}

void ModelList_Remove(uint32_t slot);

void ModelList_PushFront(uint32_t slot) {
    // A slot is listed once: a stale entry (a record the list lost without
    // an unlink) would otherwise turn the list into a cycle.
    ModelList_Remove(slot);
    ++models.changes;
    models.prev[slot] = 0;
    models.next[slot] = models.head;
    if (models.head != 0) models.prev[models.head - 1] = slot + 1;
    models.head = slot + 1;
    models.listed[slot] = true;
    ++models.listedCount;
    models.stamp[slot] = ++models.lastStamp;
    models.bandX[slot] = models.pool[slot].bandX;
    models.bandY[slot] = models.pool[slot].bandY;
    Bands_File(slot, true);
    models.assetKey[slot] = AssetOf(&models.pool[slot]);
    if (models.assetKey[slot] != kNoAsset) models.byAsset[models.assetKey[slot]].push_back(static_cast<uint16_t>(slot));
}

void ModelList_Remove(uint32_t slot) {
    if (!models.listed[slot]) return;
    ++models.changes;
    const uint32_t prev = models.prev[slot], next = models.next[slot];
    if (prev != 0) {
        models.next[prev - 1] = next;
    } else {
        models.head = next;
    }
    if (next != 0) models.prev[next - 1] = prev;
    models.listed[slot] = false;
    --models.listedCount;
    Bands_File(slot, false);
    if (models.assetKey[slot] != kNoAsset) {
        auto group = models.byAsset.find(models.assetKey[slot]);
        if (group != models.byAsset.end()) EraseSlot(group->second, slot);
    }
}

WorldObject* ListedModelFrom(uint32_t link) {
    for (WorldObject* o = ObjectAt(link); o != nullptr; o = ObjectAt(o->next)) {
        if (o->kind == kObjectModelNode) return o;
    }
    return nullptr;
}

// The model list against the list it stands for: the same objects in the
// same order, or the program ends (IndexCheckEnabled only).
void ModelList_Check(const WorldContext* world) {
    uint32_t at = models.head;
    for (const WorldObject* o = ListedModelFrom(world->objects); o != nullptr; o = ListedModelFrom(o->next)) {
        if (at == 0 || &models.pool[at - 1] != o) {
            Log_Write("WorldModelList: the model list differs from the world list; stopping");
            abort();
        }
        at = models.next[at - 1];
    }
    if (at != 0) {
        Log_Write("WorldModelList: the model list holds more than the world list; stopping");
        abort();
    }
}

// A listed slot's place in list order as one sortable word: its link stamp
// above the slot number (stamps are distinct, so no two keys tie). Stamps
// stay far below 2^48 (one per link); past that the keys stop being
// distinct and InListOrder falls back to comparing stamps.
uint64_t OrderKey(uint32_t slot) { return models.stamp[slot] << 16 | slot; }

// The slots of `keys` (OrderKey words), head of the list first, into `out`.
void InListOrder(std::vector<uint64_t>& keys, std::vector<WorldObject*>* out) {
    out->clear();
    if (models.lastStamp < (uint64_t{1} << 48)) {
        std::sort(keys.begin(), keys.end(), std::greater<uint64_t>());
        for (const uint64_t key : keys) out->push_back(&models.pool[key & 0xFFFF]);
        return;
    }
    for (const uint64_t key : keys) out->push_back(&models.pool[key & 0xFFFF]);
    std::sort(out->begin(), out->end(), [](const WorldObject* a, const WorldObject* b) {
        return models.stamp[a - models.pool] > models.stamp[b - models.pool];
    });
}

}  // namespace

void WorldModelList_Attach(WorldContext* world) {
    WorldModelList_Detach();
    WorldObject* pool = Ptr32_ToPointer<WorldObject>(world->objectPool);
    if (pool == nullptr || world->objectCount > kWorldObjectPoolCount) return;
    models.world = world;
    models.pool = pool;
    models.count = world->objectCount;
    WorldModelList_Rebuild();
}

void WorldModelList_Rebuild() {
    if (models.world == nullptr) return;
    ++models.changes;
    memset(models.listed, 0, sizeof models.listed);
    models.head = 0;
    Bands_Clear();
    // The list's model nodes pushed to the front from the tail: the list's
    // order (the next links alone are followed).
    std::vector<uint32_t>& slots = models.slots;
    slots.clear();
    for (WorldObject* o = ListedModelFrom(models.world->objects); o != nullptr; o = ListedModelFrom(o->next)) {
        const uint32_t slot = ModelSlot(o);
        if (slot == models.count) {
            // An object of another pool: this world walks its list.
            WorldModelList_Detach();
            return;
        }
        slots.push_back(slot);
    }
    for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot) ModelList_PushFront(*slot);
}

void WorldModelList_Detach() {
    ++models.changes;
    models.world = nullptr;
    models.pool = nullptr;
    models.count = 0;
    models.head = 0;
    Bands_Clear();
}

bool WorldModelListInUse = true;

uint64_t WorldModelList_Changes() { return models.changes; }

WorldObject* WorldModelList_First(const WorldContext* world) {
    if (world != models.world || world == nullptr || !WorldModelListInUse) return world == nullptr ? nullptr : ListedModelFrom(world->objects);
    if (IndexCheckEnabled) ModelList_Check(world);
    return models.head == 0 ? nullptr : &models.pool[models.head - 1];
}

WorldObject* WorldModelList_Next(const WorldContext* world, const WorldObject* object) {
    if (world != models.world || world == nullptr || !WorldModelListInUse) return ListedModelFrom(object->next);
    const uint32_t next = models.next[ModelSlot(object)];
    return next == 0 ? nullptr : &models.pool[next - 1];
}

void WorldModelList_BandsChanged(const WorldObject* object) {
    if (models.world == nullptr || WorldOf(object) != models.world) return;
    const uint32_t slot = ModelSlot(object);
    if (slot == models.count || !models.listed[slot]) return;
    if (models.bandX[slot] == object->bandX && models.bandY[slot] == object->bandY) return;
    ++models.changes;
    Bands_File(slot, false);
    models.bandX[slot] = object->bandX;
    models.bandY[slot] = object->bandY;
    Bands_File(slot, true);
}

namespace {

// Whether the band index answers a query over (xMask, yMask): the attached
// world with its list in use, few enough pairs, and pairs that hold at most
// half the list's nodes (else the walk is the cheaper way).
bool IndexAnswers(const WorldContext* world, uint32_t xMask, uint32_t yMask) {
    if (world == nullptr || world != models.world || !WorldModelListInUse || Pairs(xMask, yMask) > kMaxQueryPairs) {
        return false;
    }
    size_t filed = models.wide.size();
    for (uint32_t xs = xMask; xs != 0; xs &= xs - 1) {
        const uint32_t bx = static_cast<uint32_t>(std::countr_zero(xs));
        for (uint32_t ys = yMask; ys != 0; ys &= ys - 1) {
            filed += models.buckets[bx * 32 + static_cast<uint32_t>(std::countr_zero(ys))].size();
        }
    }
    return filed * 2 <= models.listedCount;
}

// Calls take(slot) once for every listed slot filed under a pair of
// (xMask, yMask) or wide and overlapping them, bucket by bucket, each
// bucket in link order, the wide ones last; endOfBucket() after each
// bucket and after the wide ones.
template <class Take, class EndOfBucket>
void ForEachOverlapping(uint32_t xMask, uint32_t yMask, Take take, EndOfBucket endOfBucket) {
    // One pair (most short rays and small circles): a slot is filed at most
    // once in a bucket and never both in a bucket and among the wide ones,
    // so nothing is met twice and the marks are not needed.
    if (xMask != 0 && yMask != 0 && (xMask & (xMask - 1)) == 0 && (yMask & (yMask - 1)) == 0) {
        for (uint16_t slot : models.buckets[std::countr_zero(xMask) * 32 + std::countr_zero(yMask)]) take(slot);
        endOfBucket();
        for (uint16_t slot : models.wide) {
            if (WorldSpanMask_Overlap(models.bandX[slot], models.bandY[slot], xMask, yMask)) take(slot);
        }
        endOfBucket();
        return;
    }
    if (++models.generation == 0) {
        memset(models.seen, 0, sizeof models.seen);
        models.generation = 1;
    }
    const auto once = [&take](uint32_t slot) {
        if (models.seen[slot] == models.generation) return;
        models.seen[slot] = models.generation;
        take(slot);
    };
    for (uint32_t xs = xMask; xs != 0; xs &= xs - 1) {
        const uint32_t bx = static_cast<uint32_t>(std::countr_zero(xs));
        for (uint32_t ys = yMask; ys != 0; ys &= ys - 1) {
            for (uint16_t slot : models.buckets[bx * 32 + static_cast<uint32_t>(std::countr_zero(ys))]) once(slot);
            endOfBucket();
        }
    }
    for (uint16_t slot : models.wide) {
        if (WorldSpanMask_Overlap(models.bandX[slot], models.bandY[slot], xMask, yMask)) once(slot);
    }
    endOfBucket();
}

// The walk's answer to a band query (the listed model nodes that pass the
// band test, in list order) against `found`, or the program ends
// (IndexCheckEnabled only).
void CheckOverlapping(const WorldContext* world, uint32_t xMask, uint32_t yMask, const std::vector<WorldObject*>& found) {
    ModelList_Check(world);
    size_t at = 0;
    for (WorldObject* o = ListedModelFrom(world->objects); o != nullptr; o = ListedModelFrom(o->next)) {
        if (!WorldSpanMask_Overlap(o->bandX, o->bandY, xMask, yMask)) continue;
        if (at == found.size() || found[at] != o) {
            Log_Write("WorldModelList: the band index differs from the world list; stopping");
            abort();
        }
        ++at;
    }
    if (at != found.size()) {
        Log_Write("WorldModelList: the band index holds more than the world list; stopping");
        abort();
    }
}

}  // namespace

bool WorldModelList_Overlapping(const WorldContext* world, uint32_t xMask, uint32_t yMask,
                                std::vector<WorldObject*>* out) {
    out->clear();
    if (!IndexAnswers(world, xMask, yMask)) return false;
    std::vector<uint64_t>& keys = models.keys;
    keys.clear();
    // Runs: what each bucket and the wide list gave, each in link order
    // (ascending keys). One run only needs reversing, a few are merged.
    size_t runEnds[kMaxQueryPairs + 1];
    uint32_t runs = 0;
    ForEachOverlapping(
        xMask, yMask, [&keys](uint32_t slot) { keys.push_back(OrderKey(slot)); },
        [&] {
            if (keys.size() > (runs == 0 ? 0 : runEnds[runs - 1])) runEnds[runs++] = keys.size();
        });
    if (runs > 1 && runs <= 8 && models.lastStamp < (uint64_t{1} << 48)) {
        std::vector<uint64_t>& merged = models.merged;
        for (uint32_t r = 1; r < runs; ++r) {
            merged.clear();
            std::merge(keys.begin(), keys.begin() + static_cast<ptrdiff_t>(runEnds[r - 1]),
                       keys.begin() + static_cast<ptrdiff_t>(runEnds[r - 1]),
                       keys.begin() + static_cast<ptrdiff_t>(runEnds[r]), std::back_inserter(merged));
            std::copy(merged.begin(), merged.end(), keys.begin());
        }
        runs = 1;
    }
    if (runs <= 1) {
        out->clear();
        for (size_t i = keys.size(); i > 0; --i) out->push_back(&models.pool[keys[i - 1] & 0xFFFF]);
    } else {
        InListOrder(keys, out);
    }
    if (IndexCheckEnabled) CheckOverlapping(world, xMask, yMask, *out);
    return true;
}

// A ranked query's nodes in the order the walk meets them (highest rank first).
static std::vector<WorldRankedNode> InRankOrder(std::vector<WorldRankedNode> nodes) {
    std::sort(nodes.begin(), nodes.end(),
              [](const WorldRankedNode& a, const WorldRankedNode& b) { return a.rank > b.rank; });
    return nodes;
}

bool WorldModelList_OverlappingRanked(const WorldContext* world, uint32_t xMask, uint32_t yMask,
                                      std::vector<WorldRankedNode>* out) {
    out->clear();
    if (!IndexAnswers(world, xMask, yMask)) return false;
    ForEachOverlapping(
        xMask, yMask, [out](uint32_t slot) { out->push_back({&models.pool[slot], models.stamp[slot]}); }, [] {});
    if (IndexCheckEnabled) {
        // The same nodes as the walk's, and ranks that give its order.
        const std::vector<WorldRankedNode> ranked = InRankOrder(*out);
        std::vector<WorldObject*> nodes;
        for (size_t i = 0; i < ranked.size(); ++i) {
            if (i > 0 && ranked[i].rank == ranked[i - 1].rank) {
                Log_Write("WorldModelList: two nodes of a band query share a rank; stopping");
                abort();
            }
            nodes.push_back(ranked[i].node);
        }
        CheckOverlapping(world, xMask, yMask, nodes);
    }
    return true;
}

bool WorldModelList_WithinReachRanked(const WorldContext* world, uint32_t xMask, uint32_t yMask, int32_t x, int32_t y,
                                      int64_t reach, std::vector<WorldRankedNode>* out) {
    out->clear();
    // No half-of-the-list rule here: the walk looks at every node this
    // looks at, and at more of each.
    if (world == nullptr || world != models.world || !WorldModelListInUse || Pairs(xMask, yMask) > kMaxQueryPairs) {
        return false;
    }
    ForEachOverlapping(
        xMask, yMask,
        [out, x, y, reach](uint32_t slot) {
            const WorldObject& node = models.pool[slot];
            if (WorldReach_Contains(int64_t{node.matrix.m[9]} - x, int64_t{node.matrix.m[10]} - y, reach)) {
                out->push_back({&models.pool[slot], models.stamp[slot]});
            }
        },
        [] {});
    if (IndexCheckEnabled) {
        // The walk's nodes that pass the band test and lie within the reach,
        // in list order, against what the index gave ordered by rank.
        ModelList_Check(world);
        const std::vector<WorldRankedNode> ranked = InRankOrder(*out);
        size_t at = 0;
        for (WorldObject* o = ListedModelFrom(world->objects); o != nullptr; o = ListedModelFrom(o->next)) {
            if (!WorldSpanMask_Overlap(o->bandX, o->bandY, xMask, yMask) ||
                !WorldReach_Contains(int64_t{o->matrix.m[9]} - x, int64_t{o->matrix.m[10]} - y, reach)) {
                continue;
            }
            if (at == ranked.size() || ranked[at].node != o || (at > 0 && ranked[at].rank == ranked[at - 1].rank)) {
                Log_Write("WorldModelList: the reach query differs from the world list; stopping");
                abort();
            }
            ++at;
        }
        if (at != ranked.size()) {
            Log_Write("WorldModelList: the reach query holds more than the world list; stopping");
            abort();
        }
    }
    return true;
}

WorldSearchScratch& WorldModelList_Scratch() { return models.scratch; }

bool WorldModelList_OfAsset(const WorldContext* world, uint32_t asset, std::vector<WorldObject*>* out) {
    out->clear();
    if (world == nullptr || world != models.world || !WorldModelListInUse) return false;
    if (IndexCheckEnabled) ModelList_Check(world);
    const auto group = models.byAsset.find(asset);
    if (group == models.byAsset.end()) return true;
    std::vector<uint64_t>& keys = models.keys;
    keys.clear();
    for (uint16_t slot : group->second) keys.push_back(OrderKey(slot));
    InListOrder(keys, out);
    return true;
}

void World_SetObjectPool(uint32_t count, WorldObject* pool, WorldContext* world) {
    world->objectPool = Ptr32_FromPointer(pool);
    world->objectCount = count;
    // A world given a pool starts without a model list (its owner attaches one).
    if (world == models.world) WorldModelList_Detach();
}

// The walks in progress, innermost last. Each keeps the object it visits
// next; unlinking that object moves the cursor on to the object after it, so
// a hook that unlinks (and perhaps reuses) any record never leads a walk into
// a free record or back to the head.
struct WalkCursor {
    WorldObject* next;
    WalkCursor* outer;
};
static WalkCursor* innermostWalk;

// Takes a linked object out of the world list and the model list.
static void takeOut(WorldObject* object) {
    if (WorldOf(object) == models.world) {
        if (const uint32_t slot = ModelSlot(object); slot != models.count) ModelList_Remove(slot);
    }
    WorldObject* prev = ObjectAt(object->prev);
    WorldObject* next = ObjectAt(object->next);
    if (prev != nullptr) {
        prev->next = object->next;
    } else {
        WorldOf(object)->objects = object->next;
    }
    if (next != nullptr) next->prev = object->prev;
    for (WalkCursor* walk = innermostWalk; walk != nullptr; walk = walk->outer) {
        if (walk->next == object) walk->next = next;
    }
}

void WorldObject_LinkIntoList(WorldObject* object) {
    WorldContext* world = WorldOf(object);
    // Linking a linked object moves it to the head: pushing it in a second
    // time would leave both lists with a cycle.
    if ((object->flags & kObjectLinked) != 0) takeOut(object);
    object->flags |= kObjectLinked;
    object->prev = 0;
    object->next = world->objects;
    if (WorldObject* head = ObjectAt(world->objects); head != nullptr) head->prev = Ptr32_FromPointer(object);
    world->objects = Ptr32_FromPointer(object);
    if (world == models.world && object->kind == kObjectModelNode) {
        const uint32_t slot = ModelSlot(object);
        if (slot == models.count) {
            WorldModelList_Detach();
        } else {
            ModelList_PushFront(slot);
        }
    }
}

void WorldObject_Unlink(WorldObject* object) {
    if ((object->flags & kObjectLinked) != 0) takeOut(object);
    object->flags = 0;
}

void WorldObjectList_ForEach(void* argument, void (*function)(void*, WorldObject*), WorldContext* world) {
    WalkCursor walk{ObjectAt(world->objects), innermostWalk};
    innermostWalk = &walk;
    while (WorldObject* object = walk.next) {
        walk.next = ObjectAt(object->next);
        // The next record is fetched while this one's function runs.
        if (walk.next != nullptr) WorldObject_Prefetch(walk.next);
        function(argument, object);
    }
    innermostWalk = walk.outer;
}

void WorldObject_Remove(WorldContext* world, WorldObject* object) {
    switch (object->kind) {
        case kObjectModelNode:
            if (ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner); runtime != nullptr) {
                Army_Destroy(world, Ptr32_ToPointer<Army>(runtime->army));
            }
            break;
        case kObjectShot:
        case kObjectEffect:
            // The whole list is discarded: the record is freed without unlinking.
            object->flags &= ~(kObjectInUse | kObjectLinked);
            if (uint8_t* slot = Ptr32_ToPointer<uint8_t>(object->owner); slot != nullptr) {
                AssetBytes_Put32(slot, object->kind == kObjectShot ? 16 : 4, 0);
            }
            break;
        default:
            break;
    }
}

void WorldObject_ForgetArmy(Army* army, WorldObject* object) {
    const uint32_t link = Ptr32_FromPointer(army);
    if (object->kind == kObjectEffect) {
        if (uint8_t* slot = Ptr32_ToPointer<uint8_t>(object->owner);
            slot != nullptr && AssetBytes_Get32(slot, 28) == link) {
            AssetBytes_Put32(slot, 28, 0);
        }
        return;
    }
    if (object->kind == kObjectShot) {
        // A shot still in flight lets go of its army (the army's slot may be
        // reused by another) and keeps its faction, for whom its kill counts.
        if (auto* slot = Ptr32_ToPointer<ShotSlot>(object->owner); slot != nullptr && slot->owner == link) {
            slot->owner = 0;
            slot->flags &= ~(kShotFactionKept | 7u << kShotFactionShift);
            if (Faction_IsValid(army->faction)) slot->flags |= kShotFactionKept | army->faction << kShotFactionShift;
        }
        return;
    }
    if (object->kind != kObjectModelNode) return;
    ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
    if (runtime == nullptr) return;
    ModelRuntime_ForgetArmy(army, runtime);
    Army* other = Ptr32_ToPointer<Army>(runtime->army);
    if (other == nullptr) return;
    if (other->assigned == link) other->assigned = 0;
    if ((other->mode & 0x1) != 0 && other->target == link) {
        other->target = 0;
        other->mode &= ~(0x1u | 0x4u | 0x8u);
    }
}

void WorldObject_ForgetRuntime(ModelRuntime* runtime, WorldObject* object) {
    const uint32_t link = Ptr32_FromPointer(runtime);
    uint8_t* owner = Ptr32_ToPointer<uint8_t>(object->owner);
    if (owner == nullptr) return;
    switch (object->kind) {
        case kObjectEffect:
            if (AssetBytes_Get32(owner, 28) == link) AssetBytes_Put32(owner, 28, 0);
            break;
        case kObjectShot:
            if (AssetBytes_Get32(owner, 20) == link) AssetBytes_Put32(owner, 20, 0);
            break;
        case kObjectModelNode: {
            ModelRuntime* other = reinterpret_cast<ModelRuntime*>(owner);
            if (other->partner == link) other->partner = 0;
            const ModelDefinition* definition = ModelRuntime_Definition(other);
            if (definition != nullptr && AssetBytes_Get32(definition, 76) == 21 &&
                ModelRuntime_Word(other, 96) == static_cast<int32_t>(link)) {
                ModelRuntime_Word(other, 96) = 0;
            }
            break;
        }
        default:
            break;
    }
}

// --- hooks of kind 0 ---

static ModelRuntime* RuntimeOf(const WorldObject* object) { return Ptr32_ToPointer<ModelRuntime>(object->owner); }
static Army* ArmyOf(const ModelRuntime* runtime) { return Ptr32_ToPointer<Army>(runtime->army); }

void ArmyObject_Tick(WorldContext* world, WorldObject* object) {
    ModelRuntime* runtime = RuntimeOf(object);
    Army* army = ArmyOf(runtime);
    const uint32_t faction = army->faction;
    ModelRuntime_TickTree(world, runtime);
    // A class tick that destroyed the model has freed the army's slot too.
    if (runtime->root == 0 || army->node == 0) return;
    if (faction != 0) TargetAcquisition_Retarget(world, army);
    army->gen -= TickStep;
    if (army->gen < 0) army->mode &= ~(0x4u | 0x8u);
    if ((army->flags & 0x2) != 0 && runtime->partner == 0) army->flags &= ~0x2u;
    if (army->pathCountdown != 0) --army->pathCountdown;
}

void ArmyObject_UpdateLight(WorldContext* world, WorldObject* object) {
    Army_UpdateVisibility(world, ArmyOf(RuntimeOf(object)));
    ModelNode_FadeTint(object);
}

void ArmyObject_RevealVision(WorldContext* world, WorldObject* object) {
    if (object->kind != kObjectModelNode) return;
    const Army* army = ArmyOf(RuntimeOf(object));
    const uint32_t faction = army->faction;
    if (faction == 0 || faction > 7) return;
    const uint32_t relations = Factions.records[faction].relations;
    const uint64_t level = army->classValue & 0xFF;
    uint64_t mask = 0;
    for (uint32_t k = 1; k < 8; ++k) {
        if (((relations >> (4 * k)) & 0x8) != 0) mask |= level << (8 * k);
    }
    FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    const int32_t x = object->matrix.m[9], y = object->matrix.m[10], z = object->matrix.m[11];
    FieldVisibility_Reveal(mask, static_cast<int32_t>(army->partMaxima[0]),
                           static_cast<int32_t>(army->partMaxima[1]) + z, y, x, grid);
    if (((relations >> (4 * (world->viewFaction % 8))) & 0x8) != 0) {
        FieldVisibility_MarkPlayerRadius(static_cast<int32_t>(army->partMaximum4), y, x, faction, grid);
    }
}

void ArmyObject_FrameSounds(WorldContext* world, WorldObject* object) {
    ModelRuntime_FrameSoundsTree(world, RuntimeOf(object));
}

void ArmyObject_RefreshLight(WorldContext* world, WorldObject* object) {
    if (object->kind != kObjectModelNode) return;
    object->flags &= ~(kObjectTintBright | kObjectTintMarked);
    Army_UpdateVisibility(world, ArmyOf(RuntimeOf(object)));
    ModelTint_ApplyForState(object);
}

// --- walks ---

void WorldObject_CallHook(uint32_t set, WorldContext* world, WorldObject* object) {
    if (object->kind > kObjectEffect) return;
    CodeWord_Call<WorldObjectHook>(WorldObjectHookTable[set * 3 + object->kind], world, object);
}

void WorldObjectList_CallHooks(uint32_t set, WorldContext* world) {
    struct Walk {
        uint32_t set;
        WorldContext* world;
    } walk{set, world};
    WorldObjectList_ForEach(
        &walk,
        [](void* argument, WorldObject* object) {
            const Walk* w = static_cast<const Walk*>(argument);
            WorldObject_CallHook(w->set, w->world, object);
        },
        world);
}

void WorldObjectList_PutModelsOnGround(WorldContext* world) {
    WorldObjectList_ForEach(
        world,
        [](void* argument, WorldObject* object) {
            if (object->kind != kObjectModelNode) return;
            const ModelRuntime* runtime = RuntimeOf(object);
            const ModelDefinition* definition = ModelRuntime_Definition(runtime);
            if (definition == nullptr) return;
            Locomotion_PlaceModel(definition, object->matrix.m[10], object->matrix.m[9], object,
                                  static_cast<WorldContext*>(argument));
            ModelNode_UpdateTransforms(object);
        },
        world);
}
