// The start-up and shutdown chain.
//
// Start-up runs once, strictly in order, on the main thread. Every step that
// can fail hands its error number to ErrorHook_Fatal with the fatal flag set;
// the exceptions (audio, the network transport) are noted where they happen.
// Runtime_Shutdown runs its body at most once per process, whichever path
// calls it first, and tolerates subsystems that never started.
#include "core/startup.h"

#include <atomic>
#include <cstring>
#include <string>

#include "core/arena.h"
#include "core/commandline.h"
#include "core/diagnostics.h"
#include "core/dllimports.h"
#include "core/errors.h"
#include "core/fatal.h"
#include "core/fixedmath.h"
#include "core/files.h"
#include "core/log.h"
#include "core/lobby_players.h"
#include "core/locale.h"
#include "core/lowmemory.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "core/text.h"
#include "os/process.h"

// Drives the program from its entry to its exit: tables and platform first, then arena, files and
// settings, then the core assets, the intro and the frontend loop, and finally one shutdown. Later
// subsystems are reached through the hook table, which has to be filled before the entry runs.
// Most helpers return an error number upward, 0 for success, and the top-level steps turn any
// other number into a fatal end. Loading the assets fills the fixed blocks and binds the texts,
// and a language switch repeats that binding.
StartupHookTable StartupHooks;
CoreBlockTable CoreBlocks;
char16_t MovieCdPath[kMovieCdPathUnits];
char16_t IntroMovieName[] = u"flm\\intro0.flm";
char16_t ScreenshotName[] = u"screen00.pcx";

char16_t InfoLinePlaceholderTexts[14][16];
// Goes up on each call of Language_Switch, even one that names the current language, so a changed
// value says only that a switch was run.
static uint32_t languageChangeCount;
// 0 until the first shutdown begins and 1 from then on; nothing sets it back.
static std::atomic<uint8_t> shutdownGuard{0};
// Movie frames that are due but not yet decoded. The timer callback raises it and playOpenMovie
// lowers it, hence the atomic.
static std::atomic<uint32_t> introFrameTicks{0};

static constexpr size_t kIntroNumberIndex = 9;  // "flm\intro" is nine units

// Hands a failed step's error to the fatal path, whatever its number (a step
// that reports failure with error 0 ends the program with error 0); before
// the error slots exist the fatal path is entered directly.
[[noreturn]] static void fail(uint32_t error) {
    // A hook that returns in spite of the flag falls through to FatalError_Raise, which keeps the
    // promise not to return.
    if (ErrorHook_Fatal != nullptr) ErrorHook_Fatal(error, 1);
    FatalError_Raise(error);
}

// For steps whose result is the error number itself: 0 is success.
static void failIfError(uint32_t error) {
    if (error != 0) fail(error);
}

// The length counts the closing zero as well: 6 for SOUND, 8 for NOINTRO. Without the lookup hook
// an option counts as not given.
static bool optionGiven(uint32_t length, const char* name) {
    return CommandLineHook_FindOption != nullptr && CommandLineHook_FindOption(length, name) != nullptr;
}

// The three arguments are ignored; options come from CommandLine_Parse. The table builders run
// before the arena is created, so a hook called here must not need an arena block, and as none
// returns a value, none can stop the start.
void WinMain(void*, void*, const char*) {
    Qorvane_InstallCrashHandler();
    Process_HonourTimerResolution();
    LowMemory_InstallSdlAllocator();
    LowMemory_Report("at start (large-address-aware build)");
    FixedMath_BuildSineTable();
    if (StartupHooks.Movie_InitColourTable) StartupHooks.Movie_InitColourTable();
    if (StartupHooks.DynamicLights_InitFalloffTable) StartupHooks.DynamicLights_InitFalloffTable();
    if (StartupHooks.SoftwareRenderer_InitAffineWeightTables) StartupHooks.SoftwareRenderer_InitAffineWeightTables();
    if (StartupHooks.SoftwareRenderer_InitBlendTables) StartupHooks.SoftwareRenderer_InitBlendTables();
    if (StartupHooks.ShadowTexture_InitDepthFade) StartupHooks.ShadowTexture_InitDepthFade();
    if (StartupHooks.KeyBindings_RegisterCommandTables) StartupHooks.KeyBindings_RegisterCommandTables();
    Engine_Main();
}

