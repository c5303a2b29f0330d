// The order words of an army: move, waypoints, step and approach moves,
// chases and targets. Every operation that asks the path search for a way
// also restarts the request countdown and remembers where the army stood.
// Points are any 32-bit values: differences and distances are 64-bit.
#include <algorithm>
#include <cstdint>

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "terrain/path_search.h"
#include "world/army.h"
#include "world/model_runtime.h"

static constexpr uint32_t kPathRequestTicks = 64;
static constexpr int32_t kTargetTimer = 1024;
// An approach goes at most this far from the goal.
static constexpr int64_t kApproachReach = 8192;

static WorldObject* NodeOf(const Army* army) { return Ptr32_ToPointer<WorldObject>(army->node); }
static ModelRuntime* RuntimeOf(const Army* army) { return Ptr32_ToPointer<ModelRuntime>(army->runtime); }

static void SetPoint(int32_t point[2], int32_t x, int32_t y) {
    point[0] = x;
    point[1] = y;
}

static void StandStill(Army* army) {
    const WorldObject* node = NodeOf(army);
    if (node == nullptr) return;
    const int32_t x = node->matrix.m[9], y = node->matrix.m[10];
    SetPoint(army->destination, x, y);
    SetPoint(army->goal, x, y);
    SetPoint(army->stepPoint, x, y);
}

static void RestartRequestCountdown(Army* army) {
    army->pathCountdown = kPathRequestTicks;
    if (const WorldObject* node = NodeOf(army); node != nullptr) {
        SetPoint(army->requestPos, node->matrix.m[9], node->matrix.m[10]);
    }
}

// Asks the path search for the way to (x, y): stepPoint := the first point;
// the reachable end point is answered for the caller to store.
static PathSearchResult RequestPath(int32_t y, int32_t x, Army* army) {
    RestartRequestCountdown(army);
    PathSearchResult answer = {x, y, x, y};
    const WorldObject* node = NodeOf(army);
    ModelRuntime* runtime = RuntimeOf(army);
    if (node != nullptr && runtime != nullptr) {
        PathSearch_Request(&answer, y, x, runtime, Ptr32_ToPointer<WorldContext>(node->world));
    }
    SetPoint(army->stepPoint, answer.waypointX, answer.waypointY);
    return answer;
}

// A model that can move (its definition's word at 24).
static bool IsMobile(const Army* army) {
    const ModelRuntime* runtime = RuntimeOf(army);
    const ModelDefinition* definition = runtime != nullptr ? ModelRuntime_Definition(runtime) : nullptr;
    return definition != nullptr && AssetBytes_Get32(definition, 24) != 0;
}

// The waypoint count as an index bound: a saved count above 8 counts as 8.
static uint32_t WaypointsQueued(const Army* army) { return std::min(army->waypointCount, kArmyWaypointCount); }

void Army_SetMoveTarget(int32_t y, int32_t x, Army* army) {
    if (army == nullptr || (army->flags & kArmyOrderLock) != 0) return;
    SetPoint(army->stepPoint, x, y);
    if ((army->flags & kArmyMoving) == 0) SetPoint(army->destination, x, y);
    if ((army->flags & kArmyGoalFollows) != 0) SetPoint(army->goal, x, y);
    army->flags = (army->flags & ~(kArmyReplan | kArmyChase)) | kArmyMoving;
    RestartRequestCountdown(army);
}

// The common guard of the two move orders: false when the order is done
// (an immobile model, or a locked army that queued the point instead).
static bool MoveOrderProceeds(int32_t y, int32_t x, Army* army) {
    if (!IsMobile(army)) return false;
    if ((army->flags & kArmyOrderLock) != 0) {
        army->flags &= ~kArmyWaypoints;
        Army_QueueWaypoint(y, x, army);
        return false;
    }
    return true;
}

static void MoveAlongPath(int32_t y, int32_t x, Army* army) {
    const PathSearchResult answer = RequestPath(y, x, army);
    SetPoint(army->destination, answer.destinationX, answer.destinationY);
    SetPoint(army->goal, answer.destinationX, answer.destinationY);
}

