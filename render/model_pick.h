// Pointer picking: which drawn model lies under the pointer of a scene view,
// found against the projected bounding boxes of its meshes with the view the
// renderer drew last (ViewState). The scene view node asks it for every
// model of its list; nothing of the simulation reads it.
#pragma once

#include <cstdint>

struct WorldObject;

// Pointer picking of a drawn model node at the screen point (y, x) (whole
// pixels) with the renderer's current view (ViewState): true when the point
// lies on the projected bounding box of a pickable mesh of the subtree, with
// the distance from the view's eye (the view record's position at +96, +100,
// +104, plus half the box's extent when the flag byte at +78 has bit 0x8).
bool ModelNode_HitTestPointer(int32_t y, int32_t x, const WorldObject* node, const void* view, int32_t* distance);

// Test seam: when set, ModelNode_HitTestPointer asks it instead (the scripted
// menu tests, whose scene camera is not drawn). Null in the game.
extern bool (*ModelHitTestHook)(int32_t y, int32_t x, const WorldObject* object, const void* view, int32_t* depth);