// The order carries dependencies: options are parsed before optionGiven asks for one, the instance
// lock is taken before a window opens, and the arena is created before Game_Run takes blocks from
// it.
void Engine_Main() {
    OsProcess_RaisePriority();
    CommandLine_Parse();
    if (!OsProcess_AcquireSingleInstance(kMainWindowTitle)) {
        // Another copy runs: this one ends with 0 as before, but says why
        // (in the log, and in a box or on standard error), naming the lock.
        const std::string lock = OsProcess_SingleInstancePath(kMainWindowTitle);
        Log_Write("single instance: another copy of the program runs (it holds \"%s\"); this copy ends", lock.c_str());
        OsProcess_MessageBox(("Zovu Qorvane is running already (it holds \"" + lock + "\"): this copy ends.").c_str());
        OsProcess_Exit(0);
    }
    // A failed window start ends the process directly with code 0, without the fatal path and
    // without Runtime_Shutdown.
    if (StartupHooks.SdlWindow_Start != nullptr && !StartupHooks.SdlWindow_Start(kMainWindowTitle)) OsProcess_Exit(0);
    if (StartupHooks.KeyBindings_RegisterIniSection) StartupHooks.KeyBindings_RegisterIniSection();
    MemoryArena_Create();
    FileSystem_Init();
    Locale_Init();
    ErrorText_Init();
    failIfError(DllImports_Resolve());
    if (StartupHooks.SdlWindow_InstallHooks) StartupHooks.SdlWindow_InstallHooks();
    if (StartupHooks.Renderers_Select) failIfError(StartupHooks.Renderers_Select());
    if (StartupHooks.SdlInput_Start != nullptr) {
        uint32_t error = 0;
        if (!StartupHooks.SdlInput_Start(&error)) fail(error);
    }
    // An empty hook yields 0 and is therefore logged as ok.
    uint32_t audio = StartupHooks.SdlAudio_Init != nullptr ? StartupHooks.SdlAudio_Init() : 0;
    if (audio != 0) {
        Log_Write("SdlAudio_Init: %s", "failed (continuing without sound)");
        if (optionGiven(6, "SOUND")) failIfError(audio);
    } else {
        Log_Write("SdlAudio_Init: %s", "ok");
    }
    uint32_t network = StartupHooks.UdpTransport_Load != nullptr ? StartupHooks.UdpTransport_Load() : 0;
    // The flag 0 reports the error as not fatal, and the start goes on without the transport.
    if (network != 0 && ErrorHook_Fatal != nullptr) ErrorHook_Fatal(network, 0);
    Settings_Load();
    // The error texts were loaded before the settings named the language:
    // they follow it from here on, as the pages loaded later do.
    if (StartupHooks.TextLanguage_BindLoadedPages) StartupHooks.TextLanguage_BindLoadedPages();
    // The first argument is the fallback, the second the position of the value in the settings: 32
    // bits per pixel unless the value at 12 says otherwise.
    uint32_t depth = Settings_GetU32(32, 12);
    uint32_t renderer = StartupHooks.DisplayOptions_RendererIndex ? StartupHooks.DisplayOptions_RendererIndex() : 0;
    if (!optionGiven(8, "NOINTRO") && StartupHooks.Display_EnterMoviePlayback) {
        StartupHooks.Display_EnterMoviePlayback();
    }
    if (GraphicsDriverSlots.SetMode != nullptr) {
        uint32_t error = 0;
        // Height comes before width, so this is 640 by 480, a fixed size for the intro; Game_Run
        // sets the size from the settings afterwards. A result of 0 means failure here, the
        // reverse of the steps that return an error number.
        if (GraphicsDriverSlots.SetMode(renderer, depth, 480, 640, &error) == 0) fail(error);
    }
    if (StartupHooks.Ui_Init) StartupHooks.Ui_Init();
    Game_Run();
    Runtime_Shutdown();
    if (StartupHooks.SdlWindow_Quit) StartupHooks.SdlWindow_Quit();
    Process_Exit();
}

// Runs everything between the finished start-up and the shutdown, and returns only when the
// frontend loop has ended without an error; each failure on the way leaves through fail. The
// tables come before the assets, and the intro comes after them because its movie files may lie in
// the packages mounted there.
void Game_Run() {
    if (CursorHook_SelectShape != nullptr && !CursorHook_SelectShape(0)) fail(kErrorNoCursorFrame);
    failIfError(Game_InitRuntimeTables());
    uint32_t assets = Game_LoadCoreAssets();
    Log_Write("Game_LoadCoreAssets -> 0x%08X", assets);
    failIfError(assets);
    // A movie that opens but cannot decode its first frame ends the program
    // with error number 0.
    if (Intro_Play()) fail(0);
    // Loaded again after the intro, so the mode below follows the values as they stand now.
    Settings_Load();
    if (GraphicsDriverSlots.SetMode != nullptr) {
        uint32_t renderer = StartupHooks.DisplayOptions_RendererIndex ? StartupHooks.DisplayOptions_RendererIndex() : 0;
        uint32_t error = 0;
        if (GraphicsDriverSlots.SetMode(renderer, Settings_GetU32(32, 12), Settings_GetU32(480, 8),
                                        Settings_GetU32(640, 4), &error) == 0) {
            fail(error);
        }
    }
    if (StartupHooks.DisplayOptions_SetRenderer) {
        // Passes on the mode index as it stands after SetMode, not the renderer index that was
        // asked for.
        StartupHooks.DisplayOptions_SetRenderer(static_cast<uint32_t>(DisplayModeIndex));
    }
    if (StartupHooks.FrontendMainLoop != nullptr) {
        uint32_t error = 0;
        if (!StartupHooks.FrontendMainLoop(1, &error)) fail(error);
    }
    // The transport is closed before it is shut down, and both happen before Runtime_Shutdown
    // unloads it.
    if (NetTransportSlots.Close) NetTransportSlots.Close();
    if (NetTransportSlots.Shutdown) NetTransportSlots.Shutdown();
}