void Army_OrderMoveTo(int32_t y, int32_t x, Army* army) {
    if (!MoveOrderProceeds(y, x, army)) return;
    army->mode &= ~kArmyModeUnitOrder;
    army->flags &= ~(kArmyWaypoints | kArmyReplan | kArmyChase | kArmyStepMove | kArmyGoalFollows);
    army->flags |= kArmyMoving | kArmyWaypointMove | kArmyKeepGoal;
    MoveAlongPath(y, x, army);
}

void Army_OrderWaypointMove(int32_t y, int32_t x, Army* army) {
    if (!MoveOrderProceeds(y, x, army)) return;
    army->mode &= ~kArmyModeUnitOrder;
    army->flags &= ~(kArmyReplan | kArmyChase | kArmyStepMove);
    army->flags |= kArmyMoving | kArmyWaypointMove | kArmyKeepGoal;
    MoveAlongPath(y, x, army);
}

void Army_QueueWaypoint(int32_t y, int32_t x, Army* army) {
    if ((army->flags & kArmyStepMove) != 0 || (army->flags & (kArmyMoving | kArmyOrderLock)) == 0) {
        Army_OrderMoveTo(y, x, army);
        return;
    }
    if ((army->flags & kArmyWaypoints) != 0) {
        // A ninth waypoint overwrites the eighth.
        const uint32_t count = WaypointsQueued(army);
        SetPoint(army->waypoints[std::min(count, kArmyWaypointCount - 1)], x, y);
        army->waypointCount = std::min(count + 1, kArmyWaypointCount);
        army->flags |= kArmyWaypointMove;
    } else {
        SetPoint(army->waypoints[0], x, y);
        army->waypointCount = 1;
        army->flags |= kArmyWaypoints | kArmyWaypointMove;
    }
    army->mode &= ~(kArmyModeUnitOrder | kArmyModeBit10);
}

void Army_OrderMoveVia(int32_t y2, int32_t x2, int32_t y, int32_t x, Army* army) {
    army->mode &= ~kArmyModeUnitOrder;
    SetPoint(army->waypoints[0], x2, y2);
    army->waypointCount = 1;
    army->flags &= ~(kArmyReplan | kArmyChase | kArmyStepMove);
    army->flags |= kArmyMoving | kArmyOrderLock | kArmyWaypoints | kArmyWaypointMove | kArmyKeepGoal;
    MoveAlongPath(y, x, army);
}

void Army_StepToGoal(int32_t y, int32_t x, Army* army) {
    if ((army->flags & kArmyOrderLock) != 0) return;
    army->flags = (army->flags & (kArmyMoving | kArmyOrderLock | 0x4u | kArmyStepMove)) | kArmyMoving | kArmyStepMove;
    const PathSearchResult answer = RequestPath(y, x, army);
    SetPoint(army->destination, answer.destinationX, answer.destinationY);
}

// The point on the line from `from` towards `to` at `reach` units from
// `from` when `to` lies farther; else `to`. The distance is FixedMath_Length2
// of the 64-bit differences (both halved first where one does not fit 32
// bits, the length doubled), the step truncated towards zero.
static void LimitReach(const int32_t from[2], int32_t* x, int32_t* y, int64_t reach) {
    int64_t dx = int64_t{*x} - from[0], dy = int64_t{*y} - from[1];
    const bool fits = dx >= INT32_MIN && dx <= INT32_MAX && dy >= INT32_MIN && dy <= INT32_MAX;
    const int64_t length =
        fits ? static_cast<int64_t>(FixedMath_Length2(static_cast<int32_t>(dx), static_cast<int32_t>(dy)))
             : static_cast<int64_t>(FixedMath_Length2(static_cast<int32_t>(dx >> 1), static_cast<int32_t>(dy >> 1)))
                   << 1;
    if (length <= reach) return;
    // |d x reach / length| < |d|: the point stays between both ends.
    *x = static_cast<int32_t>(from[0] + dx * reach / length);
    *y = static_cast<int32_t>(from[1] + dy * reach / length);
}

void Army_ApproachPoint(int32_t y, int32_t x, Army* army) {
    if ((army->flags & (kArmyMoving | kArmyOrderLock)) != 0 || army->pathCountdown != 0) return;
    LimitReach(army->goal, &x, &y, kApproachReach);
    army->flags |= kArmyMoving | kArmyChase | kArmyStepMove;
    army->flags &= ~(kArmyWaypoints | kArmyReplan | kArmyWaypointMove | kArmyGoalFollows);
    const PathSearchResult answer = RequestPath(y, x, army);
    SetPoint(army->destination, answer.destinationX, answer.destinationY);
}

