// The class ticks of ground units and the driving operations they share (see
// the header).
#include "world/ground_units.h"

#include <algorithm>
#include <climits>

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "terrain/field_grid.h"
#include "terrain/path_reservation.h"
#include "world/army.h"
#include "world/army_movement.h"
#include "world/computer_player.h"
#include "world/runtime_common.h"
#include "world/hook_tables.h"
#include "world/locomotion.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

namespace {

// Definition words.
constexpr uint32_t kTopSpeed = 12;
constexpr uint32_t kRuntimeClass = 76;
constexpr uint32_t kTopTurnSpeed = 16;
constexpr uint32_t kTrackScrollFactor = 20;
constexpr uint32_t kAcceleration = 24;
constexpr uint32_t kTurnAcceleration = 28;
constexpr uint32_t kSteepPitch = 36;
constexpr uint32_t kMaximumHealth = 96;
// Offset 192 has two readings: the driving code takes it as a distance, while
// RuntimeClass18_ConvertToAsset takes it as the asset to create.
constexpr uint32_t kErrorDistance = 192;
constexpr uint32_t kConvertAsset = 192;
constexpr uint32_t kFarError = 196;
constexpr uint32_t kNearError = 200;
constexpr uint32_t kStartSound = 212;
constexpr uint32_t kRadius = 220;
constexpr uint32_t kWaterDamageFactor = 404;
constexpr uint32_t kWaterDamageThreshold = 408;
constexpr uint32_t kSlopePitch = 616;
constexpr uint32_t kPartSound = 628;
constexpr uint32_t kMovementKind = 632;
// The track mesh's word: the distance of each track from the node.
constexpr uint32_t kMeshTrackDistance = 200;

// Angles are 16-bit with 0x10000 as the full circle, so masking with 0xFFFF wraps them.
constexpr uint32_t kHalfTurn = 0x8000;
constexpr uint32_t kQuarterTurn = 0x4000;
// Added once per tick to each spinning part, which comes to about 96 ticks for a full turn (65536
// / 682).
constexpr int32_t kSpinStep = 682;
// The most the lean direction may swing in one tick; following a quarter turn of the heading takes
// 16 ticks.
constexpr int32_t kLeanTurnLimit = 1024;
// Leaning in goes four times as fast as righting again.
constexpr int32_t kLeanDrop = 256;
constexpr int32_t kLeanRise = 64;

int32_t Def(const ModelDefinition* definition, uint32_t offset) {
    return static_cast<int32_t>(AssetBytes_Get32(definition, offset));
}
int32_t& Word(ModelRuntime* runtime, uint32_t offset) { return ModelRuntime_Word(runtime, offset); }
WorldObject* RootOf(const ModelRuntime* runtime) { return Ptr32_ToPointer<WorldObject>(runtime->root); }
Army* ArmyOf(const ModelRuntime* runtime) { return Ptr32_ToPointer<Army>(runtime->army); }
int32_t NodeX(const WorldObject* node) { return node->matrix.m[9]; }
int32_t NodeY(const WorldObject* node) { return node->matrix.m[10]; }

int32_t Saturate32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
int64_t Saturate64(__int128 v) {
    return static_cast<int64_t>(std::clamp<__int128>(v, INT64_MIN, INT64_MAX));
}

// The error between two 16-bit angles, 0..0x8000.
uint32_t AngleError(uint32_t a, uint32_t b) {
    // The unsigned difference wraps, so the order of the arguments does not matter: 0x0100 against
    // 0xFF00 gives 0x0200 directly, and the reverse gives 0xFE00, which folds back to 0x0200.
    const uint32_t d = (a - b) & 0xFFFF;
    return d <= kHalfTurn ? d : 0x10000 - d;
}

// Heading and length of a difference given in 64 bits. A difference that
// does not fit 32 bits is halved (both axes) until it does, and the length
// doubled back.
struct Polar {
    uint32_t heading;
    int64_t length;
};
Polar PolarOf(int64_t dx, int64_t dy) {
    uint32_t shift = 0;
    // INT32_MIN is excluded as well, so both values can be negated in 32 bits. A dx of 2^32 is
    // halved twice to 2^30, and the length is then shifted back by 2.
    while (dx > INT32_MAX || dx < -INT32_MAX || dy > INT32_MAX || dy < -INT32_MAX) {
        dx >>= 1;
        dy >>= 1;
        ++shift;
    }
    const auto x = static_cast<int32_t>(dx), y = static_cast<int32_t>(dy);
    const uint32_t heading = static_cast<uint32_t>(FixedMath_Atan2(y, x)) & 0xFFFF;
    return {heading, static_cast<int64_t>(FixedMath_Length2(y, x) << shift)};
}
Polar PolarTowards(const WorldObject* node, int32_t x, int32_t y) {
    return PolarOf(int64_t{x} - NodeX(node), int64_t{y} - NodeY(node));
}

void Unpack(uint64_t packed, int32_t* x, int32_t* y) {
    *x = static_cast<int32_t>(static_cast<uint32_t>(packed));
    *y = static_cast<int32_t>(static_cast<uint32_t>(packed >> 32));
}

void PlaceOnGround(WorldContext* world, const ModelDefinition* definition, WorldObject* node, int32_t x, int32_t y) {
    Locomotion_PlaceModel(definition, y, x, node, world);
}

// One tick of the army's tilt countdown: true when it ran (and tilted the node).
bool TiltStep(ModelRuntime* runtime, WorldObject* node) {
    // The countdown drops before it is used, so the last tick tilts by 0: a countdown of 3 with a
    // step of 100 gives 200, 100, 0.
    Army* army = ArmyOf(runtime);
    if (army == nullptr || army->tiltCountdown <= 0) return false;
    --army->tiltCountdown;
    GroundUnit_Tilt(runtime, node, int64_t{army->tiltCountdown} * army->tiltStep);
    return true;
}

// The heading turn towards `wanted` (the shared step of every ground class).
// A standing turn (turn speed 0) starts only when `mayStart`.
void TurnTowards(ModelRuntime* runtime, WorldObject* node, const ModelDefinition* definition, uint32_t wanted,
                 bool mayStart) {
    // The stored turn speed is signed (positive raises the heading) and is already a per-tick
    // amount, unlike the drive speed, which is multiplied by TickStep when the step is taken.
    int32_t& turn = Word(runtime, kGroundTurnSpeedWord);
    if (turn == 0 && !mayStart) return;
    const int64_t limit = int64_t{Def(definition, kTopTurnSpeed)} * TickStep;
    const int64_t accel = int64_t{Def(definition, kTurnAcceleration)} * TickStep;
    const uint32_t h = static_cast<uint32_t>(node->heading);
    const int64_t v = turn;
    const uint32_t d = (wanted - h) & 0xFFFF;
    // Only a new direction is written (a heading word outside 0..0xFFFF that
    // names the same direction stays as it is).
    const auto setHeading = [&](uint32_t heading) {
        if (((heading ^ h) & 0xFFFF) == 0) return;
        node->heading = static_cast<int32_t>(heading & 0xFFFF);
        node->flags |= kObjectMatrixChanged;
    };
    // A clear top bit means the shorter way is upwards; a difference of exactly half a turn goes
    // downwards. A turn running the wrong way is first stopped for one tick and can start the
    // right way on the next.
    if ((d & kHalfTurn) == 0) {
        if (v < 0) {
            turn = 0;
        } else if (v >= d) {
            // The rest of the turn fits into this tick, so the heading lands on the wanted one
            // instead of swinging past it: with 100 left and a speed of 150 it moves by 100.
            turn = 0;
            setHeading(wanted);
        } else {
            // The heading moves by the speed stored on the previous tick and the speed grows
            // afterwards, so a standing turn changes nothing on its first tick except the stored
            // speed.
            setHeading(h + static_cast<uint32_t>(v));
            turn = Saturate32(std::min(limit, v + accel));
        }
    } else {
        if (v > 0) {
            turn = 0;
        } else if (int64_t{d} >= v + 0x10000) {
            // The mirrored landing test: 128 below the heading gives d = 65408, and a speed of
            // -200 gives the bound 65336, so the turn ends on the wanted heading.
            turn = 0;
            setHeading(wanted);
        } else {
            setHeading(h + static_cast<uint32_t>(v));
            turn = Saturate32(std::max(-limit, v - accel));
        }
    }
}

// The army's next point becomes the new point, and the next step asks the path search.
void TakeNextPoint(WorldContext* world, Army* army, int32_t* x, int32_t* y) {
    Army_StepTowardsTarget(world, army, x, y);
    army->flags |= kArmyReplan;
}

// Drops a partner that left the unit's reach (or either model lacks a
// radius); true when one was dropped.
bool DropPartnerOutOfReach(ModelRuntime* runtime, const WorldObject* node, const ModelDefinition* definition) {
    ModelRuntime* partner = Ptr32_ToPointer<ModelRuntime>(runtime->partner);
    if (partner == nullptr) return false;
    if (Army_InReach(Def(definition, kRadius), NodeY(node), NodeX(node), partner)) return false;
    // Only this unit's link is cleared; the partner's own link is left as it is.
    runtime->partner = 0;
    return true;
}

// Water deeper than the threshold under a wheeled or tracked unit hurts it.
void WaterDamage(WorldContext* world, ModelRuntime* runtime, const WorldObject* node,
                 const ModelDefinition* definition) {
    const FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    if (grid == nullptr) return;
    const int32_t delta = FieldGrid_WaterDeltaAt(NodeY(node), NodeX(node), grid);
    if (delta <= Def(definition, kWaterDamageThreshold)) return;
    // The product is formed in 64 bits, since two 32-bit words can exceed 32. The factor has 7
    // fractional bits: a delta of 512 with a factor of 64 gives 32768, which is 256 damage after
    // the shift.
    const int64_t product = int64_t{delta} * Def(definition, kWaterDamageFactor);
    // A negative product, from a negative threshold or factor, must not reach the damage call.
    if (product < 0) return;
    ModelRuntime_ApplyDamage(Saturate32(product >> 7), runtime);
}

void ScrollTracks(WorldObject* node, const ModelDefinition* definition, uint32_t oldHeading, int32_t oldX,
                  int32_t oldY) {
    const void* mesh = Ptr32_ToPointer<void>(node->mesh);
    const uint32_t heading = static_cast<uint32_t>(node->heading);
    const int64_t factor = Def(definition, kTrackScrollFactor);
    // The tracks lie a quarter turn to either side of the heading. Each is measured on its own, so
    // a unit pivoting on the spot scrolls them in opposite directions.
    const int64_t left =
        TrackedUnit_TrackTravel(node, mesh, heading - kQuarterTurn, oldHeading - kQuarterTurn, oldX, oldY);
    const int64_t right =
        TrackedUnit_TrackTravel(node, mesh, heading + kQuarterTurn, oldHeading + kQuarterTurn, oldX, oldY);
    // A 64-bit travel times a 32-bit factor can exceed 64 bits, so the product is made in 128 and
    // clamped before it is wrapped into the offset.
    node->scrollOffsets[0] = TrackOffset_Advance(node->scrollOffsets[0], Saturate64(__int128{left} * factor));
    node->scrollOffsets2[0] = TrackOffset_Advance(node->scrollOffsets2[0], Saturate64(__int128{right} * factor));
}

// The end of every ground tick: the smoke step, the node's transforms and its band masks.
void FinishTick(WorldContext* world, ModelRuntime* runtime, WorldObject* node, const ModelDefinition* definition) {
    ModelRuntime_EmitDamageSmoke(world, runtime);
    ModelNode_UpdateTransforms(node);
    ModelNode_UpdateBandMasks(Def(definition, kRadius), node);
}

// Tracked is Wheeled plus the track scrolling. NoCrush takes no water damage and does not call the
// collision handler on what blocks it.
enum class GroundKind { Wheeled, Tracked, NoCrush };

// The common frame of classes 1, 2 and 19.
void GroundTick(WorldContext* world, ModelRuntime* runtime, GroundKind kind) {
    Army* army = ArmyOf(runtime);
    WorldObject* node = RootOf(runtime);
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    if (army == nullptr || node == nullptr || definition == nullptr) return;
    // Standing is assumed first and withdrawn at the end of the tick if the position or heading
    // has changed.
    army->flags |= kArmyStanding;
    DropPartnerOutOfReach(runtime, node, definition);
    if (kind != GroundKind::NoCrush) WaterDamage(world, runtime, node, definition);
    // Taken before any driving, because both the track scrolling and the standing test compare
    // against the start of the tick.
    const int32_t oldX = NodeX(node), oldY = NodeY(node), oldHeading = node->heading;
    int32_t x = 0, y = 0;
    // The halted test comes first, so a halted unit does not ask its army for a step. When
    // Army_StepTowardsTarget returns true the unit holds; otherwise x and y are the point to drive
    // to.
    if ((runtime->state & kRuntimeHalted) != 0 || Army_StepTowardsTarget(world, army, &x, &y)) {
        // Both speeds are cleared, so the unit later pulls away from rest, and
        // GroundUnit_Accelerate plays the start sound again.
        Word(runtime, kGroundSpeedWord) = 0;
        Word(runtime, kGroundTurnSpeedWord) = 0;
        GroundUnit_Hold(world, runtime);
    } else {
        GroundUnit_MoveTowards(world, runtime, node, x, y, kind != GroundKind::NoCrush);
    }
    if (kind == GroundKind::Tracked) ScrollTracks(node, definition, static_cast<uint32_t>(oldHeading), oldX, oldY);
    // The heading is compared after the tilt, so a heading altered by the tilt alone also counts
    // as movement.
    if (NodeX(node) != oldX || NodeY(node) != oldY || node->heading != oldHeading) {
        ModelClass_TickEmitters(world, runtime);
        army->flags &= ~kArmyStanding;
    }
    FinishTick(world, runtime, node, definition);
}

}  // namespace

