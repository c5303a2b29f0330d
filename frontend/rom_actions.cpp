// ROM action records and the main-menu scene: applying a record (the models
// it shows, its lights and camera), running an action (sound, keyframe
// flight, request), the flight's step, the scene objects built from the ROM
// and the scene view hooks of the main menu.
//
// The flight words are shared with the 256 Hz timer and change by atomic
// exchange; the flight step runs under FrontendLock.
#include <algorithm>
#include <cstring>

#include "audio/sound_driver.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "data/rom_asset.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "frontend/scene_view.h"
#include "net/commands.h"
#include "net/net.h"
#include "net/udp_transport.h"
#include "platform/input.h"
#include "render/camera.h"
#include "render/camera_flight.h"
#include "render/standins_scene.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/kind_support.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "ui/window_graphics.h"
#include "world/world_object.h"

std::atomic<int32_t> FrontendAnimationRecord{0};
std::atomic<uint32_t> FrontendAnimationClock{0};
uint32_t FrontendAnimationKeyframeCount;
void* FrontendAnimationKeyframes;
void* FrontendCurrentRomRecord;
int32_t FrontendPendingRequest;

static CameraKeyframe hoverFlight[2];
// The six camera values of the hovered action as the ROM holds them: the
// flight's preparation rewrites keyframe 1's yaw unwrapped, so the test for
// a new hover compares with this copy (else a hover whose turn crosses yaw 0
// started its flight again on every pointer-over and never arrived).
static int32_t hoverCamera[6];
// False once the camera was set to a record's view: the next hover flies
// again, even to the camera of the last hover.
static bool hoverCameraHeld;

static uint32_t word(const void* base, uint32_t offset) { return AssetBytes_Get32(base, offset); }
static int32_t sword(const void* base, uint32_t offset) { return static_cast<int32_t>(AssetBytes_Get32(base, offset)); }
static uint8_t* actionEntry(void* record, uint32_t index) { return static_cast<uint8_t*>(record) + 512 + 512ull * index; }

// A visibility set holds 128 bits: an id of 128 or more is in none.
static bool visibleIn(const void* record, uint32_t id) {
    if (record == nullptr || id >= 128) return false;
    return (word(record, 16 + 4 * (id / 32)) >> (id % 32) & 1) != 0;
}

static WorldObject* instanceOfRow(uint32_t row) { return Ptr32_ToPointer<WorldObject>(RomAssetTable[row].instance); }

// The sprite of a ROM record's root node (its model data), or null.
static const void* rootSprite(const void* record) {
    const uint8_t* node = Ptr32_ToPointer<const uint8_t>(word(record, 4));
    return node != nullptr ? Ptr32_ToPointer<const void>(word(node, 44)) : nullptr;
}

// A permanent light for each of the record's lights whose marker (kind 4,
// id = the light's index) the root's sprite carries, at the marker's point;
// a light without marker is not added.
static void addLights(const void* record) {
    const void* sprite = rootSprite(record);
    if (sprite == nullptr) return;
    const uint32_t count = std::min(word(record, 56), kRomMaxLights);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t point[3];
        if (!ModelDefinition_CopyKeyedEntry(i, 4, sprite, point)) continue;
        DynamicLights_Add(0, sword(record, 84 + 16 * i), word(record, 80 + 16 * i), point[2], point[1], point[0]);
    }
}

// Hides every instance and shows those of `shown` (and of `also` when given).
static void showRecords(const void* shown, const void* also) {
    if (RomAssetTable == nullptr) return;
    for (uint32_t row = 0; row < kRomAssetRows; ++row) {
        const void* record = Ptr32_ToPointer<const void>(RomAssetTable[row].record);
        if (record == nullptr) continue;
        WorldObject* instance = instanceOfRow(row);
        if (instance != nullptr) instance->flags |= 0x40;
        uint32_t id = word(record, 8);
        bool show = record == shown || record == also || visibleIn(shown, id) || visibleIn(also, id);
        if (!show) continue;
        if (instance != nullptr) instance->flags &= ~0x40u;
        addLights(record);
    }
}

