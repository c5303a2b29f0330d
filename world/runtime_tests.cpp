// The overlap, collision, reach and line-of-fire tests, the placement check
// and the settling of buildings, collisions of moving units and the overlay
// words. Squared distances are compared in 128 bits, which holds every sum of
// two squared 33-bit differences exactly.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/fixedmath.h"
#include "core/index_check.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "data/effect_asset.h"
#include "data/model_asset.h"
#include "terrain/field_area.h"
#include "terrain/field_grid.h"
#include "terrain/field_ray.h"
#include "terrain/field_visibility.h"
#include "terrain/span_mask.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/hit_test.h"
#include "world/hook_tables.h"
#include "world/model_list.h"
#include "world/model_runtime.h"
#include "world/placement.h"
#include "world/runtime_common.h"
#include "world/world_object.h"

namespace {

// Definition words.
constexpr uint32_t kDefShot = 44;
// Both pitch limits are inclusive: OutsidePitch refuses a value only when it is strictly below
// this word or strictly above the next.
constexpr uint32_t kDefLowestPitch = 36;
constexpr uint32_t kDefHighestPitch = 40;
constexpr uint32_t kDefRuntimeClass = 76;
constexpr uint32_t kDefHeightOffset = 84;
constexpr uint32_t kDefFlagByte = 104;
// One word with two readers: UseUpBuilder looks it up as an effect id, while
// ModelRuntime_OverlayFlags hands it out as the high half of its result.
constexpr uint32_t kDefBuilderEffect = 196;
constexpr uint32_t kDefRadius = 220;
// Read from the models already standing; the building being placed contributes +424 instead. The
// sum of the two is the greatest root distance at which a standing model permits the building.
constexpr uint32_t kDefBuildRadius = 412;
// A second circle, separate from the radius at +220: it decides which models a settling building
// crushes, while +220 decides what blocks a site or a step.
constexpr uint32_t kDefClearance = 416;
constexpr uint32_t kDefBuildReach = 424;
constexpr uint32_t kDefMovementKind = 632;
constexpr uint32_t kFlagKeepsGround = 0x20;

// Shot definition words.
constexpr uint32_t kShotKind = 0;
constexpr uint32_t kShotSpeed = 12;
constexpr uint32_t kShotLifetime = 208;
constexpr uint32_t kShotGravity = 220;
constexpr uint32_t kShotRangeTrim = 624;
// Nonzero frees straight shots from the definition's pitch limits; the ballistic test does not
// read it and applies the limits regardless.
constexpr uint32_t kShotNoPitchLimit = 656;

// Mesh word: the height of the root node above its ground point.
constexpr uint32_t kMeshBase = 220;

constexpr uint32_t kFactoryClass = 13;
constexpr uint32_t kBuilderClass = 18;
constexpr uint32_t kGateClass = 23;
constexpr int32_t kExitClearance = 3072;
constexpr int32_t kCrushDamage = 0x100000;
constexpr uint32_t kObstacleClassValue = 144;
// Game flag: while it is set, a placement skips the faction, exploration and building-range
// conditions, and settling crushes nothing.
constexpr uint32_t kTerrainEditor = 0x4;

// Gate words: open countdown and the bits (0 open requested, 1 fully open).
constexpr uint32_t kGateCountdown = 100;
constexpr uint32_t kGateBits = 184;

// Runtime words read by the overlays and the selection panel.
constexpr uint32_t kOverlayWord = 108;
constexpr uint32_t kPadSlotsFirst = 120;
constexpr uint32_t kPadSlotCount = 13;

WorldObject* RootOf(const ModelRuntime* runtime) { return Ptr32_ToPointer<WorldObject>(runtime->root); }
Army* ArmyOf(const ModelRuntime* runtime) { return Ptr32_ToPointer<Army>(runtime->army); }
ModelRuntime* RuntimeOf(const WorldObject* object) { return Ptr32_ToPointer<ModelRuntime>(object->owner); }
const ModelDefinition* DefinitionOf(const ModelRuntime* runtime) {
    return runtime == nullptr ? nullptr : ModelRuntime_Definition(runtime);
}
// Words are read as signed. A missing runtime or definition reads as 0, which the radius tests
// take as a model without a circle.
int32_t DefWord(const ModelRuntime* runtime, uint32_t offset) {
    const ModelDefinition* definition = DefinitionOf(runtime);
    return definition == nullptr ? 0 : static_cast<int32_t>(AssetBytes_Get32(definition, offset));
}
// Because DefWord yields 0 for a missing definition, such a model counts as class 0 here.
uint32_t ClassOf(const ModelRuntime* runtime) { return static_cast<uint32_t>(DefWord(runtime, kDefRuntimeClass)); }
// A model without an army gets a value of its own instead of 0, since 0 is the faction of the
// ownerless models.
uint32_t FactionOf(const ModelRuntime* runtime) {
    const Army* army = ArmyOf(runtime);
    return army == nullptr ? 0xFFFFFFFFu : army->faction;
}

// Elements 9, 10 and 11 of the matrix hold the place in the order x, y, z, whereas most functions
// here take y before x. Check the argument order at each call, as both are plain int32_t and a
// swap compiles.
int32_t X(const WorldObject* node) { return node->matrix.m[9]; }
int32_t Y(const WorldObject* node) { return node->matrix.m[10]; }
int32_t Z(const WorldObject* node) { return node->matrix.m[11]; }

// (x1, y1) lies within `reach` of (x2, y2); a negative reach reaches nothing.
bool Within(int64_t reach, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    // Without this line the squaring below would drop the sign, and a reach of -5 would behave
    // like one of 5.
    if (reach < 0) return false;
    const __int128 dx = x1 - x2, dy = y1 - y2;
    return dx * dx + dy * dy <= static_cast<__int128>(reach) * reach;
}

// Two circles overlap (touching counts); a circle of radius 0 of a model
// overlaps nothing, which the callers check.
bool CirclesOverlap(int64_t r1, int64_t x1, int64_t y1, int64_t r2, int64_t x2, int64_t y2) {
    // Touching counts because Within compares with "less or equal": radii 3072 and 1024 at a
    // distance of 4096 give 16777216 on both sides and overlap, while a distance of 4097 does not.
    // The radii are added in 64 bits, so two large ones cannot wrap.
    return Within(r1 + r2, x1, y1, x2, y2);
}

// The next kind-0 object of the list after `object` (the head when null).
const WorldObject* NextModel(const WorldContext* world, const WorldObject* object) {
    const WorldObject* o = object == nullptr ? WorldModelList_First(world) : WorldModelList_Next(world, object);
    while (o != nullptr && o->owner == 0) o = WorldModelList_Next(world, o);
    // Objects with an owner word of 0 were passed over, so callers may use RuntimeOf on the result
    // without a null test. Null means the end of the list; passing it back in would start again at
    // the head.
    return o;
}

// `other` is the runtime's partner or partnered with it.
bool Partnered(const ModelRuntime* runtime, const ModelRuntime* other) {
    // Both directions are tested because a link may stand on one side alone. The tests against 0
    // keep an unset link from counting as a match.
    return (runtime->partner != 0 && runtime->partner == Ptr32_FromPointer(other)) ||
           (other->partner != 0 && other->partner == Ptr32_FromPointer(runtime));
}

// The overlap test shared by ModelOverlap_Test and _TestExcept: a model of a
// class other than 0 and 12 whose circle overlaps, or a factory whose exit
// point lies within radius + 3072.
bool Obstacle(const WorldObject* object, int64_t radius, int32_t y, int32_t x, uint32_t flags) {
    ModelRuntime* other = RuntimeOf(object);
    const uint32_t c = ClassOf(other);
    // These two classes do not obstruct a site, because ModelClass_SettleBuilding crushes models
    // of exactly these classes when the building is put down. The two lists have to stay in step.
    if (c == 0 || c == 12) return false;
    // The bound is tested before the class indexes the table. This filter also precedes the exit
    // test, so under bit 2 a factory's exit counts only if the factory's own class value passes.
    if ((flags & 0x4) != 0 && (c >= kRuntimeClassCount || ArmyClassValueTable[c] != kObstacleClassValue)) return false;
    // The exit is asked before the radius, so a factory can obstruct through its exit even when
    // its own circle is 0 or far away. The clamp matters for callers that pass a 64-bit radius:
    // 2147483648 becomes 2147483647 instead of wrapping to a negative number.
    if (c == kFactoryClass && Factory_ExitBlocks(static_cast<int32_t>(std::clamp<int64_t>(radius, INT32_MIN, INT32_MAX)),
                                                 y, x, other)) {
        return true;
    }
    const int64_t otherRadius = DefWord(other, kDefRadius);
    // Only the other model's radius is tested against 0 here; a probe of radius 0 is still a point
    // that can lie inside the other circle.
    return otherRadius != 0 && CirclesOverlap(radius, x, y, otherRadius, X(object), Y(object));
}

}  // namespace