int32_t TrackOffset_Advance(int32_t offset, int64_t travel) {
    constexpr int64_t kSpan = 0x200000, kHalf = 0x100000;
    // Keeps the offset in -0x100000..0xFFFFF. Travel is reduced first so that the sum cannot
    // overflow; an offset of 0xFFFFF with a travel of 2 wraps to -0xFFFFF.
    const int64_t sum = (int64_t{offset} + travel % kSpan) + kHalf;
    int64_t wrapped = sum % kSpan;
    // The remainder keeps the sign of a negative sum and has to be lifted into the span before the
    // half is taken off.
    if (wrapped < 0) wrapped += kSpan;
    return static_cast<int32_t>(wrapped - kHalf);
}

// --- the shared operations ---

WorldObject* GroundUnit_MoveTowards(WorldContext* world, ModelRuntime* runtime, WorldObject* node, int32_t x,
                                    int32_t y, bool crush) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    Army* army = ArmyOf(runtime);
    // Read once, so the speed control and the blocker search below follow the same mode for the
    // whole tick.
    const bool improved = PathingMode_IsImproved();
    int32_t& speed = Word(runtime, kGroundSpeedWord);

    // 1-2. The turn.
    uint32_t wanted = static_cast<uint32_t>(node->heading) & 0xFFFF;
    int64_t distance = 0;
    // On the point itself there is no direction to turn to. The distance stays 0, so the step test
    // below takes the army's next point unless the unit holds first.
    if (x == NodeX(node) && y == NodeY(node)) {
        Word(runtime, kGroundTurnSpeedWord) = 0;
    } else {
        const Polar polar = PolarTowards(node, x, y);
        wanted = polar.heading;
        distance = polar.length;
        TurnTowards(runtime, node, definition, wanted, true);
    }

    // 3. The speed.
    bool stop = false;
    if (improved) {
        // The heading passed in is the one already turned this tick. A false result means that no
        // speed is left.
        if (!GroundUnit_ControlSpeedImproved(world, runtime, x, y, static_cast<uint32_t>(node->heading), wanted,
                                             distance, &stop)) {
            speed = 0;
            return GroundUnit_Hold(world, runtime);
        }
    } else {
        const int64_t nearDistance = Def(definition, kErrorDistance);
        const int64_t far = Def(definition, kFarError), nearError = Def(definition, kNearError);
        int64_t allowed = far;
        // Closer to the point the unit must face it more exactly. With limits of 2000 near and
        // 8000 far over a distance of 1000, a point at 250 allows 2000 + 6000 * 250 / 1000 = 3500.
        // The divisor is positive here because it is greater than a length.
        if (distance < nearDistance) allowed = nearError + (far - nearError) * distance / nearDistance;
        if (AngleError(static_cast<uint32_t>(node->heading), wanted) > allowed) {
            // Only the drive speed is cleared. The turn speed stays, so the unit goes on turning
            // on the spot in later ticks until the error is small enough.
            speed = 0;
            return GroundUnit_Hold(world, runtime);
        }
        GroundUnit_Accelerate(world, runtime);
    }

    // 4. The step.
    int32_t nextX = 0, nextY = 0;
    const int64_t step = int64_t{speed} * TickStep;
    // Short steps go along the heading, but from half the distance on the unit is placed on the
    // army's next point instead. At a distance of 100 a step of 49 drives and a step of 50 takes
    // the point.
    if (step < distance / 2) {
        Unpack(FixedMath_OffsetByPolar(NodeX(node), NodeY(node), static_cast<int32_t>(step),
                                       static_cast<uint32_t>(node->heading)),
               &nextX, &nextY);
    } else {
        // While braking for too large an error the unit halts here rather than take the next point
        // without facing it.
        if (stop) {
            speed = 0;
            return GroundUnit_Hold(world, runtime);
        }
        TakeNextPoint(world, army, &nextX, &nextY);
    }

    // 5. What stands in the way.
    ModelRuntime* blocker = improved ? PathAvoid_FindBlocker(nextY, nextX, runtime, world)
                                     : ModelCollision_FindBlocker(nextY, nextX, runtime, world);
    if (blocker != nullptr) {
        // The collision is judged from where the unit stands, not from the point it failed to
        // reach.
        if (crush) RuntimeClass_HandleCollision(runtime, NodeY(node), NodeX(node), blocker);
        speed = 0;
        nextX = NodeX(node);
        nextY = NodeY(node);
        // A successful sidestep replaces the replan; in the plain mode a blocker forces a replan
        // every time.
        if (!(improved && PathAvoid_TrySidestep(world, runtime, blocker))) army->flags |= kArmyReplan;
    } else if (improved) {
        PathReservation_ReleaseClaim(army);
    }

    // 6-7. On the ground, and the tilt.
    PlaceOnGround(world, definition, node, nextX, nextY);
    // The tilt builds on the angles the node has at this moment, so it has to follow the placing.
    TiltStep(runtime, node);
    return node;
}

