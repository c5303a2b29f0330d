// Effects: the pool and its graphics, creation, the per-tick run of the four
// effect kinds, the owner actions, the light hook and the check of saved
// slots (see effects.h).
#include "world/effects.h"

#include <algorithm>
#include <cstring>

#include "audio/positional.h"
#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "core/service_slots.h"
#include "core/text.h"
#include "data/asset_common.h"
#include "data/effect_asset.h"
#include "data/image_assets.h"
#include "data/model_asset.h"
#include "data/shot_asset.h"
#include "data/sprite_asset.h"
#include "world/dynamic_light_table.h"
#include "terrain/field_area.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "world/army.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/pool_graphics.h"
#include "world/shots.h"
#include "world/ground_units.h"

// Runs short-lived effects such as animated, moving, shooting and toppling models, each made of a
// pool slot for its counters and a world object that is drawn. Effect_Create links the two in both
// directions, Effect_Tick advances them one step per game tick unit, and ending an effect unlinks
// the object and frees the slot. On the way an effect can carry a light, leave a trail, fire
// shots, spawn a follow-up and act once on its owner. Slots are reused, so the link back from slot
// to object is checked before use. After a savegame is loaded, Effect_FixSavedSlots must turn
// stored offsets and ids into addresses before any slot is run.
EffectSlot* EffectPool = nullptr;
uint8_t* EffectPoolOrigin = nullptr;
uint32_t EffectTexture = 0;
uint32_t EffectPalette = 0;

namespace {

// Effect definition fields.
enum : uint32_t {
    // Byte offsets into a definition, read through Get and GetSigned. The follow-up, shot and mesh
    // words hold 32-bit pointers, while the trail word holds an id that is looked up at each
    // emission.
    kDefKind = 0,
    kDefId = 8,
    kDefFrameCount = 12,
    kDefFollowUpFrames = 16,
    kDefFollowUp = 20,
    kDefShotInterval = 24,
    kDefShot = 28,
    kDefSpeed = 32,
    // Counted in passed frames for an emitter but in steps for a toppling effect, because Step and
    // Topple count it down in different places.
    kDefOwnerDelay = 36,
    // In sixteenths of a tick: a step adds 16, so a period of 32 shows each frame for two steps.
    kDefFramePeriod = 40,
    kDefSound = 44,
    kDefFlags = 48,
    // The low 24 bits are the colour, the top byte the radius in units of 256: 0x10FF8000 gives
    // colour 0xFF8000 and radius 4096.
    kDefLightColour = 52,
    // Passed on as the light's duration: ticks to grow to the full radius, or 0 for full size at
    // once.
    kDefLightParameter = 56,
    kDefLightFade = 60,
    kDefLightStart = 64,
    kDefLightEnd = 68,
    kDefTrail = 72,
    kDefTrailInterval = 76,
    kDefFadeIn = 80,
    kDefFadeOut = 84,
    kDefTopple = 88,
    kDefGroundFade = 92,
    kDefTint = 96,
    kDefScaleStart = 100,
    kDefScaleEnd = 104,
    kDefSoundVolume = 108,
    kDefSoundRange = 112,
    kDefMesh = 116,
};
enum : uint32_t { kFlagRandomSpin = 0x1, kFlagArmyGraphics = 0x2 };

// Node flag 0x800: the node is drawn at its scale word (+192).
constexpr uint32_t kObjectScaled = 0x800;
constexpr uint32_t kDrawBits = kObjectTintBright | kObjectTintMarked;
constexpr int32_t kVisibilityRadius = 4096;
// A definition whose scale starts and ends at this value is drawn without the scale flag, and Step
// then skips the scale.
constexpr int32_t kUnitScale = 4096;

// Level data: a path that does not fit the effect graphics' name buffer.
constexpr uint32_t kEffectLevelRejected = 57;
// Includes the terminating zero, so the longest path accepted has 263 units.
constexpr uint32_t kEffectPathUnits = 264;

// Saved references: the last record start of each pool.
constexpr uint32_t kLastObjectOffset = (kWorldObjectPoolCount - 1) * sizeof(WorldObject) + 1;  // 0x3FFF01
constexpr uint32_t kLastRuntimeOffset = (kModelRuntimePoolCount - 1) * sizeof(ModelRuntime) + 1;  // 0x3FFE01
constexpr uint32_t kLastArmyOffset = (kArmyPoolCount - 1) * sizeof(Army) + 1;  // 0x47EE1
// Savegames hold these offsets, so a change to a pool's count or record size must fail here and
// not shift the bounds unnoticed.
static_assert(kLastObjectOffset == 0x3FFF01 && kLastRuntimeOffset == 0x3FFE01 && kLastArmyOffset == 0x47EE1);

// A shot definition's per-material impact records: the crater depth words
// +224 + 4m (m = 0..30); the radius lies 128 bytes after one, the material
// the crater gives 256 bytes after it.
constexpr uint32_t kImpactFirst = 224;
// The last of 31 depth words, at 224 + 120 = 344.
constexpr uint32_t kImpactLast = 224 + 4 * 30;
constexpr uint32_t kImpactRadius = 128;
constexpr uint32_t kImpactMaterial = 256;
// A saved crater owner keeps its material from this bit on.
constexpr uint32_t kCraterMaterialShift = 24;

uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }
int32_t GetSigned(const void* record, uint32_t offset) { return static_cast<int32_t>(Get(record, offset)); }