// Returns the first error met and leaves the remaining tables unbuilt; Game_Run makes that error
// fatal, so nothing built so far is undone here.
uint32_t Game_InitRuntimeTables() {
    if (StartupHooks.LoopingSounds_AllocateTable != nullptr) {
        uint32_t error = 0;
        // A failure that names no number returns 18 (the table is an arena
        // block): returning 0 would pass the failure off as success and skip
        // the remaining tables.
        if (!StartupHooks.LoopingSounds_AllocateTable(&error)) return error != 0 ? error : kErrorArenaFull;
    }
    // Run in this order, with empty hooks passed over. The hooks are read when the array is built,
    // so a step cannot replace a later one.
    uint32_t (*steps[])() = {StartupHooks.FieldShadeTable_Build, StartupHooks.StepClampTable_Init,
                             StartupHooks.SoftwareRenderer_InstallDepthBuffer};
    for (auto step : steps) {
        if (step == nullptr) continue;
        if (uint32_t error = step(); error != 0) return error;
    }
    if (StartupHooks.RenderPacketPool_Init != nullptr) return StartupHooks.RenderPacketPool_Init(40960);
    return 0;
}

// The movie data path from the registry value "CD" (empty where there is no
// registry: the os layer's registry functions then report the key missing).
static void readRegistryMoviePath() {
    using RegOpenKeyExAFn = int32_t (*)(void* key, const char* subKey, uint32_t options, uint32_t sam, void** result);
    using RegQueryValueExAFn = int32_t (*)(void* key, const char* name, uint32_t* reserved, uint32_t* type,
                                           uint8_t* data, uint32_t* size);
    using RegCloseKeyFn = int32_t (*)(void* key);
    // Before DllImports_Resolve the rows hold names, not functions.
    if (!DllImports_IsResolved(kDllImportRegOpenKeyExA) || !DllImports_IsResolved(kDllImportRegQueryValueExA) ||
        !DllImports_IsResolved(kDllImportRegCloseKey)) {
        return;
    }
    // The rows are taken by number here, while the check above uses the named constants; a change
    // to the table's order has to keep the two in step.
    auto open = reinterpret_cast<RegOpenKeyExAFn>(const_cast<void*>(DllImportTable[2].function));
    auto query = reinterpret_cast<RegQueryValueExAFn>(const_cast<void*>(DllImportTable[3].function));
    auto close = reinterpret_cast<RegCloseKeyFn>(const_cast<void*>(DllImportTable[4].function));
    // The predefined handle HKEY_LOCAL_MACHINE. The cast through a signed 32-bit value extends the
    // sign, which gives 0xFFFFFFFF80000002 where pointers have 64 bits, as the Windows headers
    // define it.
    void* const localMachine = reinterpret_cast<void*>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002)));
    constexpr uint32_t kKeyRead = 0x20019, kKeyWow64_32 = 0x200, kRegSz = 1;
    void* key = nullptr;
    // The extra flag asks for the 32-bit view of the registry, where 32-bit programs have their
    // keys on a 64-bit Windows.
    if (open(localMachine, "Software\\Vontek3\\Qorvane", 0, kKeyRead | kKeyWow64_32, &key) != 0) return;
    uint8_t value[256] = {};
    // One byte less than the buffer: a registry string may come without its closing zero, and the
    // last byte of the zeroed buffer then still ends it.
    uint32_t type = 0, size = sizeof value - 1;
    if (query(key, "CD", nullptr, &type, value, &size) == 0 && type == kRegSz) {
        char16_t wide[249];
        // 498 is the size of the wide buffer in bytes, 249 units of two bytes each.
        Text_WidenAscii(498, wide, reinterpret_cast<const char*>(value));
        Path_Combine(MovieCdPath, kMovieCdPathUnits, u"Qorvane", wide);
    }
    close(key);
}

