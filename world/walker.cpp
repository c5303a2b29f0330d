// The legged walker (class 3): two feet step in turn, each lifted along a
// parabola from its current to its target place; the body follows the feet.
// Walking steps go along the heading (turning by at most the definition's
// largest turn per step towards the step point), turns in place swing one
// foot round in two halves, and turn steps straighten the feet.
#include <algorithm>
#include <climits>

#include "core/ptr32.h"
#include "data/asset_common.h"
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

// Moves a two-legged model through a state machine kept in the runtime's words: a present place, a
// target place and a progress for each foot. While a foot is in the air the tick only advances it;
// with both feet down it chooses the next step from the army's path and aim. The step functions
// write targets, flags and rate but move no node. Walker_PoseLegs then derives the body and joint
// angles from that state, so it has to run after the state changes and before the transforms are
// updated. The body has no movement of its own: it is put midway between the feet.
uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }
int32_t GetSigned(const void* record, uint32_t offset) { return static_cast<int32_t>(AssetBytes_Get32(record, offset)); }
WorldObject* ObjectAt(uint32_t link) { return Ptr32_ToPointer<WorldObject>(link); }
int32_t& Word(ModelRuntime* runtime, uint32_t offset) { return ModelRuntime_Word(runtime, offset); }
// Keeps the low 32 bits, so a sum past the range comes out the same everywhere: 0x80000000 becomes
// the lowest negative value.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Null in gives null out, so root, upper leg, lower leg and foot can be looked up in a row and
// tested afterwards.
WorldObject* ChildOf(const WorldObject* node, uint32_t slot) {
    if (node == nullptr || slot >= 6 || slot >= node->childCount) return nullptr;
    return ObjectAt(node->children[slot]);
}

// Walker flags (+184).
enum WalkerFlags : uint32_t {
    // The step functions clear both stepping bits before setting one, so at most one foot is in
    // the air.
    kFootAStepping = 0x01,
    kFootBStepping = 0x02,
    // Names the foot for the next walking or turn step. A step with A sets it and one with B
    // clears it, which makes the feet alternate; a turn in place chooses its foot by direction
    // instead.
    kNextFootB = 0x04,
    kFootBStepped = 0x08,
    // The first half of a turn in place has begun; once that foot is down, the tick runs the
    // second half before anything else.
    kTurning = 0x10,
    // The last step was a stride, so the feet stand one before the other and a turn step has to
    // bring them together before the walker turns in place.
    kWalking = 0x20,
    // The last step already straightened the feet. The feet check reads this so that it does not
    // ask for the same step again and again.
    kTurnStep = 0x40,
    kBlocked = 0x80,
};
constexpr uint32_t kArmyStanding = 0x4;

// Words of foot f (0 = A, 1 = B).
constexpr uint32_t kTilt = 104, kTargetTilt = 112, kX = 120, kY = 128, kZ = 136, kTargetX = 144, kTargetY = 152,
                   kTargetZ = 160, kProgress = 168, kAngle = 192, kTargetAngle = 200;
// The words of a pair lie 4 bytes apart: x of foot A is at 120, that of foot B at 124.
int32_t& Foot(ModelRuntime* runtime, uint32_t base, uint32_t foot) { return Word(runtime, base + 4 * foot); }
// The low 16 bits hold the flags, the high 16 bits the signed rest of a turn in place. Code that
// rewrites the flags therefore also decides whether that rest survives.
uint32_t& Flags(ModelRuntime* runtime) { return reinterpret_cast<uint32_t&>(Word(runtime, 184)); }

// Side of foot f: A at heading + 0x4000, B at heading - 0x4000.
uint32_t SideAngle(uint32_t heading, uint32_t foot) { return heading + (foot == 0 ? 0x4000u : 0xC000u); }

struct Point2 {
    int64_t x, y;
};
Point2 Polar(uint32_t angle, int64_t length) {
    const uint64_t packed = FixedMath_PolarToXY(angle & 0xFFFF, static_cast<int32_t>(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX)));
    // The packed result has x in its low half and y in its high half; each is cut to 32 bits first
    // so that its sign is kept.
    return {static_cast<int32_t>(static_cast<uint32_t>(packed)), static_cast<int32_t>(static_cast<uint32_t>(packed >> 32))};
}
// The plane length of a 64-bit difference: halved until it fits, doubled back.
int64_t Distance(int64_t dx, int64_t dy) {
    uint32_t shift = 0;
    // Two sides below 2^30 give a length under 1.52 billion, which fits a signed 32-bit value. A
    // side of 2^31 is halved twice, and the result is shifted back by 2.
    while (dx > 0x3FFFFFFF || dx < -0x3FFFFFFF || dy > 0x3FFFFFFF || dy < -0x3FFFFFFF) {
        dx /= 2, dy /= 2;
        ++shift;
    }
    return static_cast<int64_t>(FixedMath_Length2(static_cast<int32_t>(dx), static_cast<int32_t>(dy))) << shift;
}
uint32_t AngleTo(int64_t dx, int64_t dy) {
    while (dx > INT32_MAX || dx < INT32_MIN || dy > INT32_MAX || dy < INT32_MIN) dx /= 2, dy /= 2;
    return static_cast<uint32_t>(FixedMath_Atan2(static_cast<int32_t>(dy), static_cast<int32_t>(dx))) & 0xFFFF;
}

