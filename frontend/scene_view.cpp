// The scene view node kind (see scene_view.h).
//
// A draw runs in phases (set-up, models with flag 0x200, terrain, shadows,
// the other models, overlays); between phases the view's lock is released and
// its step hook runs, so the game tick or the frontend's network step keeps
// going during a long draw. The pointer context (model and depth) is taken
// by every pointer slot; the ground point only by the terrain pass.
#include "frontend/scene_view.h"

#include <algorithm>

#include "audio/positional.h"
#include "core/fixedmath.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "frontend/frontend.h"
#include "frontend/frontend_statistics.h"
#include "platform/input.h"
#include "render/camera.h"
#include "render/draw2d.h"
#include "render/game_view_overlay.h"
#include "render/model_image.h"
#include "render/model_pick.h"
#include "render/model_render.h"
#include "render/packets.h"
#include "render/shadow_texture.h"
#include "render/standins_scene.h"
#include "render/terrain_draw.h"
#include "session/session_state.h"
#include "ui/key_bindings_panel.h"
#include "world/army_preview.h"
#include "world/world_object.h"

// The shadow builder reads the view's field grid as the world context's.
static_assert(offsetof(SceneViewNode, terrain) == offsetof(WorldContext, fieldGrid));
// The camera's fields are the node's.
static_assert(offsetof(SceneViewNode, eye) == offsetof(CameraRecord, eyeX) &&
              offsetof(SceneViewNode, distanceMax) == offsetof(CameraRecord, distanceMax) &&
              offsetof(SceneViewNode, savedCamera) == offsetof(CameraRecord, savedEyeX));

// Indexed by the class number that SceneViewHook_ModelClass returns; a higher value wins the
// pointer whatever the depth. Class 1 (priority 2) at depth 9000 is picked over class 11 (priority
// 1) at depth 500. The size 24 is repeated as the range check in priorityOf, so the two change
// together.
const uint8_t FrontendModelPriority[24] = {0, 2, 2, 2, 0, 2, 2, 2, 2, 2, 0, 1, 0, 1, 0, 0, 0, 2, 2, 2, 0, 0, 1, 1};
// May stay null: priorityOf then takes class 0 for each object, whose priority is 0, and depth
// alone decides the pick.
int32_t (*SceneViewHook_ModelClass)(const WorldObject* object);
// Raised by a secondary press and set straight to 0 by a release, not counted down, so one release
// ends the drag however many presses came before it.
uint32_t CameraDragCount;

// Picking runs again with each pointer event, so without this latch one object with an odd class
// would fill the log.
static bool classLineWritten;
void SceneView_ResetMessages() { classLineWritten = false; }

// The node keeps its hooks as 32-bit words, with 0 for none. hook() turns a word back by a plain
// cast, so the pair relies on routine addresses that fit in 32 bits and on the word being the
// address itself.
template <class Fn>
static uint32_t codeAddress(Fn routine) {
    return routine == nullptr ? 0 : Ptr32_FromPointer(reinterpret_cast<const void*>(routine));
}
template <class Fn>
static Fn hook(uint32_t address) {
    return address == 0 ? nullptr : reinterpret_cast<Fn>(static_cast<uintptr_t>(address));
}

// Replaces the whole set: a member left null in `h` removes the hook stored before, so a caller
// that changes one hook must pass the others again. The model pass hook is not part of the set and
// keeps its value.
void SceneView_StoreHooks(UiNode* node, const ViewInputHooks& h) {
    SceneViewNode* v = SceneView_Of(node);
    v->hookAfterDrag = codeAddress(h.afterCameraDrag);
    v->lockWord = h.lock == nullptr ? 0 : Ptr32_FromPointer(h.lock);
    v->stepHook = codeAddress(h.step);
    v->hookKey = codeAddress(h.key);
    v->hookCursorFree = codeAddress(h.cursorFree);
    v->hookCursorHeld = codeAddress(h.cursorHeld);
    v->hookPrimaryPress = codeAddress(h.primaryPress);
    v->hookPrimaryDrag = codeAddress(h.primaryDrag);
    v->hookPrimaryRelease = codeAddress(h.primaryRelease);
    v->hookSecondaryClick = codeAddress(h.secondaryClick);
}