// Counts a countdown down by one, wrapping as unsigned; true when it was 1.
bool CountDown(int32_t* countdown) {
    // A countdown that starts at 0 wraps to 0xFFFFFFFF and doesn't fire, so 0 in a definition in
    // practice switches the event off. Starting at 3, it fires on the third call.
    const uint32_t before = static_cast<uint32_t>(*countdown);
    *countdown = static_cast<int32_t>(before - 1);
    return before == 1;
}

// Keeps the low 32 bits, so a position that leaves the range wraps instead of overflowing:
// 0x80000000 becomes -0x80000000.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

const void* MeshOf(const WorldObject* node) { return Ptr32_ToPointer<const void>(node->mesh); }

// The slot of an effect object, when the object is one and its slot names it
// back; null otherwise (a record out of the pool or a stale link).
EffectSlot* SlotOf(const WorldObject* object) {
    if (object == nullptr || object->kind != kObjectEffect || EffectPool == nullptr) return nullptr;
    const uint8_t* slot = Ptr32_ToPointer<const uint8_t>(object->owner);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(EffectPool);
    // The owner word must lie inside the pool and on a slot boundary before it is used as a slot.
    if (slot < base || slot >= base + kEffectPoolBytes || (slot - base) % sizeof(EffectSlot) != 0) return nullptr;
    EffectSlot* effect = EffectPool + (slot - base) / sizeof(EffectSlot);
    return effect->node == Ptr32_FromPointer(object) ? effect : nullptr;
}

// A point of the mesh (index, kind) in world coordinates; the node's
// position when the mesh has no such point.
FixedVector PointOf(const WorldObject* node, uint32_t index, uint32_t kind) {
    FixedVector local{0, 0, 0};
    // The local point starts at the mesh origin, so transforming it without a matching entry
    // yields the node's own position.
    if (const void* mesh = MeshOf(node); mesh != nullptr) ModelDefinition_CopyKeyedEntry(index, kind, mesh, &local);
    FixedVector out;
    FixedMath_TransformPoint(&out, &local, &node->matrix);
    return out;
}

// The definition's textures (the army graphics of faction 0 or the effect
// graphics), its mesh and the mesh's radius.
void SetGraphics(WorldObject* node, const EffectDefinition* definition) {
    if ((Get(definition, kDefFlags) & kFlagArmyGraphics) != 0) {
        node->texture = FactionArmyGraphics[0].texture;
        node->palette = FactionArmyGraphics[0].palette;
    } else {
        node->texture = EffectTexture;
        node->palette = EffectPalette;
    }
    node->mesh = Get(definition, kDefMesh);
    const void* mesh = MeshOf(node);
    node->radius = mesh != nullptr ? GetSigned(mesh, 216) : 0;
    node->word68 = -1;
}

// The light at the mesh's light point (0, kind 4), when the mesh has one.
void CreateLight(WorldObject* node, const EffectDefinition* definition) {
    const void* mesh = MeshOf(node);
    const uint8_t* entry = nullptr;
    if (mesh == nullptr || !ModelDefinition_FindKeyedEntry(0, 4, mesh, &entry)) return;
    FixedVector point;
    ModelNode_LocalToWorld(&point, entry, node);
    const uint32_t colour = Get(definition, kDefLightColour);
    // A colour of 0 or a full light table gives no light; the link is then 0 and the effect runs
    // on dark.
    DynamicLight* light = DynamicLights_Add(static_cast<int32_t>(Get(definition, kDefLightParameter)),
                                            static_cast<int32_t>((colour >> 24) << 8), colour & 0xFFFFFF, point.z,
                                            point.y, point.x);
    node->word92 = light != nullptr ? Ptr32_FromPointer(light) : 0;
}

// Lets the node's light fade over the definition's fade time; the node lets
// go of it (a faded record may be taken by another light).
void FadeLight(WorldObject* node, const EffectDefinition* definition) {
    DynamicLight* light = Ptr32_ToPointer<DynamicLight>(node->word92);
    if (light == nullptr) return;
    // A negative fade time becomes 0, which removes the light at once. Cast directly to unsigned
    // it would turn into a fade of billions of ticks.
    DynamicLights_FadeOut(static_cast<uint32_t>(std::max(GetSigned(definition, kDefLightFade), 0)), light);
    node->word92 = 0;
}

// Shifts the light by the node's step instead of placing it at the node, because it sits at the
// mesh's light point and must keep that distance.
void MoveLight(WorldObject* node, int32_t dz, int32_t dy, int32_t dx) {
    DynamicLight* light = Ptr32_ToPointer<DynamicLight>(node->word92);
    if (light == nullptr) return;
    DynamicLight_MoveTo(light, Wrap(int64_t{light->z} + dz), Wrap(int64_t{light->y} + dy),
                        Wrap(int64_t{light->x} + dx));
}

void ApplyTint(WorldObject* node, const EffectSlot* slot, const EffectDefinition* definition) {
    node->tint = (node->flags & kObjectTintBright) != 0 ? Colour_MultiplyTint(slot->colour, Get(definition, kDefTint))
                                                         : 0xFFFFFFu;
}

// The frames of the whole animation in ticks: frame count x period / 16.
int64_t Duration(const EffectDefinition* definition) {
    // Eight frames with a period of 32 last 8 * 32 / 16 = 16 ticks. The product is formed in 64
    // bits so that large values don't overflow.
    return (int64_t{GetSigned(definition, kDefFrameCount)} * GetSigned(definition, kDefFramePeriod)) >> 4;
}