// A progress-weighted blend of two 16-bit angles along the shorter way.
uint32_t BlendAngle(uint32_t from, uint32_t to, int64_t progress) {
    // The cast to 16 signed bits picks the shorter way. From 0xF000 to 0x1000 the difference is
    // +0x2000, so at progress 2048 the blend passes through 0 and not through 0x8000.
    const int64_t difference = static_cast<int16_t>(static_cast<uint16_t>(to - from));
    return static_cast<uint32_t>(from + difference * progress / 4096) & 0xFFFF;
}

// The foot's place at its progress: x and y straight, z lifted on a parabola.
FixedVector FootAt(ModelRuntime* runtime, uint32_t foot, int64_t lift) {
    const int64_t p = std::clamp<int64_t>(Foot(runtime, kProgress, foot), 0, 4095);
    const int64_t x = Foot(runtime, kX, foot), y = Foot(runtime, kY, foot), z = Foot(runtime, kZ, foot);
    const int64_t tx = Foot(runtime, kTargetX, foot), ty = Foot(runtime, kTargetY, foot);
    const int64_t tz = Foot(runtime, kTargetZ, foot);
    // The lift term is zero at the start and equals the full lift at progress 2048. From z 100 to
    // 140 with lift 50, the foot is then at 170: the midpoint 120 plus 50.
    return {Wrap(x + (tx - x) * p / 4096), Wrap(y + (ty - y) * p / 4096),
            Wrap(z + p * ((4096 - p) * lift / 1024 + tz - z) / 4096)};
}

const FieldGridHeader* GridOf(const WorldContext* world) {
    return Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid);
}

// Ground height and tilt for a foot target, probed the extra sideways offset
// (+180) further out; false where the grid gives none (no grid: flat at 0).
bool GroundFor(WorldContext* world, ModelRuntime* runtime, uint32_t heading, uint32_t foot, int32_t x, int32_t y,
               int32_t* height, uint32_t* tilt) {
    const FieldGridHeader* grid = GridOf(world);
    if (grid == nullptr) {
        *height = 0;
        *tilt = 0;
        return true;
    }
    // Only the ground is read further out; the foot's own x and y stay as the caller gave them.
    const Point2 probe = Polar(SideAngle(heading, foot), Word(runtime, 180));
    return FieldGrid_HeightAndTiltAt(Wrap(y + probe.y), Wrap(x + probe.x), grid, height, tilt);
}

void SetRate(ModelRuntime* runtime, const ModelDefinition* definition, uint32_t foot, int64_t liftFactor) {
    const int64_t dx = int64_t{Foot(runtime, kTargetX, foot)} - Foot(runtime, kX, foot);
    const int64_t dy = int64_t{Foot(runtime, kTargetY, foot)} - Foot(runtime, kY, foot);
    const int64_t dz = int64_t{Foot(runtime, kTargetZ, foot)} - Foot(runtime, kZ, foot);
    int64_t move = Distance(dx, dy);
    move = Distance(move, dz);
    // The rate falls as the way grows, with the lift counted in as extra way. A speed of 100, a
    // way of 300, a lift of 50 and factor 2 give 100 * 8192 / 400 = 2048. A step of no length gets
    // a fixed rate in place of a division by zero.
    const int64_t denominator = move + liftFactor * GetSigned(definition, 196);
    Word(runtime, 188) = denominator == 0 ? 8192
                                          : static_cast<int32_t>(std::clamp<int64_t>(
                                                int64_t{GetSigned(definition, 192)} * 8192 / denominator, INT32_MIN,
                                                INT32_MAX));
}

// Sets foot f's target at (x, y) with the ground there (the previous ground
// values stay where the grid has none); false without ground.
bool AimFoot(WorldContext* world, ModelRuntime* runtime, uint32_t heading, uint32_t foot, int64_t x, int64_t y) {
    // Place and angle are written before the ground is known, so a false result leaves a changed
    // target behind. WalkingStep replaces it in that case.
    Foot(runtime, kTargetX, foot) = Wrap(x);
    Foot(runtime, kTargetY, foot) = Wrap(y);
    Foot(runtime, kTargetAngle, foot) = static_cast<int32_t>(heading & 0xFFFF);
    int32_t height = 0;
    uint32_t tilt = 0;
    if (!GroundFor(world, runtime, heading, foot, Wrap(x), Wrap(y), &height, &tilt)) return false;
    Foot(runtime, kTargetZ, foot) = height;
    Foot(runtime, kTargetTilt, foot) = static_cast<int32_t>(tilt);
    return true;
}

