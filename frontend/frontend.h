// The frontend: the menu side of the program. Its main loop builds the
// main-menu scene and the frontend page, runs UI frames, acts on the request
// word that ROM actions and page handlers set, runs games through the
// session code and builds the frontend again afterwards.
//
// Words shared with the SDL timer thread (the step countdown, the animation
// clock and record) are atomics; everything else runs on the main thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/spinlock.h"
#include "net/session_records.h"
#include "ui/key_commands.h"
#include "ui/node.h"
#include "ui/page.h"

struct FieldGridHeader;

// --- the frontend page template ----------------------------------------------
// The original layout's 34,504 bytes and behind them the extension that
// holds the options' display page cells for which the layout has no room
// (kFrontendOptionsExtension, frontend/options_pages.h).
inline constexpr uint32_t kFrontendTemplateBytes = 34504 + 1664;
// Offsets of the nodes and fields of the template (and of its copy).
enum FrontendOffset : uint32_t {
    kFrontendOuterStack = 88,
    kFrontendChatStack = 176,
    kFrontendCreditsView = 468,
    kFrontendCreditsKind = 548,
    kFrontendOuterPanel1a = 576,
    kFrontendOuterPanel1b = 668,
    kFrontendMessageList = 848,
    kFrontendSceneView = 872,
    kFrontendMainStack = 1288,
    kFrontendMovieWord = 2308,
    kFrontendPanelA = 17976,
    kFrontendPanelB = 18068,
    kFrontendTooltip = 18160,
    kFrontendPersistentText = 18340,
    kFrontendPersistentLabel = 18256,
    kFrontendSessionList = 19056,
    kFrontendPersistentEdit = 19912,
    kFrontendPlayerName = 20148,
    kFrontendGameName = 20672,
    kFrontendPlayerCount = 20800,
};
// Button captions the menu pages share: the menu page's "Start" and "Back".
inline constexpr uint32_t kFrontendStartText = 8540;
inline constexpr uint32_t kFrontendBackText = 8543;
// Heads of the 13 pages of the main page stack (0: none).
extern const uint32_t kFrontendMainPageHeads[13];
// The template (built once, before main); the live copy reads and writes
// its persistent fields back into it.
uint8_t* FrontendTemplate();
// Builds pages 1 to 4 (the network game page's sub-pages) and the lobby's
// chat input line into the template.
void NetGamePages_BuildTemplate(uint8_t* bytes);
// The lobby's chat input line lies inside the lobby's window on the lobby
// pages (3 and 4 of the main page stack) and along the screen's bottom edge
// on the later pages of the session, below their windows; called by the
// page tick with the main stack's page.
inline constexpr uint32_t kNetHostLobbyPage = 3, kNetClientLobbyPage = 4;
void NetGamePages_PlaceChatLine(UiNode* root, uint32_t page);

// --- globals --------------------------------------------------------------------
extern UiNode* FrontendRoot;  // the live copy, null while the frontend is down
extern uint32_t FrontendRequest;
extern uint32_t FrontendRequestJustHandled;
extern SpinLockWord FrontendLock;
extern std::atomic<uint32_t> FrontendStepWait;
extern uint32_t FrontendLevelPrepared;
// LevelEndSelection (the ending chosen, 0..7) is the session's (session/session_state.h).
// LobbyState, FrontendStepCount, FrontendWaitFlags and the held scenario
// (FrontendScenarioPath ... FrontendFieldGridPath) are records the network
// session shares: net/session_records.h.
// 100 sample handles by the two digits of "sound\menueNN.sam" (0 unused).
extern uint64_t MenuSampleTable[100];
extern uint64_t MenuMusicVoice;
extern uint64_t MenuMusicSample;
extern void* FrontendSceneTextures;
extern void* FrontendScenePalette;
extern void* MenuGraphics;