// Callers refresh the model under the pointer through takePointerContext first; the ground depth
// and point are those the last draw left, 0x7FFFFFFF where it found no ground. The result is 0
// without a hook; only SceneView_PointerOver uses it.
static uint32_t callPointerHook(uint32_t address, SceneViewNode* v) {
    ViewPointerHookFn fn = hook<ViewPointerHookFn>(address);
    if (fn == nullptr) return 0;
    return fn(v->groundDepth, v->groundPoint[1], v->groundPoint[0], v->pointerModelDepth, v->pointerModel, &v->node);
}

// --- relocation and layout --------------------------------------------------------

void SceneView_Relocate(uint32_t base, UiNode* node) {
    SceneViewNode* v = SceneView_Of(node);
    // State of a running view is cleared, since the bytes of a copied template say nothing about
    // it.
    v->target[0] = v->target[1] = v->target[2] = 0;
    v->word88 = 0;
    v->word172 = 0;
    v->objects = 0;
    v->highlighted = 0;
    // A limit of 0 counts as unset and takes the default, so a template cannot ask for a limit of
    // exactly 0: a pitchMin of 0 becomes -0x4000, a quarter turn where 0x10000 is a full one.
    if (v->pitchMin == 0) v->pitchMin = -0x4000;
    if (v->pitchMax == 0) v->pitchMax = 0x4000;
    if (v->distanceMin == 0) v->distanceMin = 1024;
    if (v->distanceMax == 0) v->distanceMax = 0x7F000;
    UiNode_RelocateChildren(base, node);
}

void SceneView_Layout(UiNode* node) {
    Camera_Invalidate(node);
    UiNode_LayoutChildren(node);
}

// --- drawing ----------------------------------------------------------------------

namespace {
// What the phases of one draw share. The clip is the caller's rectangle cut down to the node's, in
// the argument order of the drawing calls; dim is 1 for a disabled node and goes to the packet
// sort.
struct DrawPass {
    SceneViewNode* view;
    SpinLockWord* lock;
    int32_t clip[4];  // bottom, right, top, left
    uint32_t dim;
};
}  // namespace

// Must be called with the lock held. The step hook may change the scene while the lock is free, so
// no object pointer may be kept across this call; each pass reads the list head from the view
// again. With takeAgain false the lock stays released.
static void yieldStep(DrawPass& pass, bool takeAgain) {
    if (pass.lock != nullptr) SpinLockTable.Unlock(pass.lock);
    if (ViewStepHookFn step = hook<ViewStepHookFn>(pass.view->stepHook)) step();
    if (takeAgain && pass.lock != nullptr) SpinLockTable.Lock(pass.lock);
}

// Makes a fresh list the current target of the queueing calls, and so must come before them in
// each pass. Without a packet pool it gives null, which drawList accepts.
static RenderPacketList* beginList(SceneViewNode* v) {
    if (RenderPacketPool == nullptr) return nullptr;
    RenderPacketList* list = RenderPacketList_Begin();
    View_SetPacketList(list);
    v->packetList = Ptr32_FromPointer(list);
    return list;
}

static void drawList(DrawPass& pass, RenderPacketList* list) {
    if (list == nullptr) return;
    if (ModelRenderSlots.SortPackets != nullptr) ModelRenderSlots.SortPackets(pass.dim, list);
    if (GraphicsDriverSlots.DrawPackets != nullptr) {
        GraphicsDriverSlots.DrawPackets(pass.clip[0], pass.clip[1], pass.clip[2], pass.clip[3], list);
    }
    // Counts what was queued, even when no driver is installed to draw it.
    pass.view->packetsDrawn += RenderPacketList_Count(list);
}