// The walker stops: no turn pending, not walking; the movement step runs
// once more and asks for a new path when the army has not arrived.
void Stop(WorldContext* world, ModelRuntime* runtime, Army* army) {
    Flags(runtime) &= ~(kTurning | kWalking);
    int32_t x = 0, y = 0;
    if (!Army_StepTowardsTarget(world, army, &x, &y)) army->flags |= kArmyReplan;
}

// A walking step of the due foot towards the step point (x, y).
void WalkingStep(WorldContext* world, ModelRuntime* runtime, const ModelDefinition* definition, Army* army,
                 WorldObject* root, int32_t stepX, int32_t stepY) {
    const uint32_t foot = (Flags(runtime) & kNextFootB) != 0 ? 1 : 0;
    const uint32_t other = 1 - foot;
    // Keeps the blocked bit, which the test further down needs, and drops the old step bits and
    // any stored turn. 0x2A puts B in the air with A due next, 0x25 puts A in the air with B next.
    Flags(runtime) = (Flags(runtime) & 0xFFA0) | (foot == 1 ? 0x2Au : 0x25u);
    const uint32_t heading = static_cast<uint32_t>(root->heading) & 0xFFFF;
    const int64_t nx = root->matrix.m[9], ny = root->matrix.m[10];
    // Turn towards the step point by at most the largest turn per step.
    const int64_t largest = GetSigned(definition, 200);
    const int64_t wanted = static_cast<int16_t>(static_cast<uint16_t>(AngleTo(stepX - nx, stepY - ny) - heading));
    // From heading 0xFF00 to a step point at 0x0100 the wanted turn is +0x200; with a largest turn
    // of 0x100 the new heading is 0.
    const uint32_t newHeading = static_cast<uint32_t>(heading + std::clamp<int64_t>(wanted, -largest, largest)) & 0xFFFF;
    // The start and end heading of this step. Walker_PoseLegs blends between them as the foot
    // advances, so the body turns with the stride.
    Word(runtime, 96) = static_cast<int32_t>(heading);
    Word(runtime, 100) = static_cast<int32_t>(newHeading);

    const int64_t s = Word(runtime, 176);
    const Point2 side = Polar(SideAngle(newHeading, foot), s);
    // The other foot's target moved to the centre line.
    const Point2 otherSide = Polar(SideAngle(newHeading, other), s);
    const int64_t cx = int64_t{Foot(runtime, kTargetX, other)} - otherSide.x;
    const int64_t cy = int64_t{Foot(runtime, kTargetY, other)} - otherSide.y;
    // The stride is measured from the standing foot's place on the centre line, so the due foot
    // passes the other one by a step length and does not merely draw level with it.
    const int64_t length = Distance(cx - nx, cy - ny) + GetSigned(definition, 192);
    const int64_t toStep = Distance(stepX - nx, stepY - ny);
    // A step point nearer than the full stride becomes the target itself, so the walker does not
    // overshoot: with a stride of 300 and a point 250 away, the foot goes to the point.
    int64_t tx = stepX, ty = stepY;
    if (length < toStep) {
        const Point2 ahead = Polar(newHeading, length);
        tx = nx + ahead.x;
        ty = ny + ahead.y;
    }
    bool placed = AimFoot(world, runtime, newHeading, foot, tx + side.x, ty + side.y);
    if (placed) {
        // Looks for a blocker where the foot will land, so AimFoot must have written the target
        // first. A blocker is treated like missing ground, after the collision has been handled.
        if (ModelRuntime* blocker = ModelCollision_FindBlocker(Foot(runtime, kTargetY, foot), Foot(runtime, kTargetX, foot),
                                                               runtime, world);
            blocker != nullptr) {
            RuntimeClass_HandleCollision(runtime, Foot(runtime, kTargetY, foot), Foot(runtime, kTargetX, foot), blocker);
            placed = false;
        }
    }
    if (!placed) {
        // Beside the other foot; a second blocked step stops the walker.
        const bool again = (Flags(runtime) & kBlocked) != 0;
        // The fallback step goes without a turn, so the heading written above is taken back.
        Word(runtime, 100) = static_cast<int32_t>(heading);
        army->flags |= kArmyReplan;
        Flags(runtime) |= kBlocked;
        if (again) {
            // The step was marked as begun at the top; without clearing its bit the next tick
            // would move the foot towards the rejected target.
            Flags(runtime) &= ~(kFootAStepping | kFootBStepping);
            Stop(world, runtime, army);
            return;
        }
        // Twice the side distance from the other foot sets the two level with each other, a place
        // found from the standing foot alone.
        const Point2 beside = Polar(SideAngle(heading, foot), 2 * s);
        AimFoot(world, runtime, heading, foot, int64_t{Foot(runtime, kTargetX, other)} + beside.x,
                int64_t{Foot(runtime, kTargetY, other)} + beside.y);
    } else {
        Flags(runtime) &= ~kBlocked;
    }
    SetRate(runtime, definition, foot, 2);
}

