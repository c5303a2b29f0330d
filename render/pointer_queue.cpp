// The reader of the pointer event queue and the choice of the cursor shape:
// the defaults (and only values) of PointerHook_NextEvent and
// CursorHook_SelectShape.
//
// The input layer writes the mouse ring and owns its write index; the reader
// owns the read index. A press is a double press when it follows the same
// button's last release by at most 15 cursor ticks and lies within 4 pixels
// (in x and in y) of the last press of any button.
#include "render/pointer_queue.h"

#include "platform/input.h"

static PointerDoublePressState doublePress;

PointerDoublePressState& PointerQueue_DoublePressState() { return doublePress; }

bool PointerQueue_Read(PointerEvent* event) {
    MouseRing& ring = PointerEventRing;
    if (ring.read == ring.write) return false;
    const MouseRingEntry entry = ring.entries[ring.read];
    ring.read = (ring.read + 1) & 255;
    MouseLatch.buttons = entry.buttons;
    uint32_t held = entry.buttons & ~0x80000000u;
    uint32_t type = static_cast<uint32_t>(entry.code);
    if (type >= 1 && type <= 3) {
        int64_t dx = int64_t{entry.x} - doublePress.lastPressX;
        int64_t dy = int64_t{entry.y} - doublePress.lastPressY;
        if (entry.tick - doublePress.lastRelease[type - 1] <= 15 && dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4) {
            held |= 0x80000000u;
        }
        doublePress.lastPressX = entry.x;
        doublePress.lastPressY = entry.y;
    } else if (type >= 5 && type <= 7) {
        doublePress.lastRelease[type - 5] = entry.tick;
    }
    MouseLatch.x = entry.x;
    MouseLatch.y = entry.y;
    MouseLatch.wheel = entry.wheel;
    *event = {type, held, entry.x, entry.y, entry.wheel};
    return true;
}

bool Cursor_SelectShape(uint32_t shape) {
    if (shape >= CursorFrameCount.load()) return false;
    CurrentCursorShape.store(shape);
    return true;
}