static void setPickable(const void* record) {
    uint32_t actions = word(record, 60);
    for (uint32_t k = 0; k < actions; ++k) {
        uint32_t instance = 0;
        if (!RomAsset_FindInstanceOfRecord(word(actionEntry(const_cast<void*>(record), k), 28), &instance)) continue;
        if (WorldObject* o = Ptr32_ToPointer<WorldObject>(instance)) o->flags |= 0x20;
    }
}

uint32_t FrontendScene_ApplyRomActionRecord(uint32_t id, UiNode* view) {
    DynamicLights_Clear();
    void* record = RomAsset_FindRecord(id);
    if (record == nullptr) return 60;
    FrontendCurrentRomRecord = record;
    setPickable(record);
    showRecords(record, nullptr);
    if (view != nullptr) {
        Camera_SetPosition(sword(record, 40), sword(record, 36), sword(record, 32), view);
        Camera_SetAngles(2, sword(record, 52), word(record, 48), sword(record, 44), view);
        hoverCameraHeld = false;
    }
    if (FrontendPendingRequest > 0) {
        FrontendRequest = static_cast<uint32_t>(FrontendPendingRequest);
    } else if (FrontendPendingRequest < 0 && view != nullptr) {
        UiAction_Enqueue(0, view);
    }
    return 0;
}

static void currentCamera(CameraKeyframe* k, const SceneViewNode* v) {
    k->x = v->eye[0];
    k->y = v->eye[1];
    k->z = v->eye[2];
    k->focalLength = v->focalLength;
    k->yaw = static_cast<int32_t>(v->yaw);
    k->pitch = v->pitch;
    k->time = 0;
}

void FrontendRomActionTable_ExecuteRecord(uint32_t, uint32_t, uint32_t b, uint32_t c) {
    void* record = FrontendCurrentRomRecord;
    if (record == nullptr || c >= word(record, 60)) return;
    uint8_t* entry = actionEntry(record, c);
    int32_t request = sword(entry, 32);
    if ((request == 9 || request == 3 || request == 4 || request < 0) && NetMode_Networked()) return;
    if (request == 2 && NetTransportKindCount == 0) return;
    uint32_t sound = word(entry, 44);
    if (sound > 99) {
        Log_Write("FrontendRomActionTable_ExecuteRecord: entry %u sound index %u out of range", c, sound);
    } else if (sound != 0 && b == 0 && MenuSampleTable[sound] != 0) {
        SoundDriver_Play(SoundVolumes.uiClick, SoundVolumes.uiClick, MenuSampleTable[sound], nullptr);
    }
    uint32_t target = word(entry, 40);
    UiNode* view = Frontend_SceneView();
    if (target == 0) {
        if (request > 0) {
            FrontendRequest = static_cast<uint32_t>(request);
        } else if (request < 0 && !NetMode_Networked() && view != nullptr) {
            UiAction_Enqueue(0, view);
        }
        return;
    }
    uint32_t count = word(entry, 36);
    if (count < 2) return;
    if (count > 14) {
        Log_Write("FrontendRomActionTable_ExecuteRecord: entry %u keyframe count %u out of range", c, count);
        return;
    }
    if (view == nullptr) return;
    CameraKeyframe* keys = reinterpret_cast<CameraKeyframe*>(entry + 64);
    void* targetRecord = RomAsset_FindRecord(target);
    if (targetRecord == nullptr) return;
    // The spline solves for each segment between two times: equal or falling
    // times would divide by zero, so such a flight is refused.
    for (uint32_t k = 1; k < count; ++k) {
        uint32_t previous = k == 1 ? 0 : keys[k - 1].time;
        if (keys[k].time <= previous) {
            Log_Write("FrontendRomActionTable_ExecuteRecord: entry %u keyframe %u time %u does not rise, no flight", c,
                      k, keys[k].time);
            return;
        }
    }
    currentCamera(&keys[0], SceneView_Of(view));
    CameraKeyframe& last = keys[count - 1];
    last.x = sword(targetRecord, 32);
    last.y = sword(targetRecord, 36);
    last.z = sword(targetRecord, 40);
    last.focalLength = sword(targetRecord, 44);
    last.yaw = sword(targetRecord, 48);
    last.pitch = sword(targetRecord, 52);
    FrontendAnimationClock.exchange(0);
    FrontendAnimationKeyframeCount = count;
    FrontendAnimationKeyframes = keys;
    FrontendAnimationRecord.exchange(static_cast<int32_t>(target));
    Camera_PrepareKeyframeFlight(count, keys);
    FrontendPendingRequest = request;
    for (uint32_t row = 0; RomAssetTable != nullptr && row < kRomAssetRows; ++row) {
        if (WorldObject* o = instanceOfRow(row)) o->flags &= ~0x20u;
    }
    DynamicLights_Clear();
    showRecords(targetRecord, record);
    // A game's start (requests 1 and 6) does not wait for its flight: the
    // flight would show the main menu's scene for its whole length before
    // the game's loading page.
    if (request == 1 || request == 6) FrontendScene_FinishAnimation();
}

