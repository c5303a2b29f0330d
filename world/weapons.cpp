// The weapon operations of the class ticks: aim-point prediction, shots from
// a node's muzzle points, the aircraft's weapon release, recoil, and the
// destruction effects of a dead model; with the small army and node queries
// they use.
#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <utility>

#include "core/log.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "world/target_acquisition.h"
#include "world/army.h"
#include "world/model_runtime.h"
#include "world/effects.h"
#include "world/shots.h"
#include "world/runtime_common.h"
#include "world/unit_classes.h"
#include "world/world_object.h"

// Turns an army's orders into world-space aim points, then into calls that create shots and
// effects. Muzzle and destruction points are keyed entries in a node's mesh; each match goes
// through ModelNode_LocalToWorld and leaves through this table, so replacing an entry redirects
// every shot or effect made below. Objects refer to each other by 32-bit links, where zero means
// none. Coordinates are 32-bit integers, widened for arithmetic and wrapped on the way back. The
// best-target search temporarily overwrites a field of the firing army, which has to be restored
// before the army is used further.
UnitClassOutputTable UnitClassOutputs = {Shot_Create, Effect_Create};

namespace {

uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }
int32_t GetSigned(const void* record, uint32_t offset) { return static_cast<int32_t>(AssetBytes_Get32(record, offset)); }
WorldObject* ObjectAt(uint32_t link) { return Ptr32_ToPointer<WorldObject>(link); }
ModelRuntime* RuntimeAt(uint32_t link) { return Ptr32_ToPointer<ModelRuntime>(link); }
Army* ArmyAt(uint32_t link) { return Ptr32_ToPointer<Army>(link); }

FixedVector PositionOf(const WorldObject* node) { return {node->matrix.m[9], node->matrix.m[10], node->matrix.m[11]}; }
// Keeps the low 32 bits, so a coordinate sum past the 32-bit range wraps around. Going through
// unsigned types avoids signed overflow.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The runtime and army of a model node; null for other objects.
ModelRuntime* RuntimeOfNode(const WorldObject* node) {
    return node != nullptr && node->kind == kObjectModelNode ? RuntimeAt(node->owner) : nullptr;
}
// A node of another kind, a node without a runtime and a runtime without an army all give null, so
// callers can pass an unchecked node.
Army* ArmyOfNode(const WorldObject* node) {
    const ModelRuntime* runtime = RuntimeOfNode(node);
    return runtime != nullptr ? ArmyAt(runtime->army) : nullptr;
}

// The 3D length of a 64-bit vector: components halved until they fit 32
// bits, the length doubled back.
int64_t Length3(int64_t x, int64_t y, int64_t z) {
    uint32_t shift = 0;
    // The limit leaves headroom for the result: three components of 0x3FFFFFFF give a length of
    // about 1.86e9, still inside a signed 32-bit value. A component of 2^31 is halved twice, and
    // the length is then shifted left by 2, losing only low-order precision.
    while (std::max({x < 0 ? -x : x, y < 0 ? -y : y, z < 0 ? -z : z}) > 0x3FFFFFFF) {
        x >>= 1, y >>= 1, z >>= 1;
        ++shift;
    }
    return static_cast<int64_t>(FixedMath_Length3(static_cast<int32_t>(x), static_cast<int32_t>(y),
                                                  static_cast<int32_t>(z)))
           << shift;
}

// The aimed node of a model: an aircraft's body (the root's first child),
// else the root.
const WorldObject* AimedNode(const WorldObject* root, const ModelDefinition* definition) {
    // The child link is tested as well as the count, so a model whose first child is missing is
    // aimed at by its root.
    if (Get(definition, 76) == 21 && root->childCount != 0 && root->children[0] != 0) return ObjectAt(root->children[0]);
    return root;
}

}  // namespace

// --- mesh points ---

// Calls visit(entry) for every attachment entry of the mesh with the key
// (index << 4 | kind); with every index when `anyIndex` is set.
template <class Visit>
static void ForEachPoint(const void* mesh, uint32_t index, uint32_t kind, bool anyIndex, Visit visit) {
    if (mesh == nullptr) return;
    // The table is found by a byte offset from the start of the mesh, and its entries are 16 bytes
    // each.
    const uint8_t* table = static_cast<const uint8_t*>(mesh) + Get(mesh, 228);
    const uint32_t count = Get(mesh, 232);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = table + 16ull * i;
        const uint32_t key = Get(entry, 0);
        // The low four bits of the key hold the kind and the rest the index: key 0x35 is index 3
        // of kind 5. The walk goes on after a match, so several entries sharing one key are all
        // visited.
        if ((key & 0xF) != kind) continue;
        if (!anyIndex && (key >> 4) != index) continue;
        visit(entry);
    }
}