// Objects are chosen by the two bits 0x240: `wanted` 0x200 takes those with 0x200 set and 0x40
// clear, `wanted` 0 those with neither. An object with 0x40 is therefore drawn in neither pass:
// 0x240 equals neither 0x200 nor 0.
static void modelPass(DrawPass& pass, uint32_t wanted) {
    SceneViewNode* v = pass.view;
    RenderPacketList* list = beginList(v);
    auto passHook = hook<void (*)(uint32_t)>(v->modelPassHook);
    // Called once the pass's list is current and before ScenePreviewObjects is read, so previews
    // made by this call are drawn in the same pass. The matching call with 1 comes before the list
    // is drawn, so packets queued there are still included.
    if (passHook != nullptr) passHook(0);
    // The view's objects, then the previews the hook made (in no pool): all
    // of them in the pass after the terrain, which has found the ground
    // point under the pointer that they stand on, and over which the
    // see-through ghost is blended.
    const uint32_t heads[2] = {v->objects, wanted == 0 ? ScenePreviewObjects : 0u};
    for (uint32_t h = 0; h < 2; ++h) {
        const bool previews = h == 1;
        for (WorldObject* o = Ptr32_ToPointer<WorldObject>(heads[h]); o != nullptr; o = Ptr32_ToPointer<WorldObject>(o->next)) {
            if (!previews && (o->flags & 0x240) != wanted) continue;
            // FrontendModelPointerContext passes over objects without this flag. Clearing it
            // before the tint test keeps an object that is not queued, its tint's top byte being
            // 0, from being picked through an earlier draw's mark.
            o->flags &= ~kObjectDrawn;
            if (o->tint > 0xFFFFFF) {
                if ((v->node.kindFlags & kViewNearestWins) != 0) {
                    ModelRender_QueueModelUnculled(o);
                } else {
                    ModelRender_QueueModel(o);
                }
            }
        }
    }
    if (passHook != nullptr) passHook(1);
    drawList(pass, list);
}

void SceneView_DrawSlot(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    if ((node->kindFlags & kViewNotDrawn) != 0) {
        // The scene is left out on small screens, but its place is still
        // cleared: else a larger page drawn there before would show through
        // the pages over it.
        if (Draw2dSlots.FillRect == nullptr || ScreenSurface.pixels == 0) return;
        // A result other than 0 means the lock was not obtained, so this path leaves without
        // unlocking.
        if (GraphicsAssetSlots.LockSurface != nullptr && GraphicsAssetSlots.LockSurface() != 0) return;
        const int32_t bottom = std::min(clipBottom, node->bottom), right = std::min(clipRight, node->right);
        const int32_t top = std::max(clipTop, node->top), left = std::max(clipLeft, node->left);
        // The node may lie wholly outside the clip, which gives an empty or inverted rectangle.
        // Only the fill is skipped then; the unlock below must still run.
        if (bottom > top && right > left) {
            Draw2dSlots.FillRect(bottom, right, top, left, bottom, right, top, left, 0xFF000000u, &ScreenSurface);
        }
        if (GraphicsAssetSlots.UnlockSurface != nullptr) GraphicsAssetSlots.UnlockSurface();
        return;
    }
    SceneView_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
}

