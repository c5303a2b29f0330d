// The emitter step of every ticking model and the class ticks of turrets
// (classes 7 and 8) and interceptors (class 20).
#include <algorithm>

#include "core/ptr32.h"
#include "core/random.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "terrain/field_grid.h"
#include "world/army.h"
#include "world/army_movement.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/effects.h"
#include "world/shots.h"
#include "world/runtime_common.h"
#include "world/unit_classes.h"
#include "world/world_object.h"

namespace {

// Advances guns, interceptors and emitting models by one simulation tick. The class ticks look up
// the definition and root node, count their timers down, aim or search, fire through the shared
// weapon operations, and finish with the node transforms and damage smoke. What lasts between
// ticks sits in numbered words of the runtime, word 36 being the reload countdown of all three gun
// classes. Timers run down before the firing test of the same tick, because a shot adds its new
// interval to what is left. Random draws come from one shared sequence, so their number and order
// must not change.
uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }
int32_t GetSigned(const void* record, uint32_t offset) { return static_cast<int32_t>(AssetBytes_Get32(record, offset)); }
WorldObject* ObjectAt(uint32_t link) { return Ptr32_ToPointer<WorldObject>(link); }
ModelRuntime* RuntimeAt(uint32_t link) { return Ptr32_ToPointer<ModelRuntime>(link); }
Army* ArmyAt(uint32_t link) { return Ptr32_ToPointer<Army>(link); }
int32_t& Word(ModelRuntime* runtime, uint32_t offset) { return ModelRuntime_Word(runtime, offset); }

// The node in child slot `slot`, or null (also for a null node).
WorldObject* ChildOf(const WorldObject* node, uint32_t slot) {
    // The fixed bound of 6 holds even when childCount says more, and null in gives null out, so
    // callers can walk down a chain of nodes without tests in between.
    if (node == nullptr || slot >= 6 || slot >= node->childCount) return nullptr;
    return ObjectAt(node->children[slot]);
}

// Lowers a countdown word by the tick step (wrapping as unsigned); true when
// it has run out (0 or below).
bool RunDown(uint32_t* countdown) {
    *countdown -= static_cast<uint32_t>(TickStep);
    // Read as signed, a word that passed zero still counts as run out: 3 less a step of 5 wraps to
    // 0xFFFFFFFE, which is -2. The caller has to set the next interval itself.
    return static_cast<int32_t>(*countdown) <= 0;
}

// The next interval: base plus a draw modulo the range when that is nonzero.
uint32_t NextInterval(const ModelDefinition* definition, uint32_t baseOffset) {
    uint32_t interval = Get(definition, baseOffset);
    // A base of 100 with a range of 20 gives 100 to 119. A zero range takes no random number,
    // which also avoids a division by zero.
    if (const uint32_t range = Get(definition, baseOffset + 4); range != 0) interval += RandomHook_Next() % range;
    return interval;
}

// The highest index + 1 among the mesh's points of `kind`; 0 without.
uint32_t PointCount(const void* mesh, uint32_t kind) {
    if (mesh == nullptr) return 0;
    const uint8_t* table = static_cast<const uint8_t*>(mesh) + Get(mesh, 228);
    uint32_t count = 0;
    for (uint32_t i = 0, n = Get(mesh, 232); i < n; ++i) {
        // The low four bits of a key are the point's kind, the rest its index: 0x36 is kind 6,
        // index 3, and makes the count at least 4. Indices may have gaps, so an index below the
        // count need not exist.
        const uint32_t key = Get(table, 16 * i);
        if ((key & 0xF) == kind) count = std::max(count, (key >> 4) + 1);
    }
    return count;
}

FixedVector PositionOf(const WorldObject* node) { return {node->matrix.m[9], node->matrix.m[10], node->matrix.m[11]}; }

bool Stopped(const ModelRuntime* runtime) { return (runtime->state & (kRuntimeUnpowered | kRuntimeHalted)) != 0; }

