// The in-game page: the page template every running game copies into the
// arena (InGamePageRoot, session/session_state.h), the fixed offsets the
// in-game code reaches its nodes and values by, the radio-message alert list
// with its movie window, and the page's tick.
//
// Threads: everything runs on the main thread except InGameMoviePage_Tick,
// which runs on the engine timer thread. The alert list and the movie
// window's words are shared between the two; see AlertList_* below.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "session/session_state.h"
#include "ui/ingame_menu.h"

struct UiNode;
struct UiNodeClass;
struct WorldContext;

// --- the template -----------------------------------------------------------

// kInGameTemplateBytes: session/session_state.h.
inline constexpr uint32_t kInGameTemplateNodes = 450;

// Offsets inside the record (bytes from the root node). Those the session
// reaches too (the game view, the top, window and side-panel stacks, the
// notice box, the local-game word) are in session/session_state.h.
enum InGameRootOffset : uint32_t {
    kInGameChatLineStack = 88,
    kInGameChatInput = 176,
    kInGameResultsOverlay = 472,
    kInGameNoticeLabel = 2280,
    kInGameMessageWindow = 2400,
    kInGameMessageLineList = 2488,
    kInGameGameViewStack = 2524,
    kInGameInfoLabel = 9092,
    kInGameInfoLineValue = 9176,
    kInGameQuitButton = 9648,  // the options window's quit button
    kInGameScrollStepSlider = 10308,  // the options window's scroll step slider
    kInGameSidePanel = 16644,
    // kInGameOptionsButton (17288): in ui/ingame_menu.h, which the ui layer's
    // in-game menu handlers share.
    kInGameObjectivesButton = 17408,
    kInGameMinimap = 39452,
    kInGameAlertPageStack = 39564,
    kInGameAlertJumpPage = 39676,
    kInGameAlertJumpMode = 39756,
    kInGameMovieWindowAsset = 39760,
    kInGameMovieWindowImage = 39764,
    kInGameCountdownLabel = 39780,
    kInGameLastAlert = 40512,
    kInGameAlertPosition = 40536,  // the remembered alert's x, y
    kInGameAlertList = 40544,
};

// The objectives window's three tabs (objectives, keys, notes), one node
// apart: tab k at kObjectivesTabFirst + kObjectivesTabStride * k.
inline constexpr uint32_t kObjectivesTabFirst = 3972;
inline constexpr uint32_t kObjectivesTabStride = 96;
inline constexpr uint32_t kObjectivesTabCount = 3;
constexpr uint32_t InGame_ObjectivesTab(uint32_t k) { return kObjectivesTabFirst + kObjectivesTabStride * k; }
// The sound page's volume sliders: effects, movie, music, second movie (the
// label of each lies in the room before it).
inline constexpr uint32_t kInGameVolumeSliders[4] = {15312, 15692, 16072, 16452};

// The minimap node's words (from the node).
inline constexpr uint32_t kMinimapCentre = 80;    // +80 column, +84 row (cell coordinates, 20.12)
inline constexpr uint32_t kMinimapZoom = 88;
inline constexpr uint32_t kMinimapRotation = 92;

// Alert-jump mode word values.
inline constexpr uint32_t kAlertJumpNone = 0;
inline constexpr uint32_t kAlertJumpOffered = 7;
inline constexpr uint32_t kAlertJumpAtAlert = 27;

// The panel image the movie window shows while no movie plays.
inline constexpr uint32_t kMovieWindowPanelImage = 37;
// Timer ticks (10 Hz) the alert jump stays offered after a message ended.
inline constexpr int32_t kMovieWindowCloseTicks = 640;