void FrontendRomActionTable_RunRecord(uint32_t n) { FrontendRomActionTable_ExecuteRecord(0, 0, 0, n); }

void FrontendScene_StepAnimation() {
    SpinLockTable.Lock(&FrontendLock);
    int32_t record = FrontendAnimationRecord.load();
    UiNode* view = Frontend_SceneView();
    if (record == 0 || view == nullptr) {
        SpinLockTable.Unlock(&FrontendLock);
        return;
    }
    const CameraKeyframe* keys = record == -1 ? hoverFlight : static_cast<const CameraKeyframe*>(FrontendAnimationKeyframes);
    uint32_t count = record == -1 ? 2 : FrontendAnimationKeyframeCount;
    if (Camera_FlyKeyframes(count, keys, FrontendAnimationClock.load(), view) != 0) {
        SpinLockTable.Unlock(&FrontendLock);
        return;
    }
    int32_t ended = FrontendAnimationRecord.exchange(0);
    if (ended != -1 && ended != 0) {
        uint32_t result = FrontendScene_ApplyRomActionRecord(static_cast<uint32_t>(ended), view);
        if (result != 0 && ErrorHook_Fatal != nullptr) ErrorHook_Fatal(result, 1);
    }
    SpinLockTable.Unlock(&FrontendLock);
}

void FrontendScene_FinishAnimation() {
    if (FrontendAnimationRecord.load() != 0) FrontendAnimationClock.exchange(0x10000000);
}

void FrontendSceneCommand_SkipAnimation(uint32_t, uint32_t, uint32_t, uint32_t) { FrontendScene_FinishAnimation(); }

// --- scene objects ------------------------------------------------------------------

static WorldObject* buildTree(const uint8_t* node, uint32_t model, WorldObject* parent, uint32_t index, UiNode* view,
                              int depth, bool* full) {
    WorldObject* o = WorldObject_Allocate(reinterpret_cast<WorldContext*>(view));
    if (o == nullptr) {
        *full = true;
        return nullptr;
    }
    o->texture = FrontendSceneTextures == nullptr ? 0 : Ptr32_FromPointer(FrontendSceneTextures);
    o->palette = FrontendScenePalette == nullptr ? 0 : Ptr32_FromPointer(FrontendScenePalette);
    // The node's model data is its sprite: what the renderer draws and the
    // pointer tests hit.
    o->mesh = word(node, 44);
    o->tint = model;
    o->word68 = -1;  // every part of the sprite shown, as for every other model node
    o->flags |= kObjectMatrixChanged;
    o->owner = 0;
    if (parent != nullptr) {
        o->parent = Ptr32_FromPointer(parent);
        parent->children[index] = Ptr32_FromPointer(o);
        if (parent->childCount < index + 1) parent->childCount = index + 1;
    }
    uint32_t children = word(node, 16);
    if (children > 6 || depth >= static_cast<int>(kRomTreeDepth)) return o;
    // A child sits at its parent's marker of kind 0 with the child's index,
    // or at the parent's origin when the sprite has no such marker.
    const void* sprite = Ptr32_ToPointer<const void>(o->mesh);
    for (uint32_t i = 0; i < children && !*full; ++i) {
        const uint8_t* child = Ptr32_ToPointer<const uint8_t>(word(node, 20 + 4 * i));
        if (child == nullptr) continue;
        WorldObject* built = buildTree(child, model, o, i, view, depth + 1, full);
        if (built != nullptr && sprite != nullptr) ModelDefinition_CopyKeyedEntry(i, 0, sprite, built->localOffset);
    }
    return o;
}

