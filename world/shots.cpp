// The shot pool and its graphics, shot creation, the flight of the four shot
// kinds, the impact tests and what an impact does, the light and sound
// hooks, and the check of the slots a savegame brought back.
#include "world/shots.h"

#include <algorithm>
#include <cstring>

#include "audio/positional.h"
#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/text.h"
#include "data/asset_common.h"
#include "data/image_assets.h"
#include "data/model_asset.h"
#include "data/shot_asset.h"
#include "data/sprite_asset.h"
#include "world/dynamic_light_table.h"
#include "terrain/field_ray.h"
#include "terrain/field_visibility.h"
#include "world/army.h"
#include "world/diplomacy.h"
#include "world/effects.h"
#include "world/model_runtime.h"
#include "world/pool_graphics.h"
#include "world/hit_test.h"
#include "world/runtime_common.h"

// Runs every shot from launch to impact. Shot_Create pairs a free pool slot with a world object,
// and each is reachable from the other: the slot through node, the object through owner. Shot_Tick
// then repeats ShotStep, which ages the shot and hands it to BeamStep or FlightStep; both look for
// hits through Shot_TestImpacts before anything else happens. A slot counts as free when its node
// word is 0, so EndShot must be the last use of a slot. The pool has to be loaded by
// ShotGraphics_Load first, and slots from a savegame must pass ShotSlots_ValidateLoaded before
// they are ticked.
ShotSlot* ShotPool = nullptr;
// Lies one byte before the pool, so the first record has offset 1 and offset 0 stays free to mean
// "none".
uint8_t* ShotPoolOrigin = nullptr;
uint32_t ShotTexture = 0;
uint32_t ShotPalette = 0;

// Definition fields.
namespace {
// Byte offsets into a definition record. Four of them are bases of word tables: kGroundEffect and
// kCraterDepth are indexed by terrain material 0..30, kClassEffect and kClassDamage by target
// class 0..7. The tables are packed without gaps, so an index must be checked before use: material
// 30 reads 20 + 4 x 30 = 140, while 31 would already read 144, the effect of class 0.
constexpr uint32_t kKind = 0, kId = 8, kSpeed = 12, kWaterEffect = 16, kGroundEffect = 20, kClassEffect = 144,
                   kClassDamage = 176, kLifetime = 208, kLaunchEffect = 212, kSpin = 216, kGravity = 220,
                   kCraterDepth = 224, kFramePeriod = 348, kFrameCount = 476, kLightColour = 604,
                   kLightParameter = 608, kLightFade = 612, kTrailEffect = 616, kTrailInterval = 620, kRamp = 624,
                   kDropTime = 628, kPitchOffset = 632, kSoundRow = 640, kTint = 644, kSoundVolume = 648,
                   kSoundRange = 652, kHoming = 656, kMesh = 660;
// The highest terrain material with an impact record.
constexpr uint32_t kLastMaterial = 30;
// Radius of the visibility test around a shot.
constexpr int32_t kShotSightRadius = 4096;
// Model definition fields read here.
constexpr uint32_t kModelTargetClass = 92, kModelClass = 76, kModelAimHeight = 80;
// Path units kept for the shot graphics' name (NUL and extension included).
constexpr uint32_t kShotPathUnits = 272;
}  // namespace

static uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }
static int32_t Word(const ShotDefinition* definition, uint32_t offset) {
    return static_cast<int32_t>(AssetBytes_Get32(definition, offset));
}
static ShotDefinition* DefinitionOf(const ShotSlot* slot) { return Ptr32_ToPointer<ShotDefinition>(slot->definition); }
static EffectDefinition* EffectAt(const ShotDefinition* definition, uint32_t offset) {
    return Ptr32_ToPointer<EffectDefinition>(Get(definition, offset));
}
static DynamicLight* LightOf(const WorldObject* node) { return Ptr32_ToPointer<DynamicLight>(node->word92); }

// The shot's angle words: heading at +12, pitch at +16, spin at +20.
static int32_t& Heading(WorldObject* node) { return node->roll; }
// The field names don't match the meaning here: the heading lives in roll and the spin in heading.
// Going through these accessors rather than the fields keeps the two from being swapped.
static int32_t& Pitch(WorldObject* node) { return node->pitch; }
static int32_t& Spin(WorldObject* node) { return node->heading; }

// --- the pool and graphics ---

static void ReleaseGraphics() {
    // Leaves ShotPool null, the state in which Shot_Create returns nullptr and
    // ShotSlots_ValidateLoaded does nothing.
    PoolGraphics_Release(&ShotTexture, &ShotPalette);
    if (ShotPool != nullptr) ArenaHooks.Free(ShotPool);
    ShotPool = nullptr;
    ShotPoolOrigin = nullptr;
}

// The old pool and graphics are released before the new name is even checked, so a failed load
// leaves no pool behind rather than the previous level's. Slots from before the call must not be
// used after it, whatever the result.
bool ShotGraphics_Load(const char16_t* path, uint32_t* error) {
    *error = 0;
    ReleaseGraphics();
    uint32_t length = 0;
    while (path != nullptr && length < kShotPathUnits && path[length] != 0) ++length;
    // The 5 units are the extension and the closing NUL. A name of 267 units gives 272 and passes;
    // 268 gives 273 and is rejected. The count above stops at the limit, so an overlong name is
    // not read to its end.
    if (path == nullptr || length + 5 > kShotPathUnits) {
        Log_Write("ShotGraphics_Load: shot graphics name longer than %u units, level not loaded", kShotPathUnits - 5);
        *error = kErrorRejected;
        return false;
    }
    void* block = nullptr;
    if (!PoolGraphics_Load(path, length, kShotPathUnits, kShotPoolBytes, &ShotTexture, &ShotPalette, &block, error)) {
        return false;
    }
    ShotPool = static_cast<ShotSlot*>(block);
    ShotPoolOrigin = static_cast<uint8_t*>(block) - 1;
    return true;
}