// The light is let go first, while the node still holds its link. Clearing slot->node frees the
// slot for the next Effect_Create, so callers must touch neither afterwards and return at once.
void End(WorldObject* node, EffectSlot* slot, const EffectDefinition* definition) {
    FadeLight(node, definition);
    WorldObject_Unlink(node);
    slot->node = 0;
}

void PlayCreationSound(WorldContext* world, const WorldObject* node, const EffectDefinition* definition) {
    const uint32_t index = Get(definition, kDefSound);
    // Index 0 means no sound. The index comes from the definition and is checked against the table
    // size before the table is read.
    if (index == 0 || index >= world->soundCount || world->soundTable == 0) return;
    const uint8_t* table = Ptr32_ToPointer<const uint8_t>(world->soundTable);
    // Table entries are 8 bytes long, and the first word of each points to the sound row.
    const LoopingSoundRow* row = Ptr32_ToPointer<const LoopingSoundRow>(Get(table, 8 * index));
    if (row == nullptr || row->sample == 0) return;
    const FixedVector position = {node->matrix.m[9], node->matrix.m[10], node->matrix.m[11]};
    PositionalSound_Play(Get(definition, kDefSoundRange), Get(definition, kDefSoundVolume), &position, &row->sample);
}

// One shot from the emitter point (shotIndex, kind 2) outward, away from the
// node through the point; past the last point nothing is fired.
void FireShot(WorldContext* world, WorldObject* node, EffectSlot* slot, const EffectDefinition* definition) {
    ShotDefinition* shot = Ptr32_ToPointer<ShotDefinition>(Get(definition, kDefShot));
    const void* mesh = MeshOf(node);
    const uint8_t* entry = nullptr;
    if (shot == nullptr || mesh == nullptr || !ModelDefinition_FindKeyedEntry(slot->shotIndex, 2, mesh, &entry)) {
        return;
    }
    FixedVector from;
    ModelNode_LocalToWorld(&from, entry, node);
    // The aim is the node's position mirrored through the emitter point: with the node at x 1000
    // and the point at 1300, the shot flies towards 1600.
    const int32_t toX = Wrap(2 * int64_t{from.x} - node->matrix.m[9]);
    const int32_t toY = Wrap(2 * int64_t{from.y} - node->matrix.m[10]);
    const int32_t toZ = Wrap(2 * int64_t{from.z} - node->matrix.m[11]);
    Shot_Create(nullptr, nullptr, toZ, toY, toX, from.z, from.y, from.x, shot, world);
    // The index grows only when a shot was fired, so after the last emitter point it stays put and
    // later calls find nothing.
    ++slot->shotIndex;
}

void FollowUp(WorldContext* world, WorldObject* node, EffectSlot* slot, const EffectDefinition* definition) {
    // The countdown isn't set again after it fires, so an effect spawns its follow-up once.
    if (CountDown(&slot->followUpCountdown)) {
        Effect_SpawnFollowUp(world, node, Ptr32_ToPointer<EffectDefinition>(Get(definition, kDefFollowUp)));
    }
}

void Move(WorldObject* node, const EffectDefinition* definition) {
    FixedVector step;
    // The direction comes from the pitch and from the roll word, which Effect_Create fills with
    // the heading of movement.
    FixedMath_VectorFromAngles(&step, static_cast<uint32_t>(node->pitch), static_cast<uint32_t>(node->roll),
                               GetSigned(definition, kDefSpeed));
    node->matrix.m[9] = Wrap(int64_t{node->matrix.m[9]} + step.x);
    node->matrix.m[10] = Wrap(int64_t{node->matrix.m[10]} + step.y);
    node->matrix.m[11] = Wrap(int64_t{node->matrix.m[11]} + step.z);
    MoveLight(node, step.z, step.y, step.x);
    // Brings the pitch 1/64 of the way towards 0x4000 per step: 0 becomes 256, and 0x4000 stays as
    // it is. It is done after the move, so the new pitch counts from the next step.
    node->pitch = static_cast<int32_t>((int64_t{node->pitch} * 63 + 0x4000) >> 6);
}

