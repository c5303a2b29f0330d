// The movement step of an army, its reaction to a blocked line of fire, its
// target point, its visibility and the clearing of its halt flags.
#include "world/army_movement.h"

#include "core/ptr32.h"
#include "data/asset_common.h"
#include "terrain/field_visibility.h"
#include "terrain/path_reservation.h"
#include "terrain/path_search.h"
#include "world/army.h"
#include "world/model_runtime.h"
#include "world/runtime_common.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kWaypointSlots = kArmyWaypointCount;

WorldObject* nodeOf(const Army* army) { return Ptr32_ToPointer<WorldObject>(army->node); }
ModelRuntime* runtimeOf(const Army* army) { return Ptr32_ToPointer<ModelRuntime>(army->runtime); }

int64_t absolute(int64_t v) { return v < 0 ? -v : v; }

// Both axes of (x, y) minus (px, py) within `reach`, in 64 bits.
bool within(int64_t reach, int32_t x, int32_t y, int32_t px, int32_t py) {
    return absolute(int64_t{x} - px) <= reach && absolute(int64_t{y} - py) <= reach;
}

void answer(int32_t* x, int32_t* y, int32_t px, int32_t py) {
    *x = px;
    *y = py;
}

// Takes waypoint 0 off the queue (a count above 8, from a savegame, counts as
// 8); false when none is queued.
bool takeWaypoint(Army* army, int32_t* x, int32_t* y) {
    const uint32_t count = army->waypointCount < kWaypointSlots ? army->waypointCount : kWaypointSlots;
    if ((army->flags & kArmyWaypoints) == 0 || count == 0) return false;
    *x = army->waypoints[0][0];
    *y = army->waypoints[0][1];
    for (uint32_t i = 1; i < count; ++i) {
        army->waypoints[i - 1][0] = army->waypoints[i][0];
        army->waypoints[i - 1][1] = army->waypoints[i][1];
    }
    army->waypointCount = count - 1;
    if (count == 1) army->flags &= ~(kArmyWaypoints | kArmyReplan);
    return true;
}

}  // namespace

bool Army_StepTowardsTarget(WorldContext* world, Army* army, int32_t* x, int32_t* y) {
    WorldObject* node = nodeOf(army);
    ModelRuntime* runtime = runtimeOf(army);
    const bool improved = PathingMode_IsImproved();
    // A handed-over waypoint order clears the re-plan flag, so the loop runs
    // at most once per queued waypoint and once more.
    for (uint32_t round = 0; round <= kWaypointSlots; ++round) {
        if ((army->flags & kArmyReplan) == 0) {
            if ((army->flags & kArmyMoving) != 0) {
                answer(x, y, army->stepPoint[0], army->stepPoint[1]);
                return false;
            }
            break;
        }
        army->flags &= ~kArmyReplan;
        const int32_t nodeX = node->matrix.m[9], nodeY = node->matrix.m[10];
        if (!within(kArmyDestinationReach, army->destination[0], army->destination[1], nodeX, nodeY)) {
            const bool moved = nodeX != army->requestPos[0] || nodeY != army->requestPos[1];
            if (improved && PathReservation_CheckGoalCrowded(army, moved || army->pathCountdown == 0)) {
                return PathReservation_ResetGoalWait(army, x, y);
            }
            if (army->pathCountdown != 0 && !moved) {
                answer(x, y, army->stepPoint[0], army->stepPoint[1]);
                return false;
            }
            army->requestPos[0] = nodeX;
            army->requestPos[1] = nodeY;
            army->pathCountdown = 64;
            PathSearchResult result{};
            PathSearch_Request(&result, army->destination[1], army->destination[0], runtime, world);
            army->stepPoint[0] = result.waypointX;
            army->stepPoint[1] = result.waypointY;
            army->destination[0] = result.destinationX;
            army->destination[1] = result.destinationY;
            answer(x, y, result.waypointX, result.waypointY);
            return false;
        }
        int32_t waypointX, waypointY;
        if (!takeWaypoint(army, &waypointX, &waypointY)) break;
        Army_OrderWaypointMove(waypointY, waypointX, army);
    }
    const int32_t nodeX = node->matrix.m[9], nodeY = node->matrix.m[10];
    if (within(kArmyArrivalReach, army->goal[0], army->goal[1], nodeX, nodeY)) {
        army->flags &= ~(kArmyMoving | 0xF8u);
        answer(x, y, nodeX, nodeY);
        return true;
    }
    if (improved && PathReservation_CheckGoalCrowded(army, true)) return PathReservation_ResetGoalWait(army, x, y);
    Army_StepToGoal(army->goal[1], army->goal[0], army);
    // The new leg's first point: the class ticks walk to (or stand on) what
    // they are given, and the distances to the goal are no point of the map.
    answer(x, y, army->stepPoint[0], army->stepPoint[1]);
    return false;
}