// Leaves the speeds alone; callers clear what they need first. With no tilt running and bit 0 of
// the grid's runtime flags clear, the node is not touched at all.
WorldObject* GroundUnit_Hold(WorldContext* world, ModelRuntime* runtime) {
    WorldObject* node = RootOf(runtime);
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    const Army* army = ArmyOf(runtime);
    if (army != nullptr && army->tiltCountdown > 0) {
        PlaceOnGround(world, definition, node, NodeX(node), NodeY(node));
        TiltStep(runtime, node);
        return node;
    }
    const FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    if (grid != nullptr && (grid->runtimeFlags & 0x1) != 0) {
        PlaceOnGround(world, definition, node, NodeX(node), NodeY(node));
    }
    return node;
}

// Differs from GroundUnit_Hold in clearing both speeds itself and in placing the node on every
// call, whatever the tilt or the grid flags say.
WorldObject* GroundUnit_HoldHalted(WorldContext* world, ModelRuntime* runtime) {
    Word(runtime, kGroundSpeedWord) = 0;
    Word(runtime, kGroundTurnSpeedWord) = 0;
    WorldObject* node = RootOf(runtime);
    PlaceOnGround(world, ModelRuntime_Definition(runtime), node, NodeX(node), NodeY(node));
    TiltStep(runtime, node);
    return node;
}