void SceneView_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    SceneViewNode* v = SceneView_Of(node);
    // Taking the smaller bottom and right and the larger top and left intersects the caller's clip
    // with the node's rectangle.
    DrawPass pass{v, Ptr32_ToPointer<SpinLockWord>(v->lockWord),
                  {std::min(clipBottom, node->bottom), std::min(clipRight, node->right), std::max(clipTop, node->top),
                   std::max(clipLeft, node->left)},
                  (node->state & kUiDisabled) != 0 ? 1u : 0u};
    const int32_t* c = pass.clip;
    if (GraphicsDriverSlots.BeginScene != nullptr) GraphicsDriverSlots.BeginScene(c[0], c[1], c[2], c[3]);
    if (pass.lock != nullptr) SpinLockTable.Lock(pass.lock);
    // Until the overlays the view state and the packet pool are this scene's:
    // an offscreen render run by the step hook would overwrite them.
    SceneDrawActive = true;

    // The pointer results start at the farthest depth and no model, so that a real hit found by
    // this draw's passes is nearer.
    v->groundDepth = 0x7FFFFFFF;
    v->packetsDrawn = 0;
    // The mouse position becomes fixed point with 12 fraction bits: pixel 100 is stored as 409600.
    // The shift is done unsigned because the position may be negative.
    v->pointerX = static_cast<int32_t>(static_cast<uint32_t>(MouseState.x) << 12);
    v->pointerY = static_cast<int32_t>(static_cast<uint32_t>(MouseState.y) << 12);
    v->pointerModel = 0;
    v->pointerModelDepth = 0x7FFFFFFF;
    v->groundPoint[0] = v->groundPoint[1] = 0x7FFFFFFF;

    View_SetClipRect(c[0], c[1], c[2], c[3]);
    View_SetCamera(v->projectionShift, static_cast<uint32_t>(v->pitch), v->yaw, v->focalLength, v->eye[2], v->eye[1],
                   v->eye[0]);
    // The listener is raised above the eye by a quarter of the orbit distance: at a distance of
    // 4096, eye[2] is passed 1024 higher.
    if ((node->kindFlags & kViewListener) != 0) {
        PositionalSound_SetListener(static_cast<uint32_t>(v->pitch), v->yaw, v->eye[2] + v->orbitDistance / 4, v->eye[1],
                                    v->eye[0]);
    }
    View_SetProjection(node->bottom, node->right, node->top, node->left);
    View_SetLightDirection(v->lightAngles[1], v->lightAngles[0]);
    // The eight words at 288 are the view's light colours.
    const uint32_t* l = v->lightWords;
    View_SetLightColours(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]);
    // Takes no arguments and works from the view state set above, so it has to follow the camera
    // and the projection.
    View_BuildFrustumPlanes();

    yieldStep(pass, true);
    DynamicLights_TransformToView();
    yieldStep(pass, true);

    // Models with flag 0x200 go down before the terrain and shadows, the others after them. Each
    // pass draws its own list, so the packet sort cannot mix the phases.
    modelPass(pass, 0x200);
    yieldStep(pass, true);

    if ((node->kindFlags & kViewTerrainPass) != 0 && v->terrain != 0) {
        RenderPacketList* list = beginList(v);
        TerrainProjectedGrid_TransformShadeAndQueue(Ptr32_ToPointer<void>(v->terrain), node);
        drawList(pass, list);
        yieldStep(pass, true);
    }
    if ((node->kindFlags & kViewShadowPass) != 0) {
        RenderPacketList* list = beginList(v);
        // With no objects the shadow frame is neither begun nor ended; the two calls must stay
        // paired.
        if (v->objects != 0) {
            ShadowTexture_BeginFrame();
            for (WorldObject* o = Ptr32_ToPointer<WorldObject>(v->objects); o != nullptr;
                 o = Ptr32_ToPointer<WorldObject>(o->next)) {
                // Needs 0x100 set and 0x40 clear: flags 0x100 cast a shadow, 0x140 do not. The
                // tint test matches modelPass, so an object left out there for its tint casts none
                // either.
                if ((o->flags & 0x140) == 0x100 && o->tint > 0xFFFFFF) ShadowTexture_Build(o, node);
            }
            ShadowTexture_EndFrame();
        }
        drawList(pass, list);
        yieldStep(pass, true);
    }
    modelPass(pass, 0);
    yieldStep(pass, true);

    // Only a draw of the whole node makes it valid. If the clip cut off part of it, say at 400 of
    // a bottom of 600, the rest was not drawn and the mark must not be set.
    if (c[0] == node->bottom && c[1] == node->right && c[2] == node->top && c[3] == node->left) {
        node->kindFlags |= kViewValid;
    }
    SceneDrawActive = false;
    if (GraphicsDriverSlots.EndScene != nullptr) GraphicsDriverSlots.EndScene();
    DrawCommandList_RecordSceneRect(c[0], c[1], c[2], c[3]);
    ++FrontendStatisticsSceneCount;
    GameViewOverlay_DrawAll(c[0], c[1], c[2], c[3], node);

    // The last step does not take the lock again: the children are drawn, and the function
    // returns, with it released.
    yieldStep(pass, false);
    // Ground in front of the model hides it from the pointer: ground at 3000 clears a model at
    // 5000. At equal depth the model stays, and where no ground was found the depth 0x7FFFFFFF
    // clears nothing.
    if (v->pointerModel != 0 && v->groundDepth < v->pointerModelDepth) {
        v->pointerModel = 0;
        v->pointerModelDepth = 0x7FFFFFFF;
    }
    UiNode_DrawChildren(c[0], c[1], c[2], c[3], node);
}

// --- picking ----------------------------------------------------------------------