// Node kinds of the template (the builder's classes; kinds whose Parts are
// not built yet draw with the label, text-block and sprite-button classes).
enum InGameNodeKind : uint8_t {
    kInGameKindPlain,
    kInGameKindRoot,
    kInGameKindPanel,
    kInGameKindPicture,
    kInGameKindPageStack,
    kInGameKindLabel,
    kInGameKindInGameLabel,
    kInGameKindTextBlock,
    kInGameKindButton,
    kInGameKindCheckButton,
    kInGameKindOptionButton,
    kInGameKindValueOption,  // an option button carrying two value words at +96
    kInGameKindInGameButton,
    kInGameKindSpriteButton,
    kInGameKindImageButton,
    kInGameKindBuildButton,
    kInGameKindEditField,
    kInGameKindSlider,
    kInGameKindScrollList,
    kInGameKindResultsGraph,
    kInGameKindMessageWindow,
    kInGameKindMinimap,
    kInGameKindGameView,
};

// One named node of the template: where it is, what it is, its action id
// (0 none) and where that id sits in the node, and for page stacks the page
// count.
struct InGameTemplateNode {
    uint32_t offset;
    uint32_t parent;  // offset of the parent node (kUiNone for the root)
    InGameNodeKind kind;
    uint32_t actionId;
    uint32_t pages;  // page stacks: page count
};
// Anchor fractions and offsets of a node's four edges, relative to its
// parent (fractions of the parent's size, 0x80000000 the whole size).
struct InGameAnchor {
    uint32_t lf;
    int32_t lo;
    uint32_t tf;
    int32_t to;
    uint32_t rf;
    int32_t ro;
    uint32_t bf;
    int32_t bo;
};
void InGameNode_SetAnchor(UiNode* node, const InGameAnchor& anchor);

// The named nodes in tree order, and their number.
const InGameTemplateNode* InGameTemplate_Nodes(uint32_t* count);
// The record size of a node kind (bytes from its offset the node uses).
uint32_t InGameTemplate_KindBytes(InGameNodeKind kind, uint32_t pages);
// The byte offset of the action id inside a node of the kind (0: none).
uint32_t InGameTemplate_ActionOffset(InGameNodeKind kind);

// The template: 50,148 bytes, links as offsets from the record start (-1
// none), class tables and the game view's words as the static initializer
// wrote them. The session copies it; only InGame_SaveStateToTemplates
// changes it during a run.
uint8_t* InGamePageTemplate();
// The game view's class (the scene view kind, owned by the frontend); the
// program sets it before the first game (until then the view is a plain node).
void InGamePageTemplate_SetGameViewClass(const UiNodeClass* sceneViewClass);

// Copies the info-line value of the running page into the template and into
// the frontend template's word (InGameFrontendInfoLineWord, when set); the
// page is being left, so the build lists forget what it showed.
void InGame_SaveStateToTemplates(void* root);
// The frontend template's info-line word; set by the program.
extern uint32_t* InGameFrontendInfoLineWord;

// The page's handler record (UiPageHandlers layout) and the 28 callbacks of
// action page 0x12 (options and save page), as the static initializers
// filled them; the four action pages of the in-game interface.
const uint32_t* InGameOptionsPage_CallbackTable();
const uint32_t* InGameActionPage(uint32_t page);  // 0x10, 0x11, 0x12, 0x20; null otherwise
extern UiNodeClass KeyBindingsOverlayClass;
// The root's hit test: the open key-bindings overlay first for the points
// it covers (presses on it never reach the game view below), then the
// children in order; the text-only nodes over the game view (the info and
// HUD labels, the HUD text block) hand the pointer to the view.
UiNode* InGameRoot_HitTest(int32_t y, int32_t x, UiNode* root);

// --- alerts -----------------------------------------------------------------

// One radio-message alert: movie number (0 = empty slot, played from
// "flm\movieNNN.flm"), priority, and six words of position data whose last
// is the kind (0 none, 1 a position with a view value, 2 an own building, 3
// a position remembered for the notification key).
struct AlertSlot {
    uint32_t movie;
    uint32_t priority;
    int32_t x;
    int32_t y;
    uint32_t angle;
    uint32_t viewWord;
    uint32_t zero;
    uint32_t kind;
};
static_assert(sizeof(AlertSlot) == 32);
struct AlertList {
    AlertSlot slots[4];
};
static_assert(sizeof(AlertList) == 128);