void GroundUnit_Accelerate(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    const WorldObject* node = RootOf(runtime);
    int64_t limit = Def(definition, kTopSpeed);
    // A lower pitch means steeper ground. Above the slope pitch the full top speed applies.
    if (node->pitch < Def(definition, kSlopePitch)) {
        // The heading relative to the roll matters only on moderate slopes, where a difference of
        // more than a quarter turn (16385..49151) cuts the limit to 5/8. Steep ground cuts it to
        // 5/16 whatever the heading: a top speed of 1600 becomes 1000 or 500.
        const uint32_t across = ((static_cast<uint32_t>(node->heading) - static_cast<uint32_t>(node->roll)) & 0xFFFF);
        if (node->pitch < Def(definition, kSteepPitch)) {
            limit = limit * 5 >> 4;
        } else if (across - 16385u < 0x7FFFu) {
            limit = limit * 5 >> 3;
        }
    }
    int32_t& speed = Word(runtime, kGroundSpeedWord);
    const int32_t old = speed;
    // Speed builds up gradually but falls to a lower limit at once: with an acceleration of 50,
    // 980 under a limit of 1000 becomes 1000, and if steep ground then lowers the limit to 312 the
    // next value is 312.
    speed = Saturate32(old < limit ? std::min(limit, int64_t{old} + Def(definition, kAcceleration)) : limit);
    // Plays only on the tick that leaves rest, so every stop that clears the speed leads to the
    // sound again.
    if (old == 0 && speed != 0) World_PlaySoundIndex(world, definition, node, AssetBytes_Get32(definition, kStartSound));
}