// Runs after the registry lookup and overrides it: when the data root has its own "flm" directory,
// the root itself becomes the movie path. Otherwise the path stays as the registry left it,
// possibly empty.
void MovieCdPath_Detect() {
    char16_t flm[kDataRootUnits + 8];
    Path_Combine(flm, kDataRootUnits + 8, u"flm", DataRoot);
    if (FileSystem_IsDirectory(flm)) {
        uint32_t n = 0;
        for (; DataRoot[n] != 0 && n < kMovieCdPathUnits - 1; ++n) MovieCdPath[n] = DataRoot[n];
        MovieCdPath[n] = 0;
    }
    char narrow[256];
    uint32_t n = 0;
    // For the log only: each unit is cut to its low byte, so characters above 0xFF appear changed
    // there, while the path itself is untouched.
    for (; MovieCdPath[n] != 0 && n < 255; ++n) narrow[n] = static_cast<char>(MovieCdPath[n] & 0xFF);
    narrow[n] = '\0';
    Log_Write("movie CD path: \"%s\"", narrow);
}

// The package's handle, or 0 when it did not mount (missing packages are no error).
static uint64_t mountPackage(const char16_t* name) {
    uint64_t handleOrError = 0;
    if (StartupHooks.Package_MountFirstFree == nullptr || !StartupHooks.Package_MountFirstFree(name, &handleOrError)) {
        // On failure the out word holds an error number, which must not pass for a handle.
        return 0;
    }
    return handleOrError;
}

// The packages are mounted before the sounds are loaded, since the sounds may lie in them. A
// package that does not mount is passed over, but a button sound that does not load ends the whole
// asset loading with its error.
static uint32_t mountPackagesAndSounds() {
    mountPackage(u"patch00.pck");
    if (StartupHooks.LevelPackage_MountAndRegisterTexts != nullptr) {
        char16_t name[] = u"level00.pck";
        // Counts down, so the highest number is mounted first. The digits stand at 5 and 6, right
        // after "level": 42 gives "level42.pck".
        for (int number = 99; number >= 0; --number) {
            name[5] = static_cast<char16_t>(u'0' + number / 10);
            name[6] = static_cast<char16_t>(u'0' + number % 10);
            StartupHooks.LevelPackage_MountAndRegisterTexts(name);
        }
    }
    const char16_t* packages[] = {u"daten.pck", u"modelle.pck", u"graphik.pck", u"sound.pck", u"filme.pck",
                                  u"level.pck"};
    for (const char16_t* package : packages) {
        uint64_t handle = mountPackage(package);
        // Compares the pointers, not the texts: entry 3 is "sound.pck". Moving the entries needs
        // this index changed too.
        if (package == packages[3] && handle != 0) CoreBlocks.soundPackage = handle;
    }
    if (StartupHooks.SoundSample_LoadFile != nullptr) {
        char16_t path[] = u"sound\\button0.sam";
        // The digit stands at 12, after the six units of "sound\" and the six of "button".
        for (int i = 0; i < 7; ++i) {
            path[12] = static_cast<char16_t>(u'0' + i);
            uint32_t error = 0;
            // As in Game_InitRuntimeTables: a failure without a number is
            // kept a failure (1, the file could not be opened), so that the
            // fixed blocks are not skipped with a success result.
            if (!StartupHooks.SoundSample_LoadFile(path, &CoreBlocks.buttonSounds[i], &error)) {
                return error != 0 ? error : kErrorFileOpen;
            }
        }
    }
    return 0;
}

// The next free screenshot name: counts "screen00.pcx" up while a file of the
// name exists; after 99 the name wraps to 00 and the search stops.
static void findNextScreenshotName() {
    if (FileHook_Open == nullptr) return;
    for (;;) {
        FileHandle file = 0;
        // Opening serves only as the test for existence, and any error ends the search, not just a
        // missing file. With "screen09.pcx" present the units go back to 0 and the tens up by one,
        // so "screen10.pcx" is tried next.
        if (FileHook_Open(kFileOpenRead, ScreenshotName, &file) != 0) return;
        if (FileHook_Close != nullptr) FileHook_Close(file);
        char16_t& tens = ScreenshotName[6];
        char16_t& units = ScreenshotName[7];
        if (units < u'9') {
            ++units;
            continue;
        }
        units = u'0';
        if (tens < u'9') {
            ++tens;
            continue;
        }
        tens = u'0';
        return;
    }
}