// The shot that the emitter step fires: from the node towards the point 4096
// units ahead along its pitch and heading.
void EmitShot(WorldContext* world, ModelRuntime* runtime, const ModelDefinition* definition, WorldObject* node) {
    if (!RunDown(&runtime->word228)) return;
    const uint32_t shotWord = Get(definition, 360);
    // Both 0 and all ones mean that there is no shot. Leaving before NextInterval keeps such
    // models from using up a random number.
    if (shotWord == 0xFFFFFFFFu || shotWord == 0) return;
    runtime->word228 = NextInterval(definition, 364);
    FixedVector ahead;
    FixedMath_VectorFromAngles(&ahead, static_cast<uint32_t>(node->pitch), static_cast<uint32_t>(node->heading), 4096);
    const FixedVector from = PositionOf(node);
    // The sums are formed unsigned so that a position near the edge of the range wraps and does
    // not overflow. No target model is passed; the shot only has a point to fly to.
    UnitClassOutputs.ShotCreate(nullptr, ArmyAt(runtime->army), static_cast<int32_t>(static_cast<uint32_t>(from.z) + ahead.z),
                static_cast<int32_t>(static_cast<uint32_t>(from.y) + ahead.y),
                static_cast<int32_t>(static_cast<uint32_t>(from.x) + ahead.x), from.z, from.y, from.x,
                Ptr32_ToPointer<ShotDefinition>(shotWord), world);
}

// Finds the emitting point first and picks the effect second, since whether the wet or the dry
// effect is due depends on the water at that very point.
void EmitEffect(WorldContext* world, ModelRuntime* runtime, const ModelDefinition* definition, WorldObject* node) {
    if (!RunDown(&runtime->word232)) return;
    const uint32_t periodic = Get(definition, 372), underWater = Get(definition, 88);
    if (periodic == 0 && underWater == 0) return;
    runtime->word232 = NextInterval(definition, 376);
    // An aircraft emits from its body.
    WorldObject* emitter = node;
    if (Get(definition, 76) == 21) {
        if (WorldObject* body = ChildOf(node, 0); body != nullptr) emitter = body;
    }
    // The node's own position stays in use when the mesh has no emitter points or the chosen index
    // falls into a gap.
    FixedVector point = PositionOf(emitter);
    const void* mesh = ObjectAt(emitter->mesh);
    if (const uint32_t count = PointCount(mesh, kPointEmitter); count != 0) {
        const uint32_t counter = static_cast<uint32_t>(Word(runtime, 224));
        // With bit 0 of word 104 set the points take turns, so counter 5 with 3 points gives index
        // 2; otherwise the point is drawn. Only the second case uses a random number.
        const uint32_t index = (Get(definition, 104) & 1) != 0 ? counter % count : RandomHook_Next() % count;
        const uint8_t* entry = nullptr;
        if (ModelDefinition_FindKeyedEntry(index, kPointEmitter, mesh, &entry)) ModelNode_LocalToWorld(&point, entry, emitter);
    }
    const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid);
    const bool wet = grid != nullptr && FieldGrid_WaterDeltaAt(point.y, point.x, grid) > 0;
    // Either link may be 0 here, as the test above needs just one of them. Then nothing is
    // created, but the interval has been restarted and the counter still moves on.
    EffectDefinition* effect = Ptr32_ToPointer<EffectDefinition>(wet ? underWater : periodic);
    if (effect != nullptr) {
        int32_t a20 = node->heading, a16 = node->pitch, a12 = node->roll;
        if (Get(effect, 0) == 2) {
            // One draw serves both angles: the low 16 bits give heading and roll, the top 12 bits
            // lower the pitch from 0x4000 by 0 to 4095, so it lies between 12289 and 16384.
            const uint32_t r = RandomHook_Next();
            a20 = a12 = static_cast<int32_t>(r & 0xFFFF);
            a16 = static_cast<int32_t>(0x4000 - r / 0x100000);
        }
        UnitClassOutputs.EffectCreate(0, 0, static_cast<uint32_t>(a20), static_cast<uint32_t>(a16), static_cast<uint32_t>(a12), point.z,
                      point.y, point.x, effect, world);
    }
    Word(runtime, 224) = static_cast<int32_t>(static_cast<uint32_t>(Word(runtime, 224)) + 1);
}

}  // namespace

void ModelClass_TickEmitters(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* node = ObjectAt(runtime->root);
    if (definition != nullptr && node != nullptr) {
        // Shot before effect: both may draw random numbers, so swapping them would hand each the
        // other's values.
        EmitShot(world, runtime, definition, node);
        EmitEffect(world, runtime, definition, node);
    }
    ModelRuntime_EmitDamageSmoke(world, runtime);
}