// Definition pointers held by slots or callers must not be used after this call, since the table
// entries are cleared and the meshes go with them.
void ShotGraphics_Free() {
    ReleaseGraphics();
    // The meshes loaded for the definitions go with them; the record files
    // stay with the shot table, which frees them.
    SpriteAsset_ReleaseOwned(kSpriteOwnerShot);
    for (ShotDefinition*& definition : ShotDefinitionTable) definition = nullptr;
}

// Returns nullptr for an unknown id as well as noting it, so callers still have to handle a
// missing definition.
ShotDefinition* ShotDefinition_FindOrReport(uint32_t id) {
    ShotDefinition* definition = ShotAsset_Find(id);
    if (definition == nullptr) AssetTables_NoteNumber(id);
    return definition;
}

// --- helpers ---

// Each byte t of `light` times the matching byte c of `tint` as
// ((c x 257) >> 4) x t >> 16, clamped to 0..255.
static uint32_t MultiplyTint(uint32_t light, uint32_t tint) {
    uint32_t out = 0;
    // Each byte is taken out, multiplied and put back at its own shift, so one channel can't carry
    // into its neighbour.
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const uint64_t c = (tint >> shift) & 0xFF;
        const uint64_t t = (light >> shift) & 0xFF;
        const uint64_t value = std::min<uint64_t>((((c * 257) >> 4) * t) >> 16, 255);
        out |= static_cast<uint32_t>(value) << shift;
    }
    return out;
}

// Elements 9, 10 and 11 of the matrix are the position as x, y, z. Many calls in this code take
// coordinates in the opposite order, z first, so check the order when adding one.
static FixedVector PositionOf(const WorldObject* node) {
    return {node->matrix.m[9], node->matrix.m[10], node->matrix.m[11]};
}

// The point of the node's mesh keyed (index, kind) in world coordinates.
static bool MeshPoint(const WorldObject* node, uint32_t index, uint32_t kind, FixedVector* point) {
    // False when the node has no mesh or the mesh has no such entry; point is then left unwritten,
    // so callers use it only on true. The result depends on the node's current transform, which
    // must be up to date.
    const void* mesh = Ptr32_ToPointer<const void>(node->mesh);
    const uint8_t* entry = nullptr;
    if (mesh == nullptr || !ModelDefinition_FindKeyedEntry(index, kind, mesh, &entry)) return false;
    ModelNode_LocalToWorld(point, entry, node);
    return true;
}

// Adds as unsigned so that a coordinate overflow wraps in a defined way instead of being undefined
// signed overflow. The light is moved in the same step because it keeps a position of its own.
static void MoveNodeBy(WorldObject* node, const FixedVector& step) {
    node->matrix.m[9] = static_cast<int32_t>(static_cast<uint32_t>(node->matrix.m[9]) + static_cast<uint32_t>(step.x));
    node->matrix.m[10] =
        static_cast<int32_t>(static_cast<uint32_t>(node->matrix.m[10]) + static_cast<uint32_t>(step.y));
    node->matrix.m[11] =
        static_cast<int32_t>(static_cast<uint32_t>(node->matrix.m[11]) + static_cast<uint32_t>(step.z));
    DynamicLight_MoveTo(LightOf(node), node->matrix.m[11], node->matrix.m[10], node->matrix.m[9]);
}

// A living link to the owner army wins. Without one, the faction comes from the three bits stored
// in the slot's flags, but only if kShotFactionKept says they were stored; otherwise faction 0
// could not be told from "unknown", and kNoAttacker is returned.
uint32_t Shot_OwnerFaction(const ShotSlot* slot) {
    if (const Army* owner = Ptr32_ToPointer<const Army>(slot->owner); owner != nullptr) return owner->faction;
    return (slot->flags & kShotFactionKept) != 0 ? (slot->flags >> kShotFactionShift) & 7 : kNoAttacker;
}

// Multiplies the node's tint in place, so calling it twice applies the definition's tint twice.
// The tint has to be set afresh before each call.
static void RefreshTint(WorldObject* node, const ShotDefinition* definition) {
    node->tint = MultiplyTint(node->tint, Get(definition, kTint));
}

// The visibility mask within the sight radius of a point.
static uint32_t AreaMaskAt(const WorldContext* world, int32_t y, int32_t x) {
    return FieldVisibility_AreaMask(kShotSightRadius, y, x, Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid));
}

// Node bits 0x4 and 0x8 from the draw state of `area`; the slot keeps its word.
static void ApplyDrawState(const WorldContext* world, WorldObject* node, ShotSlot* slot, uint32_t area) {
    uint32_t state[3];
    FieldVisibility_MakeDrawState(state, node->flags, slot->drawState, area, world->viewFaction);
    // Only these two bits are taken from the new state. The other node flags, such as
    // kObjectMatrixChanged, keep their value.
    constexpr uint32_t kDrawBits = kObjectTintBright | kObjectTintMarked;
    node->flags = (node->flags & ~kDrawBits) | (state[2] & kDrawBits);
    // Carried into the next call, where it is an input again, so it must survive between calls and
    // be reset for a new shot.
    slot->drawState = state[0];
}

// Ends a shot: its light fades, its node leaves the list and the slot is free.
static void EndShot(ShotSlot* slot, WorldObject* node) {
    // The definition can be null here, because ShotStep ends a shot whose definition is gone; the
    // light then gets a fade value of 0.
    const ShotDefinition* definition = DefinitionOf(slot);
    DynamicLights_FadeOut(definition != nullptr ? Get(definition, kLightFade) : 0, LightOf(node));
    // Cleared after the light was handed to the fade, so the node no longer refers to a light it
    // has given up.
    node->word92 = 0;
    WorldObject_Unlink(node);
    // This alone makes the slot available to Shot_Create. The other fields keep their old values,
    // so callers copy what they still need before ending the shot.
    slot->node = 0;
}