static uint32_t loadTextPages() {
    struct Page {
        uint32_t number;
        const char16_t* path;
    };
    static const Page pages[] = {{255, u"texte\\neterror.str"}, {24, u"texte\\help.str"},
                                 {32, u"texte\\hilfe.str"},     {33, u"texte\\menue.str"},
                                 {48, u"texte\\techno.str"},    {34, u"texte\\level.str"},
                                 {35, u"texte\\inhalt.str"},    {36, u"texte\\tastatur.str"}};
    if (StartupHooks.TextPage_Load == nullptr) return 0;
    // Stops at the first page that fails; the pages before it stay loaded.
    for (const Page& page : pages) {
        if (uint32_t error = StartupHooks.TextPage_Load(page.number, page.path); error != 0) return error;
    }
    return 0;
}

// Copies the settings into the globals that hold the volumes, the stereo order and the model
// detail distance. Later changes to the settings do not reach them through this function, which
// runs once with the core assets.
static void applySoundSettings() {
    // Bit 0 switches the sound on and bit 2 swaps the stereo sides. The fallback 3 has bit 0 set
    // and bit 2 clear, so the volumes are read and the mask is 0; a value of 7 would make the mask
    // all ones.
    uint32_t flags = Settings_GetU32(3, 32);
    if ((flags & 1) != 0) {
        SoundVolumes.uiClick = SoundVolumes.effects = Settings_GetU32(32768, 36);
        SoundVolumes.movie = Settings_GetU32(32768, 40);
        SoundVolumes.movieSecond = Settings_GetU32(32768, 76);
    } else {
        SoundVolumes.uiClick = SoundVolumes.effects = SoundVolumes.movie = SoundVolumes.movieSecond = 0;
    }
    SoundVolumes.reverseStereoMask = (flags & 4) != 0 ? 0xFFFFFFFFu : 0;
    ModelDetailDistance = Settings_GetU32(65536, 52);
}

// Takes one fixed block from the arena.
static uint32_t takeBlock(uint32_t size, void** out) { return ArenaHooks.Alloc(size, out); }

// Returns at the first block the arena refuses; the ones already taken are kept, as the caller's
// error ends the program. The addresses derived from a block are stored only after it was taken,
// so each table entry must stay below its own takeBlock.
static uint32_t allocateFixedBlocks() {
    CoreBlockTable& b = CoreBlocks;
    uint32_t error;
    if ((error = takeBlock(2048, &b.uiMessageLines)) != 0) return error;
    if ((error = takeBlock(256, &b.carryOverHeader)) != 0) return error;
    if ((error = takeBlock(16384, &b.carryOverUnits)) != 0) return error;
    if ((error = takeBlock(1024, &b.sessionAdverts)) != 0) return error;
    for (int i = 0; i < 8; ++i) {
        // Buffer i starts at 128 * i, so the last one starts at 896 and ends with the block at
        // 1,024.
        b.sessionAdvertTable[i] = Ptr32_FromPointer(static_cast<uint8_t*>(b.sessionAdverts) + 128 * i);
    }
    if ((error = takeBlock(2048, &b.romRecords)) != 0) return error;
    if ((error = takeBlock(128, &b.netGamePage)) != 0) return error;
    if ((error = takeBlock(5632, &b.sessionList)) != 0) return error;
    if ((error = takeBlock(8192, &b.inGameKeyTable)) != 0) return error;
    b.keyTableField = Ptr32_FromPointer(b.inGameKeyTable);
    if ((error = takeBlock(352, &b.inGameKeyDispatch)) != 0) return error;
    if ((error = takeBlock(24576, &b.cameraFlightBuffers)) != 0) return error;
    if ((error = takeBlock(768, &b.cameraFlightHeaders)) != 0) return error;
    if ((error = takeBlock(264384, &b.playerSelectionBlocks)) != 0) return error;
    if ((error = takeBlock(4864, &b.netSessionState)) != 0) return error;
    if ((error = takeBlock(16384, &b.scratchQueue)) != 0) return error;
    if ((error = takeBlock(800, &b.lobbyChat)) != 0) return error;
    if ((error = takeBlock(40320, &b.playerSetupRecords)) != 0) return error;
    LobbyPlayers_UseBlock(b.playerSetupRecords);
    uint8_t* first = static_cast<uint8_t*>(b.playerSetupRecords);
    // Clears only these three ranges of the first record, bytes 20 to 27, 96 to 99 and 104 to 107.
    // The other bytes keep what they held.
    memset(first + 20, 0, 8);
    memset(first + 96, 0, 4);
    memset(first + 104, 0, 4);
    b.sharedInputState = 0;
    for (int i = 0; i < 32; ++i) b.netPageRowTable[i] = 0;
    // Eight records of 5,040 bytes fill the block of 40,320. The entries from 8 on keep the 0
    // stored just before and must not be followed.
    for (int i = 0; i < 8; ++i) b.netPageRowTable[i] = Ptr32_FromPointer(first + 5040 * i);
    if ((error = takeBlock(3584, &b.inGameBuffers)) != 0) return error;
    memset(b.inGameBuffers, 0, 3584);
    for (int i = 0; i < 7; ++i) {
        b.inGameBufferFields[i] = Ptr32_FromPointer(static_cast<uint8_t*>(b.inGameBuffers) + 512 * i);
    }
    return 0;
}

