// The scene view node's record: the fields of a UI node that shows a 3D
// scene (the main menu's scene and the game view), with fixed offsets that
// page templates keep, its kind flags, and the hook fields the page owning a
// view fills, with their types.
//
// Slot header: shapes only. The in-game interface, below the frontend,
// reads the game view's fields and sets its kind flags in its template
// through it; the node kind's code is the frontend's (frontend/scene_view.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/spinlock.h"
#include "ui/node.h"

struct SceneViewNode {
    UiNode node;
    uint32_t word80;
    uint32_t terrain;          // 84: field grid shown (0 in the frontend)
    uint32_t word88;           // 88: world-object pool of the view
    uint32_t packetsDrawn;     // 92
    int32_t eye[3];            // 96, 100, 104
    int32_t focalLength;       // 108
    uint32_t yaw;              // 112
    int32_t pitch;             // 116
    int32_t projectionShift;   // 120
    int32_t orbitDistance;     // 124: the distance wanted
    int32_t target[3];         // 128, 132, 136
    int32_t targetDistance;    // 140: the current distance
    int32_t pitchMin, pitchMax;        // 144, 148
    int32_t distanceMin, distanceMax;  // 152, 156
    int32_t secondaryPressX, secondaryPressY;  // 160, 164
    uint32_t secondaryPressArg;  // 168
    uint32_t word172;            // 172: records in the pool
    uint32_t hookAfterDrag;      // 176: hook 44 (node)
    uint8_t playerNumber;        // 180
    uint8_t pad181[3];
    uint32_t lightAngles[2];     // 184, 188
    uint32_t words192[2];
    uint32_t packetList;         // 200
    uint32_t word204;
    uint32_t lockWord;           // 208: hook 52, address of the lock word
    uint32_t stepHook;           // 212: hook 53
    uint32_t objects;            // 216: head of the object list
    uint32_t word220;
    uint32_t pointerModel;       // 224
    int32_t pointerModelDepth;   // 228
    int32_t groundPoint[2];      // 232, 236
    int32_t groundDepth;         // 240
    int32_t pointerX, pointerY;  // 244, 248: 20.12
    uint32_t highlighted;        // 252
    uint32_t hookKey;            // 256: hook 64
    uint32_t hookCursorFree;     // 260: hook 65
    uint32_t hookCursorHeld;     // 264: hook 66
    uint32_t hookPrimaryPress;   // 268: hook 67
    uint32_t hookPrimaryDrag;    // 272: hook 68
    uint32_t hookPrimaryRelease; // 276: hook 69
    uint32_t hookSecondaryClick; // 280: hook 70
    uint32_t secondaryHeldTicks; // 284
    uint32_t lightWords[8];      // 288: the view's light colours
    int32_t savedCamera[7];      // 320: eye, focal length, yaw, pitch, distance
    uint32_t modelPassHook;      // 348
    int32_t primaryPressX, primaryPressY;  // 352, 356
    int32_t dragX, dragY;                  // 360, 364
    uint32_t cellMarkerArgs[2];            // 368, 372
    uint32_t rest[10];
};
static_assert(sizeof(SceneViewNode) == 416);
static_assert(offsetof(SceneViewNode, terrain) == 84 && offsetof(SceneViewNode, packetsDrawn) == 92);
static_assert(offsetof(SceneViewNode, eye) == 96 && offsetof(SceneViewNode, projectionShift) == 120);
static_assert(offsetof(SceneViewNode, target) == 128 && offsetof(SceneViewNode, distanceMax) == 156);
static_assert(offsetof(SceneViewNode, secondaryPressX) == 160 && offsetof(SceneViewNode, hookAfterDrag) == 176);
static_assert(offsetof(SceneViewNode, playerNumber) == 180 && offsetof(SceneViewNode, packetList) == 200);
static_assert(offsetof(SceneViewNode, lockWord) == 208 && offsetof(SceneViewNode, objects) == 216);
static_assert(offsetof(SceneViewNode, pointerModel) == 224 && offsetof(SceneViewNode, groundDepth) == 240);
static_assert(offsetof(SceneViewNode, pointerX) == 244 && offsetof(SceneViewNode, highlighted) == 252);
static_assert(offsetof(SceneViewNode, hookKey) == 256 && offsetof(SceneViewNode, secondaryHeldTicks) == 284);
static_assert(offsetof(SceneViewNode, lightWords) == 288 && offsetof(SceneViewNode, savedCamera) == 320);
static_assert(offsetof(SceneViewNode, modelPassHook) == 348 && offsetof(SceneViewNode, primaryPressX) == 352);
static_assert(offsetof(SceneViewNode, dragX) == 360 && offsetof(SceneViewNode, cellMarkerArgs) == 368);