bool Factory_ExitPoint(const ModelRuntime* factory, int32_t* x, int32_t* y, int32_t* z) {
    const WorldObject* root = factory == nullptr ? nullptr : RootOf(factory);
    const void* mesh = root == nullptr ? nullptr : Ptr32_ToPointer<const void>(root->mesh);
    if (mesh == nullptr) return false;
    const uint8_t* entry = nullptr;
    // Index 1 and kind 5 select the exit point. On failure the outputs stay unwritten, so callers
    // must look at the result before they use them.
    if (!ModelDefinition_FindKeyedEntry(1, 5, mesh, &entry)) return false;
    FixedVector point;
    // The mesh entry is in the model's own space; the root's transform carries it into the world,
    // so the exit turns and moves with the factory.
    ModelNode_LocalToWorld(&point, entry, root);
    *x = point.x;
    *y = point.y;
    *z = point.z;
    return true;
}

// No class is exempt and no node is excluded here, unlike in the other overlap tests: a class-0
// object occupies the place as well.
bool ModelOccupancy_CircleOverlaps(int32_t y, int32_t x, const ModelDefinition* definition, WorldContext* world) {
    const int64_t radius = static_cast<int32_t>(AssetBytes_Get32(definition, kDefRadius));
    if (radius == 0) return false;
    const uint32_t xMask = WorldSpanMask_Build(static_cast<int32_t>(radius), x);
    const uint32_t yMask = WorldSpanMask_Build(static_cast<int32_t>(radius), y);
    for (const WorldObject* o = NextModel(world, nullptr); o != nullptr; o = NextModel(world, o)) {
        // The masks can only rule a model out cheaply; sharing a band does not prove contact, so
        // the exact circle test still follows.
        if (!WorldSpanMask_Overlap(o->bandX, o->bandY, xMask, yMask)) continue;
        const int64_t other = DefWord(RuntimeOf(o), kDefRadius);
        if (other != 0 && CirclesOverlap(radius, x, y, other, X(o), Y(o))) return true;
    }
    return false;
}