// Returns whether any speed is left. `stop` is set when the heading error is too large, even if
// the unit is still rolling, and GroundUnit_MoveTowards then refuses to take the next point.
bool GroundUnit_ControlSpeedImproved(WorldContext* world, ModelRuntime* runtime, int32_t x, int32_t y,
                                     uint32_t heading, uint32_t wantedHeading, int64_t distance, bool* stop) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    const Army* army = ArmyOf(runtime);
    int32_t& speed = Word(runtime, kGroundSpeedWord);
    *stop = false;
    const int64_t error = AngleError(heading, wantedHeading);

    const int64_t nearDistance = Def(definition, kErrorDistance);
    const int64_t nearError = Def(definition, kNearError);
    // Differences of up to 63 on an axis still count as the same place.
    const auto off = [](int32_t a, int32_t b) {
        const int64_t d = int64_t{a} - b;
        return d > 63 || d < -63;
    };
    // A point on the way, as opposed to the final destination, does not need the tighter facing
    // below.
    const bool intermediate = army != nullptr && (army->flags & kArmyMoving) != 0 &&
                              ((army->flags & kArmyWaypoints) != 0 || off(army->destination[0], x) ||
                               off(army->destination[1], y));
    int64_t allowed = kQuarterTurn;
    // Narrows the quarter turn only near the end of the route: a near error of 4096 over a
    // distance of 1000 allows 4096 + 500 * 12288 / 1000 = 10240 at 500. A near error of a quarter
    // turn or more would widen the limit instead, so it is passed over.
    if (!intermediate && distance < nearDistance && nearError <= 0x3FFF) {
        allowed = nearError + distance * (kQuarterTurn - nearError) / nearDistance;
    }

    if (error > allowed) {
        // Braking halves the speed each tick and ends at 0 once the half is no more than the
        // acceleration: with 100, a speed of 1000 goes 500, 250, 125, 0.
        const int32_t half = speed >> 1;
        speed = Def(definition, kAcceleration) >= half ? 0 : half;
        *stop = true;
        return speed != 0;
    }
    // The speed before accelerating is kept because the braking limit below is measured from it.
    const int64_t before = speed;
    GroundUnit_Accelerate(world, runtime);
    const auto angle = static_cast<uint32_t>(error);
    // The low word is the x part, so the cap is the share of the top speed that points at the
    // target: all of it at no error, falling towards 0 at a quarter turn.
    int64_t cap = static_cast<int32_t>(static_cast<uint32_t>(FixedMath_PolarToXY(angle, Def(definition, kTopSpeed))));
    const int64_t sine = static_cast<int32_t>(static_cast<uint32_t>(FixedMath_PolarToXY(angle, 0x10000) >> 32));
    const int64_t turnStep = int64_t{Def(definition, kTopTurnSpeed)} * TickStep;
    // Facing the point exactly gives a sine of 0, which needs no turning bound and could not be
    // divided by. Otherwise the bound grows with the distance and the turn rate and shrinks as the
    // error grows.
    if (sine > 0 && turnStep > 0 && TickStep > 0) {
        // The speed at which the turn still meets the point.
        const __int128 meets = __int128{distance} * turnStep * 3217 / (__int128{sine} << 11) / TickStep;
        cap = std::min(cap, Saturate64(meets));
    }
    if (cap < speed) {
        // A tick may take off at most a quarter of the old speed, or the acceleration if that is
        // more. From 1000 with an acceleration of 100 and a cap of 300 the result is 750, not 300.
        // A lower speed already set by a slope is kept.
        const int64_t slowest = before - std::max<int64_t>(before >> 2, Def(definition, kAcceleration));
        speed = Saturate32(std::max<int64_t>(0, std::min<int64_t>(speed, std::max(cap, slowest))));
    }
    return speed != 0;
}

