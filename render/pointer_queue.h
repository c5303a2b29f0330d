// The pointer event queue's reader (with double presses) and the cursor shape choice.
#pragma once

#include <cstdint>

#include "core/service_slots.h"

// The last release time of each button (left, middle, right) and the
// position of the last press of any button.
struct PointerDoublePressState {
    uint32_t lastRelease[3];
    int32_t lastPressX;
    int32_t lastPressY;
};
PointerDoublePressState& PointerQueue_DoublePressState();

// The next event of the mouse ring (bit 31 of its held word: a double press);
// false when the ring is empty. Latches the event's raw buttons, x, y, wheel.
bool PointerQueue_Read(PointerEvent* event);
// Makes a loaded cursor row current; false (nothing changed) past the rows.
bool Cursor_SelectShape(uint32_t shape);
