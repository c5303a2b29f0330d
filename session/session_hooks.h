// The services of later subsystems (interface, renderer, audio, network,
// recorder, custom maps) that the session calls. The program fills the table
// before the frontend runs; an empty hook is skipped and answers as the
// comment beside it says, so the session can run with only the hooks a test
// installs.
#pragma once

#include <cstdint>

#include "core/spinlock.h"
#include "core/startup.h"

struct WorldContext;
struct FieldGridHeader;

using SessionTickFn = void (*)(void* self, SpinLockWord* lock);
// A game-view input hook as the root stores it: a code address, called by the
// view with the signature of its slot.
using GameViewHookFn = void (*)();

struct SessionHookTable {
    // UI toolkit.
    void (*UiFrame_Run)();
    void (*Ui_SetTickHandler)(SessionTickFn handler, SpinLockWord* lock);
    void (*UiTimer_DispatchTicks)(uint32_t count);
    void (*UiRedraw_InvalidateAllPages)();
    void (*UiRedraw_DrawPages)();
    // Opens the page (handler record, root); false: none opened.
    bool (*UiPage_Open)(void* handlers, void* root);
    void (*UiPage_Close)(void* root);
    void (*UiPage_CloseToBase)();
    // The top page; null: no page is open (empty hook: a page is open).
    void* (*UiPage_Top)();
    void (*UiPointer_FlushCapture)();
    // Shows page index of a page stack node; lays a node's children out again.
    void (*UiPageStack_ShowPage)(uint32_t index, void* stack);
    void (*UiNode_LayoutChildren)(void* node);
    void (*Display_Present)();
    void (*Cursor_SetShape)(uint32_t shape);

    // Renderer: movies and the loading picture.
    bool (*Movie_Open)(uint32_t flags, const char16_t* path, MovieInfo* info, uint32_t* error);
    bool (*Movie_NextFrame)(void** frameAsset, uint32_t* bytesOrError);
    void (*Movie_Close)();

    // Terrain drawing resources of a level: the surface base (the path at
    // 184), the soil base (the path at 180) and the grid; false with the error
    // number. It also sets the cells up for the level start; the saved form
    // checks a restored grid's edge bits and keeps its cells.
    bool (*TerrainVisualResources_LoadForLevel)(const char16_t* surfaceBase, const char16_t* soilBase,
                                                FieldGridHeader* grid, uint32_t* error);
    bool (*TerrainVisualResources_LoadForSavedField)(const char16_t* surfaceBase, const char16_t* soilBase,
                                                     FieldGridHeader* grid, uint32_t* error);
    void (*TerrainVisualResources_Free)();
    // The game view's camera (the world is the game view node) from a
    // faction's settings block: position (eye dwords 2, 1, 0), angles (mode
    // 2, the signed high half and the low half of dword 4, dword 3), then the
    // target and the base distance.
    void (*Camera_PlaceForLevel)(int32_t eye2, int32_t eye1, int32_t eye0, int32_t angleHigh, uint32_t angleLow,
                                 uint32_t value, WorldContext* world);
    // The game view's camera as a savegame keeps it: the eye (x, y, z) and
    // the angles (focal length, yaw, pitch) of the view node. Empty: the
    // saved level keeps the camera it had.
    void (*Camera_GetPosition)(int32_t out[3], const void* node);
    void (*Camera_GetAngles)(int32_t out[3], const void* node);
    // The shadow atlas and the minimap of a session: 0 or an error number.
    uint32_t (*ShadowTexture_AllocateAtlas)(uint32_t depth, uint32_t grid, uint32_t size);
    void (*ShadowTexture_FreeAtlas)();
    uint32_t (*MinimapImage_Create)(void* root);
    void (*MinimapImage_Free)();
    void (*DynamicLights_Clear)();

    // Audio.
    void (*Sound_StopAllVoices)();
    // Loads a sample; 0 with the handle, or an error number (empty: no sample).
    uint32_t (*Sound_LoadSample)(const void* data, uint32_t size, uint64_t* handle);
    void (*Sound_ReleaseSample)(uint64_t handle);
    // Looping sounds: create from file data (null: none), destroy.
    void* (*LoopingSound_Create)(const void* data, uint32_t size);
    void (*LoopingSound_Destroy)(void* sound);

    // Network: the mode flags (bit 0 client, bit 1 host; empty: 0) and the
    // in-game command queue.
    uint32_t (*NetModeFlags)();
    void (*NetCommandQueue_ResetInGame)();
    // Issues the sync-point command as the in-game senders do: queued in a
    // network game; in a local game run at once for the local player, inside
    // the recorder's command hooks while the recorder records (empty: run at
    // once, unrecorded).
    void (*NetCommand_SendReachSyncPoint)();
    // The lockstep gates of the tick (empty: nothing pending, nothing arrived).
    bool (*UiMailbox_ContainsLockstep)();
    bool (*UiMailbox_Take)(void** message);
    bool (*NetLockstep_ClientHandlePacket)(void* message);
    bool (*NetLockstep_ConsumeTickArrival)();
    bool (*NetLockstep_HostHandlePacket)(void* message);
    bool (*NetLockstep_HostTryBroadcastTick)(uint32_t final);
    void (*NetLockstep_HostExecuteTick)();
    // The tick handler installed while a level's end movie plays: keeps the
    // lockstep going without simulation steps (empty: no handler then).
    SessionTickFn GameSession_NetworkTick;