bool FrontendScene_BuildObjects(UiNode* view) {
    if (RomAssetTable == nullptr) return false;
    for (uint32_t row = 0; row < kRomAssetRows; ++row) {
        const uint8_t* record = Ptr32_ToPointer<const uint8_t>(RomAssetTable[row].record);
        if (record == nullptr) continue;
        const uint8_t* node = Ptr32_ToPointer<const uint8_t>(word(record, 4));
        if (node == nullptr) continue;
        bool full = false;
        WorldObject* root = buildTree(node, word(record, 64), nullptr, 0, view, 0, &full);
        if (full) return true;
        RomAssetTable[row].instance = Ptr32_FromPointer(root);
        WorldObject_LinkIntoList(root);
        ModelNode_UpdateTransforms(root);
        ModelNode_UpdateRadius(root);  // the tree's extent, for the view's culling
    }
    return false;
}

// --- main-menu scene hooks ----------------------------------------------------------

static uint32_t tooltipText;
// The pointer position the shown tooltip was placed beside.
static int32_t tooltipX, tooltipY;

static void hideTooltip() {
    UiNode* root = FrontendRoot;
    if (root == nullptr) return;
    UiNode* tip = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + kFrontendTooltip);
    if (tooltipText == 0) return;
    tooltipText = 0;
    tip->kindFlags = 0;
    reinterpret_cast<uint32_t*>(tip)[21] = 0;
    tip->leftOffset = tip->topOffset = tip->rightOffset = tip->bottomOffset = 0;
    UiNode_Invalidate(tip);
}

// Shows the tooltip's text beside the pointer; while it shows, it follows
// the pointer across its model (the pointer may come onto a large model far
// from where it rests).
static void showTooltip(uint32_t text) {
    UiNode* root = FrontendRoot;
    if (root == nullptr) return;
    if (text == tooltipText && MouseState.x == tooltipX && MouseState.y == tooltipY) return;
    UiNode* tip = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + kFrontendTooltip);
    // The place it leaves is drawn again.
    if (tooltipText != 0) UiNode_Invalidate(tip);
    tooltipText = text;
    tooltipX = MouseState.x;
    tooltipY = MouseState.y;
    reinterpret_cast<uint32_t*>(tip)[21] = text;
    const char16_t* string = TextResource_Get(text);
    uint64_t size = string != nullptr ? RichText_Measure(0x20001, string) : 0;
    // The box's frame (window image 114) and 3 pixels before the text widen it.
    const uint64_t frame = UiKind_ImageSize(114, UiWindowGraphics);
    int32_t halfW = static_cast<int32_t>((static_cast<uint32_t>(size) + 1) / 2) + UiKind_Width(frame) + 3;
    int32_t halfH = static_cast<int32_t>((static_cast<uint32_t>(size >> 32) + 1) / 2) + UiKind_Height(frame);
    // The anchor: above the pointer (below it at the screen's top), the box
    // kept inside the screen. The tooltip's parent spans the screen from its
    // top-left corner, so the offsets are screen coordinates.
    const int32_t screenWidth = static_cast<int32_t>(ScreenSurface.width);
    int32_t x = std::min(std::max(MouseState.x, halfW), std::max(screenWidth - halfW, halfW));
    int32_t y = MouseState.y - halfH - 8;
    if (y - halfH < 0) y = MouseState.y + halfH + 24;
    tip->leftOffset = x - halfW;
    tip->rightOffset = x + halfW;
    tip->topOffset = y - halfH;
    tip->bottomOffset = y + halfH;
    tip->kindFlags = 1;  // shown
    if (UiNode* parent = UiNode_At(tip->parent)) UiNode_CallLayout(parent);
    UiNode_Invalidate(tip);
}