ModelRuntime* ModelCollision_FindBlocker(int32_t y, int32_t x, ModelRuntime* runtime, WorldContext* world) {
    const WorldObject* self = RootOf(runtime);
    const int64_t radius = DefWord(runtime, kDefRadius);
    if (self == nullptr || radius == 0) return nullptr;
    // The first model node in list order that overlaps the mover's bands and
    // whose circle the next step would overlap.
    const auto blocks = [&](const WorldObject* o) -> ModelRuntime* {
        // The owner test repeats what NextModel does, because candidates from the band index do
        // not pass through NextModel.
        if (o->owner == 0 || o == self || !WorldSpanMask_Overlap(o->bandX, o->bandY, self->bandX, self->bandY)) {
            return nullptr;
        }
        ModelRuntime* other = RuntimeOf(o);
        // Leaving partners out is what lets a unit drive through the open gate that
        // RuntimeClass_HandleCollision has linked to it.
        if (other == runtime || Partnered(runtime, other)) return nullptr;
        const int64_t otherRadius = DefWord(other, kDefRadius);
        return otherRadius != 0 && CirclesOverlap(radius, x, y, otherRadius, X(o), Y(o)) ? other : nullptr;
    };
    // The plain walk over the list defines the right answer. It serves when the index cannot
    // answer, and as the reference for the check at the end.
    const auto walk = [&]() -> ModelRuntime* {
        for (const WorldObject* o = NextModel(world, nullptr); o != nullptr; o = NextModel(world, o)) {
            if (ModelRuntime* other = blocks(o); other != nullptr) return other;
        }
        return nullptr;
    };
    // Every moving unit asks each tick: the band index gives the nodes that
    // pass the band test, in list order, so the walk's first blocker.
    std::vector<WorldObject*>& candidates = WorldModelList_Scratch().blockers;
    // A false result means the index gave no usable candidates, which differs from an empty list:
    // an empty list is an answer and yields no blocker.
    if (!WorldModelList_Overlapping(world, self->bandX, self->bandY, &candidates)) return walk();
    ModelRuntime* found = nullptr;
    // The test reads the node (owner, bands, place), then its runtime (its
    // definition, its partner): the nodes are fetched eight ahead, the
    // runtimes of the nodes four ahead (their owner words in cache by then).
    constexpr size_t kAhead = 8, kRuntimeAhead = 4;
    const size_t count = candidates.size();
    // The loop below fetches entry i + 8 on pass i, so the first eight entries have to be fetched
    // beforehand.
    for (size_t i = 0; i < std::min(kAhead, count); ++i) {
        WorldObject_Prefetch(candidates[i], offsetof(WorldObject, owner), offsetof(WorldObject, bandY) + 4);
    }
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) {
            WorldObject_Prefetch(candidates[i + kAhead], offsetof(WorldObject, owner), offsetof(WorldObject, bandY) + 4);
        }
        if (i + kRuntimeAhead < count) {
            // This reads the owner word of a node whose fetch was started at least four passes
            // earlier. With i = 10, the runtime of candidate 14 is fetched, and the node itself
            // was requested on pass 6.
            const char* other = reinterpret_cast<const char*>(RuntimeOf(candidates[i + kRuntimeAhead]));
            if (other != nullptr) {
                __builtin_prefetch(other);
                __builtin_prefetch(other + offsetof(ModelRuntime, partner));
            }
        }
        if ((found = blocks(candidates[i])) != nullptr) break;
    }
    // The check costs the full walk that the index is there to save. It compares the runtimes
    // themselves, so finding a different blocker fails just as finding none would.
    if (IndexCheckEnabled && walk() != found) {
        Log_Write("ModelCollision_FindBlocker: the band index answers otherwise than the walk; stopping");
        abort();
    }
    return found;
}