// Animation state (ROM action flights).
extern std::atomic<int32_t> FrontendAnimationRecord;  // 0 none, -1 hover flight, else a record id
extern std::atomic<uint32_t> FrontendAnimationClock;  // 1/256 s
extern uint32_t FrontendAnimationKeyframeCount;
extern void* FrontendAnimationKeyframes;
extern void* FrontendCurrentRomRecord;
extern int32_t FrontendPendingRequest;

// --- main loop ------------------------------------------------------------------
bool FrontendMainLoop(uint32_t first, uint32_t* error);
// Waits after each frame of the loop (at most 60 frames a second by default;
// tests clear it).
extern void (*FrontendHook_FrameWait)();
bool Frontend_Enter(uint32_t record, uint32_t* error);
void Frontend_Leave();
void FrontendMainLoop_RunGame(uint32_t mode);
bool FrontendMainLoop_NextCampaignLevel(uint32_t* error);
bool FrontendMainLoop_LoadSelectedLevel();
// Requests 7 and 8 (waiting for a network game's level, then its grid or
// bundle): takes a received payload; once every player holds it, the host's
// offer is withdrawn and the faction setup (7) or the briefing (8) opens.
void FrontendMainLoop_TransferStep(UiNode* root, uint32_t request);
void FrontendMainLoop_TakeReceivedSnapshots();
// Where the snapshot tables come from: the transfer mailbox's complete
// received block and its release (tests feed their own tables).
struct FrontendTransferSlotTable {
    void* (*TakeReceived)(uint32_t* size);
    void (*ClearReceived)();
};
extern FrontendTransferSlotTable FrontendTransferSlots;
void Frontend_SaveStateToTemplates(UiNode* root);
void FrontendMainLoop_OpenPageNine(UiNode* root);
void FrontendTimer_CountDownStepWait();
void FrontendTimer_AdvanceAnimation();
void Frontend_NetworkStep();
void Frontend_PageTick(UiNode* root);
// The frontend page root (null while the frontend is down).
void* FrontendPageRoot();
// The scene view node of the live root (null while down).
UiNode* Frontend_SceneView();
UiNode* Frontend_MainStack();
// The handler page of a high byte: the frontend's own for 0x20, the in-game
// pages for 0x10 to 0x12.
const uint32_t* UiAction_HandlerTable(uint32_t page);
// The frontend's action handler page (ids 0x20nn), filled before main.
const uint32_t* FrontendActionPage();

// Sends a frontend command through the frontend queue: the handler's code is
// looked up once per handler and cached; a handler missing from the table is
// logged once and nothing is sent.
void Frontend_SendCommand(void (*handler)(uint32_t, uint32_t, uint32_t, uint32_t), uint32_t a, uint32_t b, uint32_t c);

// --- scene hooks and ROM actions ------------------------------------------------
uint32_t FrontendScene_ModelHover(uint32_t model, UiNode* node);
void FrontendScene_ModelClick(uint32_t model);
uint32_t FrontendScene_CursorForPointer(int32_t groundDepth, int32_t groundB, int32_t groundA, int32_t modelDepth,
                                        uint32_t model, UiNode* node);
