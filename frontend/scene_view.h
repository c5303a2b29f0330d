// The scene view node kind: a UI node that shows a 3D scene (the main menu's
// scene and the game view share it). It draws the scene in phases under the
// view's lock, moves the camera with the secondary button and the wheel,
// eases the camera distance, finds the model and ground point under the
// pointer, and hands every other input to the hook fields of the node
// (ViewInputHooks), which the page owning the view fills.
//
// The node's fields have fixed offsets (page templates keep them; the layout
// is in frontend/scene_view_node.h); hooks are 32-bit code addresses stored
// through Ptr32, 0 for none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/spinlock.h"
#include "frontend/scene_view_node.h"
#include "ui/node.h"

struct WorldObject;

// Stores the hooks into the node, each address through Ptr32.
void SceneView_StoreHooks(UiNode* node, const ViewInputHooks& hooks);

// The class table of the kind.
extern UiNodeClass SceneViewClass;

// Pointer priority of a model by the runtime class of its definition (0..23).
extern const uint8_t FrontendModelPriority[24];
// The runtime class of a picked object's model; the model code installs it
// (null: class 0). The world's model runtime is not reached from here.
extern int32_t (*SceneViewHook_ModelClass)(const WorldObject* object);

// Secondary presses in progress on views (the camera-drag count).
extern uint32_t CameraDragCount;

void SceneView_Relocate(uint32_t base, UiNode* node);
void SceneView_DrawSlot(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void SceneView_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void SceneView_Layout(UiNode* node);
void SceneView_PrimaryPress(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void SceneView_PrimaryRelease(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void SceneView_SecondaryPress(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void SceneView_SecondaryRelease(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void SceneView_PrimaryDrag(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void SceneView_SecondaryDrag(int32_t wheel, int32_t y, int32_t x, UiNode* node);
uint32_t SceneView_PointerOver(int32_t y, int32_t x, UiNode* node);
UiNode* SceneView_HitTest(int32_t y, int32_t x, UiNode* node);
uint8_t SceneView_Key(uint32_t modifiers, uint32_t key, UiNode* node);
void SceneView_Tick(UiNode* node);
void Camera_WheelStep(int32_t steps, int32_t y, int32_t x, UiNode* node);

// The model under (y, x): model in the high 32 bits (0 none), depth in the
// low 32 bits (0x7FFFFFFF none).
uint64_t FrontendModelPointerContext(int32_t y, int32_t x, UiNode* node);
// Test hook: the once-per-run class line may be written again.
void SceneView_ResetMessages();