// A turn in place by the 16-bit difference m: the first half now.
void TurnInPlace(WorldContext* world, ModelRuntime* runtime, const ModelDefinition* definition, WorldObject* root,
                 uint32_t m) {
    const int64_t largest = GetSigned(definition, 200);
    const bool negative = m > 0x8000;
    const uint32_t foot = negative ? 1 : 0;
    // A difference above 0x8000 is a turn the other way: 0xF000 means -0x1000, and with a largest
    // turn of 0x800 it becomes -0x800. Foot B leads these turns, foot A the positive ones.
    int64_t turn = negative ? -std::min<int64_t>(0x10000 - m, largest) : std::min<int64_t>(m, largest);
    const uint32_t heading = static_cast<uint32_t>(root->heading) & 0xFFFF;
    const uint32_t newHeading = static_cast<uint32_t>(heading + turn) & 0xFFFF;
    const int64_t half = turn / 2;
    Word(runtime, 96) = static_cast<int32_t>(heading);
    Word(runtime, 100) = static_cast<int32_t>(static_cast<uint32_t>(heading + half) & 0xFFFF);
    // The rest is taken by subtraction, so an odd turn loses nothing: -5 splits into -2 now and -3
    // later. Stored as 0xFFFD, the -3 is read back as signed by Walker_TurnStep.
    const uint32_t pending = static_cast<uint32_t>(turn - half) & 0xFFFF;
    Flags(runtime) = (Flags(runtime) & ~0x5Fu & 0xFFFFu) | pending << 16 | (foot == 1 ? 0x1Au : 0x15u);
    const int64_t s = Word(runtime, 176);
    const Point2 back = Polar(heading, -(3 * s) / 2);
    // Going 1.5 side distances back along the old heading and as far forward along the new one
    // swings the centre about a point behind the body. The foot is set beside that new centre for
    // the whole turn, though the body turns only half of it in this step.
    const Point2 forward = Polar(newHeading, (3 * s) / 2);
    const Point2 side = Polar(SideAngle(newHeading, foot), s);
    AimFoot(world, runtime, newHeading, foot, int64_t{root->matrix.m[9]} + back.x + forward.x + side.x,
            int64_t{root->matrix.m[10]} + back.y + forward.y + side.y);
    SetRate(runtime, definition, foot, 2);
}

// The difference of the heading to (x, y) from the node's heading.
uint32_t HeadingDifference(const WorldObject* root, int64_t x, int64_t y) {
    // The result is unsigned, so small differences lie at both ends: 100 is slightly to one side,
    // 0xFF9C equally far to the other. The callers' paired limits follow from this.
    return (AngleTo(x - root->matrix.m[9], y - root->matrix.m[10]) - static_cast<uint32_t>(root->heading)) & 0xFFFF;
}

// The foot-down step: the foot-step sound and the ground effect at the foot.
void FootDown(WorldContext* world, ModelRuntime* runtime, const ModelDefinition* definition, WorldObject* root,
              uint32_t foot) {
    // A local copy of the root stands in as the sound's source, so that the sound comes from the
    // foot while the real node keeps its place. The foot's present words must already hold the
    // landing place.
    WorldObject probe = *root;
    probe.matrix.m[9] = Foot(runtime, kX, foot);
    probe.matrix.m[10] = Foot(runtime, kY, foot);
    probe.matrix.m[11] = Foot(runtime, kZ, foot);
    World_PlaySoundIndex(world, definition, &probe, Get(definition, 204));
    const FieldGridHeader* grid = GridOf(world);
    const bool wet = grid != nullptr && FieldGrid_WaterDeltaAt(probe.matrix.m[10], probe.matrix.m[9], grid) > 0;
    EffectDefinition* effect = Ptr32_ToPointer<EffectDefinition>(Get(definition, wet ? 88 : 372));
    if (effect != nullptr) {
        UnitClassOutputs.EffectCreate(0, 0, static_cast<uint32_t>(root->heading), static_cast<uint32_t>(root->pitch),
                      static_cast<uint32_t>(root->roll), probe.matrix.m[11], probe.matrix.m[10],
                      probe.matrix.m[9], effect, world);
    }
}

}  // namespace

void Walker_TurnStep(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = ObjectAt(runtime->root);
    if (definition == nullptr || root == nullptr) return;
    // Zero when no turn is pending; the new heading then equals the old one and the step only
    // brings the feet together.
    const int64_t half = static_cast<int16_t>(static_cast<uint16_t>(Flags(runtime) >> 16));
    const uint32_t foot = (Flags(runtime) & kNextFootB) != 0 ? 1 : 0;
    const uint32_t other = 1 - foot;
    // The stored half is used up here (a later turn step only straightens).
    Flags(runtime) = (Flags(runtime) & ~0x3Fu & 0xFFFFu) | (foot == 1 ? 0x4Au : 0x45u);
    const uint32_t heading = static_cast<uint32_t>(root->heading) & 0xFFFF;
    const uint32_t newHeading = static_cast<uint32_t>(heading + half) & 0xFFFF;
    Word(runtime, 96) = static_cast<int32_t>(heading);
    Word(runtime, 100) = static_cast<int32_t>(newHeading);
    // Measured from the other foot's target, at twice the side distance, so the feet end square to
    // the new heading wherever the last stride left them.
    const Point2 across = Polar(SideAngle(newHeading, foot), 2 * int64_t{Word(runtime, 176)});
    AimFoot(world, runtime, newHeading, foot, int64_t{Foot(runtime, kTargetX, other)} + across.x,
            int64_t{Foot(runtime, kTargetY, other)} + across.y);
    // The lift counts double compared with the other steps, so a turn step over the same distance
    // runs at a lower rate.
    SetRate(runtime, definition, foot, 4);
}