// --- creation ---

ShotSlot* Shot_Create(ModelRuntime* target, Army* owner, int32_t targetZ, int32_t targetY, int32_t targetX,
                      int32_t fromZ, int32_t fromY, int32_t fromX, ShotDefinition* definition, WorldContext* world) {
    // Returns nullptr for a missing pool, definition or world, for a full pool and for a failed
    // object allocation. The slot is claimed only by writing its node further down, so none of
    // these exits leaves a slot half taken.
    if (ShotPool == nullptr || definition == nullptr || world == nullptr) return nullptr;
    ShotSlot* slot = nullptr;
    for (uint32_t i = 0; i < kShotPoolCount && slot == nullptr; ++i) {
        if (ShotPool[i].node == 0) slot = &ShotPool[i];
    }
    if (slot == nullptr) return nullptr;
    WorldObject* node = WorldObject_Allocate(world);
    if (node == nullptr) return nullptr;

    // The kind first: the list files an object by its kind as it links it.
    node->kind = kObjectShot;
    WorldObject_LinkIntoList(node);
    slot->node = Ptr32_FromPointer(node);
    slot->definition = Ptr32_FromPointer(definition);
    node->owner = Ptr32_FromPointer(slot);
    node->matrix.m[9] = fromX;
    node->matrix.m[10] = fromY;
    node->matrix.m[11] = fromZ;

    const uint32_t kind = Get(definition, kKind);
    const int32_t speed = Word(definition, kSpeed);
    // With a ramp the shot starts at rest and AfterMove raises the speed from the first tick on.
    // The velocity below is still built from the full speed.
    slot->speed = Word(definition, kRamp) > 0 ? 0 : speed;
    slot->lifetime = Word(definition, kLifetime);
    slot->owner = Ptr32_FromPointer(owner);
    const uint32_t angles = ShotBallistics_Solve(targetZ, targetY, targetX, fromZ, fromY, fromX, definition);
    const int32_t pitch = ShotBallistics_PitchOf(angles);
    const int32_t heading = static_cast<int32_t>(angles & 0xFFFF);
    Heading(node) = heading;
    Pitch(node) = pitch;
    // The spin starts at the heading and from then on only grows by the definition's spin value
    // each tick, independently of turns in the heading.
    Spin(node) = heading;
    FixedVector velocity;
    FixedMath_VectorFromAngles(&velocity, static_cast<uint32_t>(pitch), static_cast<uint32_t>(heading), speed);
    // Half of one tick's gravity is added in advance, since AfterMove takes off a whole one after
    // each move. With an upward speed of 100 and gravity 10 the stored value is 105, and after the
    // first move it is 95, then 85.
    if (kind == kShotBallistic) velocity.z = static_cast<int32_t>(int64_t{velocity.z} + Word(definition, kGravity) / 2);
    slot->velocity[0] = velocity.x;
    slot->velocity[1] = velocity.y;
    slot->velocity[2] = velocity.z;
    // The length of a beam, written by BeamStep and read by Shot_UpdateLight. It is 0 until the
    // first tick, so a reused object does not show the length of an earlier beam.
    node->word188 = 0;
    slot->age = 0;

    node->texture = ShotTexture;
    node->palette = ShotPalette;
    node->mesh = Get(definition, kMesh);
    const void* mesh = Ptr32_ToPointer<const void>(node->mesh);
    node->radius = mesh != nullptr ? static_cast<int32_t>(Get(mesh, 216)) : 0;
    slot->frame = 0;
    // Also drops the kept faction and the kShotImpactEmitted mark of the slot's previous shot;
    // with that mark left over, a new beam would never emit its impact effect.
    slot->flags = 0;
    slot->target = Ptr32_FromPointer(target);
    // Starting at a full period makes the very first step reach it, so the animation moves to the
    // second frame at once.
    slot->frameTimer = Word(definition, kFramePeriod);
    slot->pitchOffset = Word(definition, kPitchOffset);
    node->word68 = -1;
    node->flags |= kObjectMatrixChanged;
    slot->trailTimer = Word(definition, kTrailInterval);
    node->textureFrame = 0;
    node->word96 = 0;
    node->word92 = 0;
    node->parent = 0;
    node->childCount = 0;
    // Must come before the mesh points are asked for, since they are converted to world
    // coordinates through this node.
    ModelNode_UpdateTransforms(node);

    FixedVector point;
    // A mesh without the point keyed (0, 4) gives a shot without a light; word92 then stays 0.
    if (MeshPoint(node, 0, 4, &point)) {
        // One word holds two values: the low 24 bits are the colour and the top byte, shifted up
        // by 8, is passed on its own. 0x40FF8000 gives the colour 0xFF8000 and the value 0x4000.
        const uint32_t colour = Get(definition, kLightColour);
        DynamicLight* light =
            DynamicLights_Add(static_cast<int32_t>(Get(definition, kLightParameter)),
                              static_cast<int32_t>((colour >> 24) << 8), colour & 0xFFFFFF, point.z, point.y, point.x);
        node->word92 = Ptr32_FromPointer(light);
    }

    // Cleared first because ApplyDrawState reads the old word as input; a reused slot would
    // otherwise hand on the state of its last shot.
    slot->drawState = 0;
    ApplyDrawState(world, node, slot, AreaMaskAt(world, node->matrix.m[10], node->matrix.m[9]));
    node->flags |= kObjectTintLight;
    node->tint = MultiplyTint(ModelTint_ColourForState(node), Get(definition, kTint));

    ModelNode_UpdateTransforms(node);
    ModelNode_UpdateBandMasks(0, node);
    // The launch effect sits at the mesh point keyed (0, 3) and takes the shot's own three angles.
    // A mesh without that point launches without an effect.
    if (MeshPoint(node, 0, 3, &point)) {
        Effect_Create(0, 0, static_cast<uint32_t>(Spin(node)), static_cast<uint32_t>(Pitch(node)),
                      static_cast<uint32_t>(Heading(node)), point.z, point.y, point.x,
                      EffectAt(definition, kLaunchEffect), world);
    }
    return slot;
}