// The node's angles go in as the rotation its matrix is built from (heading,
// pitch, roll) and come back as (roll, pitch, heading); the second rotation
// leans the node's up axis by `amount` from upright.
void GroundUnit_Tilt(ModelRuntime* runtime, WorldObject* node, int64_t amount) {
    const Army* army = ArmyOf(runtime);
    const uint32_t axis = army != nullptr ? army->tiltAxis : 0;
    const uint32_t heading = static_cast<uint32_t>(node->heading);
    int32_t angles[3];
    // The lean angle counts from a quarter turn as upright, hence the subtraction. The axis is
    // made relative to the heading because the node's own rotation already contains it.
    FixedMath_CombineAngles(angles, heading, static_cast<uint32_t>(node->pitch), static_cast<uint32_t>(node->roll), 0,
                            kQuarterTurn - static_cast<uint32_t>(static_cast<uint64_t>(amount)),
                            axis - heading + kHalfTurn);
    node->roll = angles[0];
    node->pitch = angles[1];
    node->heading = angles[2];
    node->flags |= kObjectMatrixChanged;
}

int64_t TrackedUnit_TrackTravel(const WorldObject* node, const void* mesh, uint32_t heading, uint32_t oldHeading,
                                int32_t x, int32_t y) {
    // Without a mesh both track points fall on the node's centre, so both sides report the same
    // travel.
    const int32_t reach = mesh == nullptr ? 0 : static_cast<int32_t>(AssetBytes_Get32(mesh, kMeshTrackDistance));
    int32_t nowX, nowY, thenX, thenY;
    Unpack(FixedMath_PolarToXY(heading, reach), &nowX, &nowY);
    Unpack(FixedMath_PolarToXY(oldHeading, reach), &thenX, &thenY);
    // Compares where the track point is now with where it was at the old position and heading, so
    // driving and turning both count.
    const int64_t dx = (int64_t{NodeX(node)} + nowX) - (int64_t{x} + thenX);
    const int64_t dy = (int64_t{NodeY(node)} + nowY) - (int64_t{y} + thenY);
    if (dx == 0 && dy == 0) return 0;
    const Polar travel = PolarOf(dx, dy);
    // Travel within a quarter turn of the heading, the edge included, is forward: driving 300
    // straight ahead gives 300 and backing up gives -300.
    const bool forward = AngleError(travel.heading, static_cast<uint32_t>(node->heading)) <= kQuarterTurn;
    return forward ? travel.length : -travel.length;
}

void RuntimeClass17_ReduceSpeedForTurn(ModelRuntime* runtime, const WorldObject* node, int32_t oldX, int32_t oldY,
                                       int32_t newX, int32_t newY) {
    // Cleared even when the speed is left alone by the return below.
    Word(runtime, kGroundTurnSpeedWord) = 0;
    int32_t& speed = Word(runtime, kGroundSpeedWord);
    if (speed <= 0 || (newX == NodeX(node) && newY == NodeY(node))) return;
    const uint32_t towardsNew = PolarTowards(node, newX, newY).heading;
    // Once the old point has been reached there is no direction to it, so the direction of the
    // lean stands in for it.
    const uint32_t towardsOld = oldX == NodeX(node) && oldY == NodeY(node)
                                    ? static_cast<uint32_t>(Word(runtime, kLeanDirectionWord))
                                    : PolarTowards(node, oldX, oldY).heading;
    const uint32_t angle = AngleError(towardsNew, towardsOld);
    // Keeps the part of the speed that lies along the new direction: a bend of 0x2000 leaves about
    // 707 of 1000, and a quarter turn or more leaves nothing.
    speed = angle < kQuarterTurn ? static_cast<int32_t>(static_cast<uint32_t>(FixedMath_PolarToXY(angle, speed))) : 0;
}

