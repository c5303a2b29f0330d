// Stand-ins of the army orders that the movement step and the line-of-fire
// reaction give, until the order operations are built: each requests a path
// and sets the flags, points and countdown as the orders do, without their
// guards on the model and the waypoint queue.
#include "core/ptr32.h"
#include "terrain/path_search.h"
#include "world/army.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

namespace {

WorldObject* nodeOf(Army* army) { return Ptr32_ToPointer<WorldObject>(army->node); }

// The path request of an order: countdown, request position, first point.
PathSearchResult request(int32_t y, int32_t x, Army* army) {
    WorldObject* node = nodeOf(army);
    ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army->runtime);
    army->pathCountdown = 64;
    army->requestPos[0] = node->matrix.m[9];
    army->requestPos[1] = node->matrix.m[10];
    PathSearchResult result{x, y, x, y};
    if (runtime != nullptr) PathSearch_Request(&result, y, x, runtime, Ptr32_ToPointer<WorldContext>(node->world));
    army->stepPoint[0] = result.waypointX;
    army->stepPoint[1] = result.waypointY;
    army->destination[0] = result.destinationX;
    army->destination[1] = result.destinationY;
    return result;
}

void moveOrder(int32_t y, int32_t x, Army* army, uint32_t clear) {
    if (army == nullptr || army->node == 0) return;
    army->mode &= ~0x10u;
    army->flags = (army->flags & ~clear) | 0x241u;
    request(y, x, army);
    army->goal[0] = army->destination[0];
    army->goal[1] = army->destination[1];
}

}  // namespace

void Army_OrderMoveTo(int32_t y, int32_t x, Army* army) { moveOrder(y, x, army, 0x4B8u); }

void Army_OrderWaypointMove(int32_t y, int32_t x, Army* army) { moveOrder(y, x, army, 0xB0u); }

void Army_StepToGoal(int32_t y, int32_t x, Army* army) {
    if (army == nullptr || army->node == 0 || (army->flags & 0x2) != 0) return;
    army->flags = (army->flags & 0x87u) | 0x81u;
    request(y, x, army);
}

void Army_ApproachPoint(int32_t y, int32_t x, Army* army) {
    if (army == nullptr || army->node == 0) return;
    army->flags = (army->flags & ~0x458u) | 0xA1u;
    request(y, x, army);
}

void Army_ChasePoint(int32_t y, int32_t x, Army* army) {
    if (army == nullptr || army->node == 0) return;
    army->flags = (army->flags & ~0x498u) | 0x61u;
    request(y, x, army);
    army->goal[0] = army->destination[0];
    army->goal[1] = army->destination[1];
}

void Army_EndChase(Army* army) {
    if (army == nullptr || (army->flags & 0x20) == 0) return;
    army->flags &= ~0xF1u;
}
