// Stand-in of the army order that the path search's crowd step gives to the
// armies it plans for, until the army orders come: the move target, the
// destination of a standing army, the goal where flag 0x400 asks for it, the
// moving flag, and the request countdown and position.
#include "core/ptr32.h"
#include "world/army.h"

void Army_SetMoveTarget(int32_t y, int32_t x, Army* army) {
    if (army == nullptr || (army->flags & 0x2) != 0) return;
    army->stepPoint[0] = x;
    army->stepPoint[1] = y;
    if ((army->flags & 0x1) == 0) {
        army->destination[0] = x;
        army->destination[1] = y;
    }
    if ((army->flags & 0x400) != 0) {
        army->goal[0] = x;
        army->goal[1] = y;
    }
    army->flags = (army->flags & ~0x30u) | 0x1u;
    army->pathCountdown = 64;
    if (const WorldObject* node = Ptr32_ToPointer<WorldObject>(army->node); node != nullptr) {
        army->requestPos[0] = node->matrix.m[9];
        army->requestPos[1] = node->matrix.m[10];
    }
}
