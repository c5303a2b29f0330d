// The start-up and shutdown chain: WinMain, Engine_Main, Game_Run with the
// core assets, the intro movies, the language switch and the one orderly
// shutdown. Everything here runs on the main thread.
//
// The chain calls into the later subsystems (renderer, audio, UI, network,
// game data, frontend) through StartupHooks, which the program fills before
// WinMain runs; an empty hook is skipped (and counts as success), so the
// chain can be tested with only the hooks a test installs.
#pragma once

#include <cstdint>

#include "core/service_slots.h"

inline constexpr const char* kMainWindowTitle = " qorvane  (KX)";

struct MovieInfo {
    uint32_t frameRate;  // frames per second, handed to TimerHook_Add
    uint32_t reserved[7];
};

struct StartupHookTable {
    // Renderer start-up tables, built once by WinMain before Engine_Main.
    void (*Movie_InitColourTable)();
    void (*DynamicLights_InitFalloffTable)();
    void (*SoftwareRenderer_InitAffineWeightTables)();
    void (*SoftwareRenderer_InitBlendTables)();
    void (*ShadowTexture_InitDepthFade)();
    // Key bindings: rows into the command tables; the [keys] settings section;
    // the language of the key names; the bindings panel after a language change.
    void (*KeyBindings_RegisterCommandTables)();
    void (*KeyBindings_RegisterIniSection)();
    void (*KeyBindings_SetLanguage)(bool english);
    void (*KeyBindingsPanel_RefreshIfAttached)();

    // Window and platform (false: the program ends at once).
    bool (*SdlWindow_Start)(const char* title);
    void (*SdlWindow_InstallHooks)();
    void (*SdlWindow_Quit)();
    // Chooses and starts a renderer; 0 or an error number (fatal).
    uint32_t (*Renderers_Select)();
    // Allocates the driver's display lists from the arena; 0 or an arena error.
    uint32_t (*GraphicsDriver_AllocateTables)();
    // Sets ScreenSurface, ScreenWidth/Height and DisplayModeIndex for a mode.
    void (*GraphicsDriver_SetScreenSurface)(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height,
                                            uint32_t width);
    // Starts keyboard, mouse and cursor; false with the error number.
    bool (*SdlInput_Start)(uint32_t* error);
    void (*SdlInput_Shutdown)();
    uint32_t (*DisplayOptions_RendererIndex)();
    void (*DisplayOptions_SetRenderer)(uint32_t modeIndex);
    void (*Display_EnterMoviePlayback)();
    void (*Display_LeaveMoviePlayback)(uint32_t flags);
    void (*Display_Shutdown)();
    void (*SdlTimer_RemoveAll)();
    // The cursor image set that text 0x2402 shows with its code-26 commands.
    void* (*Cursor_ImageSet)();

    // Audio: 0 or an error number (tolerated unless SOUND is given).
    uint32_t (*SdlAudio_Init)();
    void (*SdlAudio_Shutdown)();
    bool (*LoopingSounds_AllocateTable)(uint32_t* error);
    // Loads a .sam file into a sound handle; false with the error number.
    bool (*SoundSample_LoadFile)(const char16_t* path, uint64_t* handle, uint32_t* error);

    // Network transport: 0, 16 or 17 (tolerated).
    uint32_t (*UdpTransport_Load)();
    void (*UdpTransport_Unload)();
    // The network game page's text bound into text 0x2104.
    char16_t* (*NetGamePage_Text)();

    // Renderer tables of the run-time set-up; 0 or an error number.
    uint32_t (*StepClampTable_Init)();
    uint32_t (*SoftwareRenderer_InstallDepthBuffer)();
    uint32_t (*RenderPacketPool_Init)(uint32_t packetCount);
    uint32_t (*FieldShadeTable_Build)();

    // Movies (the intro).
    bool (*Movie_Open)(uint32_t flags, const char16_t* path, MovieInfo* info, uint32_t* error);
    // Decodes the next frame; its image is image 0 of *frameAsset. False at the end.
    bool (*Movie_NextFrame)(void** frameAsset, uint32_t* bytesOrError);
    // Width in the low 32 bits, height in the high 32 bits.
    uint64_t (*Movie_GetFrameSize)();
    void (*Movie_Close)();

