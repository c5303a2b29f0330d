// The game view's input: the hook functions a running game installs in its
// scene view (cursor kind, primary press, drag and release, secondary click,
// camera drag, the model-pass hook that draws the preview markers), the
// rubber band, the placement and airport angles, and the placement mode.
//
// Every change of shared state leaves as a command through the in-game
// senders (queued in a network game, run at once in a local one); these
// functions only decide which command with which arguments. The preview
// markers and ghosts are this machine's view only, drawn alike in recorded,
// replayed and live games: records of their own (no pool, no list, no
// generator, no faction or grid word), made between the two calls of the
// model-pass hook. Main thread only.
#pragma once

#include <cstdint>

struct Army;
struct UiNode;
struct WorldContext;

// Ground depth when the pointer hits no ground.
inline constexpr int32_t kNoGround = 0x7FFFFFFF;

// Game flag bits the hooks read.
inline constexpr uint32_t kGameFlagInputBlocked = 0x101;
inline constexpr uint32_t kGameFlagPlacementPending = 0x20;
inline constexpr uint32_t kGameFlagAirportPress = 0x80;

// View kind-flag bits the hooks use.
inline constexpr uint32_t kGameViewCameraLocked = 0x10;
inline constexpr uint32_t kGameViewRubberBand = 0x80;
inline constexpr uint32_t kGameViewTypePress = 0x8000000;
inline constexpr uint32_t kGameViewNoCursor = 0x80000000u;

inline constexpr uint32_t kRectangleListSize = 12;
inline constexpr uint32_t kCommandMarkerLimit = 128;
inline constexpr uint32_t kFactoryMarkerLimit = 32;

// Effect definitions of the markers: factory rally points, command targets
// (points), command targets (armies).
inline constexpr uint32_t kFactoryMarkerEffect = 143;
inline constexpr uint32_t kPointMarkerEffect = 148;
inline constexpr uint32_t kTargetMarkerEffect = 149;

// The one game view's input state (the local player's).
struct GameViewInputState {
    uint32_t placementAngle;  // 16-bit angle of the pending building
    uint32_t airportAngle;    // 16-bit angle sent with airport targets
    int32_t placementDepth, placementY, placementX;  // last cursor query in placement mode
    int32_t airportDepth, airportY, airportX;        // last cursor query in airport mode
    uint32_t airportAsset;    // preview asset of the airport target (0 none)
    uint32_t inputFlags;      // bit 0 over a friendly object (airport), bit 1 press in progress
    int32_t dragX, dragY;     // the remembered screen point of placement and airport drags
    uint32_t addList[kRectangleListSize], addCount;
    uint32_t removeList[kRectangleListSize], removeCount;
    // The placement mode: the asset taken for placement and its cursor word.
    uint32_t placementAsset;
    uint32_t placementCursor;
    // The displayed count of marked cells.
    int32_t markedCount;
};
extern GameViewInputState GameViewInput;
// Back to the start of a game (angles 0, lists and remembered points empty).
void GameViewInput_Reset();

// --- hooks (the words of the game view) ---
// 65, 66: the cursor kind for the pointer context.
uint32_t GameViewInput_CursorForPointer(int32_t groundDepth, int32_t y, int32_t x, int32_t objectDepth, uint32_t object,
                                        UiNode* view);
// 67, 68, 69: primary press, drag and release (the result is not used).
uint32_t GameViewInput_PrimaryPress(int32_t groundDepth, int32_t y, int32_t x, int32_t objectDepth, uint32_t object,
                                    UiNode* view);
uint32_t GameViewInput_PrimaryDrag(int32_t groundDepth, int32_t y, int32_t x, int32_t objectDepth, uint32_t object,
                                   UiNode* view);
uint32_t GameViewInput_PrimaryRelease(int32_t groundDepth, int32_t y, int32_t x, int32_t objectDepth, uint32_t object,
                                      UiNode* view);
// 70: the view's secondary click.
void GameViewInput_SecondaryClick(UiNode* view);
// 44: after the secondary-button drag moved the camera.
void GameViewInput_CameraDragged(UiNode* view);
// 87: the model-pass hook (the scene view passes only `remove`; the view is
// the running page's game view): 0 builds the markers and ghosts, 1 takes
// them away.
void GameViewInput_DrawPreviewMarkers(uint32_t remove);
// The same on a given view (tests, benchmarks).
void GameViewInput_DrawPreviewMarkersOn(uint32_t remove, UiNode* view);

// Puts the hooks above into the session's hook table (the words the session
// stores into the game view when a game starts).
void GameViewInput_FillSessionHooks();

// --- helpers ---
// One step of the rubber band (view kind-flag 0x80 set): the local
// faction's armies inside the press-to-pointer rectangle that are not
// selected are added, selected ones outside removed (lists of at most 12,
// three armies a command, nothing already queued).
void GameViewInput_RubberBandStep(UiNode* view);
void GameViewInput_TargetUnit(Army* army);
void GameViewInput_SelectUnitOrType(uint32_t kindFlags, Army* army);
void GameViewInput_UnarmedClick(uint32_t faction, Army* army);
bool GameViewInput_InRectangle(const void* object, UiNode* view);
uint32_t GameViewInput_UnarmedCursor(Army* army, uint32_t faction);
uint32_t GameViewInput_ArmedCursor(Army* army, uint32_t faction);
// The modifier class of airport orders: 7 without modifiers, else Shift 1 |
// Alt 2 | Ctrl 4.
uint32_t GameViewInput_ModifierClass(uint32_t modifiers);
// The army of a picked object as the hooks count it (null: a ground click).
Army* GameViewInput_PickedArmy(int32_t groundDepth, int32_t objectDepth, uint32_t object);

// The markers the last build made (0 outside a frame), for tests.
uint32_t PreviewMarkers_Count();
uint32_t PreviewMarkers_FactoryCount();
bool PreviewMarkers_HasGhost();
// The ghost's root node of the last build (null when none): for tests.
struct WorldObject;
const WorldObject* PreviewMarkers_Ghost();

// --- the placement mode and the marked count (the selection commands' services) ---
// Begins the placement of an army asset: game flag 0x20, the asset, its
// cursor word 0x7FFFFFFF and the angle from 0.
void PlacementMode_Begin(uint32_t assetId);
void PlacementMode_End();
void MarkedCount_Add(int32_t delta);