// --- impacts ---

void Shot_TestImpacts(WorldObject* node, ShotSlot* slot, int32_t length, ShotHits* hits) {
    *hits = {kShotNoHit, kShotNoHit, kShotNoHit, 0, 0, nullptr};
    // The hits are reset before this check, so a shot without a definition or world reports no hit
    // at all rather than stale values.
    const ShotDefinition* definition = DefinitionOf(slot);
    WorldContext* world = Ptr32_ToPointer<WorldContext>(node->world);
    if (definition == nullptr || world == nullptr) return;
    // Pitch is how the model is tilted and pitchOffset the part of it that doesn't belong to the
    // flight. The difference is the direction of travel, the same one FlightStep moves along, so
    // the ray covers the path the shot will take.
    const uint32_t elevation = static_cast<uint32_t>(Pitch(node)) - static_cast<uint32_t>(slot->pitchOffset);
    const uint32_t heading = static_cast<uint32_t>(Heading(node));
    const int32_t x = node->matrix.m[9], y = node->matrix.m[10], z = node->matrix.m[11];
    const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid);
    // The ground under the start is fetched while the models are tested.
    FieldGrid_PrefetchRayStart(y, x, grid);

    // Models, the owner's own model excluded. A class outside 0..7 or
    // without a class effect lets the shot pass.
    const Army* owner = Ptr32_ToPointer<const Army>(slot->owner);
    // A shot starts at its launcher, so without this exclusion it could hit the model that fired
    // it.
    const WorldObject* excluded = owner != nullptr ? Ptr32_ToPointer<const WorldObject>(owner->node) : nullptr;
    // Shared by all three tests. A value is copied into hits only after its own test has
    // succeeded, so what an earlier test left here does no harm.
    int32_t distance = kShotNoHit;
    WorldObject* hit = nullptr;
    if (World_RayHit(elevation, heading, length, z, y, x, kObjectModelNode, excluded, world, &distance, &hit) &&
        hit != nullptr) {
        const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(hit->owner);
        const ModelDefinition* model = runtime != nullptr ? ModelRuntime_Definition(runtime) : nullptr;
        // All ones stands for "no class" and fails the range check below, which also keeps the
        // class from indexing past the eight entries of the effect and damage tables.
        const uint32_t targetClass = model != nullptr ? Get(model, kModelTargetClass) : 0xFFFFFFFFu;
        if (targetClass < 8 && Get(definition, kClassEffect + 4 * targetClass) != 0) {
            hits->model = distance;
            hits->modelNode = hit;
            hits->targetClass = targetClass;
        }
    }

    uint32_t material = 0;
    if (FieldGrid_RayHitGround(elevation, heading, length, z, y, x, grid, &distance, &material)) {
        if (material > kLastMaterial) {
            static bool logged = false;
            if (!logged) {
                logged = true;
                Log_Write("shot: terrain material %u out of range, no impact effect", material);
            }
        } else if (Get(definition, kGroundEffect + 4 * material) != 0) {
            // A material without a ground effect leaves the ground at no hit, and the shot flies
            // on through it just as it does through a class without an effect.
            hits->ground = distance;
            hits->material = material;
        }
    }
    // Without a water effect the surface is not tested at all, so such a shot passes into the
    // water and can still hit the ground below.
    if (Get(definition, kWaterEffect) != 0 &&
        FieldGrid_RayHitSurface(elevation, heading, length, z, y, x, grid, &distance)) {
        hits->water = distance;
    }
}

// The pitch and heading arguments only orient the effect. Where it appears follows from the node's
// own angles and the distance ahead of its position. A null effect is accepted and emits nothing.
void Shot_EmitAlongFlight(uint32_t ownerKind, uint32_t owner, int32_t pitch, int32_t heading, int32_t distance,
                          WorldObject* node, EffectDefinition* effect, WorldContext* world) {
    if (effect == nullptr) return;
    FixedVector ahead;
    FixedMath_VectorFromAngles(&ahead, static_cast<uint32_t>(Pitch(node)), static_cast<uint32_t>(Heading(node)),
                               distance);
    const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(node->matrix.m[9]) + static_cast<uint32_t>(ahead.x));
    const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(node->matrix.m[10]) + static_cast<uint32_t>(ahead.y));
    const int32_t z = static_cast<int32_t>(static_cast<uint32_t>(node->matrix.m[11]) + static_cast<uint32_t>(ahead.z));
    Effect_Create(ownerKind, owner, 0, static_cast<uint32_t>(pitch), static_cast<uint32_t>(heading), z, y, x, effect,
                  world);
}

// Which hit ends or shortens the flight: the nearest, a model before the
// ground and the ground before water at equal distances.
enum class Impact { kNone, kWater, kGround, kModel };
static Impact NearestImpact(const ShotHits& hits, int64_t within) {
    int64_t best = kShotNoHit;
    Impact impact = Impact::kNone;
    // The tests run from the weakest claim to the strongest, and <= lets a later one take over at
    // an equal distance, so their order is the tie rule. With water 500, ground 500, model 700 and
    // within 600, water is taken first, ground replaces it, the model is too far, and 500 <= 600
    // returns the ground.
    if (hits.water != kShotNoHit && hits.water <= best) best = hits.water, impact = Impact::kWater;
    if (hits.ground != kShotNoHit && hits.ground <= best) best = hits.ground, impact = Impact::kGround;
    if (hits.model != kShotNoHit && hits.model <= best) best = hits.model, impact = Impact::kModel;
    // A hit beyond the stretch flown this tick counts as none; it is found again by a later test
    // if it is still in the way.
    return impact != Impact::kNone && best <= within ? impact : Impact::kNone;
}