// Kind 4: tips over about its base until the tipped direction would point
// into the ground, then lies there and fades. False when the effect ended.
bool Topple(WorldContext* world, WorldObject* node, EffectSlot* slot, const EffectDefinition* definition) {
    const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid);
    int32_t height = 0;
    uint32_t tilt = 0;
    // Without a grid or a height at this place, the pitch, colour and owner countdown stay as they
    // are; the frame count in Step can still end the effect.
    if (grid == nullptr || !FieldGrid_HeightAndTiltAt(node->matrix.m[10], node->matrix.m[9], grid, &height, &tilt)) {
        return true;
    }
    FixedVector normal;
    // The tilt word packs the two angles of the ground's normal, one in each half.
    FixedMath_UnitVectorFromAngles(&normal, tilt >> 16, tilt & 0xFFFF);
    const uint64_t age = slot->age;
    // The drop is taken from the current pitch, so it adds up and the fall speeds up. With a
    // topple word of 2 and pitch 16384, the first steps give 16382, 16374 and 16356.
    const uint64_t drop = age * age * static_cast<uint64_t>(Get(definition, kDefTopple));
    const uint32_t tipped = static_cast<uint32_t>(node->pitch) - static_cast<uint32_t>(drop);
    FixedVector direction;
    FixedMath_UnitVectorFromAngles(&direction, tipped, static_cast<uint32_t>(node->roll));
    const int64_t dot = int64_t{normal.x} * direction.x + int64_t{normal.y} * direction.y +
                        int64_t{normal.z} * direction.z;
    // A dot product of 0 or more means the tipped direction still points above the ground's
    // surface, so the new pitch is accepted.
    if (dot >= 0) {
        node->pitch = static_cast<int32_t>(tipped);
        // Sets full alpha here, since creation leaves it at 0 and Step's fade section passes over
        // toppling effects.
        slot->colour = 0xFFFFFFFFu;
    } else {
        // Here the last accepted pitch is kept and alpha falls. The end is tested before the
        // subtraction: with a ground fade of 100, alpha goes 255, 155, 55, 0, and the step after
        // that ends the effect.
        if (slot->colour < 0x1000000u) {
            End(node, slot, definition);
            return false;
        }
        const int64_t alpha = std::clamp<int64_t>(int64_t{slot->colour >> 24} - GetSigned(definition, kDefGroundFade),
                                                  0, 255);
        slot->colour = static_cast<uint32_t>(alpha) << 24 | (slot->colour & 0xFFFFFF);
    }
    ApplyTint(node, slot, definition);
    // Counted every step once the height is known, whether the model is still falling or already
    // lying.
    if (CountDown(&slot->ownerActionCountdown)) Effect_RunOwnerAction(world, node, slot);
    return true;
}

// One step of an effect; false when it ended.
bool Step(WorldContext* world, WorldObject* node, EffectSlot* slot, const EffectDefinition* definition) {
    const uint32_t kind = Get(definition, kDefKind);
    const int32_t count = GetSigned(definition, kDefFrameCount);
    const int32_t period = GetSigned(definition, kDefFramePeriod);
    const int64_t duration = Duration(definition);

    // 1. Frames. A period of 0 or below passes a frame every step; with it,
    // or with a frame count of 0 or below, the drawn frame stays 0.
    bool framePassed = false;
    slot->frameTimer += 16;
    if (period <= 0 || slot->frameTimer >= static_cast<uint32_t>(period)) {
        // The remainder is carried over so that uneven periods keep their average. With a period
        // of 40 the timer runs 16, 32, 48, passes a frame and keeps 8, then 24, 40: two frames in
        // five steps.
        slot->frameTimer = period <= 0 ? 0 : slot->frameTimer - static_cast<uint32_t>(period);
        // The effect ends when its last frame has passed. A frame count of 0 wraps in the
        // countdown, so frames don't end such an effect.
        if (CountDown(&slot->framesLeft)) {
            End(node, slot, definition);
            return false;
        }
        if (count <= 0 || period <= 0) {
            node->textureFrame = 0;
        } else {
            node->textureFrame = node->textureFrame + 1 >= static_cast<uint32_t>(count) ? 0 : node->textureFrame + 1;
        }
        // A light start of 0 was already served at creation and wraps here, so this makes lights
        // with a later start. The link test prevents a second light from replacing one that would
        // then never be faded.
        if (CountDown(&slot->lightCountdown) && node->word92 == 0) CreateLight(node, definition);
        if (CountDown(&slot->lightEndCountdown)) FadeLight(node, definition);
        framePassed = true;
    }

    // 2. Alpha: fade in over the first +80 ticks, out over the last +84 of
    // the duration; a fade of 0 or below is none.
    const int64_t age = slot->age;
    if (kind != kEffectToppling) {
        const int64_t fadeIn = GetSigned(definition, kDefFadeIn);
        const int64_t fadeOut = GetSigned(definition, kDefFadeOut);
        int64_t alpha = 255;
        if (fadeIn > 0 && age < fadeIn) {
            // With a fade-in of 10, age 4 gives 4 * 255 / 10 = 102. The age is still the one
            // before this step, so the first step draws alpha 0.
            alpha = age * 255 / fadeIn;
        } else if (fadeOut > 0 && age >= duration - fadeOut) {
            // With a duration of 16 and a fade-out of 5, age 13 gives 3 * 255 / 5 = 153. Where
            // both fades overlap, the fade-in wins.
            alpha = (duration - age) * 255 / fadeOut;
        }
        // An age past the duration would make alpha negative and spill into the other bits when
        // shifted.
        alpha = std::clamp<int64_t>(alpha, 0, 255);
        slot->colour = static_cast<uint32_t>(alpha) << 24 | (slot->colour & 0xFFFFFF);
        ApplyTint(node, slot, definition);
    }

    // 3. Scale from start to end over the duration; a duration of 0 or below
    // takes the end scale.
    if ((node->flags & kObjectScaled) != 0) {
        const int64_t start = GetSigned(definition, kDefScaleStart);
        const int64_t end = GetSigned(definition, kDefScaleEnd);
        // From 4096 to 8192 over 16 ticks, age 4 gives 4096 + 4 * 4096 / 16 = 5120. The product
        // can exceed 64 bits with extreme definition values, hence the wider type.
        const __int128 scale = duration <= 0 ? end : start + static_cast<__int128>(age) * (end - start) / duration;
        node->word192 = static_cast<uint32_t>(static_cast<uint64_t>(scale));
    }

    // 4.
    ++slot->age;

    // 5. Trail (the trail definition is named by its id).
    if (CountDown(&slot->trailTimer)) {
        // Set again before the lookup, so a missing trail definition costs one emission and not
        // the rhythm. An interval of 0 never gets here in practice, as the countdown wraps.
        slot->trailTimer = GetSigned(definition, kDefTrailInterval);
        if (const uint32_t trailId = Get(definition, kDefTrail); trailId != 0) {
            if (EffectDefinition* trail = EffectAsset_Find(trailId); trail != nullptr) {
                const FixedVector point = PointOf(node, 1, 3);
                // Trail effects are created without an owner and with fixed angles, so they don't
                // take over the parent's direction.
                Effect_Create(kEffectOwnerNone, 0, 0, 0x4000, 0, point.z, point.y, point.x, trail, world);
            }
        }
    }

    // 6. Follow-up, shots and owner action, once a frame passed.
    if (framePassed) {
        // Moving and toppling effects don't use the follow-up word; toppling ones count the owner
        // action in Topple.
        if (kind == kEffectPlain) {
            FollowUp(world, node, slot, definition);
        } else if (kind == kEffectEmitter) {
            if (CountDown(&slot->shotCountdown)) {
                // The interval restarts even when FireShot has run out of emitter points.
                slot->shotCountdown = GetSigned(definition, kDefShotInterval);
                FireShot(world, node, slot, definition);
            }
            FollowUp(world, node, slot, definition);
            if (CountDown(&slot->ownerActionCountdown)) Effect_RunOwnerAction(world, node, slot);
        }
    }

    // 7, 8. Movement and toppling, every step.
    if (kind == kEffectMoving) {
        Move(node, definition);
        // Refreshed after every step, not just once per tick, because the next step's trail point
        // is computed from the matrix.
        ModelNode_UpdateTransforms(node);
    } else if (kind == kEffectToppling) {
        // On false the node is already unlinked and must not be updated.
        if (!Topple(world, node, slot, definition)) return false;
        ModelNode_UpdateTransforms(node);
    }
    return true;
}