void Walker_PlaceFeetUnder(WorldContext* world, ModelRuntime* runtime) {
    WorldObject* root = ObjectAt(runtime->root);
    if (root == nullptr) return;
    const uint32_t heading = static_cast<uint32_t>(root->heading) & 0xFFFF;
    for (uint32_t foot = 0; foot < 2; ++foot) {
        const Point2 side = Polar(SideAngle(heading, foot), Word(runtime, 176));
        const int32_t x = Wrap(int64_t{root->matrix.m[9]} + side.x), y = Wrap(int64_t{root->matrix.m[10]} + side.y);
        // The foot's present height and tilt go in as start values, because the result of
        // GroundFor is not tested here.
        int32_t height = Foot(runtime, kZ, foot);
        uint32_t tilt = static_cast<uint32_t>(Foot(runtime, kTilt, foot));
        GroundFor(world, runtime, heading, foot, x, y, &height, &tilt);
        // Present and target places are made equal and the progress zero, so posing the legs right
        // after this shows both feet at rest.
        Foot(runtime, kX, foot) = Foot(runtime, kTargetX, foot) = x;
        Foot(runtime, kY, foot) = Foot(runtime, kTargetY, foot) = y;
        Foot(runtime, kZ, foot) = Foot(runtime, kTargetZ, foot) = height;
        Foot(runtime, kTilt, foot) = Foot(runtime, kTargetTilt, foot) = static_cast<int32_t>(tilt);
        Foot(runtime, kAngle, foot) = Foot(runtime, kTargetAngle, foot) = static_cast<int32_t>(heading);
        Foot(runtime, kProgress, foot) = 0;
    }
    Word(runtime, 96) = Word(runtime, 100) = static_cast<int32_t>(heading);
    // Also drops the stored half turn in the high bits, but leaves the foot that is due and the
    // blocked mark alone.
    Flags(runtime) &= ~(kFootAStepping | kFootBStepping | kTurning | kWalking | 0xFFFF0000u);
    Word(runtime, 16) = Word(runtime, 208);
}