// The set outlives the call, so each pairing of definition and text is logged once per run,
// however often the step is skipped. The text is stored as a string, so equal wording from
// different call sites counts as the same. A null definition is logged as number 0.
void UnitClass_NoteMissing(const ModelDefinition* definition, const char* what) {
    static std::set<std::pair<const void*, std::string>> noted;
    if (!noted.insert({definition, what}).second) return;
    Log_Write("model: definition %u has no %s; that step is skipped", definition != nullptr ? Get(definition, 8) : 0u,
              what);
}

// --- aiming ---

bool Weapon_PredictAimPoint(int32_t x, int32_t y, int32_t z, const ShotDefinition* shot, Army* army,
                            FixedVector* out) {
    // A target takes precedence over a position order. With the target bit set but no target
    // linked, control falls through to the position test. `out` is written only when the result is
    // true.
    if ((army->mode & kArmyModeTarget) != 0 && army->target != 0) {
        const Army* target = ArmyAt(army->target);
        // visibleMask holds two bits per faction and the upper one is tested here. Capping the
        // faction at 7 keeps the shift at 15 or below; faction 2 reads bit 5.
        const uint32_t faction = std::min<uint32_t>(army->faction, 7);
        const WorldObject* root = ObjectAt(target->node);
        const ModelRuntime* runtime = RuntimeAt(target->runtime);
        const ModelDefinition* definition = runtime != nullptr ? ModelRuntime_Definition(runtime) : nullptr;
        if (root == nullptr || definition == nullptr || ((target->visibleMask >> (2 * faction + 1)) & 1) == 0) {
            // A target that has lost its node or definition, or is no longer visible, is dropped
            // for good. Clearing the whole mode also removes a position order, so later calls
            // return false until new orders are set.
            army->target = 0;
            army->mode = 0;
            return false;
        }
        const WorldObject* aimed = AimedNode(root, definition);
        const int32_t aimHeight = GetSigned(definition, 80);
        FixedVector point = PositionOf(aimed);
        point.z = Wrap(int64_t{point.z} + aimHeight);
        if (Get(definition, 24) != 0 && (target->flags & 0x4) == 0) {
            // Lead: v x f + d x v / s along the target's heading to its step point.
            const int64_t d = Length3(int64_t{point.x} - x, int64_t{point.y} - y, int64_t{point.z} - z);
            // The distance d runs from the given x, y, z to the raised aim point. With v = 10, f =
            // 2, d = 1000 and s = 50 the lead is 20 + 200 = 220. Without a shot it stays 0.
            const int64_t v = GetSigned(definition, 12);
            const int64_t s = shot != nullptr ? ShotBallistics_AimSpeed(shot) : 0;
            const int64_t f = shot != nullptr ? ShotBallistics_FixedTime(shot) : 0;
            int64_t lead = v * f;
            // A zero or negative speed leaves out the travel term, which also prevents a division
            // by zero.
            if (s > 0) lead += d * v / s;
            // FixedMath_PolarToXY takes a 32-bit length, so the lead is limited before the
            // narrowing cast below.
            lead = std::clamp<int64_t>(lead, INT32_MIN, INT32_MAX);
            const int64_t toStepX = int64_t{target->stepPoint[0]} - root->matrix.m[9];
            const int64_t toStepY = int64_t{target->stepPoint[1]} - root->matrix.m[10];
            const bool lastLeg =
                target->stepPoint[0] == target->destination[0] && target->stepPoint[1] == target->destination[1];
            const int64_t toDestX = int64_t{target->destination[0]} - root->matrix.m[9];
            const int64_t toDestY = int64_t{target->destination[1]} - root->matrix.m[10];
            // Each difference can need 33 bits, so its square may not fit 64; 128-bit arithmetic
            // keeps the comparison exact and needs no square root.
            const __int128 destSquared = static_cast<__int128>(toDestX) * toDestX + static_cast<__int128>(toDestY) * toDestY;
            if (lastLeg && destSquared <= static_cast<__int128>(lead) * lead) {
                // The target would reach its destination within the lead, so the aim stops there
                // instead of running past it. The height is then taken from the root, even when
                // another node was aimed at.
                point.x = target->destination[0];
                point.y = target->destination[1];
                point.z = Wrap(int64_t{root->matrix.m[11]} + aimHeight);
            } else {
                // Halving both components together keeps the direction while making them fit the
                // 32-bit arctangent. One halving is enough, as each is the difference of two
                // 32-bit values.
                int64_t ax = toStepX, ay = toStepY;
                while (ax > INT32_MAX || ax < INT32_MIN || ay > INT32_MAX || ay < INT32_MIN) ax >>= 1, ay >>= 1;
                const uint32_t angle = static_cast<uint32_t>(FixedMath_Atan2(static_cast<int32_t>(ay),
                                                                             static_cast<int32_t>(ax)));
                // The result packs two signed 32-bit offsets, x in the low half and y in the high
                // half.
                const uint64_t offset = FixedMath_PolarToXY(angle, static_cast<int32_t>(lead));
                point.x = Wrap(int64_t{point.x} + static_cast<int32_t>(static_cast<uint32_t>(offset)));
                point.y = Wrap(int64_t{point.y} + static_cast<int32_t>(static_cast<uint32_t>(offset >> 32)));
            }
        }
        *out = point;
        return true;
    }
    // A position order is copied unchanged: no lead, no aim height and no visibility test.
    if ((army->mode & kArmyModePosition) != 0) {
        *out = {army->targetPoint[0], army->targetPoint[1], army->targetPoint[2]};
        return true;
    }
    return false;
}