static uint32_t priorityOf(const WorldObject* object) {
    int32_t cls = SceneViewHook_ModelClass != nullptr ? SceneViewHook_ModelClass(object) : 0;
    // The class comes from a hook, so it is checked before it indexes the table; a number outside
    // 0 to 23 gets the lowest priority.
    if (cls < 0 || cls >= 24) {
        if (!classLineWritten) {
            classLineWritten = true;
            Log_Write("FrontendModelPointerContext: model class id %d outside the priority table, taken as low", cls);
        }
        return 0;
    }
    return FrontendModelPriority[cls];
}

// Returns the model's address in the high 32 bits and its depth in the low 32: a model at
// 0x00A01000 with depth 0x1800 gives 0x00A0100000001800. No hit gives 0x7FFFFFFF, which
// takePointerContext unpacks as model 0 at the farthest depth.
uint64_t FrontendModelPointerContext(int32_t y, int32_t x, UiNode* node) {
    SceneViewNode* v = SceneView_Of(node);
    bool nearest = (node->kindFlags & kViewNearestWins) != 0;
    bool allPickable = (node->kindFlags & kViewAllPickable) != 0;
    WorldObject* best = nullptr;
    int32_t bestDepth = 0x7FFFFFFF;
    uint32_t bestPriority = 0;
    for (WorldObject* o = Ptr32_ToPointer<WorldObject>(v->objects); o != nullptr; o = Ptr32_ToPointer<WorldObject>(o->next)) {
        if ((o->flags & kObjectDrawn) == 0 || o->kind != kObjectModelNode) continue;
        // Flag 0x20 marks an object as pickable; kViewAllPickable waives it for the whole view.
        if (!allPickable && (o->flags & 0x20) == 0) continue;
        int32_t depth = 0x7FFFFFFF;
        if (!ModelNode_HitTestPointer(y, x, o, node, &depth)) continue;
        uint32_t priority = nearest ? 0 : priorityOf(o);
        // The first hit is taken whatever its depth. After that the comparisons are strict, so of
        // two objects equal in priority and depth the earlier one in the list stays.
        bool take = best == nullptr;
        if (!take && nearest) take = depth < bestDepth;
        if (!take && !nearest) take = priority > bestPriority || (priority == bestPriority && depth < bestDepth);
        if (take) {
            best = o;
            bestDepth = depth;
            bestPriority = priority;
        }
    }
    if (best == nullptr) return 0x7FFFFFFFu;
    return static_cast<uint64_t>(Ptr32_FromPointer(best)) << 32 | static_cast<uint32_t>(bestDepth);
}

static void takePointerContext(int32_t y, int32_t x, SceneViewNode* v) {
    uint64_t context = FrontendModelPointerContext(y, x, &v->node);
    v->pointerModel = static_cast<uint32_t>(context >> 32);
    v->pointerModelDepth = static_cast<int32_t>(static_cast<uint32_t>(context));
}

// --- pointer slots ----------------------------------------------------------------

static uint32_t cursorButton() { return MouseState.buttons & 1; }

uint32_t SceneView_PointerOver(int32_t y, int32_t x, UiNode* node) {
    SceneViewNode* v = SceneView_Of(node);
    takePointerContext(y, x, v);
    uint32_t f = node->kindFlags;
    // A held primary button is tested before a held secondary one, so its hook answers while both
    // are down.
    if ((f & kViewPrimaryHeld) != 0) return callPointerHook(v->hookCursorHeld, v);
    if ((f & kViewSecondaryHeld) == 0) return callPointerHook(v->hookCursorFree, v);
    uint32_t b = cursorButton();
    // From here the result shows which camera motion a drag would make, so these branches must
    // follow those of SceneView_SecondaryDrag. For example, 17 goes with a distance change: orbit
    // mode with the button, map mode with Alt, and choices A and C with the button.
    uint32_t m = KeyModifierState;
    if ((f & kViewCameraLocked) != 0) return 0;
    if ((f & kViewOrbitMode) != 0) return 16 + b;
    // With Ctrl the button lowers the number, 18 to 17; without it the button raises it, 19 to 20.
    if ((f & kViewFreeMode) != 0) return (m & kModCtrl) != 0 ? 18 - b : 19 + b;
    if ((f & kViewMapMode) == 0) return 0;
    if ((m & kModCtrl) != 0) return 15;
    if ((m & kModAlt) != 0) return 17;
    if ((m & kModShift) != 0) return 37;
    bool choiceB = (f & kViewMapChoiceB) != 0, choiceC = (f & kViewMapChoiceC) != 0;
    // Choice A swaps the roles of the button. Without it a plain drag scrolls the ground and the
    // button turns the view; with it a plain drag turns, and the button gives pitch or distance
    // alone.
    if ((f & kViewMapChoiceA) == 0) {
        if (b == 0) return 1;
        return choiceB ? 14 : (choiceC ? 16 : 37);
    }
    if (b == 1) return choiceB ? 15 : (choiceC ? 17 : 0);
    return choiceB ? 14 : (choiceC ? 16 : 37);
}