void Walker_PoseLegs(WorldContext*, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = ObjectAt(runtime->root);
    if (definition == nullptr || root == nullptr) return;
    // Not placed yet (creation marks foot A's x).
    if (Foot(runtime, kX, 0) == 0x7FFFFFFF) return;
    const int64_t lift = GetSigned(definition, 196);
    const FixedVector feet[2] = {FootAt(runtime, 0, lift), FootAt(runtime, 1, lift)};

    // A standing foot has progress 0, so the larger value is that of the foot in the air. With
    // both down the heading is word 96, which the tick sets to the end heading on landing.
    const int64_t progress = std::max(Foot(runtime, kProgress, 0), Foot(runtime, kProgress, 1));
    const uint32_t heading = BlendAngle(static_cast<uint32_t>(Word(runtime, 96)), static_cast<uint32_t>(Word(runtime, 100)),
                                        std::clamp<int64_t>(progress, 0, 4095));
    int64_t raise = GetSigned(definition, 84);
    const WorldObject* secondLeg = ChildOf(root, 1);
    if (secondLeg != nullptr && secondLeg->mesh != 0) {
        raise += GetSigned(Ptr32_ToPointer<const void>(secondLeg->mesh), 220);
    } else {
        UnitClass_NoteMissing(definition, "second leg mesh");
    }
    root->matrix.m[9] = Wrap((int64_t{feet[0].x} + feet[1].x) / 2);
    root->matrix.m[10] = Wrap((int64_t{feet[0].y} + feet[1].y) / 2);
    // The body rides above the mean height of the feet: feet at 100 and 140 with a raise of 300
    // put it at 420. A foot in the air therefore lifts the body by half its own lift.
    root->matrix.m[11] = Wrap((int64_t{feet[0].z} + feet[1].z) / 2 + raise);
    root->heading = static_cast<int32_t>(heading);
    root->flags |= kObjectMatrixChanged;
    // The matrix is built now and not left to the transform update at the end of the tick, because
    // the hips below are found through it.
    FixedMath_MatrixFromAngles(&root->matrix, heading, static_cast<uint32_t>(root->pitch), static_cast<uint32_t>(root->roll));

    for (uint32_t foot = 0; foot < 2; ++foot) {
        WorldObject* upper = ChildOf(root, foot);
        WorldObject* lower = ChildOf(upper, 0);
        WorldObject* footNode = ChildOf(lower, 0);
        if (upper == nullptr || lower == nullptr) {
            UnitClass_NoteMissing(definition, "leg node");
            continue;
        }
        // The hip in world coordinates.
        FixedVector hip;
        const FixedVector offset = {upper->localOffset[0], upper->localOffset[1], upper->localOffset[2]};
        FixedMath_TransformPoint(&hip, &offset, &root->matrix);
        const int64_t dx = int64_t{feet[foot].x} - hip.x, dy = int64_t{feet[foot].y} - hip.y;
        const int64_t dz = int64_t{feet[foot].z} - hip.z;
        const int64_t plane = Distance(dx, dy);
        const int64_t reach = Distance(plane, dz);
        const FixedVector thighVector = {lower->localOffset[0], lower->localOffset[1], lower->localOffset[2]};
        const int32_t thigh = static_cast<int32_t>(FixedMath_VectorLength(&thighVector));
        // Without a foot node the shin's length is unknown and the thigh's stands in, so the knee
        // can still be solved.
        int32_t shin = thigh;
        if (footNode != nullptr) {
            const FixedVector shinVector = {footNode->localOffset[0], footNode->localOffset[1], footNode->localOffset[2]};
            shin = static_cast<int32_t>(FixedMath_VectorLength(&shinVector));
        } else {
            UnitClass_NoteMissing(definition, "foot node");
        }
        // The knee by the triangle rule: the leg's pitch from the direction
        // to the foot and the angle at the hip, the knee bent by the sum.
        const uint64_t apex = FixedMath_TriangleApex(shin, thigh, static_cast<int32_t>(std::min<int64_t>(reach, INT32_MAX)));
        const int32_t atHip = static_cast<int32_t>(static_cast<uint32_t>(apex));
        const int32_t bend = static_cast<int32_t>(static_cast<uint32_t>(apex >> 32));
        // The steepness of the straight line from hip to foot; the angle at the hip is added to it
        // so that the thigh rises off that line and the shin closes the triangle.
        const uint32_t down = static_cast<uint32_t>(FixedMath_Atan2(Wrap(dz), Wrap(plane)));
        // The foot's position along the heading decides the swing forward.
        const uint32_t direction = AngleTo(dx, dy);
        const int64_t along = static_cast<int16_t>(static_cast<uint16_t>(direction - heading));
        const uint32_t swingForward = static_cast<uint32_t>(along);
        upper->localPitch = Wrap(int64_t{static_cast<int32_t>(down)} + atHip);
        upper->localHeading = 0;
        // Sideways swing, scaled down for a foot near its hip (none below 64).
        int64_t swing = static_cast<int16_t>(static_cast<uint16_t>(swingForward));
        // Almost under the hip, a small shift of the foot swings its direction widely, so the roll
        // fades out. At 192 it is half, (192 - 64) / 256, and at 320 it is whole, so there is no
        // jump at the limit.
        if (plane < 320) swing = plane <= 64 ? 0 : swing * (plane - 64) / (320 - 64);
        upper->localRoll = Wrap(swing);
        upper->flags |= kObjectMatrixChanged;
        lower->localPitch = Wrap(-int64_t{bend});
        lower->flags |= kObjectMatrixChanged;
        if (footNode != nullptr) {
            const int64_t p = std::clamp<int64_t>(Foot(runtime, kProgress, foot), 0, 4095);
            const uint32_t tilt = static_cast<uint32_t>(Foot(runtime, kTilt, foot));
            const uint32_t targetTilt = static_cast<uint32_t>(Foot(runtime, kTargetTilt, foot));
            // A tilt word holds the direction of the slope in its low half and its signed
            // steepness in the high half. The two are blended apart, since a carry from one must
            // not reach the other.
            const uint32_t azimuth = BlendAngle(tilt & 0xFFFF, targetTilt & 0xFFFF, p);
            const int32_t elevation = static_cast<int16_t>(BlendAngle(tilt >> 16, targetTilt >> 16, p));
            const uint32_t footHeading = BlendAngle(static_cast<uint32_t>(Foot(runtime, kAngle, foot)),
                                                    static_cast<uint32_t>(Foot(runtime, kTargetAngle, foot)), p);
            // The ground's slope split into the foot's pitch and roll.
            const uint32_t across = azimuth - footHeading;
            // The upper and lower leg together pitch by down + atHip - bend; subtracting that sets
            // the sole level, and the slope's share along the foot is added. A slope straight
            // along the foot goes wholly into pitch, one square to it into roll.
            footNode->localPitch = Wrap(int64_t{bend} - atHip - static_cast<int32_t>(down) +
                                        FixedMath_Mul28(elevation, FixedMath_Cos(across)));
            footNode->localRoll = FixedMath_Mul28(elevation, FixedMath_Sin(across));
            // Given relative to the body, so a standing foot keeps its direction on the ground
            // while the body turns above it.
            footNode->localHeading = static_cast<int32_t>((footHeading - heading) & 0xFFFF);
            footNode->flags |= kObjectMatrixChanged;
        }
    }
}