bool ModelOverlap_Test(uint32_t flags, int32_t radius, int32_t y, int32_t x, WorldContext* world) {
    const uint32_t xMask = WorldSpanMask_Build(radius, x);
    const uint32_t yMask = WorldSpanMask_Build(radius, y);
    for (const WorldObject* o = NextModel(world, nullptr); o != nullptr; o = NextModel(world, o)) {
        // A factory's exit may lie outside its node's bands: it is asked first.
        const bool factory = ClassOf(RuntimeOf(o)) == kFactoryClass;
        if (!factory && !WorldSpanMask_Overlap(o->bandX, o->bandY, xMask, yMask)) continue;
        if (Obstacle(o, radius, y, x, flags)) return true;
    }
    return false;
}

bool ModelOverlap_TestExcept(const WorldObject* excludedNode, int32_t y, int32_t x, ModelRuntime* runtime,
                             int32_t radius, WorldContext* world) {
    // Without a runtime there is no node whose bands could be compared, so each listed object goes
    // straight to the exact test.
    if (runtime == nullptr) {
        // The extra unit turns near contact into an overlap: radius 1024 against 2048 at a
        // distance of 3073 gives 1025 + 2048 = 3073 and is refused. Adding in 64 bits keeps the
        // largest radius from wrapping.
        const int64_t raised = int64_t{radius} + 1;
        for (const WorldObject* o = NextModel(world, nullptr); o != nullptr; o = NextModel(world, o)) {
            if (o != excludedNode && Obstacle(o, raised, y, x, 0)) return true;
        }
        return false;
    }
    const WorldObject* self = RootOf(runtime);
    const int64_t own = DefWord(runtime, kDefRadius);
    // With a radius of 0 the whole test is skipped, factory exits included, so such a model can
    // stand anywhere as far as this function is concerned.
    if (self == nullptr || own == 0) return false;
    for (const WorldObject* o = NextModel(world, nullptr); o != nullptr; o = NextModel(world, o)) {
        if (o == excludedNode || o == self) continue;
        const ModelRuntime* other = RuntimeOf(o);
        if (other == runtime || Partnered(runtime, other)) continue;
        const bool factory = ClassOf(other) == kFactoryClass;
        // As in ModelOverlap_Test, a factory bypasses the band test because its exit may lie
        // beyond the bands of its node.
        if (!factory && !WorldSpanMask_Overlap(o->bandX, o->bandY, self->bandX, self->bandY)) continue;
        if (Obstacle(o, own, y, x, 0)) return true;
    }
    return false;
}

bool ModelRuntime_ModelsOverlap(const ModelRuntime* runtime, const ModelRuntime* building) {
    const WorldObject* root = RootOf(runtime);
    const int64_t clearance = DefWord(runtime, kDefClearance);
    if (root == nullptr || clearance == 0) return false;
    const auto overlaps = [&](const ModelRuntime* part) {
        const WorldObject* node = RootOf(part);
        const int64_t other = DefWord(part, kDefClearance);
        return node != nullptr && other != 0 && CirclesOverlap(clearance, X(root), Y(root), other, X(node), Y(node));
    };
    if (overlaps(building)) return true;
    // The record has six attachment entries, so the count is capped before it is used as an index.
    const uint32_t count = std::min<uint32_t>(building->attachmentCount, 6);
    for (uint32_t i = 0; i < count; ++i) {
        const ModelRuntime* part = Ptr32_ToPointer<const ModelRuntime>(building->attachments[i].child);
        // An entry may have no child runtime. Only the building's direct children are tested;
        // their own attachments are not followed.
        if (part != nullptr && overlaps(part)) return true;
    }
    return false;
}

bool Factory_ExitReaches(const ModelRuntime* runtime, const ModelRuntime* factory) {
    const WorldObject* root = RootOf(runtime);
    int32_t ex = 0, ey = 0, ez = 0;
    // The order matters: the exit is looked up only for a factory, and the coordinates are used
    // below only when the lookup succeeded.
    if (root == nullptr || ClassOf(factory) != kFactoryClass || !Factory_ExitPoint(factory, &ex, &ey, &ez)) return false;
    // With a clearance of 1024 the exit is reached from up to 1024 + 3072 = 4096 away, the limit
    // included.
    return Within(int64_t{DefWord(runtime, kDefClearance)} + kExitClearance, X(root), Y(root), ex, ey);
}