// --- the Tick hooks ---

void GroundUnitClass_Tick(WorldContext* world, ModelRuntime* runtime) { GroundTick(world, runtime, GroundKind::Wheeled); }
void TrackedUnitClass_Tick(WorldContext* world, ModelRuntime* runtime) {
    GroundTick(world, runtime, GroundKind::Tracked);
}
void RuntimeClass19_Tick(WorldContext* world, ModelRuntime* runtime) { GroundTick(world, runtime, GroundKind::NoCrush); }

void RuntimeClass18_Tick(WorldContext* world, ModelRuntime* runtime) {
    Army* army = ArmyOf(runtime);
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    if (army == nullptr || definition == nullptr) return;
    // A computer-directed army gets its orders before the drive below acts on them.
    if ((army->flags & kArmyComputerDirected) != 0) Ai_DirectBuilder(army, army->faction, world);
    // Movement kind 1 drives without water damage or crushing; any other value drives as a wheeled
    // unit.
    if (AssetBytes_Get32(definition, kMovementKind) == 1) {
        RuntimeClass19_Tick(world, runtime);
    } else {
        GroundUnitClass_Tick(world, runtime);
    }
}

void RuntimeClass17_Tick(WorldContext* world, ModelRuntime* runtime) {
    Army* army = ArmyOf(runtime);
    WorldObject* node = RootOf(runtime);
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    if (army == nullptr || node == nullptr || definition == nullptr) return;
    // Of the low bits, 0x1 runs the spin of the parts, 0x2 holds back the emitters, and 0x4 lets
    // the loss of the partner start the spin.
    int32_t& flags184 = Word(runtime, kSpinFlagsWord);
    int32_t& speed = Word(runtime, kGroundSpeedWord);

    // 1. Standing, and the partner.
    army->flags |= kArmyStanding;
    // The drop stands first in the condition so that it runs on every tick, whatever the children
    // and flags say.
    if (DropPartnerOutOfReach(runtime, node, definition) && node->childCount >= 3 && (flags184 & 0x4) != 0) {
        flags184 |= 0x1;
        World_PlaySoundIndex(world, definition, node, AssetBytes_Get32(definition, kPartSound));
    }
    const int32_t oldX = NodeX(node), oldY = NodeY(node), oldHeading = node->heading;

    // 2. Driving.
    int64_t distance = 0;
    // A halted unit also pauses its spin countdown. The distance stays 0, so the lean below rights
    // itself.
    if ((runtime->state & kRuntimeHalted) != 0) {
        GroundUnit_HoldHalted(world, runtime);
    } else {
        if ((flags184 & 0x1) != 0) {
            // The countdown wraps as unsigned: a saved 0 spins on.
            auto countdown = static_cast<uint32_t>(Word(runtime, kSpinCountdownWord)) - 1u;
            Word(runtime, kSpinCountdownWord) = static_cast<int32_t>(countdown);
            // All three bits go together, so the spin cannot start again until 0x4 is set anew. A
            // saved 3 becomes 2 and spins on; the next tick makes it 1 and ends it, though the
            // parts still take that last step below.
            if (countdown <= 1) flags184 &= ~0x7;
            const uint32_t parts = std::min<uint32_t>(node->childCount, 3);
            for (uint32_t i = 0; i < parts; ++i) {
                if (WorldObject* part = Ptr32_ToPointer<WorldObject>(node->children[i]); part != nullptr) {
                    part->localPitch = static_cast<int32_t>(static_cast<uint32_t>(part->localPitch) + kSpinStep);
                    part->flags |= kObjectMatrixChanged;
                }
            }
        }
        int32_t x = 0, y = 0;
        if (Army_StepTowardsTarget(world, army, &x, &y)) {
            GroundUnit_HoldHalted(world, runtime);
        } else {
            if (x != Word(runtime, kStepPointXWord) && y != Word(runtime, kStepPointYWord)) {
                if (PathingMode_IsImproved()) {
                    // The stored words still hold the previous step point here, which is why they
                    // are overwritten only after this call.
                    RuntimeClass17_ReduceSpeedForTurn(runtime, node, Word(runtime, kStepPointXWord),
                                                      Word(runtime, kStepPointYWord), x, y);
                } else {
                    // In the plain mode a new step point means starting again from rest.
                    speed = 0;
                    Word(runtime, kGroundTurnSpeedWord) = 0;
                }
                Word(runtime, kStepPointXWord) = x;
                Word(runtime, kStepPointYWord) = y;
            }
            if (x == NodeX(node) && y == NodeY(node)) {
                Word(runtime, kGroundTurnSpeedWord) = 0;
            } else {
                const Polar polar = PolarTowards(node, x, y);
                distance = polar.length;
                // A standing unit does not begin to turn for a point nearer than the error
                // distance, but a turn already under way continues.
                TurnTowards(runtime, node, definition, polar.heading, distance >= Def(definition, kErrorDistance));
            }
            // Unlike GroundUnit_MoveTowards, this class does not make its speed depend on how well
            // it faces the point.
            GroundUnit_Accelerate(world, runtime);
            int32_t nextX = 0, nextY = 0;
            const int64_t step = int64_t{speed} * TickStep;
            if (step < distance / 2) {
                Unpack(FixedMath_OffsetByPolar(NodeX(node), NodeY(node), static_cast<int32_t>(step),
                                               static_cast<uint32_t>(node->heading)),
                       &nextX, &nextY);
            } else {
                TakeNextPoint(world, army, &nextX, &nextY);
            }
            // This class uses the plain blocker test in both pathing modes, with no sidestep, so a
            // blocker leads to a replan.
            if (ModelRuntime* blocker = ModelCollision_FindBlocker(nextY, nextX, runtime, world); blocker != nullptr) {
                RuntimeClass_HandleCollision(runtime, NodeY(node), NodeX(node), blocker);
                speed = 0;
                nextX = NodeX(node);
                nextY = NodeY(node);
                army->flags |= kArmyReplan;
            }
            PlaceOnGround(world, definition, node, nextX, nextY);
            TiltStep(runtime, node);
        }
    }

    // 3. Leaning into the travel.
    int32_t& lean = Word(runtime, kLeanAngleWord);
    int32_t& leanDirection = Word(runtime, kLeanDirectionWord);
    // The lean builds only on a longer run, with more than 32 times the top speed still to go.
    // Holding leaves the distance at 0, and the unit rights itself.
    if (speed != 0 && int64_t{32} * Def(definition, kTopSpeed) < distance) {
        // The 16-bit cast gives the signed shorter way round: a heading of 0x0100 against a
        // direction of 0xFF00 is +512, which one tick covers in full.
        const auto turn = static_cast<int16_t>(static_cast<uint32_t>(node->heading) - static_cast<uint32_t>(leanDirection));
        const int32_t step = std::clamp<int32_t>(turn, -kLeanTurnLimit, kLeanTurnLimit);
        leanDirection = static_cast<int32_t>((static_cast<uint32_t>(leanDirection) + static_cast<uint32_t>(step)) & 0xFFFF);
        lean = std::max(kLeanDeepest, lean - kLeanDrop);
    } else if (lean < kLeanUpright) {
        lean = std::min(kLeanUpright, lean + kLeanRise);
    }
    // An upright unit skips the second rotation. Otherwise it is added on top of the angles that
    // placing and tilting have left.
    if (lean != kLeanUpright) {
        int32_t angles[3];
        FixedMath_CombineAngles(angles, static_cast<uint32_t>(node->heading), static_cast<uint32_t>(node->pitch),
                                static_cast<uint32_t>(node->roll), 0, static_cast<uint32_t>(lean),
                                static_cast<uint32_t>(leanDirection));
        node->roll = angles[0];
        node->pitch = angles[1];
        node->heading = angles[2];
        node->flags |= kObjectMatrixChanged;
    }

    // 4. Emitters, standing, smoke and transforms.
    if ((flags184 & 0x2) == 0) ModelClass_TickEmitters(world, runtime);
    if (NodeX(node) != oldX || NodeY(node) != oldY || node->heading != oldHeading) army->flags &= ~kArmyStanding;
    FinishTick(world, runtime, node, definition);
}