// --- turrets ---

namespace {

// Consumes up to one tick step of a countdown word; the amount consumed. A
// negative word (only a damaged savegame holds one) ends at once.
int64_t Consume(int32_t* countdown) {
    if (*countdown <= 0) {
        *countdown = 0;
        return 0;
    }
    // Never more than what is left, so the amounts of one countdown add up to exactly its starting
    // value, whatever the tick step. Recoil depends on this.
    const int64_t used = std::min<int64_t>(*countdown, TickStep);
    *countdown = static_cast<int32_t>(*countdown - used);
    return used;
}

void Spin(WorldObject* barrel, int64_t used, const ModelDefinition* definition) {
    if (barrel == nullptr || used == 0) return;
    // Only the low 16 bits of the heading count, so cutting the 64-bit product to 32 bits loses
    // nothing.
    const uint32_t turn = static_cast<uint32_t>(static_cast<uint64_t>(used * GetSigned(definition, 52)));
    barrel->localHeading = static_cast<int32_t>((static_cast<uint32_t>(barrel->localHeading) + turn) & 0xFFFF);
    barrel->flags |= kObjectMatrixChanged;
}

// Undoes the kick of a shot bit by bit. With recoil time 10 and speed 3 the shot pulls the barrel
// back by 30; at a tick step of 4 it returns by 12, 12 and 6.
void Recoil(WorldObject* barrel, int64_t used, const ModelDefinition* definition) {
    if (barrel == nullptr || used == 0) return;
    Node_SlideAlongOffset(barrel, static_cast<int32_t>(std::clamp<int64_t>(used * GetSigned(definition, 60),
                                                                           INT32_MIN, INT32_MAX)));
}

// The aim, line-of-fire test and firing of classes 7 and 8. `barrelFor`
// gives the barrel and its recoil word for the next shot.
template <class BarrelFor, class Fired>
void TurretAim(WorldContext* world, ModelRuntime* runtime, const ModelDefinition* definition, WorldObject* root,
               WorldObject* pitchNode, BarrelFor barrelFor, Fired fired) {
    Army* army = ArmyAt(runtime->army);
    if (army == nullptr) return;
    ShotDefinition* shot = Ptr32_ToPointer<ShotDefinition>(Get(definition, 44));
    FixedVector aim;
    const FixedVector from = PositionOf(root);
    if (Weapon_PredictAimPoint(from.x, from.y, from.z, shot, army, &aim)) {
        const FixedVector muzzle = PositionOf(pitchNode);
        const uint32_t solved = ShotBallistics_Solve(aim.z, aim.y, aim.x, muzzle.z, muzzle.y, muzzle.x, shot);
        const uint32_t heading = solved & 0xFFFF;
        // The solution packs the heading in the low half and the pitch in the high half. Both are
        // turned into the root's own frame, because the node turns and the pitch limits below are
        // local.
        const uint32_t local = ModelNode_DirectionToLocalAngles(root, solved >> 16, heading);
        const uint32_t localHeading = local & 0xFFFF;
        const int32_t localPitch = static_cast<int16_t>(local >> 16);
        // A true result ends the step without a shot, but the pitch follows in the same tick so
        // that both axes move together.
        if (ModelNode_TurnHeadingTowards(root, runtime, localHeading)) {
            ModelNode_TurnPitchTowards(pitchNode, runtime, localPitch);
            return;
        }
        ModelNode_TurnPitchTowards(pitchNode, runtime, localPitch);
        // The gun has already been told to follow the target; outside the limits in words 36 and
        // 40 of the definition it merely holds its fire.
        if (localPitch < GetSigned(definition, 36) || localPitch > GetSigned(definition, 40)) return;
        if (Word(runtime, 36) != 0) return;
        if (Army_CheckFireAndApproach(aim.z, aim.y, aim.x, world, runtime)) return;
        WorldObject* barrel = nullptr;
        int32_t* recoil = nullptr;
        barrelFor(&barrel, &recoil);
        if (barrel == nullptr) {
            UnitClass_NoteMissing(definition, "barrel node");
            return;
        }
        const int32_t recoilTime = GetSigned(definition, 56);
        // The countdown is 0 at this point, so the sum is the full reload time. The recoil word
        // may still hold a rest, which is kept so that the barrel makes up both kicks.
        Word(runtime, 36) = static_cast<int32_t>(static_cast<uint32_t>(Word(runtime, 36)) + Get(definition, 48));
        *recoil = static_cast<int32_t>(static_cast<uint32_t>(*recoil) + static_cast<uint32_t>(recoilTime));
        // The whole kick is applied at once, as the negative of what Recoil gives back over the
        // following ticks.
        Node_SlideAlongOffset(barrel, static_cast<int32_t>(std::clamp<int64_t>(
                                          -int64_t{recoilTime} * GetSigned(definition, 60), INT32_MIN, INT32_MAX)));
        Weapon_SetRecoilTilt(heading, GetSigned(definition, 68), GetSigned(definition, 64), army);
        const Army* target = ArmyAt(army->target);
        ModelRuntime* targetRuntime = target != nullptr ? RuntimeAt(target->runtime) : nullptr;
        Weapon_FireFromMuzzles(targetRuntime, aim.z, aim.y, aim.x, shot, barrel,
                               const_cast<ModelDefinition*>(definition), world);
        // Reached only after a real shot, so a held or blocked one does not change the barrel that
        // is due.
        fired();
        return;
    }
    int32_t x = 0, y = 0;
    const bool arrived = Army_StepTowardsTarget(world, army, &x, &y);
    // Without an aim point the gun swings back to straight ahead, except when the army has arrived
    // and words 20 and 24 are both zero: then it keeps its direction.
    if (!arrived || Word(runtime, 20) != 0 || Word(runtime, 24) != 0) {
        ModelNode_TurnHeadingTowards(root, runtime, 0);
        ModelNode_TurnPitchTowards(pitchNode, runtime, 0);
    }
}

}  // namespace