bool Army_InReach(int32_t range, int32_t y, int32_t x, const ModelRuntime* runtime) {
    const WorldObject* root = runtime == nullptr ? nullptr : RootOf(runtime);
    const int64_t radius = DefWord(runtime, kDefRadius);
    // A range of 0 means no reach at all, even for a target whose circle covers the point.
    if (root == nullptr || range == 0 || radius == 0) return false;
    // The range is measured to the edge of the target's circle, so a large model is reached from
    // further away. The sum is taken in 64 bits.
    return Within(int64_t{range} + radius, X(root), Y(root), x, y);
}

// --- the line of fire ---

namespace {

// The model hit is one the weapon may hit on its way: its own faction's for
// an army whose class-0 weapon total is 0 or less (a repairer), another's for
// one above 0.
bool AcceptableHit(const Army* army, const WorldObject* hit) {
    const ModelRuntime* runtime = hit == nullptr ? nullptr : RuntimeOf(hit);
    const Army* owner = runtime == nullptr ? nullptr : ArmyOf(runtime);
    // A hit that belongs to no army is not acceptable. IsTarget refuses it too, so such an object
    // in the way blocks the shot.
    if (army == nullptr || owner == nullptr) return false;
    return army->classDamage[0] <= 0 ? owner->faction == army->faction : owner->faction != army->faction;
}

bool IsTarget(const Army* army, const WorldObject* hit) {
    const ModelRuntime* runtime = hit == nullptr ? nullptr : RuntimeOf(hit);
    // The comparison is by army, not by node, so hitting a part that belongs to the target army
    // counts as hitting the target. It also keeps a target of the army's own faction from blocking
    // a shot aimed at it.
    return army != nullptr && army->target != 0 && runtime != nullptr && runtime->army == army->target;
}

bool OutsidePitch(int64_t elevation, const ModelRuntime* runtime) {
    return elevation < DefWord(runtime, kDefLowestPitch) || elevation > DefWord(runtime, kDefHighestPitch);
}

// Brings a 64-bit product into the range of the ray functions: a speed of 100000 over a lifetime
// of 30000 gives 3000000000 and is cut to 2147483647; a negative product becomes 0.
int32_t ClampLength(int64_t length) {
    return static_cast<int32_t>(std::clamp<int64_t>(length, 0, std::numeric_limits<int32_t>::max()));
}

// The model ray starts at the weapon's root and passes over the army's own
// root node (the hull the weapon is mounted on).
const WorldObject* OwnRoot(const Army* army, const WorldObject* root) {
    return army != nullptr && army->node != 0 ? Ptr32_ToPointer<const WorldObject>(army->node) : root;
}

// Solves for the launch elevation that carries the shot to the point under gravity, tests it
// against the pitch limits, then looks for models along that elevation. The result is true when
// the shot is blocked.
bool BallisticBlocked(const uint8_t* shot, const int32_t d[3], const WorldObject* root, WorldContext* world,
                      const ModelRuntime* runtime, const Army* army) {
    const uint64_t ground = FixedMath_Length2(d[0], d[1]);
    const int32_t distance = static_cast<int32_t>(ground);
    const uint32_t heading = static_cast<uint32_t>(FixedMath_Atan2(d[1], d[0])) & 0xFFFF;
    // q = v^2 (v^2 - 2 g dz) - (g D)^2 wraps in 64 bits as every peer computes it.
    const uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(AssetBytes_Get32(shot, kShotSpeed))));
    const uint64_t g = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(AssetBytes_Get32(shot, kShotGravity))));
    const uint64_t v2 = v * v;
    const uint64_t gd = g * static_cast<uint64_t>(static_cast<int64_t>(distance));
    const uint64_t q = v2 * (v2 - 2 * g * static_cast<uint64_t>(static_cast<int64_t>(d[2]))) - gd * gd;
    // The sign bit marks a negative discriminant: no elevation brings the shot to the point at
    // this speed, so it is out of range.
    if (static_cast<int64_t>(q) < 0) return true;
    const uint64_t root2 = FixedMath_Sqrt64(static_cast<uint32_t>(q >> 32), static_cast<uint32_t>(q));
    const bool flat = d[2] >= -4095 && d[2] <= 4095;
    // Both roots reach the point. Targets within 4095 of the weapon's height get the low arc,
    // others the high one. With v = 100, g = 1, D = 6000 and dz = 0, v2 is 10000, gd is 6000 and
    // root2 is 8000: the low arc has a slope of 2000/6000, the high one would have 18000/6000.
    const uint64_t rise = flat ? v2 - root2 : v2 + root2;
    const int32_t elevation = FixedMath_Atan2(static_cast<int32_t>(static_cast<uint32_t>(rise)),
                                              static_cast<int32_t>(static_cast<uint32_t>(gd)));
    if (OutsidePitch(elevation, runtime)) return true;
    int32_t hitDistance = 0;
    WorldObject* hit = nullptr;
    // The ray is straight along the launch elevation and as long as the horizontal distance; it
    // does not follow the arc. Only models are looked for, so terrain does not block this kind of
    // shot.
    if (!World_RayHit(static_cast<uint32_t>(elevation), heading, distance, Z(root), Y(root), X(root), kObjectModelNode,
                      OwnRoot(army, root), world, &hitDistance, &hit)) {
        return false;
    }
    if (AcceptableHit(army, hit)) return false;
    return !IsTarget(army, hit);
}