// True when `address` is one of the crater depth words of a loaded shot
// definition.
bool IsImpactWord(uint32_t address) {
    for (ShotDefinition* shot : ShotDefinitionTable) {
        if (shot == nullptr) continue;
        const uint64_t base = Ptr32_FromPointer(shot);
        // The base is held in 64 bits so that adding the offset can't wrap. For a definition at
        // base, base + 228 is accepted as material 1 and base + 226 is not.
        if (address >= base + kImpactFirst && address <= base + kImpactLast && (address - base) % 4 == 0) return true;
    }
    return false;
}

// Can be called with nothing loaded. Both pool pointers are cleared together, as the origin is
// only valid for this block.
void FreePoolAndGraphics() {
    if (EffectPool != nullptr) ArenaHooks.Free(EffectPool);
    EffectPool = nullptr;
    EffectPoolOrigin = nullptr;
    PoolGraphics_Release(&EffectTexture, &EffectPalette);
}

}  // namespace

// --- the pool ---

bool EffectPool_Load(const char16_t* path, uint32_t* error) {
    *error = 0;
    // The old pool goes first, so after a failed load there is no pool, and Effect_Create and the
    // hooks treat that as having no effects.
    FreePoolAndGraphics();
    // The length is searched only up to the limit, so a path without a terminator isn't read
    // beyond 264 units.
    uint32_t length = 0;
    while (path != nullptr && length < kEffectPathUnits && path[length] != 0) ++length;
    if (path == nullptr || length >= kEffectPathUnits) {
        Log_Write("EffectPool_Load: effect graphics path longer than %u units, level not loaded",
                  kEffectPathUnits - 1);
        *error = kEffectLevelRejected;
        return false;
    }
    void* block = nullptr;
    if (!PoolGraphics_Load(path, length, kEffectPathUnits, kEffectPoolBytes, &EffectTexture, &EffectPalette, &block,
                           error)) {
        return false;
    }
    EffectPool = static_cast<EffectSlot*>(block);
    // One byte before the block, so that offset 1 is the first slot and 0 stays free to mean none.
    EffectPoolOrigin = static_cast<uint8_t*>(block) - 1;
    return true;
}

void EffectPool_Free() {
    FreePoolAndGraphics();
    SpriteAsset_ReleaseOwned(kSpriteOwnerEffect);
    for (EffectDefinition*& definition : EffectDefinitionTable) {
        // The mesh word is cleared while the table still names the definition, so a definition
        // used again doesn't point to a released mesh. The table then just forgets it; its memory
        // isn't freed here.
        if (definition != nullptr) AssetBytes_Put32(definition, kDefMesh, 0);
        definition = nullptr;
    }
}

EffectDefinition* EffectDefinition_FindOrReport(uint32_t id) {
    EffectDefinition* definition = EffectAsset_Find(id);
    // The missing number is noted and null is still returned, so callers must handle null.
    if (definition == nullptr) AssetTables_NoteNumber(id);
    return definition;
}

// --- creation ---