// --- firing ---

void Weapon_FireFromMuzzles(ModelRuntime* target, int32_t z, int32_t y, int32_t x, ShotDefinition* shot,
                            WorldObject* node, ModelDefinition*, WorldContext* world) {
    if (shot == nullptr || node == nullptr) return;
    Army* owner = ArmyOfNode(node);
    const FixedVector origin = PositionOf(node);
    // The last flag makes the index argument irrelevant, so every muzzle of the mesh fires one
    // shot.
    ForEachPoint(ObjectAt(node->mesh), 0, kPointMuzzle, true, [&](const uint8_t* entry) {
        FixedVector muzzle;
        ModelNode_LocalToWorld(&muzzle, entry, node);
        // The aim moves sideways by the muzzle's own offset from the node, so the shots fly
        // parallel instead of converging. With the node at x = 1000, a muzzle at 1040 and an aim
        // of 5000, the shot goes to 5040. The aim height is not shifted.
        const int32_t aimX = Wrap(int64_t{x} + muzzle.x - origin.x);
        const int32_t aimY = Wrap(int64_t{y} + muzzle.y - origin.y);
        UnitClassOutputs.ShotCreate(target, owner, z, aimY, aimX, muzzle.z, muzzle.y, muzzle.x, shot, world);
    });
}

// Fires a single shot at exactly the given point, without the sideways shift used by
// Weapon_FireFromMuzzles. Returns 1 when the mesh or the muzzle is missing, otherwise 0.
uint32_t Weapon_FireFromMuzzle(ModelRuntime* target, int32_t z, int32_t y, int32_t x, uint32_t index,
                               ShotDefinition* shot, WorldObject* node, ModelDefinition*, WorldContext* world) {
    const void* mesh = node != nullptr ? ObjectAt(node->mesh) : nullptr;
    const uint8_t* entry = nullptr;
    if (mesh == nullptr || !ModelDefinition_FindKeyedEntry(index, kPointMuzzle, mesh, &entry)) return 1;
    // Tested after the muzzle lookup, so a missing muzzle is still reported when there is no shot;
    // an absent shot alone counts as success.
    if (shot == nullptr) return 0;
    FixedVector muzzle;
    ModelNode_LocalToWorld(&muzzle, entry, node);
    UnitClassOutputs.ShotCreate(target, ArmyOfNode(node), z, y, x, muzzle.z, muzzle.y, muzzle.x, shot, world);
    return 0;
}

namespace {
// Carries the search through the untyped argument of WorldObjectList_ForEach. `best` starts at 0,
// so a candidate must score above zero to be chosen.
struct BestTargetSearch {
    const WorldObject* own;
    Army* army;
    int32_t best;
    const WorldObject* chosen;
};
}  // namespace