bool StraightBlocked(const uint8_t* shot, const int32_t d[3], const WorldObject* root, WorldContext* world,
                     const ModelRuntime* runtime, const Army* army) {
    int32_t polar[3];  // length, heading, elevation
    FixedMath_SphericalFromComponents(polar, d[2], d[1], d[0]);
    // Read as unsigned, so a length beyond the signed 32-bit range stays positive in the
    // comparisons below.
    const int64_t length = static_cast<uint32_t>(polar[0]);
    const uint32_t heading = static_cast<uint32_t>(polar[1]) & 0xFFFF;
    const int32_t elevation = polar[2];
    if (AssetBytes_Get32(shot, kShotNoPitchLimit) == 0 && OutsidePitch(elevation, runtime)) return true;

    const int64_t speed = static_cast<int32_t>(AssetBytes_Get32(shot, kShotSpeed));
    const int64_t lifetime = static_cast<int32_t>(AssetBytes_Get32(shot, kShotLifetime));
    // The rays cover the shot's whole travel, speed times lifetime, and do not end at the aimed
    // point.
    const int32_t reach = ClampLength(speed * lifetime);
    int32_t groundDistance = kFieldRayMiss;
    const bool groundHit =
        FieldGrid_RayHitGround(static_cast<uint32_t>(elevation), heading, reach, Z(root), Y(root), X(root),
                               Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid), &groundDistance, nullptr);
    // On a miss the marker is put back whatever the call left in the variable, because the
    // comparison with the object's distance reads it in either case.
    if (!groundHit) groundDistance = kFieldRayMiss;
    int32_t objectDistance = kFieldRayMiss;
    WorldObject* hit = nullptr;
    const bool objectHit = World_RayHit(static_cast<uint32_t>(elevation), heading, reach, Z(root), Y(root), X(root),
                                        kObjectModelNode, OwnRoot(army, root), world, &objectDistance, &hit);
    // At equal distances the object wins over the ground. An acceptable object or the target
    // itself does not settle the matter: control goes on to the range test.
    if (objectHit && objectDistance <= groundDistance) {
        if (!AcceptableHit(army, hit) && !IsTarget(army, hit)) return true;
    } else if (groundHit) {
        const int64_t gap = length - groundDistance;
        // With a target army, ground met first blocks the shot. When firing at a point, ground
        // within 1024 of it on either side is the point itself: for a length of 10000, ground at
        // 9200 leaves the line clear and ground at 8500 blocks it. The range test is not reached
        // from here.
        return !((gap >= -1024 && gap <= 1024) && (army == nullptr || army->target == 0));
    }
    // The range test.
    int64_t distance = length;
    if (army != nullptr && army->target != 0) {
        const Army* target = Ptr32_ToPointer<const Army>(army->target);
        const int64_t radius = DefWord(Ptr32_ToPointer<const ModelRuntime>(target->runtime), kDefRadius);
        // Takes half the target's radius off the length: 10000 with a radius of 2048 gives (20000
        // - 2048) / 2 = 8976. A target without a runtime has radius 0 and keeps the full length.
        distance = (2 * length - radius) >> 1;
    }
    // The factor -2730/4096 is about minus two thirds, and the shift rounds down: a trim word of 6
    // gives -16380 >> 12 = -4.
    const int64_t trim = (int64_t{static_cast<int32_t>(AssetBytes_Get32(shot, kShotRangeTrim))} * -2730) >> 12;
    // Blocked when the remaining steps fall short. With a lifetime of 40, a trim of -4 and a speed
    // of 256, 35 steps cover 8960, which misses a distance of 8976.
    return (lifetime + trim - 1) * speed < distance;
}

}  // namespace

bool Army_CheckLineOfFire(int32_t z, int32_t y, int32_t x, WorldContext* world, ModelRuntime* runtime) {
    const WorldObject* root = runtime == nullptr ? nullptr : RootOf(runtime);
    const ModelDefinition* definition = DefinitionOf(runtime);
    const uint8_t* shot =
        definition == nullptr ? nullptr : Ptr32_ToPointer<const uint8_t>(AssetBytes_Get32(definition, kDefShot));
    // Without a weapon nothing can be hit.
    if (root == nullptr || shot == nullptr || world == nullptr) return true;
    const Army* army = ArmyOf(runtime);
    // Differences wrap in 32 bits as every peer computes them.
    const int32_t d[3] = {static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(X(root))),
                          static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(Y(root))),
                          static_cast<int32_t>(static_cast<uint32_t>(z) - static_cast<uint32_t>(Z(root)))};
    // Kind 2 is free of any line test once a root, a weapon and a world exist; kinds other than 1
    // and 2 are treated as straight shots.
    switch (AssetBytes_Get32(shot, kShotKind)) {
        case 2:
            return false;
        case 1:
            return BallisticBlocked(shot, d, root, world, runtime, army);
        default:
            return StraightBlocked(shot, d, root, world, runtime, army);
    }
}