    // Game data.
    // Mount a package into the first or the last free slot (the file services
    // mount "engine.pck" into the last); true with the package's handle in the
    // out word, else false with the error there.
    bool (*Package_MountFirstFree)(const char16_t* path, uint64_t* handleOrError);
    bool (*Package_MountLastFree)(const char16_t* path, uint64_t* handleOrError);
    // Loads a data file from the mounted packages, else as a loose file, into
    // a new arena block (free it through ArenaHooks.Free); false with the
    // error number. Empty: loose files only (FileSystem_LoadFile).
    bool (*Package_TryLoadEntry)(const char16_t* path, void** buffer, uint32_t* size, uint32_t* error);
    void (*LevelPackage_MountAndRegisterTexts)(const char16_t* name);
    uint32_t (*TextPage_Load)(uint32_t page, const char16_t* path);
    void (*TextLanguage_Select)(uint32_t code);
    void (*TextLanguage_BindLoadedPages)();
    bool (*TextLanguage_IsGerman)();
    void (*RichText_BindPlaceholder)(uint32_t textId, uint32_t placeholder, const char16_t* text);
    void (*RichText_BindCode26Pointers)(uint32_t textId, void* imageSet);
    bool (*Ai_Load)(uint32_t* error);

    // UI.
    void (*Ui_Init)();
    void (*Ui_Shutdown)();
    void (*UiAction_InstallHandlerPage)(uint32_t page, const uint32_t* handlers);
    // The table of 256 32-bit handler addresses of an action page (16, 17, 18, 32).
    const uint32_t* (*UiAction_HandlerTable)(uint32_t page);
    void (*UiPointer_FlushCapture)();
    void (*UiNode_Invalidate)(void* node);

    // Frontend: runs menus and games until the player leaves; false with an error.
    bool (*FrontendMainLoop)(uint32_t start, uint32_t* error);
    void* (*FrontendPageRoot)();
    void (*CustomMap_ApplyLanguage)();

    // Recorder: a recording still open at the program's end is written and
    // closed (without its End event).
    void (*Recorder_CloseAtExit)();
};
extern StartupHookTable StartupHooks;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_STARTUP_HOOKS(SLOT, KEPT)                                                                             \
    SLOT(Movie_InitColourTable) SLOT(DynamicLights_InitFalloffTable) SLOT(SoftwareRenderer_InitAffineWeightTables)    \
    SLOT(SoftwareRenderer_InitBlendTables) SLOT(ShadowTexture_InitDepthFade)                                          \
    SLOT(KeyBindings_RegisterCommandTables) SLOT(KeyBindings_RegisterIniSection) SLOT(KeyBindings_SetLanguage)        \
    SLOT(KeyBindingsPanel_RefreshIfAttached) SLOT(SdlWindow_Start) SLOT(SdlWindow_InstallHooks)                       \
    SLOT(SdlWindow_Quit) SLOT(Renderers_Select) SLOT(GraphicsDriver_AllocateTables)                                   \
    SLOT(GraphicsDriver_SetScreenSurface) SLOT(SdlInput_Start) SLOT(SdlInput_Shutdown)                                \
    SLOT(DisplayOptions_RendererIndex) SLOT(DisplayOptions_SetRenderer) SLOT(Display_EnterMoviePlayback)              \
    SLOT(Display_LeaveMoviePlayback) SLOT(Display_Shutdown) SLOT(SdlTimer_RemoveAll) SLOT(Cursor_ImageSet)            \
    SLOT(SdlAudio_Init) SLOT(SdlAudio_Shutdown) SLOT(LoopingSounds_AllocateTable) SLOT(SoundSample_LoadFile)          \
    SLOT(UdpTransport_Load) SLOT(UdpTransport_Unload) SLOT(NetGamePage_Text) SLOT(StepClampTable_Init)                \
    SLOT(SoftwareRenderer_InstallDepthBuffer) SLOT(RenderPacketPool_Init) SLOT(FieldShadeTable_Build)                 \
    SLOT(Movie_Open) SLOT(Movie_NextFrame) SLOT(Movie_GetFrameSize) SLOT(Movie_Close) SLOT(Package_MountFirstFree)    \
    SLOT(Package_MountLastFree) SLOT(Package_TryLoadEntry) SLOT(LevelPackage_MountAndRegisterTexts)                   \
    SLOT(TextPage_Load) SLOT(TextLanguage_Select) SLOT(TextLanguage_BindLoadedPages) SLOT(TextLanguage_IsGerman)      \
    SLOT(RichText_BindPlaceholder) SLOT(RichText_BindCode26Pointers) SLOT(Ai_Load) SLOT(Ui_Init) SLOT(Ui_Shutdown)    \
    SLOT(UiAction_InstallHandlerPage) SLOT(UiAction_HandlerTable) SLOT(UiPointer_FlushCapture)                        \
    SLOT(UiNode_Invalidate) SLOT(FrontendMainLoop) SLOT(FrontendPageRoot) SLOT(CustomMap_ApplyLanguage)               \
    SLOT(Recorder_CloseAtExit)