static int32_t ImpactDistance(const ShotHits& hits, Impact impact) {
    switch (impact) {
        case Impact::kWater:
            return hits.water;
        case Impact::kGround:
            return hits.ground;
        case Impact::kModel:
            return hits.model;
        default:
            return kShotNoHit;
    }
}

// The effect an impact emits and who owns it: a ground impact's effect is
// owned (kind 2) by the material's impact record.
static void EmitImpact(const ShotHits& hits, Impact impact, WorldObject* node, const ShotDefinition* definition,
                       WorldContext* world) {
    // Both angles are turned round so that the effect faces back along the path. A pitch of 0x0800
    // becomes -0x0800, and a heading of 0x2000 becomes 0xA000 in its low 16 bits.
    const int32_t pitch = static_cast<int32_t>(0u - static_cast<uint32_t>(Pitch(node)));
    const int32_t heading = static_cast<int32_t>(static_cast<uint32_t>(Heading(node)) - 0x8000u);
    const int32_t distance = ImpactDistance(hits, impact);
    switch (impact) {
        case Impact::kWater:
            Shot_EmitAlongFlight(0, 0, pitch, heading, distance, node, EffectAt(definition, kWaterEffect), world);
            break;
        case Impact::kGround: {
            // The owner is the address of this material's word in the crater depth table inside
            // the definition, not an object. It is valid only as long as the definition stays
            // loaded.
            const uint32_t record =
                Ptr32_FromPointer(reinterpret_cast<const uint8_t*>(definition) + kCraterDepth + 4 * hits.material);
            Shot_EmitAlongFlight(2, record, pitch, heading, distance, node,
                                 EffectAt(definition, kGroundEffect + 4 * hits.material), world);
            break;
        }
        case Impact::kModel:
            Shot_EmitAlongFlight(0, 0, pitch, heading, distance, node,
                                 EffectAt(definition, kClassEffect + 4 * hits.targetClass), world);
            break;
        default:
            break;
    }
}

static ModelRuntime* RuntimeOfNode(const WorldObject* node) {
    return node != nullptr ? Ptr32_ToPointer<ModelRuntime>(node->owner) : nullptr;
}

// --- flight ---

// The aim point of a target runtime: its root node, or an aircraft's body
// (the root's first child), raised by the target's aim height.
static bool AimPointOf(const ModelRuntime* target, FixedVector* point) {
    // False when the target has no root node or no definition; Home then leaves the course as it
    // is.
    const WorldObject* root = target != nullptr ? Ptr32_ToPointer<const WorldObject>(target->root) : nullptr;
    const ModelDefinition* model = target != nullptr ? ModelRuntime_Definition(target) : nullptr;
    if (root == nullptr || model == nullptr) return false;
    const WorldObject* aimed = root;
    if (Get(model, kModelClass) == 21 && root->childCount != 0 && root->children[0] != 0) {
        aimed = Ptr32_ToPointer<const WorldObject>(root->children[0]);
    }
    *point = {aimed->matrix.m[9], aimed->matrix.m[10],
              static_cast<int32_t>(static_cast<uint32_t>(aimed->matrix.m[11]) + Get(model, kModelAimHeight))};
    return true;
}

// Turns `angle` towards `goal` by at most `limit` (16-bit angles).
static int32_t TurnTowards(int32_t angle, int32_t goal, int64_t limit) {
    // The cast to 16 bits picks the shorter way round the circle. From 0xF000 to 0x1000 the
    // difference is 0x2000, not -0xE000, so with a limit of 0x400 the angle becomes 0xF400. The
    // sum isn't masked and may leave the 16-bit range.
    const int64_t difference = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(goal) -
                                                                          static_cast<uint32_t>(angle)));
    const int64_t step = std::clamp<int64_t>(difference, -limit, limit);
    return static_cast<int32_t>(static_cast<uint32_t>(angle) + static_cast<uint32_t>(step));
}

// Steers by changing the angles only; the next FlightStep moves along them. Without a homing rate
// or a target the shot keeps its course.
static void Home(WorldObject* node, const ShotSlot* slot, const ShotDefinition* definition) {
    const int64_t rate = Word(definition, kHoming);
    if (rate == 0 || slot->target == 0) return;
    FixedVector aim;
    if (!AimPointOf(Ptr32_ToPointer<const ModelRuntime>(slot->target), &aim)) return;
    const int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(aim.x) - static_cast<uint32_t>(node->matrix.m[9]));
    const int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(aim.y) - static_cast<uint32_t>(node->matrix.m[10]));
    const int32_t dz = static_cast<int32_t>(static_cast<uint32_t>(aim.z) - static_cast<uint32_t>(node->matrix.m[11]));
    int32_t spherical[3];
    FixedMath_SphericalFromComponents(spherical, dz, dy, dx);
    // The sign of the rate doesn't matter, only its size. Negating in 64 bits also covers
    // INT32_MIN, and a negative limit would break the clamp in TurnTowards.
    const int64_t limit = rate < 0 ? -rate : rate;
    Heading(node) = TurnTowards(Heading(node), spherical[1], limit);
    Pitch(node) = TurnTowards(Pitch(node), spherical[2], limit);
}

// v x m^k / R^k with m = min(age, R), exact.
static int32_t RampSpeed(int32_t v, uint32_t age, int32_t ramp, int power) {
    // The ramp must be above 0, or the division fails; both callers check this. With v 100, ramp
    // 10 and age 5, power 2 gives 100 x 25 / 100 = 25 and power 3 gives 12500 / 1000 = 12. From
    // age 10 on the speed is 100. Up to power 3 the product needs at most 124 bits, so it fits.
    const __int128 m = std::min<int64_t>(age, ramp);
    __int128 numerator = v, denominator = 1;
    for (int i = 0; i < power; ++i) {
        numerator *= m;
        denominator *= ramp;
    }
    return static_cast<int32_t>(numerator / denominator);
}