// --- placement and settling ---

bool PlacementCheck_Building(WorldContext* world, ModelRuntime* runtime) {
    const WorldObject* root = RootOf(runtime);
    if (root == nullptr) return true;
    const int32_t x = X(root), y = Y(root);
    // True means refused throughout this function. The radius argument is 0 because it is ignored
    // when a runtime is passed.
    if (ModelOverlap_TestExcept(root, y, x, runtime, 0, world)) return true;

    FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    const void* mesh = Ptr32_ToPointer<const void>(root->mesh);
    const int64_t base = mesh == nullptr ? 0 : static_cast<int32_t>(AssetBytes_Get32(mesh, kMeshBase));
    // Recovers the ground level from the raised root: a root at 5000 with a height offset of 200
    // and a mesh base of 300 stands on ground at 4500. The site tests need this level, not the
    // root's height.
    const int32_t height = static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<int64_t>(Z(root)) - DefWord(runtime, kDefHeightOffset) - base));
    const int32_t radius = DefWord(runtime, kDefRadius);
    const uint32_t site = DefWord(runtime, kDefMovementKind) == 1 ? FieldArea_TestWetSite(radius, height, y, x, grid)
                                                                  : FieldArea_TestDrySite(radius, height, y, x, grid);
    if (site != 0) return true;

    // The overlap and terrain tests above still apply in the editor; only the conditions tied to a
    // faction are waived.
    if ((FactionServices_GameFlags() & kTerrainEditor) != 0) return false;
    const uint32_t faction = FactionOf(runtime);
    if (!Faction_IsValid(faction)) return true;
    if (FieldVisibility_IsUnexplored(faction, y, x, grid)) return true;

    const int64_t reach = DefWord(runtime, kDefBuildReach);
    for (const WorldObject* o = NextModel(world, nullptr); o != nullptr; o = NextModel(world, o)) {
        const ModelRuntime* other = RuntimeOf(o);
        if (o == root || other == runtime || FactionOf(other) != faction) continue;
        const int64_t buildRadius = DefWord(other, kDefBuildRadius);
        // One standing model of the same faction in range is enough. A build radius of 8192 and a
        // reach of 1024 allow root distances up to 9216; a model with a build radius of 0 permits
        // nothing.
        if (buildRadius != 0 && Within(buildRadius + reach, X(o), Y(o), x, y)) return false;
    }
    return true;
}

namespace {

// The heading from the first point to the second, where 0x10000 is a full turn; the mask turns a
// negative angle such as -1 into 65535.
uint32_t Direction(int64_t fromX, int64_t fromY, int64_t toX, int64_t toY) {
    return static_cast<uint32_t>(FixedMath_Atan2(static_cast<int32_t>(toY - fromY), static_cast<int32_t>(toX - fromX))) &
           0xFFFF;
}

// A class-18 builder whose reach covers the new building is used up when
// every model that covers it is such a builder.
void UseUpBuilder(WorldContext* world, const ModelRuntime* building) {
    const Army* army = ArmyOf(building);
    const WorldObject* site = army != nullptr ? Ptr32_ToPointer<const WorldObject>(army->node) : RootOf(building);
    if (site == nullptr || army == nullptr) return;
    const int64_t reach = DefWord(building, kDefBuildReach);
    ModelRuntime* last = nullptr;
    for (const WorldObject* o = NextModel(world, nullptr); o != nullptr; o = NextModel(world, o)) {
        ModelRuntime* other = RuntimeOf(o);
        if (other == building || o == site || FactionOf(other) != army->faction) continue;
        const int64_t buildRadius = DefWord(other, kDefBuildRadius);
        if (buildRadius == 0 || !Within(buildRadius + reach, X(o), Y(o), X(site), Y(site))) continue;
        // Any other kind of model in range already permits the building, so no builder is spent. A
        // builder that is already halted or being dismantled ends the search in the same way.
        if (ClassOf(other) != kBuilderClass || (other->state & (kRuntimeHalted | kRuntimeDismantling)) != 0) return;
        last = other;
    }
    if (last == nullptr) return;
    // Set before the effect is looked up, so the builder is used up even when its effect is
    // unknown. If several builders cover the site, only the last in list order is spent.
    last->state |= kRuntimeHalted;
    EffectDefinition* effect = nullptr;
    if (EffectAsset_FindOrReport(static_cast<uint32_t>(DefWord(last, kDefBuilderEffect)), &effect) != 0) return;
    const WorldObject* node = RootOf(last);
    Effect_Create(3, Ptr32_FromPointer(ArmyOf(last)), static_cast<uint32_t>(node->heading), static_cast<uint32_t>(node->pitch),
                  static_cast<uint32_t>(node->roll), Z(node), Y(node), X(node), effect, world);
}

}  // namespace