void TurretClass_Tick(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = ObjectAt(runtime->root);
    if (definition == nullptr || root == nullptr) return;
    // A stopped turret freezes its reload and recoil as well as its aim; the transforms and smoke
    // below still run.
    if (!Stopped(runtime)) {
        WorldObject* pitchNode = ChildOf(root, 0);
        WorldObject* barrel = ChildOf(pitchNode, 0);
        if (barrel == nullptr) UnitClass_NoteMissing(definition, "barrel node");
        // The reload countdown also drives the spin, so the barrel turns only while reloading.
        // Consume is evaluated even for a missing barrel, which keeps the timer running.
        Spin(barrel, Consume(&Word(runtime, 36)), definition);
        Recoil(barrel, Consume(&Word(runtime, 40)), definition);
        if (pitchNode == nullptr) {
            UnitClass_NoteMissing(definition, "pitch node");
        } else {
            TurretAim(
                world, runtime, definition, root, pitchNode,
                [&](WorldObject** b, int32_t** recoil) {
                    *b = barrel;
                    *recoil = &Word(runtime, 40);
                },
                [] {});
        }
    }
    ModelNode_UpdateTransforms(root);
    ModelRuntime_EmitDamageSmoke(world, runtime);
}

void TwinTurretClass_Tick(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = ObjectAt(runtime->root);
    if (definition == nullptr || root == nullptr) return;
    if (!Stopped(runtime)) {
        WorldObject* pitchNode = ChildOf(root, 0);
        WorldObject* first = ChildOf(pitchNode, 0);
        WorldObject* second = ChildOf(pitchNode, 1);
        if (first == nullptr || second == nullptr) UnitClass_NoteMissing(definition, "barrel node");
        // Both barrels share one reload word, so it may be consumed just once per tick; a second
        // call would double the rate of fire. That is why only the first barrel spins.
        Spin(first, Consume(&Word(runtime, 36)), definition);
        Recoil(first, Consume(&Word(runtime, 40)), definition);
        Recoil(second, Consume(&Word(runtime, 44)), definition);
        if (pitchNode == nullptr) {
            UnitClass_NoteMissing(definition, "pitch node");
        } else {
            TurretAim(
                world, runtime, definition, root, pitchNode,
                [&](WorldObject** b, int32_t** recoil) {
                    // Odd counter: the first barrel; even: the second.
                    const bool odd = (static_cast<uint32_t>(Word(runtime, 32)) & 1) != 0;
                    *b = odd ? first : second;
                    *recoil = odd ? &Word(runtime, 40) : &Word(runtime, 44);
                },
                [&] { Word(runtime, 32) = static_cast<int32_t>(static_cast<uint32_t>(Word(runtime, 32)) + 1); });
        }
    }
    ModelNode_UpdateTransforms(root);
    ModelRuntime_EmitDamageSmoke(world, runtime);
}