void SceneView_PrimaryPress(int32_t, int32_t y, int32_t x, UiNode* node) {
    SceneViewNode* v = SceneView_Of(node);
    v->primaryPressX = x;
    v->primaryPressY = y;
    takePointerContext(y, x, v);
    // Set before the hook is called, while the release clears it before its own hook, so each hook
    // sees the state the button has just reached.
    node->kindFlags |= kViewPrimaryHeld;
    callPointerHook(v->hookPrimaryPress, v);
}

void SceneView_PrimaryDrag(int32_t, int32_t y, int32_t x, UiNode* node) {
    SceneViewNode* v = SceneView_Of(node);
    v->dragX = x;
    v->dragY = y;
    takePointerContext(y, x, v);
    callPointerHook(v->hookPrimaryDrag, v);
}

void SceneView_PrimaryRelease(int32_t, int32_t y, int32_t x, UiNode* node) {
    SceneViewNode* v = SceneView_Of(node);
    takePointerContext(y, x, v);
    node->kindFlags &= ~kViewPrimaryHeld;
    callPointerHook(v->hookPrimaryRelease, v);
}

void SceneView_SecondaryPress(int32_t a, int32_t y, int32_t x, UiNode* node) {
    SceneViewNode* v = SceneView_Of(node);
    node->kindFlags |= kViewSecondaryHeld;
    ++CameraDragCount;
    // This point is both the origin of the drag's movement and the place the mouse is returned to
    // after each step.
    v->secondaryPressX = x;
    v->secondaryPressY = y;
    v->secondaryPressArg = static_cast<uint32_t>(a);
    v->secondaryHeldTicks = 0;
}

void SceneView_SecondaryRelease(int32_t, int32_t, int32_t, UiNode* node) {
    SceneViewNode* v = SceneView_Of(node);
    node->kindFlags &= ~(kViewMotionBits | kViewSecondaryHeld);
    CameraDragCount = 0;
    // A click is told from a drag by time alone, not by distance: up to 6 ticks counted by
    // SceneView_Tick is a click, 7 is not.
    if (v->secondaryHeldTicks <= 6) {
        if (ViewNodeHookFn click = hook<ViewNodeHookFn>(v->hookSecondaryClick)) click(node);
    }
}

static void setMotion(UiNode* node, uint32_t bits) { node->kindFlags = (node->kindFlags & ~kViewMotionBits) | bits; }