// The engine's fixed blocks, taken from the arena by Game_LoadCoreAssets, and
// the tables their addresses go into; the subsystems that own them read them here.
struct CoreBlockTable {
    void* uiMessageLines;           // 2,048 bytes
    void* carryOverHeader;          // 256
    void* carryOverUnits;           // 16,384
    void* sessionAdverts;           // 1,024: eight 128-byte buffers
    uint32_t sessionAdvertTable[8];
    void* romRecords;               // 2,048
    void* netGamePage;              // 128
    void* sessionList;              // 5,632
    void* inGameKeyTable;           // 8,192
    void* inGameKeyDispatch;        // 352
    void* cameraFlightBuffers;      // 24,576: six 4,096-byte buffers
    void* cameraFlightHeaders;      // 768: six 128-byte headers
    void* playerSelectionBlocks;    // 264,384
    void* netSessionState;          // 4,864
    void* scratchQueue;             // 16,384
    void* lobbyChat;                // 800
    void* playerSetupRecords;       // 40,320: the session player list (core/lobby_players.h)
    uint32_t netPageRowTable[32];   // only the first eight have a record behind them
    uint32_t sharedInputState;      // the game view's and the terrain editor's
    void* inGameBuffers;            // 3,584: seven zero-filled 512-byte buffers
    uint32_t inGameBufferFields[7]; // their addresses, for the in-game page templates
    uint32_t statPanelAsset;        // "gfx\panel\stat.gfx"
    uint32_t keyTableField;         // the key table's address for the templates
    uint64_t buttonSounds[7];       // "sound\button0.sam" .. "sound\button6.sam"
    uint64_t soundPackage;          // "sound.pck"'s package handle (0: not mounted), for the level loader
};
extern CoreBlockTable CoreBlocks;

inline constexpr uint32_t kMovieCdPathUnits = 256;
extern char16_t MovieCdPath[kMovieCdPathUnits];
extern char16_t IntroMovieName[];  // "flm\intro0.flm", the number counted up in place
extern char16_t ScreenshotName[];  // "screen00.pcx", the next free name

// The program's entry: runs the start-up chain; never returns.
[[noreturn]] void WinMain(void* instance, void* previousInstance, const char* commandLine);
[[noreturn]] void Engine_Main();
void Game_Run();
uint32_t Game_InitRuntimeTables();
uint32_t Game_LoadCoreAssets();
void MovieCdPath_Detect();
bool Intro_Play();
void TextTables_Refresh();
// Fourteen UTF-16 texts that the in-game interface and the credits fill and
// texts 274..279 show in their placeholders 0..13 (bound by TextTables_Refresh).
extern char16_t InfoLinePlaceholderTexts[14][16];
void Language_Switch(uint32_t code);
uint32_t Language_ChangeCount();
void Runtime_Shutdown();
void Cursor_ReleaseImagesAtShutdown();
// Orderly shutdown, message box when a message is given, then the exit: code
// 1 after the fatal-error path was entered, else 0.
[[noreturn]] void FatalError_Exit(const char* message);
[[noreturn]] void Process_Exit();