void WalkerClass_Tick(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = ObjectAt(runtime->root);
    Army* army = Ptr32_ToPointer<Army>(runtime->army);
    // Comes before the checks so that smoke does not depend on a node or an army being there.
    ModelRuntime_EmitDamageSmoke(world, runtime);
    if (definition == nullptr || root == nullptr || army == nullptr) return;
    const int32_t radius = GetSigned(definition, 220);
    if (ModelRuntime* partner = Ptr32_ToPointer<ModelRuntime>(runtime->partner); partner != nullptr) {
        const ModelDefinition* partnerDefinition = ModelRuntime_Definition(partner);
        // The partner is let go when either side has a zero radius or no definition, or when it is
        // out of reach.
        if (radius == 0 || partnerDefinition == nullptr || GetSigned(partnerDefinition, 220) == 0 ||
            !Army_InReach(radius, root->matrix.m[10], root->matrix.m[9], partner)) {
            runtime->partner = 0;
        }
    }
    // Assumed at the start and taken back at the end only if the body moved or turned, so the
    // early return below leaves the army marked as standing.
    army->flags |= kArmyStanding;

    const FieldGridHeader* grid = GridOf(world);
    if (grid != nullptr) {
        const int64_t delta = FieldGrid_WaterDeltaAt(root->matrix.m[10], root->matrix.m[9], grid);
        if (delta > GetSigned(definition, 408)) {
            // A water delta of 256 with a factor of 10 costs 256 * 10 / 128 = 20 each tick. A
            // negative product is skipped, so it cannot repair the walker.
            const int64_t damage = (delta * GetSigned(definition, 404)) >> 7;
            if (damage >= 0) ModelRuntime_ApplyDamage(static_cast<int32_t>(std::min<int64_t>(damage, INT32_MAX)), runtime);
        }
    }

    const int32_t oldX = root->matrix.m[9], oldY = root->matrix.m[10], oldHeading = root->heading;
    ShotDefinition* shot = Ptr32_ToPointer<ShotDefinition>(Get(definition, 44));
    // A reference, so the tests below see at once what the step functions and Stop write to the
    // flags.
    uint32_t& flags = Flags(runtime);
    if ((flags & (kFootAStepping | kFootBStepping)) != 0) {
        const uint32_t foot = (flags & kFootAStepping) != 0 ? 0 : 1;
        int32_t& speed = Word(runtime, 16);
        // This tick moves at the speed from before the change; the new speed counts from the next
        // tick on.
        const int64_t oldSpeed = speed;
        // The foot gains speed up to the middle of its way and loses it after that.
        const bool rising = Foot(runtime, kProgress, 0) <= 2048 && Foot(runtime, kProgress, 1) <= 2048;
        speed = Wrap(int64_t{speed} + (rising ? 1 : -1) * int64_t{GetSigned(definition, 24)});
        int32_t& progress = Foot(runtime, kProgress, foot);
        // A speed of 16 at rate 2048 and a tick step of 4 adds 16 * 2048 * 4 / 4096 = 32 to the
        // progress. Reaching 4096 ends the step, and any excess is dropped.
        const int64_t advanced = progress + ((oldSpeed * Word(runtime, 188) * TickStep) >> 12);
        progress = static_cast<int32_t>(std::clamp<int64_t>(advanced, INT32_MIN, INT32_MAX));
        if (advanced > 4095) {
            progress = 0;
            flags &= ~(foot == 0 ? kFootAStepping : kFootBStepping);
            for (uint32_t pair : {kX, kY, kZ, kTilt, kAngle}) {
                // Each present word has its target at a fixed distance: 24 bytes for x, y and z,
                // but 8 for tilt and angle, hence the two exceptions.
                const uint32_t target = pair == kTilt ? kTargetTilt : pair == kAngle ? kTargetAngle : pair + 24;
                Foot(runtime, pair, foot) = Foot(runtime, target, foot);
            }
            // The start heading takes the end value together with the progress going to 0;
            // otherwise the next pose would turn the body back to where the step began.
            Word(runtime, 96) = Word(runtime, 100);
            root->heading = Word(runtime, 100);
            speed = Word(runtime, 208);
            FootDown(world, runtime, definition, root, foot);
        }
        if ((flags & (kFootAStepping | kFootBStepping)) == 0) {
            bool go = false;
            if ((army->flags & kArmyMoving) != 0) {
                // Within 64 of the step point the walker counts as there and needs no further
                // stride for the path.
                go = Distance(int64_t{army->stepPoint[0]} - root->matrix.m[9],
                              int64_t{army->stepPoint[1]} - root->matrix.m[10]) > 64;
            }
            FixedVector aim;
            if (!go && Weapon_PredictAimPoint(root->matrix.m[9], root->matrix.m[10], root->matrix.m[11], shot, army, &aim)) {
                const uint32_t m = HeadingDifference(root, aim.x, aim.y);
                // An aim more than 2048 off on either side, about 11 degrees, is worth another
                // step. If go stays false, Stop ends the walk; otherwise the flags stay and the
                // next tick chooses the step.
                go = m > 2048 && m < 0x10000 - 2048;
            }
            if (!go) Stop(world, runtime, army);
        }
    } else {
        bool pose = true;
        bool checkFeet = false;
        if ((flags & kTurning) != 0) {
            // Tested before the halted state, so a turn in place that has begun is finished even
            // when the walker is halted; new steps are not begun then.
            Walker_TurnStep(world, runtime);
        } else if ((runtime->state & kRuntimeHalted) == 0) {
            int32_t stepX = 0, stepY = 0;
            const bool arrived = Army_StepTowardsTarget(world, army, &stepX, &stepY);
            if (arrived) {
                FixedVector aim;
                bool turned = false;
                if (Weapon_PredictAimPoint(root->matrix.m[9], root->matrix.m[10], root->matrix.m[11], shot, army, &aim)) {
                    const uint32_t m = HeadingDifference(root, aim.x, aim.y);
                    if ((flags & kWalking) != 0) {
                        Walker_TurnStep(world, runtime);
                        turned = true;
                    } else if (m > 2048 && m <= 63487) {
                        // The bounds are even on both sides: 2048 and 63488, which is -2048, are
                        // both near enough to the aim and start no turn.
                        TurnInPlace(world, runtime, definition, root, m);
                        turned = true;
                    }
                }
                checkFeet = !turned;
            } else if (stepX == root->matrix.m[9] && stepY == root->matrix.m[10]) {
                // The step point is where the body already stands, so there is no direction to
                // walk in; a stride is closed first, and only a walker with its feet together
                // stops.
                if ((flags & kWalking) != 0) Walker_TurnStep(world, runtime);
                else Stop(world, runtime, army);
            } else {
                const uint32_t m = HeadingDifference(root, stepX, stepY);
                const int64_t w = Distance(int64_t{stepX} - root->matrix.m[9], int64_t{stepY} - root->matrix.m[10]);
                if ((flags & kWalking) != 0 && m > 512 && m < 0xFE00) {
                    // More than 512 off course, about 3 degrees, a walking walker first closes its
                    // stride. Smaller errors are left to WalkingStep, which turns as it goes.
                    Walker_TurnStep(world, runtime);
                } else if ((flags & kWalking) == 0 && m > 8192 && m <= 0xDFFF) {
                    // From a stand, only a difference beyond 8192, an eighth of a full turn, needs
                    // a turn in place. For a point within 64 the turn is not worth making.
                    if (w > 64) TurnInPlace(world, runtime, definition, root, m);
                    else Stop(world, runtime, army);
                } else {
                    WalkingStep(world, runtime, definition, army, root, stepX, stepY);
                }
            }
        } else {
            checkFeet = true;
        }
        if (checkFeet) {
            bool straighten = false;
            if ((flags & kTurnStep) == 0 && (runtime->state & kRuntimeHalted) == 0) {
                const uint32_t line = AngleTo(int64_t{Foot(runtime, kX, 0)} - Foot(runtime, kX, 1),
                                              int64_t{Foot(runtime, kY, 0)} - Foot(runtime, kY, 1));
                const uint32_t d = (line - (static_cast<uint32_t>(root->heading) + 0x4000)) & 0xFFFF;
                // The line from foot B to foot A should lie a quarter turn from the heading, which
                // gives d near 0. Up to 0x0FFF off is accepted, and so is the reverse near 0x8000,
                // where the feet have changed sides.
                const bool square = d <= 0x0FFF || d >= 0xF000 || (d >= 0x7000 && d <= 0x8FFF);
                straighten = !square;
            }
            if (straighten) {
                Walker_TurnStep(world, runtime);
            } else if (grid == nullptr || (grid->runtimeFlags & 1) == 0) {
                // With no step to begin, the pose is worked out again only while bit 0 of the
                // grid's runtimeFlags is set; otherwise the tick ends below and the nodes stay as
                // they are.
                pose = false;
            }
        }
        if (!pose) return;
    }

    root->flags |= kObjectMatrixChanged;
    Walker_PoseLegs(world, runtime);
    // Emitters tick only when the body has moved or turned, so their countdowns stand still along
    // with the walker.
    if (root->matrix.m[9] != oldX || root->matrix.m[10] != oldY || root->heading != oldHeading) {
        ModelClass_TickEmitters(world, runtime);
        army->flags &= ~kArmyStanding;
    }
    // Comes after the pose, whose joint angles are local and reach the nodes' world matrices only
    // here.
    ModelNode_UpdateTransforms(root);
    ModelNode_UpdateBandMasks(radius, root);
}