uint32_t FrontendScene_PrimaryPress(int32_t, int32_t, int32_t, int32_t, uint32_t, UiNode*);
uint32_t FrontendScene_PrimaryDrag(int32_t, int32_t, int32_t, int32_t, uint32_t, UiNode*);
uint32_t FrontendScene_PrimaryRelease(int32_t, int32_t, int32_t, int32_t, uint32_t model, UiNode*);
void FrontendScene_SecondaryClick(UiNode* node);
// The text the scene's tooltip shows (0 while hidden).
uint32_t FrontendScene_TooltipText();
void FrontendRomActionTable_ExecuteRecord(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void FrontendRomActionTable_RunRecord(uint32_t n);
uint32_t FrontendScene_ApplyRomActionRecord(uint32_t id, UiNode* view);
void FrontendScene_StepAnimation();
void FrontendScene_FinishAnimation();
void FrontendSceneCommand_SkipAnimation(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
bool FrontendScene_BuildObjects(UiNode* view);
// The web address the title link opens.
extern const char* const kProjectAddress;
// The web address of the map editor's page (the custom maps page's link).
extern const char* const kMapEditorAddress;
// The name of the web site both addresses lie on (the custom maps page's link
// text names it).
extern const char* const kProjectSiteName;

// --- main menu ------------------------------------------------------------------
struct MainMenuTitleLayout {
    int32_t top;
    int32_t height;
    int32_t versionRight;
    int32_t linkRight;
    int32_t linkLeft;
    const char16_t* caption;
};
void MainMenu_LoadGraphics(UiNode* root);
void MainMenu_StartMusic();
bool MainMenu_TitleLayout(MainMenuTitleLayout* layout);
void MainMenu_DrawTitle();
void MainMenu_TrackPointer(int32_t y, int32_t x);
uint8_t MainMenu_TitleLinkClick(int32_t y, int32_t x);
// The web browser opener (SdlWindow_OpenUrl by default; tests fake it).
extern void (*MainMenuHook_OpenUrl)(const char* address);

// --- keys -----------------------------------------------------------------------
extern KeyCommandRow FrontendKeyTable[7];
extern UiPageHandlers FrontendPageHandlers;
uint8_t Frontend_DispatchKey(uint32_t modifiers, uint32_t key);
// The ROM view of the main menu (start-up's first, and where a session left
// lands).
inline constexpr uint32_t kFrontendMainMenuRecord = 1;
uint32_t FrontendKeys_RegisterBindings();

// --- message box ----------------------------------------------------------------
inline constexpr uint32_t kMessageBoxTemplateBytes = 364;
// The question's second button (its "no") in the box's block.
inline constexpr uint32_t kMessageBoxSecondButton = 272;
extern uint32_t MessageBoxPressCount;
// The UI toolkit's kinds the box is made of (null until the wiring sets them).
struct MessageBoxKindTables {
    const UiNodeClass* panel;
    const UiNodeClass* textBlock;
    const UiNodeClass* pushButton;
};
extern MessageBoxKindTables MessageBoxKinds;
void MessageBox_Install();
uintptr_t MessageBox_Show(uintptr_t value, uint32_t flag);
// Asks a question in the box with two buttons captioned by the text ids
// `yesCaption` (left) and `noCaption` (right; it takes the focus and answers
// Enter and Esc) and waits for the answer: 1 when the first button was
// pressed, else 0 (the second button, the box closed otherwise, or no box
// could be shown: then the line is logged).
uint8_t MessageBox_Ask(const char16_t* question, uint32_t yesCaption, uint32_t noCaption);
void MessageBox_ButtonPressed(UiNode* node);
// The live block (null before the install).
void* MessageBox_Block();
// The box's inner margins, from the window graphics' frame (images 16 to
// 23) and a gap: the text keeps `left`, `top` and `right` from the box's
// sides and `bottom` (the button's band) from its bottom; the button keeps
// `buttonRight` and `buttonBottom` from the right and bottom sides. The box
// is kMessageBoxWidth wide and as tall as the margins and the text.
struct MessageBoxMargins {
    int32_t left, top, right, bottom;
    int32_t buttonRight, buttonBottom;
};
MessageBoxMargins MessageBox_Margins();
inline constexpr int32_t kMessageBoxWidth = 320;
inline constexpr int32_t kMessageBoxGap = 6;
inline constexpr int32_t kMessageBoxButtonWidth = 96, kMessageBoxButtonHeight = 26;
// The button's caption: text 256, or "OK" where that text is missing.
inline constexpr uint32_t kMessageBoxCaptionText = 256;
inline constexpr uint32_t kMessageBoxFallbackCaptionText = 0x7E0100;  // registered "OK"
// The report of a savegame that could not be started: logs the save's path
// and the error, and answers the box's text naming the save by its title
// (its file name without the folder and extension), in the language of the
// texts. The text stays valid until the next call.
const char16_t* MessageBox_SaveFailureText(const char16_t* path, uint32_t error);
// True when `path` names a savegame (its extension is ".sve").
bool MessageBox_IsSavePath(const char16_t* path);