EffectSlot* Effect_Create(uint32_t ownerKind, uint32_t owner, uint32_t angle20, uint32_t angle16, uint32_t angle12,
                          int32_t z, int32_t y, int32_t x, EffectDefinition* definition, WorldContext* world) {
    if (definition == nullptr || world == nullptr || EffectPool == nullptr) return nullptr;
    EffectSlot* slot = nullptr;
    // A slot is free when its node word is 0, and the first such slot is taken.
    for (uint32_t i = 0; i < kEffectPoolCount && slot == nullptr; ++i) {
        if (EffectPool[i].node == 0) slot = &EffectPool[i];
    }
    // The slot is secured before the object is allocated, so a full pool doesn't leave an
    // allocated object that nobody links.
    if (slot == nullptr) return nullptr;
    WorldObject* node = WorldObject_Allocate(world);
    if (node == nullptr) return nullptr;

    // 1. A clean record, linked, at (x, y, z).
    const uint32_t inUse = node->flags;
    std::memset(node, 0, sizeof *node);
    node->flags = inUse;
    node->world = Ptr32_FromPointer(world);
    // The kind first: the list files an object by its kind as it links it.
    node->kind = kObjectEffect;
    WorldObject_LinkIntoList(node);
    *slot = {};
    slot->node = Ptr32_FromPointer(node);
    slot->definition = Ptr32_FromPointer(definition);
    // Completes the link in the other direction; SlotOf accepts the object only when both sides
    // match.
    node->owner = Ptr32_FromPointer(slot);
    node->word188 = 0;
    node->matrix.m[9] = x;
    node->matrix.m[10] = y;
    node->matrix.m[11] = z;

    // 2. Angle words: +12 heading of movement, +16 pitch, +20 visual turn.
    const uint32_t flags = Get(definition, kDefFlags);
    node->roll = static_cast<int32_t>(angle12);
    node->pitch = static_cast<int32_t>(angle16);
    // A random value is drawn only for definitions with the spin flag; otherwise the caller's
    // angle is used.
    node->heading = static_cast<int32_t>((flags & kFlagRandomSpin) != 0 ? RandomHook_Next() & 0xFFFF : angle20);

    // 3. Graphics.
    SetGraphics(node, definition);
    node->flags |= kObjectScaled | kObjectMatrixChanged;
    node->textureFrame = 0;
    node->word96 = 0;
    node->parent = 0;
    node->childCount = 0;
    // The matrix must be current before CreateLight below places the light through it.
    ModelNode_UpdateTransforms(node);

    // 4. Counters, scale, colour and light.
    slot->framesLeft = GetSigned(definition, kDefFrameCount);
    slot->followUpCountdown = GetSigned(definition, kDefFollowUpFrames);
    slot->shotCountdown = GetSigned(definition, kDefShotInterval);
    node->word192 = Get(definition, kDefScaleStart);
    if (GetSigned(definition, kDefScaleStart) == kUnitScale && GetSigned(definition, kDefScaleEnd) == kUnitScale) {
        // Both ends are tested: an effect that starts at 4096 but grows later still needs the
        // flag.
        node->flags &= ~kObjectScaled;
    }
    // White with alpha 0; the first step sets the alpha from the fades or, when toppling, from the
    // fall.
    slot->colour = 0xFFFFFF;
    slot->age = 0;
    slot->frameTimer = 0;
    // The trail's first emission comes one interval after creation, as a
    // shot's does.
    slot->trailTimer = GetSigned(definition, kDefTrailInterval);
    slot->lightCountdown = GetSigned(definition, kDefLightStart);
    slot->lightEndCountdown = GetSigned(definition, kDefLightEnd);
    node->word92 = 0;
    // A start of 0 makes the light now, because the countdown in Step would wrap and not fire for
    // it.
    if (slot->lightCountdown == 0) CreateLight(node, definition);

    // 5. Owner.
    slot->shotIndex = 0;
    slot->owner = owner;
    slot->ownerKind = ownerKind;
    slot->ownerActionCountdown = GetSigned(definition, kDefOwnerDelay);

    // 6. Draw state for the view faction.
    const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid);
    const uint32_t area = FieldVisibility_AreaMask(kVisibilityRadius, y, x, grid);
    uint32_t state[3];
    FieldVisibility_MakeDrawState(state, node->flags, 0, area, world->viewFaction);
    // Kept in the slot so that Effect_UpdateLight can hand the previous state back when it works
    // out the next one.
    slot->drawState = state[0];
    node->tint = 0xFFFFFF;
    node->flags |= (state[2] & kDrawBits) | kObjectTintLight;

    // 7, 8.
    PlayCreationSound(world, node, definition);
    ModelNode_UpdateTransforms(node);
    return slot;
}

// Fills a node owned by the caller with the same look as a created effect, but takes no slot and
// links nothing into the world. The owner stays 0, so SlotOf doesn't treat it as a live effect.
// The random spin is left out, so the angles given are those shown.
bool Effect_FillPreviewNode(WorldObject* node, uint32_t angle20, uint32_t angle16, uint32_t angle12, int32_t z,
                            int32_t y, int32_t x, const EffectDefinition* definition, const WorldContext* world) {
    if (node == nullptr || definition == nullptr || world == nullptr) return false;
    std::memset(node, 0, sizeof *node);
    node->world = Ptr32_FromPointer(world);
    node->kind = kObjectEffect;
    node->matrix.m[9] = x;
    node->matrix.m[10] = y;
    node->matrix.m[11] = z;
    node->roll = static_cast<int32_t>(angle12);
    node->pitch = static_cast<int32_t>(angle16);
    node->heading = static_cast<int32_t>(angle20);
    SetGraphics(node, definition);
    node->flags = kObjectScaled | kObjectMatrixChanged;
    node->word192 = Get(definition, kDefScaleStart);
    if (GetSigned(definition, kDefScaleStart) == kUnitScale && GetSigned(definition, kDefScaleEnd) == kUnitScale) {
        node->flags &= ~kObjectScaled;
    }
    const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid);
    const uint32_t area = FieldVisibility_AreaMask(kVisibilityRadius, y, x, grid);
    uint32_t state[3];
    FieldVisibility_MakeDrawState(state, node->flags, 0, area, world->viewFaction);
    node->tint = 0xFFFFFF;
    node->flags |= (state[2] & kDrawBits) | kObjectTintLight;
    ModelNode_UpdateTransforms(node);
    return true;
}