// The order matters: the movie path is looked up before it is checked against the data root, the
// packages are mounted before pages and assets are loaded, and the text pages are loaded before
// TextTables_Refresh binds into them. The fixed blocks come last, so any earlier error leaves them
// untaken.
uint32_t Game_LoadCoreAssets() {
    readRegistryMoviePath();
    MovieCdPath_Detect();
    if (uint32_t error = mountPackagesAndSounds(); error != 0) return error;
    findNextScreenshotName();
    if (StartupHooks.UiAction_InstallHandlerPage != nullptr) {
        for (uint32_t page : {16u, 17u, 18u, 32u, 48u}) {
            const uint32_t* handlers =
                StartupHooks.UiAction_HandlerTable != nullptr ? StartupHooks.UiAction_HandlerTable(page) : nullptr;
            // Without the table hook the page is still installed, with a null handler table.
            StartupHooks.UiAction_InstallHandlerPage(page, handlers);
        }
    }
    if (uint32_t error = loadTextPages(); error != 0) return error;
    TextTables_Refresh();
    applySoundSettings();
    if (StartupHooks.Ai_Load != nullptr) {
        uint32_t error = 0;
        // A false result is a failure even without a number (20): returning
        // 0 would skip the status panel and the fixed blocks and report success.
        if (!StartupHooks.Ai_Load(&error)) return error != 0 ? error : kErrorRejected;
    }
    if (GraphicsAssetSlots.LoadTextureSource != nullptr) {
        uint32_t error = 0;
        void* asset = GraphicsAssetSlots.LoadTextureSource(u"gfx\\panel\\stat.gfx", &error);
        // No asset is a failure even without a number (1), for the same reason.
        if (asset == nullptr) return error != 0 ? error : kErrorFileOpen;
        CoreBlocks.statPanelAsset = Ptr32_FromPointer(asset);
    }
    return allocateFixedBlocks();
}

// More than a question: a false result means that the surface is now locked, and the caller must
// go on to unlockAndPresent. A true result means that no lock was taken and nothing may be drawn.
// Without the hook the surface counts as available.
static bool surfaceBusy() {
    return GraphicsAssetSlots.LockSurface != nullptr && GraphicsAssetSlots.LockSurface() != 0;
}

static void unlockAndPresent() {
    if (GraphicsAssetSlots.UnlockSurface) GraphicsAssetSlots.UnlockSurface();
    if (PresentHook) PresentHook(&ScreenSurface);
}

static void leaveMoviePlayback() {
    if (StartupHooks.Display_LeaveMoviePlayback) StartupHooks.Display_LeaveMoviePlayback(0);
}

// Draws the frame in the middle of the screen. A busy surface drops the frame, but the movie moves
// on, since the frame was already decoded and its tick counted.
static void drawMovieFrame(void* frameAsset) {
    if (surfaceBusy()) return;
    int32_t width = static_cast<int32_t>(ScreenSurface.width);
    int32_t height = static_cast<int32_t>(ScreenSurface.height);
    uint64_t size = StartupHooks.Movie_GetFrameSize ? StartupHooks.Movie_GetFrameSize() : 0;
    int32_t frameWidth = static_cast<int32_t>(size & 0xFFFFFFFFu);
    int32_t frameHeight = static_cast<int32_t>(size >> 32);
    int32_t x = (width - frameWidth) >> 1;
    // The sum comes to the centre: for a height of 480 and a frame of 240 it is ((480 - 120 - 240)
    // >> 1) + 60 = 120, the same as (480 - 240) / 2. A frame larger than the screen gives a
    // negative position.
    int32_t y = ((height - (height >> 2) - frameHeight) >> 1) + (height >> 3);
    if (Draw2dSlots.DrawImage != nullptr && frameAsset != nullptr) {
        Draw2dSlots.DrawImage(height, width, 0, 0, y, x, 0, frameAsset, &ScreenSurface);
    }
    unlockAndPresent();
}

// The intro's frame timer: counts the frame-tick counter up on the timer thread.
static void Movie_CountTick() { introFrameTicks.fetch_add(1); }