// Models that are no buildings change nothing when put down.
void ModelClass_SettleNone(WorldContext*, ModelRuntime*) {}

void ModelClass_SettleBuilding(WorldContext* world, ModelRuntime* runtime) {
    const WorldObject* root = RootOf(runtime);
    if (root == nullptr) return;
    if ((FactionServices_GameFlags() & kTerrainEditor) == 0) {
        for (const WorldObject* o = NextModel(world, nullptr); o != nullptr; o = NextModel(world, o)) {
            ModelRuntime* other = RuntimeOf(o);
            const uint32_t c = ClassOf(other);
            // Takes just the classes that Obstacle lets through; anything else in the way should
            // have been refused by the placement check.
            if (o == root || other == runtime || (c != 0 && c != 12)) continue;
            // For a factory the area around its exit is cleared as well as its footprint, so that
            // objects there do not stand in front of it.
            if (Factory_ExitReaches(other, runtime) || ModelRuntime_ModelsOverlap(other, runtime)) {
                // The angle points from the building to the object, so what falls over falls away
                // from the building, and the building's faction is credited.
                ModelRuntime_ApplyCrushDamage(Direction(X(root), Y(root), X(o), Y(o)), FactionOf(runtime), kCrushDamage,
                                              other);
            }
        }
    }
    // Unless the definition keeps the ground as it is, the terrain within the building's radius is
    // set from the root's height. This and the builder step also run in the editor.
    if ((AssetBytes_Get32(DefinitionOf(runtime), kDefFlagByte) & kFlagKeepsGround) == 0) {
        FieldHeight_SetInRadius(DefWord(runtime, kDefRadius), Z(root), Y(root), X(root),
                                Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid));
    }
    UseUpBuilder(world, runtime);
}

void RuntimeClass_HandleCollision(ModelRuntime* mover, int32_t y, int32_t x, ModelRuntime* other) {
    const WorldObject* node = other == nullptr ? nullptr : RootOf(other);
    if (node == nullptr) return;
    const uint32_t c = ClassOf(other);
    if (c == 0) {
        ModelRuntime_ApplyCrushDamage(Direction(x, y, X(node), Y(node)), FactionOf(mover), kCrushDamage, other);
        return;
    }
    // A gate that already has a partner is left alone, so a second unit can neither take over the
    // link nor renew the countdown.
    if (c != kGateClass || other->partner != 0 || FactionOf(other) != FactionOf(mover)) return;
    // Each further collision by an unpartnered unit of the same faction starts the countdown again
    // at 32, which keeps the request alive while the unit waits.
    ModelRuntime_Word(other, kGateCountdown) = 32;
    int32_t& bits = ModelRuntime_Word(other, kGateBits);
    bits |= 0x1;
    // Until bit 1 is set the gate goes on blocking and the unit keeps colliding. Both records are
    // then linked, and ModelCollision_FindBlocker skips the pair from either side.
    if ((bits & 0x2) != 0) {
        other->partner = Ptr32_FromPointer(mover);
        mover->partner = Ptr32_FromPointer(other);
    }
}

uint64_t ModelRuntime_OverlayFlags(const ModelRuntime* runtime) {
    const uint64_t high = AssetBytes_Get32(DefinitionOf(runtime), kDefBuilderEffect);
    // The cast to 32 bits comes first because a negative word would otherwise extend its sign over
    // the high half. The const_cast only satisfies the accessor; nothing is written.
    const uint64_t low = static_cast<uint32_t>(ModelRuntime_Word(const_cast<ModelRuntime*>(runtime), kOverlayWord));
    return high << 32 | low;
}

uint32_t AircraftPad_HeldKinds(const ModelRuntime* runtime) {
    static constexpr uint32_t kHeldAssets[3] = {240, 242, 244};
    uint32_t kinds = 0;
    for (uint32_t i = 0; i < kPadSlotCount; ++i) {
        const uint32_t word =
            static_cast<uint32_t>(ModelRuntime_Word(const_cast<ModelRuntime*>(runtime), kPadSlotsFirst + 4 * i));
        for (uint32_t k = 0; k < 3; ++k) {
            // Each kind has one bit, however many slots hold it: slots with 240, 244 and 244 give
            // 1 | 4 = 5.
            if (word == kHeldAssets[k]) kinds |= 1u << k;
        }
    }
    return kinds;
}