inline SceneViewNode* SceneView_Of(UiNode* node) { return reinterpret_cast<SceneViewNode*>(node); }

// Kind flags (+76).
inline constexpr uint32_t kViewMotionPan = 0x1;
inline constexpr uint32_t kViewMotionYaw = 0x2;
inline constexpr uint32_t kViewMotionDistance = 0x4;
inline constexpr uint32_t kViewMotionPitch = 0x8;
inline constexpr uint32_t kViewMotionBits = 0xF;
inline constexpr uint32_t kViewCameraLocked = 0x10;
inline constexpr uint32_t kViewPrimaryHeld = 0x20;
inline constexpr uint32_t kViewSecondaryHeld = 0x40;
inline constexpr uint32_t kViewRectCorners = 0x80;
inline constexpr uint32_t kViewOrbitMode = 0x100;
inline constexpr uint32_t kViewMapMode = 0x200;
inline constexpr uint32_t kViewSelectionOverlay = 0x400;
inline constexpr uint32_t kViewValid = 0x800;
inline constexpr uint32_t kViewNearestWins = 0x1000;
inline constexpr uint32_t kViewNotDrawn = 0x2000;
inline constexpr uint32_t kViewTerrainPass = 0x4000;
inline constexpr uint32_t kViewFreeMode = 0x8000;
inline constexpr uint32_t kViewListener = 0x10000;
inline constexpr uint32_t kViewShadowPass = 0x20000;
inline constexpr uint32_t kViewNoLimits = 0x40000;
inline constexpr uint32_t kViewGroundMarker = 0x100000;
inline constexpr uint32_t kViewCellMarkers = 0x200000;
inline constexpr uint32_t kViewAllPickable = 0x400000;
inline constexpr uint32_t kViewFieldCellMarks = 0x800000;
inline constexpr uint32_t kViewCellFlagMarks = 0x1000000;
inline constexpr uint32_t kViewPlayerCellMarks = 0x2000000;
inline constexpr uint32_t kViewMapChoiceA = 0x4000000;
inline constexpr uint32_t kViewMapChoiceB = 0x40000000;
inline constexpr uint32_t kViewMapChoiceC = 0x80000000u;

// The hook record of a view: the hooks of words 44, 52, 53 and 64..70 in typed form.
// Hooks 65..69: (ground depth, ground 236, ground 232, model depth, model, node).
using ViewPointerHookFn = uint32_t (*)(int32_t groundDepth, int32_t groundB, int32_t groundA, int32_t modelDepth,
                                       uint32_t model, UiNode* node);
using ViewNodeHookFn = void (*)(UiNode* node);
// Hook 64: (modifiers, key, node, extra); 0 when it took the key.
using ViewKeyHookFn = uint8_t (*)(uint32_t modifiers, uint32_t key, UiNode* node, uint32_t extra);
using ViewStepHookFn = void (*)();
struct ViewInputHooks {
    ViewNodeHookFn afterCameraDrag;  // 44
    SpinLockWord* lock;              // 52
    ViewStepHookFn step;             // 53
    ViewKeyHookFn key;               // 64
    ViewPointerHookFn cursorFree;    // 65
    ViewPointerHookFn cursorHeld;    // 66
    ViewPointerHookFn primaryPress;  // 67
    ViewPointerHookFn primaryDrag;   // 68
    ViewPointerHookFn primaryRelease;  // 69
    ViewNodeHookFn secondaryClick;   // 70
};