void Army_ChasePoint(int32_t y, int32_t x, Army* army) {
    if ((army->flags & (kArmyOrderLock | kArmyKeepGoal)) != 0 || army->pathCountdown != 0) return;
    army->flags &= ~(kArmyWaypoints | kArmyReplan | kArmyStepMove | kArmyGoalFollows);
    if ((army->flags & kArmyMoving) != 0) {
        // The move it was on comes back after the chase.
        for (auto& waypoint : army->waypoints) SetPoint(waypoint, army->destination[0], army->destination[1]);
        army->waypointCount = std::min(WaypointsQueued(army) + 1, kArmyWaypointCount);
        army->flags |= kArmyWaypoints;
    }
    army->flags |= kArmyMoving | kArmyChase | kArmyWaypointMove;
    MoveAlongPath(y, x, army);
}

void Army_EndChase(Army* army) {
    if ((army->flags & kArmyChase) == 0) return;
    constexpr uint32_t kMoveBits = kArmyReplan | kArmyChase | kArmyWaypointMove | kArmyStepMove;
    const bool queued = (army->flags & kArmyWaypoints) != 0;
    if ((army->mode & kArmyModeHold) != 0) {
        if (queued) {
            if (const WorldObject* node = NodeOf(army); node != nullptr) {
                SetPoint(army->destination, node->matrix.m[9], node->matrix.m[10]);
                SetPoint(army->stepPoint, node->matrix.m[9], node->matrix.m[10]);
            }
            army->flags &= ~kMoveBits;
        } else {
            army->flags &= ~(kArmyMoving | kMoveBits);
        }
        return;
    }
    if (!queued) army->flags &= ~kArmyMoving;
    if ((army->flags & kArmyKeepGoal) == 0) StandStill(army);
    army->flags &= ~kMoveBits;
}

void Army_SetTarget(Army* target, Army* army) {
    Army_EndChase(army);
    if (target == nullptr) {
        army->mode = 0;
        army->gen = 0;
        army->target = 0;
        return;
    }
    army->mode = kArmyModeTarget;
    army->gen = kTargetTimer;
    army->target = Ptr32_FromPointer(target);
}

void Army_AttackTarget(Army* target, Army* army) {
    Army_EndChase(army);
    if (target == nullptr) {
        army->mode = 0;
        army->gen = 0;
        army->target = 0;
        return;
    }
    army->mode = kArmyModeTarget;
    army->gen = kTargetTimer;
    if (const WorldObject* node = NodeOf(target); node != nullptr) {
        Army_ChasePoint(node->matrix.m[10], node->matrix.m[9], army);
    }
    army->target = Ptr32_FromPointer(target);
}

void Army_SetTargetPosition(int32_t z, int32_t y, int32_t x, Army* army) {
    Army_EndChase(army);
    army->target = 0;
    army->targetPoint[0] = x;
    army->targetPoint[1] = y;
    army->targetPoint[2] = z;
    army->mode = kArmyModePosition;
    army->gen = kTargetTimer;
}

void Army_DropTarget(Army* army) {
    if ((army->mode & (kArmyModeTarget | kArmyModePosition)) == 0) return;
    army->gen = kTargetTimer;
    army->target = 0;
    army->mode = (army->mode & ~(kArmyModeTarget | kArmyModePosition)) | kArmyModeChanged;
}

void Army_Stop(Army* army) {
    army->flags &= ~(kArmyMoving | kArmyWaypoints | kArmyReplan | kArmyChase);
    StandStill(army);
}

void Army_Reactivate(Army* army) {
    army->flags &= ~(kArmyMoving | kArmyWaypoints | kArmyReplan | kArmyChase);
    if (army->classDamage[0] != 0) Army_DropTarget(army);
    StandStill(army);
    ModelRuntime* runtime = RuntimeOf(army);
    if (runtime != nullptr && (runtime->state & kRuntimeHalted) != 0 && runtime->health != 0) {
        ModelRuntime_ClearHaltFlags(runtime);
    }
}