bool Army_CheckFireAndApproach(int32_t z, int32_t y, int32_t x, WorldContext* world, ModelRuntime* part) {
    Army* army = Ptr32_ToPointer<Army>(part->army);
    const bool blocked = Army_CheckLineOfFire(z, y, x, world, part);
    if (army == nullptr) return blocked;
    if (blocked) {
        const ModelRuntime* runtime = runtimeOf(army);
        const uint32_t first = runtime == nullptr || runtime->attachmentCount == 0 ? 0 : runtime->attachments[0].child;
        const bool mainPart = first == 0 || Ptr32_ToPointer<ModelRuntime>(first) == part;
        if (mainPart && (army->flags & kArmyChase) == 0) {
            if ((army->mode & kArmyModeHold) != 0) {
                Army_ApproachPoint(y, x, army);
            } else {
                Army_ChasePoint(y, x, army);
            }
        }
        return true;
    }
    if ((army->flags & kArmyChase) != 0) Army_EndChase(army);
    return false;
}

bool Army_GetTargetPoint(Army* army, int32_t* x, int32_t* y, int32_t* z) {
    if ((army->mode & kArmyModeTarget) != 0 && army->target != 0) {
        const Army* target = Ptr32_ToPointer<Army>(army->target);
        const uint32_t faction = army->faction < 8 ? army->faction : 7;
        const WorldObject* root = nodeOf(target);
        const ModelRuntime* runtime = runtimeOf(target);
        const ModelDefinition* definition = runtime == nullptr ? nullptr : ModelRuntime_Definition(runtime);
        if (root != nullptr && definition != nullptr && ((target->visibleMask >> (2 * faction + 1)) & 1) != 0) {
            // An aircraft is aimed at through its body, the root's first
            // child; a model without one through its root.
            const WorldObject* aimed = root;
            if (AssetBytes_Get32(definition, 76) == 21 && root->childCount != 0 && root->children[0] != 0) {
                aimed = Ptr32_ToPointer<WorldObject>(root->children[0]);
            }
            *x = aimed->matrix.m[9];
            *y = aimed->matrix.m[10];
            *z = static_cast<int32_t>(static_cast<uint32_t>(aimed->matrix.m[11]) + AssetBytes_Get32(definition, 80));
            return true;
        }
        army->target = 0;
        army->mode = 0;
        return false;
    }
    if ((army->mode & kArmyModePosition) != 0) {
        *x = army->targetPoint[0];
        *y = army->targetPoint[1];
        *z = army->targetPoint[2];
        return true;
    }
    return false;
}

void Army_UpdateVisibility(WorldContext* world, Army* army) {
    if (army == nullptr || world == nullptr) return;
    WorldObject* node = nodeOf(army);
    if (node == nullptr) return;
    const ModelRuntime* runtime = runtimeOf(army);
    const ModelDefinition* definition = runtime == nullptr ? nullptr : ModelRuntime_Definition(runtime);
    const int32_t radius = definition == nullptr ? 0 : static_cast<int32_t>(AssetBytes_Get32(definition, 220));
    const uint32_t area = FieldVisibility_AreaMask(radius, node->matrix.m[10], node->matrix.m[9],
                                                   Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid));
    // The draw state keeps the bits of players that have seen the army; the
    // visible mask says who sees it now (or keeps seeing what was seen).
    uint32_t state[3];
    FieldVisibility_MakeDrawState(state, node->flags, army->drawState, area, world->viewFaction);
    constexpr uint32_t kDrawBits = kObjectTintBright | kObjectTintMarked | kObjectTintAlphaZero;
    node->flags = (node->flags & ~kDrawBits) | (state[2] & kDrawBits);
    if (runtime != nullptr && (runtime->state & 0x200) != 0) node->flags |= kObjectTintAlphaZero;
    army->drawState = state[0];
    army->visibleMask = state[1];
}

void ModelRuntime_ClearHaltFlags(ModelRuntime* runtime) {
    if (runtime == nullptr) return;
    runtime->state &= ~0x218u;
    const uint32_t count = runtime->attachmentCount < 6 ? runtime->attachmentCount : 6;
    for (uint32_t i = 0; i < count; ++i) {
        ModelRuntime_ClearHaltFlags(Ptr32_ToPointer<ModelRuntime>(runtime->attachments[i].child));
    }
}