// Copies only x and y, so the shot stays over a moving target while its own height is left to the
// flight.
static void FollowTarget(WorldObject* node, const ShotSlot* slot) {
    const ModelRuntime* target = Ptr32_ToPointer<const ModelRuntime>(slot->target);
    const WorldObject* root = target != nullptr ? Ptr32_ToPointer<const WorldObject>(target->root) : nullptr;
    if (root == nullptr) return;
    node->matrix.m[9] = root->matrix.m[9];
    node->matrix.m[10] = root->matrix.m[10];
    DynamicLight_MoveTo(LightOf(node), node->matrix.m[11], node->matrix.m[10], node->matrix.m[9]);
}

// The kind-specific part of a move; false when the shot ended.
static bool AfterMove(ShotSlot* slot, WorldObject* node, const ShotDefinition* definition) {
    // Runs after the move, so speeds and angles set here take effect in the next tick.
    const int32_t v = Word(definition, kSpeed);
    const int32_t ramp = Word(definition, kRamp);
    switch (Get(definition, kKind)) {
        case kShotAccelerating: {
            if (ramp <= 0) break;
            slot->speed = RampSpeed(v, slot->age, ramp, 2);
            const int64_t offset = Word(definition, kPitchOffset);
            if (offset != 0) {
                const int64_t twice = 2 * int64_t{ramp};
                // The offset falls in a straight line to 0 over twice the ramp time. With offset
                // 800 and ramp 20 it is 600 at age 10 (800 x 30 / 20 = 1200, halved), 400 at age
                // 20 and 0 from age 40 on.
                const int64_t next = slot->age <= twice ? (offset * (twice - slot->age) / ramp) / 2 : 0;
                // The same change goes into pitchOffset and the pitch, so their difference, the
                // direction of travel, stays put while the model levels out.
                const int32_t change = static_cast<int32_t>(next - slot->pitchOffset);
                slot->pitchOffset = static_cast<int32_t>(next);
                Pitch(node) = static_cast<int32_t>(static_cast<uint32_t>(Pitch(node)) + static_cast<uint32_t>(change));
            }
            break;
        }
        case kShotBallistic: {
            slot->velocity[2] =
                static_cast<int32_t>(static_cast<uint32_t>(slot->velocity[2]) - Get(definition, kGravity));
            // Speed and angles are derived anew from the velocity, which is the true state of a
            // ballistic shot. Changing only the angles would be undone here in the same tick.
            const FixedVector velocity = {slot->velocity[0], slot->velocity[1], slot->velocity[2]};
            int32_t spherical[3];
            FixedMath_SphericalFromVector(spherical, &velocity);
            slot->speed = spherical[0];
            Heading(node) = spherical[1];
            Pitch(node) = spherical[2];
            break;
        }
        case kShotLobAndDrop:
            // The sign of the pitch is the phase: launched at 0x4000 the shot climbs, and once
            // negated it falls. The speed is ramped only in the climb, so the fall keeps the last
            // value reached.
            if (Pitch(node) >= 0) {
                slot->speed = ramp > 0 ? RampSpeed(v, slot->age, ramp, 3) : v;
                // Compared for equality, which works because the age grows by exactly one per
                // step. At this age the shot jumps over its target and turns to point down; with
                // no target to fall on, it ends.
                if (slot->age == Get(definition, kDropTime)) {
                    if (slot->target == 0) {
                        EndShot(slot, node);
                        return false;
                    }
                    FollowTarget(node, slot);
                    Pitch(node) = static_cast<int32_t>(0u - static_cast<uint32_t>(Pitch(node)));
                }
            } else {
                FollowTarget(node, slot);
            }
            break;
        default:
            break;
    }
    return true;
}

// The beam: its length reaches to the nearest hit; a model in it is hit every
// tick. False when the beam ended.
static bool BeamStep(ShotSlot* slot, WorldObject* node, const ShotDefinition* definition, WorldContext* world) {
    const int32_t lifetime = Word(definition, kLifetime);
    if (lifetime <= 0) {
        // Without a lifetime the beam has no length and would never end.
        node->word188 = 0;
        EndShot(slot, node);
        return false;
    }
    // The whole reach of the beam at once: lifetime 20 and speed 4096 give 81920. The product is
    // taken in 64 bits and held between 0 and INT32_MAX, since it is used as a signed 32-bit ray
    // length.
    const int32_t length = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{lifetime} * slot->speed, 0, INT32_MAX));
    node->word188 = static_cast<uint32_t>(length);
    ShotHits hits;
    Shot_TestImpacts(node, slot, length, &hits);
    const Impact impact = NearestImpact(hits, length);
    if (impact != Impact::kNone) node->word188 = static_cast<uint32_t>(ImpactDistance(hits, impact));
    if (impact == Impact::kModel) {
        ModelRuntime* runtime = RuntimeOfNode(hits.modelNode);
        Diplomacy_ReactToHit(runtime, slot);
        // The class damage is spread over the lifetime because the beam hits in each tick. The
        // division drops the remainder: 100 over 30 ticks is 3 per tick. The lifetime is known to
        // be above 0 here.
        const int32_t damage = Word(definition, kClassDamage + 4 * hits.targetClass) / lifetime;
        if (runtime != nullptr) {
            ModelRuntime_ApplyShotDamageSplit(static_cast<uint32_t>(Heading(node)), Shot_OwnerFaction(slot), damage,
                                              runtime);
        }
    }
    // Damage repeats, but the impact effect comes once per beam, at its first hit of any sort;
    // later hits elsewhere emit nothing.
    if (impact != Impact::kNone && (slot->flags & kShotImpactEmitted) == 0) {
        slot->flags |= kShotImpactEmitted;
        EmitImpact(hits, impact, node, definition, world);
    }
    Spin(node) = static_cast<int32_t>(static_cast<uint32_t>(Spin(node)) + Get(definition, kSpin));
    return true;
}