// Plays one opened movie until it ends or a key or button release skips it.
static void playOpenMovie(const MovieInfo& info, void* frameAsset) {
    // Drops ticks left over from the movie before, which would make this one start by hurrying.
    introFrameTicks.exchange(0);
    if (StartupHooks.UiPointer_FlushCapture) StartupHooks.UiPointer_FlushCapture();
    EngineTimerFn tick = Movie_CountTick;
    if (TimerHook_Add) TimerHook_Add(info.frameRate, tick);
    for (;;) {
        if (WindowHook_PumpEvents) WindowHook_PumpEvents();
        uint32_t key = 0, modifiers = 0;
        // Any key ends this movie, and the count at the end then leads to the next. Escape stores
        // 8 so that the same count gives 9.
        if (InputHook_ReadKey != nullptr && InputHook_ReadKey(&key, &modifiers)) {
            // Escape skips to movie 9, the last number; Escape during movie 9
            // itself ends the intro instead of starting movie 9 again.
            if (key == kKeyEscape && IntroMovieName[kIntroNumberIndex] < u'9') IntroMovieName[kIntroNumberIndex] = u'8';
            break;
        }
        PointerEvent event{};
        if (PointerHook_NextEvent != nullptr && PointerHook_NextEvent(&event) && event.code >= 4) break;
        // Polls without sleeping until a tick arrives, so input is still read between frames.
        // Without a timer hook no tick comes, and only a key or a pointer event ends the movie.
        if (introFrameTicks.load() == 0) continue;
        bool ended = false;
        // Catches up by at most three frames and draws only the last. With 5 ticks due, three
        // frames are decoded and 2 ticks remain for the next pass; with 1 due, the loop stops
        // after one. Stopping at 0 also keeps the unsigned counter from wrapping.
        for (int i = 0; i < 3; ++i) {
            if (!StartupHooks.Movie_NextFrame(&frameAsset, nullptr)) {
                ended = true;
                break;
            }
            if (introFrameTicks.fetch_sub(1) - 1 == 0) break;
        }
        if (ended) break;
        drawMovieFrame(frameAsset);
    }
    if (TimerHook_Remove) TimerHook_Remove(tick);
    if (StartupHooks.Movie_Close) StartupHooks.Movie_Close();
    // Runs however the movie ended, or Intro_Play would open the same one again. After movie 9 the
    // unit becomes ':', which is above '9' and ends the intro.
    IntroMovieName[kIntroNumberIndex] = static_cast<char16_t>(IntroMovieName[kIntroNumberIndex] + 1);
}

// Plays the numbered movies one after another until one does not open, which is the normal end and
// no error. True means only that a movie opened without giving a first frame. The number stays
// counted up in IntroMovieName, so a second call would go on from there.
bool Intro_Play() {
    // Clears and presents the screen up to twice; a pass that finds the surface busy is skipped,
    // not repeated.
    for (int i = 0; i < 2; ++i) {
        if (surfaceBusy()) continue;
        if (Draw2dSlots.FillRect != nullptr) {
            int32_t w = static_cast<int32_t>(ScreenSurface.width), h = static_cast<int32_t>(ScreenSurface.height);
            Draw2dSlots.FillRect(h, w, 0, 0, h, w, 0, 0, 0xFF000000u, &ScreenSurface);
        }
        unlockAndPresent();
    }
    if (optionGiven(8, "NOINTRO") || StartupHooks.Movie_Open == nullptr || StartupHooks.Movie_NextFrame == nullptr) {
        // Also reached with NOINTRO, where Engine_Main did not enter movie playback, so the hook
        // has to accept a leave without an enter.
        leaveMoviePlayback();
        return false;
    }
    for (;;) {
        // Movie numbers past '9' would leave the digits: no such movie exists.
        if (IntroMovieName[kIntroNumberIndex] > u'9') break;
        MovieInfo info{};
        uint32_t error = 0;
        if (!StartupHooks.Movie_Open(1, IntroMovieName, &info, &error)) break;
        void* frameAsset = nullptr;
        if (!StartupHooks.Movie_NextFrame(&frameAsset, nullptr)) {
            if (StartupHooks.Movie_Close) StartupHooks.Movie_Close();
            leaveMoviePlayback();
            return true;
        }
        playOpenMovie(info, frameAsset);
    }
    leaveMoviePlayback();
    return false;
}