static void ScoreCandidateObject(void* argument, WorldObject* object) {
    auto* search = static_cast<BestTargetSearch*>(argument);
    // Passes over the firing node itself; the tests below drop halted models, armies of faction 0
    // and armies of the firer's own faction.
    if (object->kind != kObjectModelNode || object == search->own) return;
    ModelRuntime* runtime = RuntimeAt(object->owner);
    if (runtime == nullptr || (runtime->state & kRuntimeHalted) != 0) return;
    const Army* candidate = ArmyAt(runtime->army);
    if (candidate == nullptr || candidate->faction == 0 || candidate->faction == search->army->faction) return;
    // Overwrites the firing army's range with this candidate's radius for the scoring call.
    // Weapon_FireAtBestTarget saves the old value before the walk and puts it back afterwards.
    search->army->partMaxima[2] = Get(ModelRuntime_Definition(runtime), 220);
    const int32_t score = TargetAcquisition_ScoreCandidate(search->best, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, candidate,
                                                           search->army);
    // The strict comparison keeps the earlier object when two score the same.
    if (score > search->best) {
        search->best = score;
        search->chosen = object;
    }
}

// Searches all world objects for the best-scoring enemy, but fires at it only if it lies close to
// the given point; otherwise the point itself is the aim. Only the top scorer is tested for
// closeness, with no fallback to the next best. `target` is passed on unchanged in both cases.
void Weapon_FireAtBestTarget(ModelRuntime* target, int32_t z, int32_t y, int32_t x, uint32_t index,
                             ShotDefinition* shot, WorldObject* node, ModelDefinition*, WorldContext* world) {
    Army* army = ArmyOfNode(node);
    if (node == nullptr || army == nullptr || shot == nullptr) return;
    BestTargetSearch search{node, army, 0, nullptr};
    const uint32_t range = army->partMaxima[2];
    WorldObjectList_ForEach(&search, ScoreCandidateObject, world);
    // The weapon range was borrowed for each candidate's radius.
    army->partMaxima[2] = range;

    bool chosen = false;
    FixedVector aim = {x, y, z};
    if (search.chosen != nullptr) {
        const ModelRuntime* runtime = RuntimeAt(search.chosen->owner);
        const int64_t radius = GetSigned(ModelRuntime_Definition(runtime), 220);
        const int64_t dx = int64_t{search.chosen->matrix.m[9]} - x, dy = int64_t{search.chosen->matrix.m[10]} - y;
        const __int128 squared = static_cast<__int128>(dx) * dx + static_cast<__int128>(dy) * dy;
        const int64_t reach = radius + 4096;
        // A radius of 2000 gives a reach of 6096. An enemy 6000 away in x and 1000 in y has a
        // squared distance of 37,000,000, under 37,161,216, and is taken. The sign test is needed
        // because squaring would turn a negative reach into a positive limit.
        if (reach >= 0 && squared <= static_cast<__int128>(reach) * reach) {
            chosen = true;
            aim = PositionOf(search.chosen);
        }
    }
    const FixedVector origin = PositionOf(node);
    ForEachPoint(ObjectAt(node->mesh), index, kPointMuzzle, false, [&](const uint8_t* entry) {
        FixedVector muzzle;
        ModelNode_LocalToWorld(&muzzle, entry, node);
        int32_t aimX = aim.x, aimY = aim.y;
        // Shots at a chosen enemy converge on its position; shots at a bare point stay parallel.
        if (!chosen) {
            aimX = Wrap(int64_t{aim.x} + muzzle.x - origin.x);
            aimY = Wrap(int64_t{aim.y} + muzzle.y - origin.y);
        }
        UnitClassOutputs.ShotCreate(target, army, aim.z, aimY, aimX, muzzle.z, muzzle.y, muzzle.x, shot, world);
    });
}

void Weapon_SetRecoilTilt(uint32_t heading, int32_t step, int32_t ticks, Army* army) {
    // A zero step or tick count leaves a tilt already in progress untouched; any other call
    // replaces it.
    if (army == nullptr || step == 0 || ticks == 0) return;
    army->tiltAxis = heading;
    army->tiltCountdown = ticks;
    army->tiltStep = step;
}

// --- destruction ---

