// Where the start-up chain meets the subsystems: every hook of StartupHooks
// and every service slot default is set here, in one place.
#include "app/wiring.h"

#include "audio/mixer.h"
#include "audio/positional.h"
#include "audio/sound_driver.h"
#include "core/errors.h"
#include "core/ptr32.h"
#include "core/startup.h"
#include "custommaps/catalog.h"
#include "custommaps/activation.h"
#include "custommaps/texts.h"
#include "data/asset_services.h"
#include "data/image_assets.h"
#include "data/package.h"
#include "data/scenario_catalog.h"
#include "data/text_resource.h"
#include "frontend/campaign_graph.h"
#include "frontend/campaign_level_info.h"
#include "frontend/command_rows.h"
#include "frontend/end_sequence.h"
#include "frontend/frontend.h"
#include "frontend/frontend_statistics.h"
#include "frontend/net_game_page.h"
#include "frontend/results_graph.h"
#include "frontend/scenario_selection.h"
#include "frontend/custom_map_slots.h"
#include "gpu/renderer.h"
#include "ingame/build_lists.h"
#include "ingame/game_view_input.h"
#include "ingame/hud.h"
#include "ingame/keys.h"
#include "ingame/minimap.h"
#include "ingame/panel_graphics.h"
#include "ingame/panel_tooltips.h"
#include "ingame/selection_info.h"
#include "ingame/upgrade_page.h"
#include "frontend/scene_view.h"
#include "ingame/ingame_options.h"
#include "ingame/ingame_page.h"
#include "ingame/save_page.h"
#include "ingame/chat.h"
#include "ingame/ingame_windows.h"
#include "ingame/objectives_overlay.h"
#include "ingame/terrain_editor.h"
#include "ingame/terrain_editor.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "net/net.h"
#include "net/udp_transport.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/present.h"
#include "platform/window.h"
#include "recorder/recorder.h"
#include "render/camera.h"
#include "render/driver.h"
#include "render/dynamic_lights.h"
#include "render/game_view_overlay.h"
#include "render/shadow_texture.h"
#include "render/standins.h"
#include "render/standins_scene.h"
#include "render/terrain_resources.h"
#include "session/autosave.h"
#include "session/campaign_services.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/mailbox.h"
#include "ui/neighbours.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "ui/key_bindings.h"
#include "ui/key_commands.h"
#include "ui/key_bindings_ini.h"
#include "ui/key_bindings_panel.h"
#include "world/army.h"
#include "world/army_preview.h"
#include "world/computer_player.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/selection.h"
#include "world/shots.h"
#include "world/tech_tree.h"
#include "world/terrain_slots.h"

// The renderer choice also sets the image-asset slots that follow the
// renderer (the display layer cannot reach the image asset code itself).
static uint32_t selectRenderers() {
    // The slots are set after the selection because they depend on its outcome, and they are set
    // even when it reports an error. The error waits in a local, so the start-up still receives
    // the selection's own result.
    uint32_t error = Renderers_Select();
    GraphicsAssets_InstallRendererChoiceSlots();
    return error;
}