// Runs once the text pages are loaded and again after each language switch, when the bindings have
// to apply to the texts of the new language.
void TextTables_Refresh() {
    if (StartupHooks.RichText_BindPlaceholder != nullptr) {
        for (uint32_t id = 274; id <= 279; ++id) {
            // Binds the address of each row, so the buffers have to stay where they are while
            // their contents may change.
            for (uint32_t p = 0; p < 14; ++p) StartupHooks.RichText_BindPlaceholder(id, p, InfoLinePlaceholderTexts[p]);
        }
    }
    if (StartupHooks.RichText_BindCode26Pointers != nullptr) {
        StartupHooks.RichText_BindCode26Pointers(0x2402,
                                                 StartupHooks.Cursor_ImageSet ? StartupHooks.Cursor_ImageSet() : nullptr);
    }
    if (StartupHooks.KeyBindings_SetLanguage != nullptr) {
        bool german = StartupHooks.TextLanguage_IsGerman != nullptr && StartupHooks.TextLanguage_IsGerman();
        // The parameter asks for English, so every language other than German gets the English key
        // names.
        StartupHooks.KeyBindings_SetLanguage(!german);
    }
}

// The language is stored and selected first, because all the steps after it read texts or key
// names by it. The page root is invalidated last, when the new texts are bound.
void Language_Switch(uint32_t code) {
    ++languageChangeCount;
    Settings_SetLanguage(code);
    if (StartupHooks.TextLanguage_Select) StartupHooks.TextLanguage_Select(code);
    TextTables_Refresh();
    if (StartupHooks.RichText_BindPlaceholder != nullptr && StartupHooks.NetGamePage_Text != nullptr) {
        StartupHooks.RichText_BindPlaceholder(0x2104, 0, StartupHooks.NetGamePage_Text());
    }
    if (StartupHooks.KeyBindingsPanel_RefreshIfAttached) StartupHooks.KeyBindingsPanel_RefreshIfAttached();
    if (StartupHooks.CustomMap_ApplyLanguage) StartupHooks.CustomMap_ApplyLanguage();
    void* root = StartupHooks.FrontendPageRoot ? StartupHooks.FrontendPageRoot() : nullptr;
    if (root != nullptr && StartupHooks.UiNode_Invalidate) StartupHooks.UiNode_Invalidate(root);
}

uint32_t Language_ChangeCount() { return languageChangeCount; }

// Needs the arena still in place, as the images go back through ArenaHooks.Free. Each pointer is
// cleared, so a second call frees nothing twice.
void Cursor_ReleaseImagesAtShutdown() {
    PresentGuard = -1;
    for (RasterSurface*& image : CursorSaveUnderImages) {
        if (image != nullptr && ArenaHooks.Free != nullptr) ArenaHooks.Free(image);
        image = nullptr;
    }
}

void Runtime_Shutdown() {
    // Stands before the guard and so runs on every call, which means the hook has to bear being
    // called again.
    if (StartupHooks.Recorder_CloseAtExit) StartupHooks.Recorder_CloseAtExit();
    // The exchange returns the old value, so only the first caller sees 0. A fatal error during
    // the shutdown that comes back through FatalError_Exit returns here and goes on to the exit
    // instead of starting over.
    if (shutdownGuard.exchange(1) != 0) {
        Log_Write("Runtime_Shutdown: already started, not repeated");
        return;
    }
    if (!MemoryArena_Exists()) {
        Log_Write("Runtime_Shutdown: no memory arena, subsystem shutdown skipped");
        MemoryArena_Destroy();
    } else {
        // Saved first, while the files, the arena and the settings block are all still there.
        Settings_Save();
        PresentGuard = -1;
        if (StartupHooks.Ui_Shutdown) StartupHooks.Ui_Shutdown();
        if (StartupHooks.SdlInput_Shutdown) StartupHooks.SdlInput_Shutdown();
        Cursor_ReleaseImagesAtShutdown();
        if (StartupHooks.Display_Shutdown) StartupHooks.Display_Shutdown();
        if (StartupHooks.UdpTransport_Unload) StartupHooks.UdpTransport_Unload();
        if (StartupHooks.SdlAudio_Shutdown) StartupHooks.SdlAudio_Shutdown();
        if (StartupHooks.SdlTimer_RemoveAll) StartupHooks.SdlTimer_RemoveAll();
        // The libraries are let go only after the subsystems above have shut down, as those may
        // still call into them.
        DllImports_FreeAll();
        FileSystem_RestoreCurrentDirectory();
        Settings_Release();  // the block goes with the arena
        MemoryArena_Destroy();
    }
    OsProcess_RestorePriority();
}

// The message box opens after the shutdown and after the window is gone. The message must
// therefore not lie in an arena block, which would no longer exist by then.
void FatalError_Exit(const char* message) {
    Runtime_Shutdown();
    if (StartupHooks.SdlWindow_Quit) StartupHooks.SdlWindow_Quit();
    if (message != nullptr) OsProcess_MessageBox(message);
    Process_Exit();
}

void Process_Exit() { OsProcess_Exit(FatalError_WasRaised() ? 1 : 0); }