// --- interceptors ---

void Interceptor_InspectObject(ModelRuntime* runtime, WorldObject* object) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    const uint32_t mainShot = Get(definition, 44);
    if (object->kind == kObjectShot) {
        const void* slot = Ptr32_ToPointer<const void>(object->owner);
        // Records a shot in flight that has the interceptor's own shot definition. Its owner is
        // not compared, so such a shot from another army also holds the fire.
        if (slot != nullptr && mainShot != 0 && Get(slot, 0) == mainShot) Word(runtime, 100) = static_cast<int32_t>(object->owner);
        return;
    }
    if (object->kind != kObjectModelNode) return;
    const WorldObject* node = ObjectAt(runtime->root);
    const Army* own = ArmyAt(runtime->army);
    ModelRuntime* other = RuntimeAt(object->owner);
    const Army* army = other != nullptr ? ArmyAt(other->army) : nullptr;
    if (node == nullptr || own == nullptr || army == nullptr || mainShot == 0) return;
    if (army->faction == 0 || army->faction == own->faction) return;
    const int64_t range = GetSigned(Ptr32_ToPointer<const void>(mainShot), 636);
    const int64_t dx = int64_t{object->matrix.m[9]} - node->matrix.m[9];
    const int64_t dy = int64_t{object->matrix.m[10]} - node->matrix.m[10];
    // Squares are compared, so no root is needed, and height is left out. With range 5000, offsets
    // of 3000 and 4000 are exactly on the limit and still count as within reach.
    if (range < 0 || dx * dx + dy * dy > range * range) return;
    // Each hit overwrites the one before, so the last match in list order becomes the target. A
    // halted part is passed over.
    ModelRuntime* part = ModelTree_FindClass10Part(other);
    if (part != nullptr && (part->state & kRuntimeHalted) == 0) Word(runtime, 96) = static_cast<int32_t>(Ptr32_FromPointer(part));
}

static void InspectObjectCallback(void* argument, WorldObject* object) {
    Interceptor_InspectObject(static_cast<ModelRuntime*>(argument), object);
}

void InterceptorClass_Tick(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = ObjectAt(runtime->root);
    if (definition == nullptr || root == nullptr) return;
    if (!Stopped(runtime)) {
        const int64_t left = int64_t{Word(runtime, 36)} - TickStep;
        if (left <= 0) {
            Word(runtime, 36) = 0;
            root->word68 |= 1;
            // The search only ever writes what it finds, so both words must be empty before it
            // starts.
            Word(runtime, 96) = Word(runtime, 100) = 0;
            WorldObjectList_ForEach(runtime, InspectObjectCallback, world);
            ModelRuntime* part = RuntimeAt(static_cast<uint32_t>(Word(runtime, 96)));
            const WorldObject* partNode = part != nullptr ? ObjectAt(part->root) : nullptr;
            // Fires only with no like shot in flight and a target part that has a root node.
            // Otherwise the countdown stays 0 and the search is repeated next tick.
            if (Word(runtime, 100) == 0 && partNode != nullptr) {
                Word(runtime, 36) = static_cast<int32_t>(static_cast<uint32_t>(Word(runtime, 36)) + Get(definition, 48));
                root->flags |= kObjectMatrixChanged;
                root->word68 &= ~1;
                Weapon_FireFromMuzzles(part, partNode->matrix.m[11], partNode->matrix.m[10], partNode->matrix.m[9],
                                       Ptr32_ToPointer<ShotDefinition>(Get(definition, 44)), root,
                                       const_cast<ModelDefinition*>(definition), world);
            }
        } else {
            Word(runtime, 36) = static_cast<int32_t>(left);
        }
    }
    ModelNode_UpdateTransforms(root);
    // The links are valid for this tick only; clearing them keeps none to an object that may be
    // gone by the next.
    Word(runtime, 96) = Word(runtime, 100) = 0;
    ModelRuntime_EmitDamageSmoke(world, runtime);
}