// A moving shot's step; false when it ended.
static bool FlightStep(ShotSlot* slot, WorldObject* node, const ShotDefinition* definition, WorldContext* world) {
    ShotHits hits;
    // Tested before the move and over the full distance of this tick, so a fast shot can't jump
    // over a thin obstacle.
    Shot_TestImpacts(node, slot, slot->speed, &hits);
    const Impact impact = NearestImpact(hits, slot->speed);
    if (impact == Impact::kModel) {
        ModelRuntime* runtime = RuntimeOfNode(hits.modelNode);
        Diplomacy_ReactToHit(runtime, slot);
        const int32_t damage = Word(definition, kClassDamage + 4 * hits.targetClass);
        // Heading and faction are copied and the effect is emitted while node and slot still
        // belong to this shot. The damage comes last, after EndShot, when the slot may already be
        // taken again.
        const uint32_t heading = static_cast<uint32_t>(Heading(node));
        const uint32_t faction = Shot_OwnerFaction(slot);
        EmitImpact(hits, impact, node, definition, world);
        EndShot(slot, node);
        if (runtime != nullptr) ModelRuntime_ApplyShotDamageSplit(heading, faction, damage, runtime);
        return false;
    }
    if (impact != Impact::kNone) {
        EmitImpact(hits, impact, node, definition, world);
        EndShot(slot, node);
        return false;
    }
    FixedVector step;
    FixedMath_VectorFromAngles(&step, static_cast<uint32_t>(Pitch(node)) - static_cast<uint32_t>(slot->pitchOffset),
                               static_cast<uint32_t>(Heading(node)), slot->speed);
    MoveNodeBy(node, step);
    // Comes after the move, so the turn shapes the next tick, and before AfterMove, which for a
    // ballistic shot sets the angles from the velocity instead.
    Home(node, slot, definition);
    Spin(node) = static_cast<int32_t>(static_cast<uint32_t>(Spin(node)) + Get(definition, kSpin));
    return AfterMove(slot, node, definition);
}

// One step of a shot's flight; false when the shot ended.
static bool ShotStep(WorldContext* world, ShotSlot* slot, WorldObject* node) {
    const ShotDefinition* definition = DefinitionOf(slot);
    if (definition == nullptr) {
        EndShot(slot, node);
        return false;
    }
    // Counted before the flight, so the first step already sees age 1 and a ramped shot gets a
    // speed above rest for the next tick where the rounding allows it.
    slot->age += 1;
    slot->frameTimer = static_cast<int32_t>(static_cast<uint32_t>(slot->frameTimer) + 16);
    const int32_t period = Word(definition, kFramePeriod);
    const int32_t count = Word(definition, kFrameCount);
    // Guards an animation without frames or without a period, which stays on frame 0.
    if (period <= 0 || count <= 0) {
        slot->frame = 0;
    } else if (slot->frameTimer >= period) {
        // Keeps the remainder, so the average rate holds. With period 50 the timer starts at 50,
        // becomes 66 in the first step and falls to 16 as frame 1 is shown; three steps later 64
        // leaves 14 and frame 2.
        slot->frameTimer -= period;
        slot->frame = slot->frame + 1 >= static_cast<uint32_t>(count) ? 0 : slot->frame + 1;
    }
    node->textureFrame = slot->frame;

    const int32_t left = slot->lifetime;
    slot->lifetime = static_cast<int32_t>(static_cast<uint32_t>(left) - 1);
    // The old value is compared, so a lifetime of 3 flies two steps and ends in the third without
    // moving. A lifetime of 0 does not match here and counts on below zero; such a shot has to end
    // by an impact or by its kind's own rule.
    if (left == 1) {
        EndShot(slot, node);
        return false;
    }

    const int32_t trail = slot->trailTimer;
    slot->trailTimer = static_cast<int32_t>(static_cast<uint32_t>(trail) - 1);
    // The same countdown as the lifetime: interval 3 emits in every third step, while 0 has
    // already passed 1 and emits nothing. The timer is reloaded even if the mesh lacks the trail
    // point.
    if (trail == 1) {
        slot->trailTimer = Word(definition, kTrailInterval);
        FixedVector point;
        if (MeshPoint(node, 1, 3, &point)) {
            Effect_Create(0, 0, 0, 0x4000, 0, point.z, point.y, point.x, EffectAt(definition, kTrailEffect), world);
        }
    }

    const bool flying = Get(definition, kKind) == kShotBeam ? BeamStep(slot, node, definition, world)
                                                            : FlightStep(slot, node, definition, world);
    if (!flying) return false;
    // Only for a shot that is still alive; after EndShot the node has left the list and must not
    // be touched.
    ModelNode_UpdateTransforms(node);
    ModelNode_UpdateBandMasks(0, node);
    return true;
}

// Runs TickStep steps per call and stops at once when the shot ends, since a further step would
// work on a freed slot.
void Shot_Tick(WorldContext* world, WorldObject* object) {
    ShotSlot* slot = Ptr32_ToPointer<ShotSlot>(object->owner);
    if (slot == nullptr) return;
    for (int32_t i = 0; i < TickStep; ++i) {
        if (!ShotStep(world, slot, object)) return;
    }
}

// --- light and sound ---