// The alert list of the running page (null without a page).
AlertList* AlertList_Of(uint8_t* root);
// Carries the entry {number, priority, x, y, angle, viewWord, 0, flag}
// through the four slots: at every slot of lower priority (unsigned) the two
// change places; what is carried past the fourth is dropped. Nothing for
// number 0 or without a running page. Takes the alert lock.
void AlertList_Insert(uint32_t flag, uint32_t zero, uint32_t viewWord, uint32_t angle, int32_t y, int32_t x,
                      uint32_t priority, uint32_t number);
// Empties the list of the running page (under the alert lock).
void AlertList_Clear();
// The movie window back to the panel image (mode 0, movie closed, under the
// frame lock), as the terrain editor's mode switch leaves it.
void MovieWindow_Reset();
// A copy of the list under the alert lock (zeros without a page).
AlertList AlertList_Snapshot();

// The movie window's close countdown (timer ticks; 0 stopped).
extern std::atomic<int32_t> MovieWindowCountdown;
// The lock the movie window's draw holds while it reads the frame: the
// timer returns to the panel image and closes the movie only under it.
void MovieWindow_LockFrame();
void MovieWindow_UnlockFrame();
// The panel asset the window returns to (panel0; set by the panel graphics).
extern std::atomic<uint32_t> MovieWindowPanelAsset;
// The 10 Hz timer callback (engine timer thread).
void InGameMoviePage_Tick();
// The alert-jump mode word (kAlertJump*), shared with the movie timer: read
// and written only through these on the main thread.
uint32_t AlertJump_Mode();
void AlertJump_SetMode(uint32_t mode);
// The last played alert's six words (words 2..7 of its slot), under the lock.
void AlertList_LastAlert(uint32_t out[6]);

// --- page tick --------------------------------------------------------------

void InGamePage_Tick(UiNode* root);
void InGamePage_UpdateMapView(uint8_t* root);
// The battle score of one music value over the view's own objects.
int64_t Music_Score(uint32_t value, WorldContext* view);

// The page tick's counter, effect and music loops (reset when a game starts).
struct InGameTickState {
    uint32_t pageTicks;
    int32_t effectsCountdown;
    uint64_t effectsVoice;
    int32_t musicCountdown;
    uint64_t musicVoice;
    uint32_t musicValue;
    uint32_t generator;  // the loops' own random state
    bool clampLogged;
};
extern InGameTickState InGameTick;
void InGameTick_Reset();
// The loops' generator (not the simulation's): same recurrence as Random_Next.
uint32_t InGameTick_Random();
// Formats the countdown text ("mm:ss", minutes in two columns padded with a
// space; 100 minutes and more whole); seconds above 599999 show as
// 9999:59. Writes at most 16 units with the terminating zero.
void Countdown_Format(uint32_t seconds, char16_t out[16]);
// The countdown seconds of the level record: the first of its first 30
// conditions of kind 0x14/0x15 with a nonzero seconds word; 0 when none.
uint32_t Countdown_Seconds();
// Clamps the camera target to 8 cells around the field and moves the eye by
// the same difference; true when it moved.
bool InGamePage_ClampCamera(uint8_t* view);
// Edge scroll of the game view: moves the camera by the pointer's edge
// flags at the scroll step; the scroll cursor (47..54), 0 without motion.
uint32_t GameViewInput_EdgeScroll(UiNode* view);
uint32_t EdgeScroll_Cursor(int32_t dx, int32_t dy);
// Whether a key binding is held (camera keys); null: none is. The program
// sets it; it answers false while the key-bindings panel captures a key.
extern bool (*InGameHook_IsActionHeld)(const char* action);
// The hexagonal-row rule: world (x, y) of cell coordinates (20.12).
void InGamePage_CellToWorld(int32_t column, int32_t row, int32_t* x, int32_t* y);