void Effect_SpawnFollowUp(WorldContext* world, WorldObject* node, EffectDefinition* definition) {
    if (definition == nullptr || node == nullptr) return;
    // The follow-up starts at the mesh's point (0, 3) and takes over the node's three angles, but
    // not its owner, so the owner action isn't run twice.
    const FixedVector point = PointOf(node, 0, 3);
    Effect_Create(kEffectOwnerNone, 0, static_cast<uint32_t>(node->heading), static_cast<uint32_t>(node->pitch),
                  static_cast<uint32_t>(node->roll), point.z, point.y, point.x, definition, world);
}

// --- the hooks ---

void Effect_Tick(WorldContext* world, WorldObject* object) {
    EffectSlot* slot = SlotOf(object);
    const EffectDefinition* definition = slot != nullptr ? Ptr32_ToPointer<EffectDefinition>(slot->definition)
                                                         : nullptr;
    if (definition == nullptr) {
        // An effect object without a live slot (a dropped saved slot) goes.
        if (slot != nullptr) slot->node = 0;
        WorldObject_Unlink(object);
        return;
    }
    for (int32_t step = 0; step < TickStep; ++step) {
        // A false result means the object is unlinked and the slot free, so neither the remaining
        // steps nor the update below may run.
        if (!Step(world, object, slot, definition)) return;
    }
    ModelNode_UpdateTransforms(object);
}

void Effect_UpdateLight(WorldContext* world, WorldObject* object) {
    EffectSlot* slot = SlotOf(object);
    if (slot == nullptr) return;
    const EffectDefinition* definition = Ptr32_ToPointer<EffectDefinition>(slot->definition);
    const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid);
    const uint32_t area = FieldVisibility_AreaMask(kVisibilityRadius, object->matrix.m[10], object->matrix.m[9], grid);
    uint32_t state[3];
    FieldVisibility_MakeDrawState(state, object->flags, slot->drawState, area, world->viewFaction);
    // Only the two draw bits are replaced; the other flags, including the scale flag, must
    // survive.
    object->flags = (object->flags & ~kDrawBits) | (state[2] & kDrawBits);
    slot->drawState = state[0];
    // This sets the tint for the draw state first; the effect's own colour replaces it only where
    // the top byte isn't 0.
    ModelTint_ApplyForState(object);
    if ((object->tint >> 24) != 0 && definition != nullptr) {
        object->tint = Colour_MultiplyTint(slot->colour, Get(definition, kDefTint));
    }
}

void Effect_RevealNone(WorldContext*, WorldObject*) {}
void Effect_FrameNone(WorldContext*, WorldObject*) {}

void Effect_RunOwnerAction(WorldContext* world, WorldObject* node, EffectSlot* slot) {
    if (slot == nullptr || slot->owner == 0) return;
    switch (slot->ownerKind) {
        case kEffectOwnerRuntime:
            // The root word tells whether the runtime is still there. One that is already gone is
            // left alone.
            if (ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(slot->owner); runtime->root != 0) {
                ModelRuntime_Destroy(world, runtime);
            }
            break;
        case kEffectOwnerArmy:
            // The same test for an army: without a node it has nothing left to convert.
            if (Army* army = Ptr32_ToPointer<Army>(slot->owner); army->node != 0) {
                RuntimeClass18_ConvertToAsset(world, army);
            }
            break;
        case kEffectOwnerCrater: {
            // The owner here is an address inside a shot definition, so it is matched against the
            // loaded definitions before it is read.
            if (!IsImpactWord(slot->owner)) break;
            const uint8_t* depth = Ptr32_ToPointer<const uint8_t>(slot->owner);
            const int32_t radius = GetSigned(depth, kImpactRadius);
            // A radius of 0 or below means that the shot leaves no crater on this material.
            if (radius <= 0 || node == nullptr) break;
            // Depth, radius and material are read at 0, 128 and 256 bytes from the same word, so
            // the owner address alone selects the material's whole record.
            Terrain_DeformCrater(GetSigned(depth, kImpactMaterial), radius, GetSigned(depth, 0), node->matrix.m[10],
                                 node->matrix.m[9], Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid));
            break;
        }
        default:
            break;
    }
}

uint32_t Colour_MultiplyTint(uint32_t colour, uint32_t tint) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const uint64_t t = (tint >> shift) & 0xFF;
        const uint64_t c = (colour >> shift) & 0xFF;
        const uint64_t value = (((t * 257) >> 4) * c) >> 16;
        out |= static_cast<uint32_t>(std::min<uint64_t>(value, 255)) << shift;
    }
    return out;
}

// --- saved slots ---