// Works mostly by storing addresses: a lower layer declares the pointers it needs and calls them
// later, so it does not have to name the layers above it. A function goes in directly when its
// type matches the pointer. Otherwise a lambda adapts it, and that lambda must capture nothing,
// because only then does it convert to a plain function pointer. The real calls in between act at
// once, so their place in the sequence matters. A new hook needs its assignment here, before main
// enters WinMain.
void App_InstallSubsystems() {
    // First, before anything can send or receive a command: the network
    // layer's command tables with their handlers and the leave sender, and
    // the recorder's wraps of local commands and saves (the network layer
    // and the session sit below both and reach them only through these).
    CommandRows_Register();
    Recorder_InstallEventSlots();
    // The slots through which the lower layers reach the higher ones' code:
    // the path search the armies, the world's previews and the scene views
    // the renderer.
    World_InstallTerrainSlots();
    Render_InstallModelRenderSlots();

    // A reference, so each assignment below lands in the global table. A copy would be filled and
    // then lost at the end of the function.
    StartupHookTable& h = StartupHooks;
    h.Movie_InitColourTable = Movie_InitColourTable;
    h.DynamicLights_InitFalloffTable = DynamicLights_InitFalloffTable;
    h.SoftwareRenderer_InitAffineWeightTables = SoftwareRenderer_InitAffineWeightTables;
    h.SoftwareRenderer_InitBlendTables = SoftwareRenderer_InitBlendTables;
    h.ShadowTexture_InitDepthFade = ShadowTexture_InitDepthFade;
    h.KeyBindings_RegisterCommandTables = KeyBindings_RegisterCommandTables;
    // These lines only store the three functions that fill the key tables; no key is registered
    // yet. The index fixes each one's place: in-game keys, in-game interface keys, then front-end
    // keys.
    KeyCommandTableFills[0] = InGameKeys_RegisterBindings;
    KeyCommandTableFills[1] = InGameUiKeys_RegisterBindings;
    KeyCommandTableFills[2] = FrontendKeys_RegisterBindings;
    // The lambda gives the hook a function with no parameters and no result. A function pointer
    // cannot carry default arguments or drop a return value, so a function whose type differs from
    // the hook's needs such a wrapper.
    h.KeyBindings_RegisterIniSection = [] { KeyBindings_RegisterIniSection(); };
    h.KeyBindings_SetLanguage = KeyBindings_SetLanguage;
    h.KeyBindingsPanel_RefreshIfAttached = KeyBindingsPanel_RefreshIfAttached;

    h.SdlWindow_Start = SdlWindow_Start;
    h.SdlWindow_InstallHooks = SdlWindow_InstallHooks;
    h.SdlWindow_Quit = SdlWindow_Quit;
    // This is the local wrapper above, not Renderers_Select itself. With the direct function the
    // renderer would still be chosen, but the image-asset slots would not follow the choice.
    h.Renderers_Select = selectRenderers;
    h.GraphicsDriver_AllocateTables = GraphicsDriver_AllocateTables;
    h.GraphicsDriver_SetScreenSurface = GraphicsDriver_SetScreenSurface;
    h.SdlInput_Start = SdlInput_Start;
    h.SdlInput_Shutdown = SdlInput_Shutdown;
    h.DisplayOptions_RendererIndex = DisplayOptions_RendererIndex;
    h.DisplayOptions_SetRenderer = DisplayOptions_SetRenderer;
    h.Display_EnterMoviePlayback = Display_EnterMoviePlayback;
    h.Display_LeaveMoviePlayback = Display_LeaveMoviePlayback;
    h.Display_Shutdown = Display_Shutdown;
    h.SdlTimer_RemoveAll = SdlTimer_RemoveAll;
    h.Cursor_ImageSet = Cursor_ImageSet;

    // SdlAudio_Init also returns 0 when no playback device can be opened, so a machine without
    // sound passes this step and runs silent. An error comes back only when the mixer or its
    // sample table cannot be allocated.
    h.SdlAudio_Init = SdlAudio_Init;
    h.SdlAudio_Shutdown = SdlAudio_Shutdown;
    h.LoopingSounds_AllocateTable = LoopingSounds_AllocateTable;
    h.SoundSample_LoadFile = SoundSample_LoadFile;

    h.UdpTransport_Load = UdpTransport_Load;
    h.UdpTransport_Unload = UdpTransport_Unload;
    h.NetGamePage_Text = NetGamePage_Text;
    // What the network layer tells the network pages (net/net_page_slots.h).
    NetGamePage_InstallSlots();

    h.StepClampTable_Init = StepClampTable_Init;
    h.SoftwareRenderer_InstallDepthBuffer = SoftwareRenderer_InstallDepthBuffer;
    h.RenderPacketPool_Init = RenderPacketPool_Init;
    // Turns a builder that returns success and writes its error through a pointer into a hook that
    // returns an error number. Success gives 0, whatever was written to the local; failure passes
    // on the number the builder stored there.
    h.FieldShadeTable_Build = [] {
        uint32_t error = 0;
        return FieldShadeTable_Build(&error) ? 0u : error;
    };

    // The same movie functions go into the session's table further down. The two tables are
    // independent, so a replacement meant for both start-up and session movies has to be set in
    // both.
    h.Movie_Open = Movie_Open;
    h.Movie_NextFrame = Movie_NextFrame;
    h.Movie_GetFrameSize = Movie_GetFrameSize;
    h.Movie_Close = Movie_Close;

    h.Package_MountFirstFree = Package_MountFirstFree;
    h.Package_MountLastFree = Package_MountLastFree;
    h.Package_TryLoadEntry = Package_TryLoadEntry;
    h.LevelPackage_MountAndRegisterTexts = [](const char16_t* name) { LevelPackage_MountAndRegisterTexts(name); };
    // The start-up gets its own variant of the page load, not a function with the hook's name. The
    // two RichText hooks below likewise take variants whose names end in OfId.
    h.TextPage_Load = TextPage_LoadForStartup;
    h.TextLanguage_Select = TextLanguage_Select;
    h.TextLanguage_BindLoadedPages = TextLanguage_BindLoadedPages;
    h.TextLanguage_IsGerman = TextLanguage_IsGerman;
    h.RichText_BindPlaceholder = RichText_BindPlaceholderOfId;
    h.RichText_BindCode26Pointers = RichText_BindCode26PointersOfId;
    h.Ai_Load = Ai_Load;

    h.Ui_Init = Ui_Init;
    h.Ui_Shutdown = Ui_Shutdown;
    h.UiAction_InstallHandlerPage = UiAction_InstallHandlerPage;
    h.UiAction_HandlerTable = UiAction_HandlerTable;
    h.UiPointer_FlushCapture = [] { UiPointer_FlushCapture(); };
    // The hook table knows a node only as void*. The cast back is not checked, so a caller must
    // pass the address of a real UiNode.
    h.UiNode_Invalidate = [](void* node) { UiNode_Invalidate(static_cast<UiNode*>(node)); };
    UiNeighbourSlotTable& ui = UiNeighbourSlots;
    ui.MainMenu_TrackPointer = MainMenu_TrackPointer;
    ui.MainMenu_TitleLinkClick = MainMenu_TitleLinkClick;
    ui.MainMenu_DrawTitle = MainMenu_DrawTitle;
    ui.CustomMapsPage_EditorLinkClick = CustomMapsPage_EditorLinkClick;
    ui.CustomMapsPage_DrawText = CustomMapsPage_DrawText;
    ui.MessageBox_ButtonPressed = MessageBox_ButtonPressed;
    ui.MessageBox_Install = MessageBox_Install;
    SavePageSlots.Ask = MessageBox_Ask;
    // Stores the address of the variable, not its present value, so whoever reads through the slot
    // sees each later change of HoveredDesign.
    ui.HoverInfoDefinition = &HoveredDesign;
    ui.Hud_Refresh = Hud_Refresh;
    ui.BuildLists_Tooltip = BuildLists_Tooltip;
    ui.InGame_TooltipPlace = InGamePanels_TooltipPlace;
    ui.UiTransferMailbox_ReceiveChunk = UiTransferMailbox_ReceiveChunk;
    // The gauge gets small readers instead of values. Each reader fetches its number when it is
    // called, so what the gauge shows follows the transfer and not the state at start-up.
    ui.TransferGauge.NetModeFlags = [] { return NetModeFlags; };
    ui.TransferGauge.SessionPlayerCount = [] { return NetSessionPlayerCount.load(); };
    // Total and remaining are separate atomics read by separate calls. Each number is whole in
    // itself, but the network side may change one between the two reads, so a pair need not belong
    // to the same moment.
    ui.TransferGauge.IncomingTotal = [] { return UiTransferIncomingTotal.load(); };
    ui.TransferGauge.IncomingRemaining = [] { return UiTransferIncomingRemaining.load(); };
    ui.TransferGauge.OutgoingSize = [] { return UiTransferOutgoingSize.load(); };
    ui.TransferGauge.PlayerReceivedBytes = [](uint32_t player) {
        // The check keeps the index inside the eight counters: player 7 reads the last one, while
        // player 8 or a higher number gets 0 and leaves the array untouched.
        return player < 8 ? NetSessionPlayerReceivedBytes[player].load() : 0u;
    };
    ui.NetCommand_IssueLeaveGame = NetCommand_IssueLeaveGame;
    ui.InGameOptionsPage_Refresh = InGameOptionsPage_Refresh;
    // The braces fill the slots by position, so the order here must be the order in which the slot
    // struct declares its members. The same holds for the other tables assigned from braces below.
    OverlayTextSlots = {RichText_Measure, RichText_DrawClipped};
    ArmyNeighbourSlotTable& armies = ArmyNeighbourSlots;
    armies.LoadingProgress_Tick = LoadingProgress_Tick;
    armies.PanelPicture_Size = InGamePanels_PictureSize;
    armies.ConstructionMenu_Refresh = ConstructionMenu_Refresh;
    armies.ProductionMenu_Refresh = ProductionMenu_Refresh;
    // Hud_Refresh goes into three tables: the interface's, the armies' and the selection's. Each
    // layer calls its own copy of the pointer, so changing one slot leaves the other two as they
    // are.
    armies.Hud_Refresh = Hud_Refresh;
    ArmyPreviewSlots.TerrainEditor_PreviewSize = TerrainEditor_PreviewSize;
    ArmyPreviewSlots.TerrainEditor_Faction = TerrainEditor_CurrentFaction;
    ArmyPreviewSlots.TerrainEditor_UnitChoices = TerrainEditor_UnitChoices;

    h.FrontendMainLoop = FrontendMainLoop;
    h.FrontendPageRoot = FrontendPageRoot;
    h.CustomMap_ApplyLanguage = CustomMap_ApplyLanguage;

    ErrorTextHook_Lookup = TextResource_ErrorText;
    CustomMapHook_ServeFile = CustomMap_ServeFile;
    ScenarioCatalogSlots.Autosave_FormatTitle = Autosave_FormatTitle;
    ScenarioCatalogSlots.CustomMap_ScanFolder = CustomMap_ScanFolder;
    CampaignServiceSlots = {CampaignRecord_Crc32, CampaignGraph_ListMissionPaths, CampaignLevelInfo_Lookup,
                            CampaignLevelInfo_Read};
    ScenarioCustomMapSlots = {CustomMap_RefreshList, CustomMap_IsPlaceholderRow, CustomMap_PathOfRow};
    CustomMapHook_LookupText = CustomMap_LookupText;
    // The middle slot wraps CustomMap_ActivateByPath so that nothing is returned. A caller that
    // has to know whether a map can be loaded again asks through the first slot.
    FrontendCustomMapSlots = {CustomMap_CanLoadAgain, [](const char16_t* path) { CustomMap_ActivateByPath(path); },
                              CustomMap_FillScenarioRecord};
    GpuRenderer_InstallSlots();
    Render_InstallDefaultSlots();
    RasterBlendNumberBuffers[0] = UiOptionButtonNumberBuffers[0];
    RasterBlendNumberBuffers[1] = UiOptionButtonNumberBuffers[1];
    // Sets the image-asset defaults right now. The slots that depend on the renderer are set
    // later, when the start-up calls Renderers_Select and thereby runs selectRenderers.
    GraphicsAssets_InstallDefaultSlots();

    // From here on mostly the session's table is filled, again through a reference to the global
    // one. Some start-up, camera, HUD and in-game hooks are set in between, next to the session
    // hooks they relate to.
    SessionHookTable& session = SessionHooks;
    session.TerrainVisualResources_LoadForLevel = TerrainVisualResources_LoadForLevel;
    session.TerrainVisualResources_LoadForSavedField = TerrainVisualResources_LoadForSavedField;
    session.TerrainVisualResources_Free = TerrainVisualResources_Free;
    session.Movie_Open = Movie_Open;
    session.Movie_NextFrame = Movie_NextFrame;
    session.Movie_Close = Movie_Close;
    session.CustomMap_ActivateForLevel = [](const char16_t* path) { CustomMap_ActivateForLevel(path); };
    session.CustomMap_ReleaseProject = CustomMap_ReleaseProject;
    session.CustomMap_HasMapsPrefix = CustomMap_HasMapsPrefix;
    session.CustomMap_CanonicalPath = CustomMap_CanonicalPath;
    session.Camera_PlaceForLevel = [](int32_t eye2, int32_t eye1, int32_t eye0, int32_t pitch, uint32_t yaw,
                                      uint32_t value, WorldContext* world) {
        // The eye coordinates are passed on in the hook's own order, from 2 down to 0. Only the
        // last number changes type: the cast keeps its 32 bits, so 0xFFFFFFFF arrives as -1.
        Camera_PlaceForLevel(eye2, eye1, eye0, pitch, yaw, static_cast<int32_t>(value), world);
    };
    CameraHook_Invalidate = [](WorldContext* world) { Camera_Invalidate(world); };
    session.Camera_GetPosition = Camera_GetPosition;
    session.Camera_GetAngles = Camera_GetAngles;
    session.ShadowTexture_AllocateAtlas = ShadowTexture_AllocateAtlas;
    session.ShadowTexture_FreeAtlas = ShadowTexture_FreeAtlas;
    session.DynamicLights_Clear = DynamicLights_Clear;
    session.UiPointer_FlushCapture = [] { UiPointer_FlushCapture(); };
    // The session gets the SoundDriver functions and not the SdlAudio ones. It therefore does not
    // name the mixer, whose functions Start in audio/mixer.cpp puts into SoundDriverTable.
    session.Sound_StopAllVoices = SoundDriver_StopAllVoices;
    session.Sound_LoadSample = SoundDriver_LoadSample;
    session.Sound_ReleaseSample = SoundDriver_ReleaseSample;
    // The session holds a looping sound as a plain void*, so the result type is spelled out. The
    // destroy hook below casts it back to LoopingSoundRow*, which is right only for pointers that
    // came from this create hook.
    session.LoopingSound_Create = [](const void* data, uint32_t size) -> void* { return LoopingSound_Create(data, size); };
    session.LoopingSound_Destroy = [](void* sound) { LoopingSound_Destroy(static_cast<LoopingSoundRow*>(sound)); };
    session.UiFrame_Run = UiFrame_Run;
    session.Ui_SetTickHandler = Ui_SetTickHandler;
    // The hook's type has a parameter that UiTimer_DispatchTicks does not take; the value the
    // session passes is ignored here.
    session.UiTimer_DispatchTicks = [](uint32_t) { UiTimer_DispatchTicks(); };
    session.UiRedraw_InvalidateAllPages = UiRedraw_InvalidateAllPages;
    session.UiRedraw_DrawPages = UiRedraw_DrawPages;
    session.UiPage_CloseToBase = UiPage_CloseToBase;
    session.UiPageStack_ShowPage = [](uint32_t index, void* stack) {
        UiPageStack_ShowPage(index, static_cast<UiNode*>(stack));
    };
    session.UiNode_LayoutChildren = [](void* node) { UiNode_LayoutChildren(static_cast<UiNode*>(node)); };
    // The session's own frames (the loading bar, the wait for the other
    // players at the start, the black frame at the end) are shown as the main
    // loop shows its frames, and no faster: its frame wait, then the present
    // hook the display installed. So a long wait at a network game's start
    // shows its page and its cursor, and counts as frames, not as a hang.
    session.Display_Present = [] {
        // Both pointers are read on each call, so a hook installed after this wiring still takes
        // effect. While one of them is null its step is skipped: without a present hook the frame
        // is waited for but not shown.
        if (FrontendHook_FrameWait != nullptr) FrontendHook_FrameWait();
        if (PresentHook != nullptr) PresentHook(&ScreenSurface);
    };
    session.Cursor_SetShape = [](uint32_t shape) {
        if (CursorHook_SelectShape != nullptr) CursorHook_SelectShape(shape);
    };
    session.NetCommand_SendReachSyncPoint = NetCommand_IssueReachSyncPoint;
    // Gets the address of the same global table and sets its hooks there. A session hook that both
    // this call and the lines around it assign keeps whichever value was written last.
    NetLockstep_InstallSessionHooks(&session);
    // UiTopPage holds the page in the compact form that Ptr32_ToPointer turns into a real pointer.
    // The conversion runs on every call, so the session gets the page that is on top at that
    // moment.
    session.UiPage_Top = []() -> void* { return Ptr32_ToPointer(UiTopPage); };
    // The casts on these three lines switch off the compiler's check of the function type. If the
    // parameters of one of these functions change, this still compiles, so the session's call has
    // to be adapted by hand.
    session.InGamePage_Tick = reinterpret_cast<GameViewHookFn>(&InGamePage_Tick);
    session.InGame_DispatchKey = reinterpret_cast<GameViewHookFn>(&InGame_DispatchKey);
    session.InGameUi_DispatchKey = reinterpret_cast<GameViewHookFn>(&InGameUi_DispatchKey);
    // The game view's input hooks (words 44, 65..70, 87).
    GameViewInput_FillSessionHooks();
    session.SelectionInfoPanel_InitResources = SelectionInfoPanel_InitResources;
    session.SelectionInfoPanel_FreeResources = SelectionInfoPanel_FreeResources;
    session.InGamePanels_LoadGraphics = InGamePanels_LoadGraphics;
    session.ObjectivesOverlay_Attach = ObjectivesOverlay_Attach;
    session.ObjectivesOverlay_Detach = ObjectivesOverlay_Detach;
    session.KeyBindingsOverlay_CloseIfOpen = KeyBindingsOverlay_CloseIfOpen;
    session.InGame_SaveStateToTemplates = InGame_SaveStateToTemplates;
    session.HudPlayerList_Refresh = HudPlayerList_Refresh;
    session.Recorder_AllowsAutosave = Recorder_AllowsAutosave;
    session.Recorder_IsRecording = Recorder_IsRecording;
    session.Recorder_AfterStep = Recorder_AfterStep;
    session.Recorder_EndSession = Recorder_EndSession;
    session.Recorder_Reset = Recorder_Reset;
    session.Replay_Step = Replay_Step;
    session.Recorder_ConfigureSession = Recorder_ConfigureSession;
    session.Recorder_IsReplaying = Recorder_IsReplaying;
    session.Recorder_GetCheckpointPath = Recorder_GetCheckpointPath;
    session.Recorder_SaveCheckpoint = Recorder_SaveCheckpoint;
    session.Recorder_BeforeCheckpointLoad = Recorder_BeforeCheckpointLoad;
    session.Recorder_AfterCheckpointLoad = Recorder_AfterCheckpointLoad;
    session.Recorder_StartSession = Recorder_StartSession;
    session.Replay_IsUnpaced = Replay_IsUnpaced;
    // This one goes into the start-up table, not the session's: closing the recorder at exit
    // belongs to the end of the program, while the recorder hooks around it serve a session.
    h.Recorder_CloseAtExit = Recorder_CloseAtExit;
    session.UiPageStack_CurrentPage = [](void* stack) { return UiPageStack_CurrentPage(static_cast<UiNode*>(stack)); };
    session.DynamicLights_Table = []() -> void* { return DynamicLightTable; };
    session.Font_GlyphMetricsForFlags = Font_GlyphMetricsForFlags;
    session.RichText_Measure = RichText_Measure;
    session.ObjectivesOverlay_ShowAutosaveNotice = ObjectivesOverlay_ShowAutosaveNotice;
    // Each game starts from the template with the page tick's loops reset.
    session.InGamePageTemplate = []() -> const uint8_t* {
        // Asking for the template through this hook is not a plain read: each call also clears the
        // tick, the view input, the HUD statistics and the movie countdown. Calling it in the
        // middle of a game would reset that game's state. The final call reaches the free function
        // of the same name, not the hook, so there is no recursion.
        InGameTick_Reset();
        GameViewInput_Reset();
        HudStatistics_Reset();
        MovieWindowCountdown.store(0);
        return InGamePageTemplate();
    };
    session.UiNode_Invalidate = [](void* node) { UiNode_Invalidate(static_cast<UiNode*>(node)); };
    session.UiPage_Open = [](void* handlers, void* root) {
        // The hook's result is asked for after the attempt: it tells whether the page is open now,
        // so the session can notice an open that did not take place.
        UiPage_Open(static_cast<const UiPageHandlers*>(handlers), static_cast<UiNode*>(root));
        return UiPage_IsOpen(static_cast<UiNode*>(root));
    };
    session.UiPage_Close = [](void* root) {
        // Checks first, so closing a page that is already closed does nothing, and the session can
        // close without keeping track of the state.
        if (UiPage_IsOpen(static_cast<UiNode*>(root))) UiPage_Close(static_cast<UiNode*>(root));
    };
    // The session only supplies the message; the other arguments are fixed here. The faction slots
    // further down take the full AlertList_Insert instead.
    session.AlertList_Insert = [](uint32_t message) { AlertList_Insert(0, 0, 0, 0, 0, 0, 1, message); };
    session.InGameMoviePage_Tick = InGameMoviePage_Tick;
    session.MinimapImage_Create = MinimapImage_Create;
    session.MinimapImage_Free = MinimapImage_Free;
    session.HudResources_Update = HudResources_Update;
    HudHook_ScenesDrawn = [] { return FrontendStatisticsSceneCount; };
    // This call and the next act at once and change the in-game page template itself, so they have
    // to run before a game starts from it. They reach the template through the free function,
    // which leaves the counters alone.
    InGamePageTemplate_SetGameViewClass(&SceneViewClass);
    FrontendResultsGraph_InstallInTemplate(InGamePageTemplate());
    // The level end: the end movie and the results page.
    session.EndMoviePage_Open = EndMoviePage_Open;
    // Points at the 32-bit word at offset kFrontendPersistentText within the front-end template. A
    // write through this pointer changes the template's own word, so the offset has to follow if
    // the template's layout changes.
    InGameFrontendInfoLineWord = reinterpret_cast<uint32_t*>(FrontendTemplate() + kFrontendPersistentText);
    // The page tick's camera keys ask the key bindings by action name.
    InGameHook_IsActionHeld = [](const char* action) {
        uint8_t row = 0;
        // The order of the two tests matters: row holds a found binding only after
        // KeyBindings_FindRow succeeds, and for an unknown action the second test is not run and
        // the answer is false. Without it, an unknown name would ask about row 0.
        return KeyBindings_FindRow(action, &row) && KeyBindings_IsActionHeld(row);
    };
    TickSteps_InstallDefaults();

    AssetServiceSlots.EffectDefinition_FindOrReport = EffectDefinition_FindOrReport;
    AssetServiceSlots.ShotDefinition_FindOrReport = ShotDefinition_FindOrReport;
    AssetServiceSlots.TechTree_LacksForArmyAsset = TechTree_LacksForArmyAsset;
    AssetServiceSlots.FactionModel_Find = FactionModel_Find;
    // The slot's name and the function's name differ here: the asset code asks for terrain texture
    // sets and gets the soil texture sets of the terrain resources.
    AssetServiceSlots.TerrainTextureSets = TerrainVisualResources_SoilTextureSets;

    FactionServiceSlots.AlertList_Insert = AlertList_Insert;
    FactionServiceSlots.ReadyListPanel_Refresh = ReadyListPanel_Refresh;
    FactionServiceSlots.ConstructionMenu_Refresh = ConstructionMenu_Refresh;
    FactionServiceSlots.ProductionMenu_Refresh = ProductionMenu_Refresh;
    FactionServiceSlots.DiplomacyPanel_Refresh = DiplomacyPanel_Refresh;

    SelectionServiceSlotTable& selection = SelectionServiceSlots;
    // Read when called, like the transfer gauge's reader above, so selection code sees the current
    // network mode and not the one at start-up.
    selection.NetModeFlags = [] { return NetModeFlags; };
    selection.Hud_Refresh = Hud_Refresh;
    selection.ConstructionMenu_Refresh = ConstructionMenu_Refresh;
    selection.ReadyListPanel_Refresh = ReadyListPanel_Refresh;
    selection.UpgradePage_Refresh = UpgradePage_Refresh;
    selection.InGamePages_Show = InGamePages_Show;
    selection.InGameMessages_Post = InGameMessages_Post;
    selection.PlacementMode_Begin = PlacementMode_Begin;
    selection.PlacementMode_End = PlacementMode_End;
    selection.MarkedCount_Add = MarkedCount_Add;
    // The recall's camera is the game view's: the world record is that node.
    selection.Camera_SetOrbit = [](int32_t x, int32_t y, int32_t z) {
        // The world is fetched on each call, because none exists while the wiring runs. Without a
        // world the request is dropped, so Camera_OrbitToPoint is not handed a null pointer.
        if (WorldContext* world = Session_World()) Camera_OrbitToPoint(x, y, z, world);
    };
}