void Shot_UpdateLight(WorldContext* world, WorldObject* object) {
    ShotSlot* slot = Ptr32_ToPointer<ShotSlot>(object->owner);
    const ShotDefinition* definition = slot != nullptr ? DefinitionOf(slot) : nullptr;
    if (definition == nullptr) return;
    // The mask is gathered before the draw state is set, because ApplyDrawState also stores the
    // state for the next call and so should run once per update.
    uint32_t area = AreaMaskAt(world, object->matrix.m[10], object->matrix.m[9]);
    if (Get(definition, kKind) == kShotBeam) {
        // A beam is seen where any part of it lies: also at half and at
        // full length.
        const int32_t length = static_cast<int32_t>(object->word188);
        const uint32_t elevation = static_cast<uint32_t>(Pitch(object)) - static_cast<uint32_t>(slot->pitchOffset);
        for (const int32_t reach : {length / 2, length}) {
            FixedVector ahead;
            FixedMath_VectorFromAngles(&ahead, elevation, static_cast<uint32_t>(Heading(object)), reach);
            area |= AreaMaskAt(world, static_cast<int32_t>(static_cast<uint32_t>(object->matrix.m[10]) + ahead.y),
                               static_cast<int32_t>(static_cast<uint32_t>(object->matrix.m[9]) + ahead.x));
        }
    }
    ApplyDrawState(world, object, slot, area);
    // Sets the tint from the object's state before RefreshTint multiplies the definition's tint
    // into it; without this step the multiplication would build up from call to call.
    ModelTint_ApplyForState(object);
    RefreshTint(object, definition);
}

void Shot_RevealNone(WorldContext*, WorldObject*) {}

void Shot_PlaySound(WorldContext* world, WorldObject* object) {
    const ShotSlot* slot = Ptr32_ToPointer<const ShotSlot>(object->owner);
    const ShotDefinition* definition = slot != nullptr ? DefinitionOf(slot) : nullptr;
    if (definition == nullptr || world->soundTable == 0) return;
    const uint32_t row = Get(definition, kSoundRow);
    // The row comes from the definition, so it is checked against the table's size before the
    // table is read.
    if (row >= world->soundCount) return;
    const uint8_t* table = Ptr32_ToPointer<const uint8_t>(world->soundTable);
    // Rows are 8 bytes apart and the first word of each points to the sound.
    LoopingSoundRow* sound = Ptr32_ToPointer<LoopingSoundRow>(Get(table, 8 * row));
    if (sound == nullptr || sound->sample == 0) return;
    // A shot the view can't see is silent too: its volumes are simply not raised in this call.
    if (FieldVisibility_IsHidden(object->matrix.m[10], object->matrix.m[9], world)) return;
    const FixedVector position = PositionOf(object);
    PositionalSound_SetLoopingVolumes(Get(definition, kSoundRange), Get(definition, kSoundVolume), &position, sound);
}

// --- saved slots ---

// A saved offset is good when it names the start of a record of its pool.
static bool NamesRecord(uint32_t offset, uint32_t last, uint32_t recordBytes) {
    // Offsets count from 1. For records of 100 bytes 1, 101 and 201 are good, while 0 and 100 are
    // not. The first test also keeps offset - 1 from wrapping for 0.
    return offset >= 1 && offset <= last && (offset - 1) % recordBytes == 0;
}

// In a loaded slot node, target and owner are offsets into their pools and definition is an id.
// Each is checked and then replaced by a pointer, so this must run once per load, after the pools
// and definitions are in place; a second run would take the pointers for offsets.
void ShotSlots_ValidateLoaded() {
    if (ShotPool == nullptr) return;
    ShotPool[0].trailTimer = ~ShotPool[0].trailTimer;
    for (uint32_t i = 0; i < kShotPoolCount; ++i) {
        ShotSlot& slot = ShotPool[i];
        if (slot.node == 0) continue;
        if (!NamesRecord(slot.node, 0x3FFF01, sizeof(WorldObject)) || WorldObjectPoolOrigin == nullptr) {
            Log_Write("shot: saved slot %d has model node offset 0x%08X outside the world object pool, dropped",
                      static_cast<int>(i), slot.node);
            // Setting node to 0 frees the slot, so its other fields need no repair.
            slot.node = 0;
            continue;
        }
        if (slot.target != 0 &&
            (!NamesRecord(slot.target, 0x3FFE01, sizeof(ModelRuntime)) || ModelRuntimePoolOrigin == nullptr)) {
            Log_Write("shot: saved slot %d has target offset 0x%08X outside the model runtime pool, cleared",
                      static_cast<int>(i), slot.target);
            // A shot can live without a target: it stops homing, and one that lobs and drops ends
            // at its drop time.
            slot.target = 0;
        }
        if (slot.owner != 0 && (!NamesRecord(slot.owner, 0x47EE1, sizeof(Army)) || ArmyPoolOrigin == nullptr)) {
            Log_Write("shot: saved slot %d has owner army offset 0x%08X outside the army pool, cleared",
                      static_cast<int>(i), slot.owner);
            // Without an owner, Shot_OwnerFaction falls back on the faction bits in the flags, and
            // the impact test excludes no model.
            slot.owner = 0;
        }
        // The offsets are known to be good here, and 0 is skipped below so that "none" doesn't
        // turn into the address of the pool's origin.
        slot.node = Ptr32_FromPointer(WorldObjectPoolOrigin + slot.node);
        if (slot.target != 0) slot.target = Ptr32_FromPointer(ModelRuntimePoolOrigin + slot.target);
        if (slot.owner != 0) slot.owner = Ptr32_FromPointer(ArmyPoolOrigin + slot.owner);
        // Looked up by id, since a pointer from the saving session would mean nothing now.
        ShotDefinition* definition = ShotAsset_Find(slot.definition);
        if (definition == nullptr) {
            Log_Write("shot: saved slot %d has shot definition %u, which is not loaded, dropped", static_cast<int>(i),
                      slot.definition);
            slot.node = 0;
            continue;
        }
        slot.definition = Ptr32_FromPointer(definition);
    }
}