void SceneView_SecondaryDrag(int32_t, int32_t y, int32_t x, UiNode* node) {
    SceneViewNode* v = SceneView_Of(node);
    uint32_t f = node->kindFlags;
    if ((f & kViewCameraLocked) != 0) return;
    // The mouse is warped back to the press point after each step, so these are the movements
    // since the last one. Pressed at 400 and dragged to 412, dx is 12; the mouse returns to 400,
    // and a move to 405 then gives 5.
    int32_t dx = x - v->secondaryPressX, dy = y - v->secondaryPressY;
    uint32_t b = cursorButton();
    uint32_t m = KeyModifierState;
    bool ctrl = (m & kModCtrl) != 0, alt = (m & kModAlt) != 0, shift = (m & kModShift) != 0;
    if ((f & kViewOrbitMode) != 0) {
        if (b == 1) {
            setMotion(node, kViewMotionDistance);
            Camera_ChangeDistance(dy, node);
        } else {
            setMotion(node, kViewMotionYaw | kViewMotionPitch);
            Camera_OrbitYaw(dx, node);
            Camera_OrbitPitch(dy, node);
        }
    } else if ((f & kViewFreeMode) != 0) {
        if (b == 1 && ctrl) {
            setMotion(node, kViewMotionDistance);
            Camera_Zoom(dy, node);
        } else if (b == 1) {
            setMotion(node, kViewMotionPan);
            Camera_PanUpDown(dy, node);
        } else if (ctrl) {
            setMotion(node, kViewMotionYaw | kViewMotionPitch);
            Camera_TurnInPlace(dx, node);
            Camera_TiltInPlace(dy, node);
        } else {
            setMotion(node, kViewMotionPan);
            Camera_PanSideways(dy, dx, node);
            Camera_Dolly(dy, node);
        }
    } else if ((f & kViewMapMode) != 0) {
        bool choiceB = (f & kViewMapChoiceB) != 0, choiceC = (f & kViewMapChoiceC) != 0;
        if (ctrl) {
            setMotion(node, kViewMotionPitch);
            Camera_OrbitPitch(dy, node);
        } else if (alt) {
            setMotion(node, kViewMotionDistance);
            Camera_ChangeDistance(dy, node);
        } else if (shift) {
            setMotion(node, kViewMotionYaw);
            Camera_OrbitYaw(dx, node);
        } else if ((f & kViewMapChoiceA) == 0 && b == 0) {
            setMotion(node, kViewMotionPan);
            Camera_ScrollGround(dy, dx, node);
            Camera_Update(node);
        } else if ((f & kViewMapChoiceA) != 0 && b == 1) {
            if (choiceB) {
                setMotion(node, kViewMotionPitch);
                Camera_OrbitPitch(dy, node);
            } else if (choiceC) {
                setMotion(node, kViewMotionDistance);
                Camera_ChangeDistance(dy, node);
            } else {
                // No motion is chosen, but the code still goes on to the warp, so this movement is
                // not added to the next step.
                setMotion(node, 0);
            }
        } else {
            setMotion(node, kViewMotionYaw | (choiceB ? kViewMotionDistance : (choiceC ? kViewMotionPitch : 0)));
            Camera_OrbitYaw(dx, node);
            if (choiceB) {
                Camera_ChangeDistance(dy, node);
            } else if (choiceC) {
                Camera_OrbitPitch(dy, node);
            }
        }
    } else {
        // Without a mode the camera does not move, so the warp, the save and the hook are skipped
        // too.
        return;
    }
    if (InputHook_WarpMouse != nullptr) InputHook_WarpMouse(v->secondaryPressY, v->secondaryPressX);
    Camera_SaveState(node);
    if (ViewNodeHookFn after = hook<ViewNodeHookFn>(v->hookAfterDrag)) after(node);
}

void Camera_WheelStep(int32_t steps, int32_t, int32_t, UiNode* node) {
    uint32_t f = node->kindFlags;
    if ((f & kViewCameraLocked) != 0 || (f & (kViewOrbitMode | kViewMapMode | kViewFreeMode)) == 0) return;
    // A positive step shortens the distance or lowers the pitch amount: 3 steps give -192.
    // Unsigned arithmetic keeps an extreme count from overflowing a signed value.
    int32_t amount = static_cast<int32_t>(0u - static_cast<uint32_t>(steps) * 64u);
    if ((KeyModifierState & kModCtrl) != 0) {
        setMotion(node, kViewMotionPitch);
        Camera_OrbitPitch(amount, node);
    } else {
        setMotion(node, kViewMotionDistance);
        Camera_ChangeDistance(amount, node);
    }
    Camera_SaveState(node);
}

// --- tick and key -----------------------------------------------------------------