void RuntimeClass18_ConvertToAsset(WorldContext* world, Army* army) {
    ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army->runtime);
    const WorldObject* node = Ptr32_ToPointer<WorldObject>(army->node);
    if (runtime == nullptr || node == nullptr) return;
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    // Only class 18 definitions hold an asset at this offset; in others the same word is a
    // distance.
    if (definition == nullptr || AssetBytes_Get32(definition, kRuntimeClass) != 18) return;
    // The old health is read before the new army is created and the old one destroyed.
    const int64_t oldHealth = runtime->health;
    const int64_t oldMaximum = Def(definition, kMaximumHealth);
    uint32_t error = 0;
    Army* made = Army_Create(6, static_cast<uint32_t>(node->heading), NodeY(node), NodeX(node), army->faction,
                             AssetBytes_Get32(definition, kConvertAsset), world, &error);
    // If nothing could be created the old army stays as it was.
    if (made == nullptr) return;
    // The new unit keeps the same share of its health: 300 of 400 becomes 750 of 1000.
    if (ModelRuntime* madeRuntime = Ptr32_ToPointer<ModelRuntime>(made->runtime); madeRuntime != nullptr) {
        const int64_t maximum = Def(ModelRuntime_Definition(madeRuntime), kMaximumHealth);
        // From an old maximum of 0 or below the new unit starts whole.
        madeRuntime->health = Saturate32(oldMaximum <= 0 ? maximum : oldHealth * maximum / oldMaximum);
    }
    // Comes last because the position, heading and faction above are read from the old army and
    // its node.
    Army_Destroy(world, army);
}