    // Recorder.
    void (*Recorder_ConfigureSession)(uint32_t savegame);
    bool (*Recorder_IsReplaying)();
    bool (*Recorder_IsRecording)();
    void (*Recorder_BeforeCheckpointLoad)();
    void (*Recorder_AfterCheckpointLoad)();
    const char16_t* (*Recorder_GetCheckpointPath)();
    bool (*Recorder_SaveCheckpoint)();
    void (*Recorder_StartSession)();
    void (*Recorder_EndSession)();
    void (*Recorder_Reset)();
    void (*Recorder_AfterStep)();
    bool (*Replay_Step)();       // empty: the step runs
    bool (*Replay_IsUnpaced)();  // empty: paced

    // Custom maps.
    void (*CustomMap_ActivateForLevel)(const char16_t* levelPath);
    void (*CustomMap_ReleaseProject)();
    bool (*CustomMap_HasMapsPrefix)(const char16_t* path);
    // maps\<name>. of a custom map's level path into `out` (capacity in
    // units); false (out untouched) for any other path.
    bool (*CustomMap_CanonicalPath)(char16_t* out, uint32_t capacity, const char16_t* path);

    // In-game interface.
    // The in-game page template the root is copied from (kInGameTemplateBytes;
    // empty: the root starts as zeros). Called once per session start.
    const uint8_t* (*InGamePageTemplate)();
    // Marks a node of the root for redrawing (the start wait's loading node).
    void (*UiNode_Invalidate)(void* node);
    // The game view's input hooks, whose addresses the in-game root carries
    // (an empty hook leaves its word 0).
    GameViewHookFn GameViewInput_DrawPreviewMarkers;
    GameViewHookFn InGameUi_DispatchKey;
    GameViewHookFn GameViewInput_CursorForPointer;
    GameViewHookFn GameViewInput_PrimaryPress;
    GameViewHookFn GameViewInput_PrimaryDrag;
    GameViewHookFn GameViewInput_PrimaryRelease;
    GameViewHookFn GameViewInput_MoveCamera;
    GameViewHookFn GameViewInput_SecondaryClick;
    // The in-game page's handlers whose code addresses the session puts into
    // the page's handler record; the page toolkit calls them with the
    // signatures of its record: the page tick void (UiNode* root), once per
    // UI tick while the page is on top, and the key fallback void (uint32_t
    // modifiers, uint32_t key, UiNode* root), for keys no widget took.
    GameViewHookFn InGamePage_Tick;
    GameViewHookFn InGame_DispatchKey;
    // The in-game panels' resources, taken when the root is built: false with
    // an error number (empty: taken); freed at the end.
    bool (*SelectionInfoPanel_InitResources)(uint32_t* error);
    bool (*InGamePanels_LoadGraphics)(void* root, uint32_t* error);
    void (*SelectionInfoPanel_FreeResources)();
    // The objectives overlay, linked into the page tree after the page opens
    // and out again before the root goes.
    void (*ObjectivesOverlay_Attach)(void* root);
    void (*ObjectivesOverlay_Detach)(void* root);
    // Teardown: the key-bindings overlay closed, the values kept across games
    // copied back into the page templates.
    void (*KeyBindingsOverlay_CloseIfOpen)();
    void (*InGame_SaveStateToTemplates)(void* root);
    void (*HudResources_Update)();
    // The start wait's player list (who has reached the start yet).
    void (*HudPlayerList_Refresh)(void* root);
    void (*AlertList_Insert)(uint32_t message);
    void (*EndMoviePage_Open)();
    // The 10 Hz in-game countdown timer of a running session.
    EngineTimerFn InGameMoviePage_Tick;