uint32_t Effect_CraterOwnerToSaved(uint32_t address) {
    for (const ShotDefinition* definition : ShotDefinitionTable) {
        if (definition == nullptr) continue;
        // An address below the first depth word wraps to a huge value, so the one comparison that
        // follows rejects both sides of the range.
        const uint32_t at = address - Ptr32_FromPointer(definition) - kImpactFirst;
        if (at > kImpactLast - kImpactFirst || at % 4 != 0) continue;
        const uint32_t id = Get(definition, 8);
        const uint32_t material = at / 4;
        if (material == 0) return id;
        // The material goes into the top byte: id 500 with material 3 is saved as 0x030001F4. An
        // id that needs more than 24 bits leaves no room for it and is saved as 0, no owner.
        return id < (1u << kCraterMaterialShift) ? id | material << kCraterMaterialShift : 0;
    }
    return 0;
}

uint32_t Effect_CraterOwnerFromSaved(uint32_t saved) {
    // The whole word is tried as an id first, which covers material 0 and ids that use the top
    // byte.
    if (const ShotDefinition* shot = ShotAsset_Find(saved); shot != nullptr) {
        return Ptr32_FromPointer(reinterpret_cast<const uint8_t*>(shot) + kImpactFirst);
    }
    const uint32_t material = saved >> kCraterMaterialShift;
    // A material above 30 would point past the last depth word. For 0x030001F4 the material is 3,
    // and the result is 224 + 12 = 236 bytes into definition 500.
    if (material == 0 || kImpactFirst + 4 * material > kImpactLast) return 0;
    const ShotDefinition* shot = ShotAsset_Find(saved & ((1u << kCraterMaterialShift) - 1));
    return shot == nullptr ? 0 : Ptr32_FromPointer(reinterpret_cast<const uint8_t*>(shot) + kImpactFirst + 4 * material);
}

void Effect_FixSavedSlots() {
    if (EffectPool == nullptr) return;
    // The first slot's age is held inverted in the savegame. Run this once per load: a second run
    // would invert it again and take addresses for offsets.
    EffectPool[0].age = ~EffectPool[0].age;
    for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
        EffectSlot& slot = EffectPool[i];
        if (slot.node == 0) continue;
        const int index = static_cast<int>(i);
        // A saved node is an offset counted from 1, so it must be at most the last record's and a
        // whole number of records after 1.
        if (slot.node > kLastObjectOffset || (slot.node - 1) % sizeof(WorldObject) != 0 ||
            WorldObjectPoolOrigin == nullptr) {
            Log_Write("effect: saved slot %d has model node offset 0x%08X outside the world object pool, dropped",
                      index, slot.node);
            // Dropping the slot leaves its world object behind; Effect_Tick removes such an object
            // when it finds no matching slot.
            slot.node = 0;
            continue;
        }
        // Owner 0 is none, whatever the kind.
        if (slot.ownerKind > kEffectOwnerArmy) {
            Log_Write("effect: saved slot %d has owner kind %u, cleared", index, slot.ownerKind);
            slot.ownerKind = kEffectOwnerNone;
            slot.owner = 0;
        } else if (slot.owner != 0) {
            // A bad owner costs the effect only its owner action, while a bad node or definition
            // drops the whole slot.
            if (slot.ownerKind == kEffectOwnerRuntime &&
                (slot.owner > kLastRuntimeOffset || (slot.owner - 1) % sizeof(ModelRuntime) != 0 ||
                 ModelRuntimePoolOrigin == nullptr)) {
                Log_Write("effect: saved slot %d has owner offset 0x%08X outside the model runtime pool, cleared",
                          index, slot.owner);
                slot.owner = 0;
            } else if (slot.ownerKind == kEffectOwnerArmy &&
                       (slot.owner > kLastArmyOffset || (slot.owner - 1) % sizeof(Army) != 0 ||
                        ArmyPoolOrigin == nullptr)) {
                Log_Write("effect: saved slot %d has owner offset 0x%08X outside the army pool, cleared", index,
                          slot.owner);
                slot.owner = 0;
            } else if (slot.ownerKind == kEffectOwnerCrater && Effect_CraterOwnerFromSaved(slot.owner) == 0) {
                Log_Write("effect: saved slot %d has terrain impact owner 0x%08X outside the shot definitions, cleared",
                          index, slot.owner);
                slot.owner = 0;
            }
        }
        // The saved word is the definition's id, not an address, so the savegame doesn't depend on
        // where assets were loaded.
        EffectDefinition* definition = EffectAsset_Find(slot.definition);
        if (definition == nullptr) {
            Log_Write("effect: saved slot %d has effect definition %u, which is not loaded, dropped", index,
                      slot.definition);
            slot.node = 0;
            continue;
        }
        // Addresses are written only after all checks have passed. The pool origins lie one byte
        // before their pools, so offset 1 leads to the first record.
        slot.node = Ptr32_FromPointer(WorldObjectPoolOrigin + slot.node);
        if (slot.owner != 0 && slot.ownerKind == kEffectOwnerRuntime) {
            slot.owner = Ptr32_FromPointer(ModelRuntimePoolOrigin + slot.owner);
        } else if (slot.owner != 0 && slot.ownerKind == kEffectOwnerArmy) {
            slot.owner = Ptr32_FromPointer(ArmyPoolOrigin + slot.owner);
        } else if (slot.owner != 0 && slot.ownerKind == kEffectOwnerCrater) {
            slot.owner = Effect_CraterOwnerFromSaved(slot.owner);
        }
        slot.definition = Ptr32_FromPointer(definition);
    }
}