void SceneView_Tick(UiNode* node) {
    SceneViewNode* v = SceneView_Of(node);
    uint32_t f = node->kindFlags;
    // Counted before the returns below, because SceneView_SecondaryRelease needs the time in the
    // locked, orbit and free modes as well.
    if ((f & kViewSecondaryHeld) != 0) ++v->secondaryHeldTicks;
    if ((f & (kViewCameraLocked | kViewOrbitMode | kViewFreeMode | kViewNoLimits)) != 0) return;
    // The actual distance, targetDistance, approaches the wanted orbitDistance by 512 a tick. The
    // limits apply to this local goal; the stored wish is left unclamped.
    int32_t goal = v->orbitDistance;
    if (goal > v->distanceMax) goal = v->distanceMax;
    else if (goal < v->distanceMin) goal = v->distanceMin;
    int64_t current = v->targetDistance;
    int32_t step = 0;
    // Within a sixteenth of the goal nothing moves. For a goal of 16384 the band is 15360 to
    // 17408: a distance of 10000 becomes 10512, while 15400 stays. The products are 64-bit so that
    // a large limit cannot overflow them.
    if (current < int64_t{goal} * 15 / 16) {
        step = 512;
    } else if (current > int64_t{goal} * 17 / 16) {
        step = -512;
    } else {
        return;
    }
    v->targetDistance += step;
    FixedVector offset{};
    // The eye is placed from the target against the viewing direction: pitch negated and yaw
    // turned by half a circle, so a yaw of 0x2000 gives 0xA000. The masks bring negative angles
    // into 16 bits.
    FixedMath_VectorFromAngles(&offset, static_cast<uint32_t>(-v->pitch) & 0xFFFF, (v->yaw ^ 0x8000) & 0xFFFF,
                               v->targetDistance);
    v->eye[0] = v->target[0] + offset.x;
    v->eye[1] = v->target[1] + offset.y;
    v->eye[2] = v->target[2] + offset.z;
    Camera_Invalidate(node);
}

uint8_t SceneView_Key(uint32_t modifiers, uint32_t key, UiNode* node) {
    SceneViewNode* v = SceneView_Of(node);
    ViewKeyHookFn fn = hook<ViewKeyHookFn>(v->hookKey);
    // While the key bindings panel is attached the hook gets no keys. The result is 0 only when
    // the hook itself returns 0.
    if (fn != nullptr && !KeyBindingsPanel_IsAttached()) return fn(modifiers, key, node, 0) == 0 ? 0 : 1;
    return 1;
}

// The pages and panels drawn over the view (its later siblings) take a point
// first, then the view's own children, then the view itself.
UiNode* SceneView_HitTest(int32_t y, int32_t x, UiNode* node) {
    for (UiNode* s = UiNode_At(node->nextSibling); s != nullptr; s = UiNode_At(s->nextSibling)) {
        // The rectangle is half open: the left and top edges belong to it, the right and bottom do
        // not. kUiHitAll skips the test, for nodes whose children may lie outside their own
        // rectangle.
        bool candidate = (s->state & kUiHitAll) != 0 || (s->left <= x && x < s->right && s->top <= y && y < s->bottom);
        if (!candidate || (s->state & kUiDisabled) != 0) continue;
        if (UiNode* hit = UiNode_HitTestChildren(y, x, UiNode_At(s->firstChild))) return hit;
        UiNode* hit = UiNode_CallHitTest(y, x, s);
        // A hit on the sibling itself is ignored, so the empty area of a page drawn over the scene
        // lets the point through to the view.
        if (hit != nullptr && hit != s) return hit;
    }
    return UiNode_HitTest(y, x, node);
}

// --- the class table --------------------------------------------------------------

UiNodeClass SceneViewClass;
// Filled during static initialisation, whose order between source files is not fixed, so another
// file's static initialiser must not rely on it. Routines not set here keep the defaults.
static const bool sceneViewClassReady = [] {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = SceneView_Relocate;
    // The slot takes SceneView_DrawSlot, not SceneView_Draw, so that kViewNotDrawn is honoured
    // before a scene is begun.
    r.draw = SceneView_DrawSlot;
    r.layout = SceneView_Layout;
    r.primaryPress = SceneView_PrimaryPress;
    r.primaryRelease = SceneView_PrimaryRelease;
    r.secondaryPress = SceneView_SecondaryPress;
    r.secondaryRelease = SceneView_SecondaryRelease;
    r.primaryDrag = SceneView_PrimaryDrag;
    r.secondaryDrag = SceneView_SecondaryDrag;
    r.pointerOver = SceneView_PointerOver;
    r.hitTest = SceneView_HitTest;
    r.key = SceneView_Key;
    r.tick = SceneView_Tick;
    r.wheel = Camera_WheelStep;
    UiNodeClass_Fill(&SceneViewClass, r);
    return true;
}();