    // What the autosave asks and calls.
    // Recorder: false while a replay plays (empty: true).
    bool (*Recorder_AllowsAutosave)();
    // The index of the page a page stack shows (empty: 0, no window).
    uint32_t (*UiPageStack_CurrentPage)(void* stack);
    // The dynamic light table, 256 records of 64 bytes (empty: none).
    void* (*DynamicLights_Table)();
    // Font metrics for the autosave titles: the advance of a character in
    // the font of a text-flags word (0: no glyph), and a text's measure (low
    // 32 bits its width). Empty: no glyph, width 0.
    uint32_t (*Font_GlyphMetricsForFlags)(uint32_t flags, char16_t character, uint32_t* height);
    uint64_t (*RichText_Measure)(uint32_t flags, const char16_t* text);
    // Shows the autosave notice with a built-in text id (empty: none).
    void (*ObjectivesOverlay_ShowAutosaveNotice)(uint32_t textId);
};
extern SessionHookTable SessionHooks;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_SESSION_HOOKS(SLOT, KEPT)                                                                             \
    SLOT(UiFrame_Run) SLOT(Ui_SetTickHandler) SLOT(UiTimer_DispatchTicks) SLOT(UiRedraw_InvalidateAllPages)           \
    SLOT(UiRedraw_DrawPages) SLOT(UiPage_Open) SLOT(UiPage_Close) SLOT(UiPage_CloseToBase) SLOT(UiPage_Top)           \
    SLOT(UiPointer_FlushCapture) SLOT(UiPageStack_ShowPage) SLOT(UiNode_LayoutChildren) SLOT(Display_Present)         \
    SLOT(Cursor_SetShape) SLOT(Movie_Open) SLOT(Movie_NextFrame) SLOT(Movie_Close)                                    \
    SLOT(TerrainVisualResources_LoadForLevel) SLOT(TerrainVisualResources_LoadForSavedField)                          \
    SLOT(TerrainVisualResources_Free) SLOT(Camera_PlaceForLevel) SLOT(Camera_GetPosition) SLOT(Camera_GetAngles)      \
    SLOT(ShadowTexture_AllocateAtlas) SLOT(ShadowTexture_FreeAtlas) SLOT(MinimapImage_Create)                         \
    SLOT(MinimapImage_Free) SLOT(DynamicLights_Clear) SLOT(Sound_StopAllVoices) SLOT(Sound_LoadSample)                \
    SLOT(Sound_ReleaseSample) SLOT(LoopingSound_Create) SLOT(LoopingSound_Destroy) SLOT(NetModeFlags)                 \
    SLOT(NetCommandQueue_ResetInGame) SLOT(NetCommand_SendReachSyncPoint) SLOT(UiMailbox_ContainsLockstep)            \
    SLOT(UiMailbox_Take) SLOT(NetLockstep_ClientHandlePacket) SLOT(NetLockstep_ConsumeTickArrival)                    \
    SLOT(NetLockstep_HostHandlePacket) SLOT(NetLockstep_HostTryBroadcastTick) SLOT(NetLockstep_HostExecuteTick)       \
    SLOT(GameSession_NetworkTick) SLOT(Recorder_ConfigureSession) SLOT(Recorder_IsReplaying)                          \
    SLOT(Recorder_IsRecording) SLOT(Recorder_BeforeCheckpointLoad) SLOT(Recorder_AfterCheckpointLoad)                 \
    SLOT(Recorder_GetCheckpointPath) SLOT(Recorder_SaveCheckpoint) SLOT(Recorder_StartSession)                        \
    SLOT(Recorder_EndSession) SLOT(Recorder_Reset) SLOT(Recorder_AfterStep) SLOT(Replay_Step)                         \
    SLOT(Replay_IsUnpaced) SLOT(CustomMap_ActivateForLevel) SLOT(CustomMap_ReleaseProject)                            \
    SLOT(CustomMap_HasMapsPrefix) SLOT(CustomMap_CanonicalPath) SLOT(InGamePageTemplate) SLOT(UiNode_Invalidate)      \
    SLOT(GameViewInput_DrawPreviewMarkers) SLOT(InGameUi_DispatchKey) SLOT(GameViewInput_CursorForPointer)            \
    SLOT(GameViewInput_PrimaryPress) SLOT(GameViewInput_PrimaryDrag) SLOT(GameViewInput_PrimaryRelease)               \
    SLOT(GameViewInput_MoveCamera) SLOT(GameViewInput_SecondaryClick) SLOT(InGamePage_Tick)                           \
    SLOT(InGame_DispatchKey) SLOT(SelectionInfoPanel_InitResources) SLOT(InGamePanels_LoadGraphics)                   \
    SLOT(SelectionInfoPanel_FreeResources) SLOT(ObjectivesOverlay_Attach) SLOT(ObjectivesOverlay_Detach)              \
    SLOT(KeyBindingsOverlay_CloseIfOpen) SLOT(InGame_SaveStateToTemplates) SLOT(HudResources_Update)                  \
    SLOT(HudPlayerList_Refresh) SLOT(AlertList_Insert) SLOT(EndMoviePage_Open) SLOT(InGameMoviePage_Tick)             \
    SLOT(Recorder_AllowsAutosave) SLOT(UiPageStack_CurrentPage) SLOT(DynamicLights_Table)                             \
    SLOT(Font_GlyphMetricsForFlags) SLOT(RichText_Measure) SLOT(ObjectivesOverlay_ShowAutosaveNotice)