uint32_t FrontendScene_TooltipText() { return tooltipText; }

uint32_t FrontendScene_ModelHover(uint32_t model, UiNode*) {
    bool active = false;
    void* record = FrontendCurrentRomRecord;
    UiNode* stack = Frontend_MainStack();
    if (!NetMode_IsClient() && stack != nullptr && UiPageStack_CurrentPage(stack) == 0 && record != nullptr) {
        RomAssetRecord* owner = model != 0 ? RomAsset_FindRecordOfInstance(static_cast<int32_t>(model)) : nullptr;
        uint32_t key = owner != nullptr ? word(owner, 8) : 0xF0000000u;
        uint8_t* action = reinterpret_cast<uint8_t*>(RomAssetRecord_FindAction(key, static_cast<RomAssetRecord*>(record)));
        if (action != nullptr) {
            int32_t request = sword(action, 32);
            active = !(((request == 9 || request < 0 || request == 3 || request == 4) && NetMode_Networked()) ||
                       (request == 2 && NetTransportKindCount == 0));
        }
        if (active) {
            UiNode* view = Frontend_SceneView();
            const int32_t* camera = reinterpret_cast<const int32_t*>(action);
            if (view != nullptr && (!hoverCameraHeld || std::memcmp(camera, hoverCamera, 24) != 0)) {
                currentCamera(&hoverFlight[0], SceneView_Of(view));
                std::memcpy(hoverCamera, camera, 24);
                hoverCameraHeld = true;
                std::memcpy(&hoverFlight[1], camera, 24);
                hoverFlight[1].time = 192;
                FrontendAnimationClock.exchange(0);
                FrontendAnimationRecord.exchange(-1);
                Camera_PrepareKeyframeFlight(2, hoverFlight);
            }
            uint32_t text = word(action, 24);
            if (text != 0) showTooltip(text + 8192);
            return 7;
        }
    }
    if (FrontendRequestJustHandled == 0) {
        hideTooltip();
    } else {
        showTooltip(8193);
    }
    return 0;
}

void FrontendScene_ModelClick(uint32_t model) {
    if (NetMode_IsClient() || model == 0 || FrontendCurrentRomRecord == nullptr) return;
    RomAssetRecord* owner = RomAsset_FindRecordOfInstance(static_cast<int32_t>(model));
    if (owner == nullptr) return;
    int32_t index = RomAssetRecord_FindActionIndex(word(owner, 8), static_cast<RomAssetRecord*>(FrontendCurrentRomRecord));
    if (index < 0) return;
    if (NetMode_IsHost()) {
        Frontend_SendCommand(FrontendRomActionTable_ExecuteRecord, 0, 0, static_cast<uint32_t>(index));
    } else {
        FrontendRomActionTable_ExecuteRecord(NetLocalPlayerId, 0, 0, static_cast<uint32_t>(index));
    }
}

uint32_t FrontendScene_CursorForPointer(int32_t, int32_t, int32_t, int32_t, uint32_t model, UiNode* node) {
    return FrontendScene_ModelHover(model, node);
}
uint32_t FrontendScene_PrimaryPress(int32_t, int32_t, int32_t, int32_t, uint32_t, UiNode*) { return 0; }
uint32_t FrontendScene_PrimaryDrag(int32_t, int32_t, int32_t, int32_t, uint32_t, UiNode*) { return 0; }
uint32_t FrontendScene_PrimaryRelease(int32_t, int32_t, int32_t, int32_t, uint32_t model, UiNode*) {
    FrontendScene_ModelClick(model);
    return 0;
}

void FrontendScene_SecondaryClick(UiNode*) {
    if (NetMode_IsClient()) return;
    if (NetMode_IsHost()) {
        Frontend_SendCommand(FrontendSceneCommand_SkipAnimation, 0, 0, 0);
    } else {
        FrontendSceneCommand_SkipAnimation(NetLocalPlayerId, 0, 0, 0);
    }
}