void ModelRuntime_SpawnDeathEffects(WorldContext* world, ModelRuntime* runtime) {
    // Set before the early return, so health is zero even when no effects can be placed.
    runtime->health = 0;
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = ObjectAt(runtime->root);
    if (definition == nullptr || root == nullptr) return;
    // The definition's second MDL node carries points placed through the
    // root's first child node.
    const uint8_t* mdlRoot = Ptr32_ToPointer<const uint8_t>(Get(definition, 100));
    const uint8_t* mdlChild = nullptr;
    if (mdlRoot != nullptr && Get(mdlRoot, 20) != 0) {
        const uint8_t* first = Ptr32_ToPointer<const uint8_t>(Get(mdlRoot, 24));
        // The first child is accepted only when the low four bits of its word at offset 4 are
        // zero; otherwise just the root's points are used.
        if (first != nullptr && (Get(first, 4) & 0xF) == 0) mdlChild = first;
    }
    WorldObject* child = root->childCount != 0 ? ObjectAt(root->children[0]) : nullptr;
    for (uint32_t i = 0; i < 8; ++i) {
        // A slot whose countdown is still running is skipped, for the root and the child alike.
        if (runtime->effectCountdowns[i] != 0) continue;
        // Slot i pairs the effect link at 128 + 8 * i with the destruction points of index i; slot
        // 3 reads offset 152.
        EffectDefinition* effect = Ptr32_ToPointer<EffectDefinition>(Get(definition, 128 + 8 * i));
        ForEachPoint(ObjectAt(root->mesh), i, kPointDestruction, false, [&](const uint8_t* entry) {
            FixedVector point;
            ModelNode_LocalToWorld(&point, entry, root);
            UnitClassOutputs.EffectCreate(1, runtime->destroyed, static_cast<uint32_t>(root->heading), static_cast<uint32_t>(root->pitch),
                          static_cast<uint32_t>(root->roll), point.z, point.y, point.x,
                          effect, world);
        });
        if (mdlChild == nullptr || child == nullptr) continue;
        ForEachPoint(Ptr32_ToPointer<const void>(Get(mdlChild, 48)), i, kPointDestruction, false,
                     [&](const uint8_t* entry) {
                         FixedVector point;
                         ModelNode_LocalToWorld(&point, entry, child);
                         // Points on the child use fixed angles, unlike the root's, which take the
                         // root's current heading, pitch and roll.
                         UnitClassOutputs.EffectCreate(1, runtime->destroyed, 0, 0x4000, 0, point.z, point.y, point.x, effect, world);
                     });
    }
    const uint32_t count = std::min<uint32_t>(runtime->attachmentCount, 6);
    for (uint32_t i = 0; i < count; ++i) {
        // Only directly attached models are cleared, and no effects are created for them here.
        if (ModelRuntime* attached = RuntimeAt(runtime->attachments[i].child); attached != nullptr) {
            attached->destroyed = 0;
            attached->health = 0;
        }
    }
}

// --- queries ---

bool Army_IsUnarmed(const Army* army) { return army->classDamage[0] == 0; }
// A negative value marks a repairer, so an unarmed army, with zero, also passes this test.
bool Army_IsNotRepairer(const Army* army) { return army->classDamage[0] >= 0; }

// Lengthens the node's local offset by `distance` while keeping its direction: (300, 400, 0) has
// length 500, and a distance of 50 gives (330, 440, 0). A negative distance shortens it, and one
// beyond the length flips it to the other side.
void Node_SlideAlongOffset(WorldObject* node, int32_t distance) {
    const int64_t x = node->localOffset[0], y = node->localOffset[1], z = node->localOffset[2];
    const int64_t length = Length3(x, y, z);
    // A zero offset has no direction to slide along, and the divisions below would fail. A node
    // slid exactly to zero therefore cannot be moved out again by this function.
    if (length == 0) return;
    node->localOffset[0] = Wrap(x + x * distance / length);
    node->localOffset[1] = Wrap(y + y * distance / length);
    node->localOffset[2] = Wrap(z + z * distance / length);
    // Flags the node because its offset no longer agrees with the matrix computed from it.
    node->flags |= kObjectMatrixChanged;
}

static void FindClass10(ModelRuntime* runtime, uint32_t depth, ModelRuntime** found) {
    if (runtime == nullptr) return;
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    // The search carries on after a match and overwrites it, so with several matches the last one
    // visited wins, and a matching part replaces a matching parent.
    if (definition != nullptr && Get(definition, 76) == 10) *found = runtime;
    // Bounds the recursion: the starting model is depth 0, so parts down to ten levels below it
    // are examined.
    if (depth == 10) return;
    const uint32_t count = std::min<uint32_t>(runtime->attachmentCount, 6);
    for (uint32_t i = 0; i < count; ++i) FindClass10(RuntimeAt(runtime->attachments[i].child), depth + 1, found);
}

// Returns null for a null runtime or when nothing matches; the starting model itself can be the
// result.
ModelRuntime* ModelTree_FindClass10Part(ModelRuntime* runtime) {
    ModelRuntime* found = nullptr;
    FindClass10(runtime, 0, &found);
    return found;
}
