#include "bench/frontend_rig.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <string>

#include "core/arena.h"
#include "core/files.h"
#include "core/fixedmath.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "data/rom_asset.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "net/commands.h"
#include "net/net.h"
#include "tests/fixtures/level_file.h"
#include "gpu/renderer.h"
#include "platform/display.h"
#include "platform/display_internal.h"
#include "platform/input.h"
#include "platform/present.h"
#include "platform/window.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/dynamic_lights.h"
#include "render/packets.h"
#include "render/shadow_texture.h"
#include "render/standins.h"
#include "tests/fixtures/game_directory.h"
#include "ui/frame.h"
#include "ui/neighbours.h"
#include "ui/page.h"

FrontendBenchRig::FrontendBenchRig(uint32_t width, uint32_t height, BenchRun& run, bool vulkan) : vulkan(vulkan) {
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    if (vulkan) {
        setenv("OPEN_QORVANE_GPU", "vulkan", 1);
        GpuRenderer_InstallSlots();
    }
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    FileSystem_InstallSlots();
    if (!root.Enter("menu-bench")) {
        run.Fail("no temporary folder");
        return;
    }
    std::string error;
    GameDirectoryOptions options;
    options.packed = false;
    if (!GameDirectory_Create(root.path(), &error, options)) {
        run.Fail(error);
        return;
    }
    // The file services' staging buffer, as start-up takes it: the movie
    // player reads a movie's header into it (without it every movie failed
    // to open with a short read).
    if (ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer) != 0) {
        run.Fail("no file buffer");
        return;
    }
    Settings_Load();
    Settings_SetU32(2, kDisplaySettingWindowMode);
    Settings_SetU32(0, kDisplaySettingVsync);
    Settings_SetU32(0, kDisplaySettingFrameLimit);
    Display_ResetForTests();
    // The renderer tables and slots as start-up fills them. Without the sine
    // table every camera turn is nothing and the lights' falloff is zero: a
    // 3D scene then gives its packets but shows nothing.
    FixedMath_BuildSineTable();
    DynamicLights_InitFalloffTable();
    ShadowTexture_InitDepthFade();
    SoftwareRenderer_InitBlendTables();
    SoftwareRenderer_InitAffineWeightTables();
    StartupHooks.GraphicsDriver_SetScreenSurface = GraphicsDriver_SetScreenSurface;
    if (GraphicsDriver_AllocateTables() != 0) {
        run.Fail("no driver tables");
        return;
    }
    Render_InstallDefaultSlots();
    GraphicsAssets_InstallDefaultSlots();
    windowStarted = SdlWindow_Start("menu bench");
    if (!windowStarted || Renderers_Select() != 0) {
        run.Fail("no window");
        return;
    }
    GraphicsAssets_InstallRendererChoiceSlots();
    uint32_t modeError = 0;
    if (GraphicsDriverSlots.SetMode == nullptr || GraphicsDriverSlots.SetMode(0, 32, height, width, &modeError) == 0) {
        run.Fail("no display mode");
        return;
    }
    if (RenderPacketPool_Init(40960) != 0) {
        run.Fail("no packet pool");
        return;
    }
    if (vulkan && !GpuRenderer_IsActive()) {
        run.Fail("no Vulkan device (run under xvfb-run with SDL_VIDEO_DRIVER=x11)");
        return;
    }
    // The software present has its own benchmark; the GPU's present is
    // where its frame is drawn.
    if (!vulkan) PresentHook = nullptr;
    PresentGuard = 0;
    WindowHook_PumpEvents = nullptr;
    TimerHook_Add = nullptr;
    TimerHook_Remove = nullptr;
    UiNeighbourSlots.MainMenu_TrackPointer = MainMenu_TrackPointer;
    UiNeighbourSlots.MainMenu_TitleLinkClick = MainMenu_TitleLinkClick;
    UiNeighbourSlots.MainMenu_DrawTitle = MainMenu_DrawTitle;
    // No message box: nothing in a frame reports, and its block would
    // stay linked from the box's own static after the arena went.
    Ui_Init();
    static char16_t caption[] = u"zovu-qorvane.org";
    TextResource_Register(0x7F0031, caption);
    if (RomAssetTable_Allocate() != 0) {
        run.Fail("no ROM table");
        return;
    }
    MouseState.x = static_cast<int32_t>(width / 2);
    MouseState.y = static_cast<int32_t>(height / 2);
    ready = true;
}

FrontendBenchRig::~FrontendBenchRig() {
    Frontend_Leave();
    Ui_Shutdown();
    UiTopPage = kUiNone;
    if (windowStarted) {
        Display_Shutdown();
        SdlWindow_Quit();
    }
    Display_ResetForTests();
    if (vulkan) unsetenv("OPEN_QORVANE_GPU");
    TextResource_ResetForTests();
    Settings_Release();
    // Start-up tables that live as long as the program.
    FileIoBuffer = nullptr;
    RenderPacketPool = nullptr;
    RomAssetTable = nullptr;
    TrackedTextureTable = nullptr;
    RendererNameTable = nullptr;
    DisplayModeList = nullptr;
}


bool FrontendBench_LoadTexts(bool levels) {
    const std::pair<uint32_t, const char16_t*> pages[] = {
        {33, u"texte\\menue.str"}, {35, u"texte\\inhalt.str"}, {34, u"texte\\level.str"}};
    for (size_t i = 0; i < (levels ? 3u : 2u); ++i) {
        uintptr_t out = 0;
        if (!TextPage_Load(pages[i].first, pages[i].second, &out)) return false;
    }
    TextLanguage_Select(44);
    return true;
}

void* FrontendBench_FactionSetupLevel() {
    LevelFileSpec spec;
    spec.assignableFactionCount = 4;
    spec.activeFactionCount = 7;
    Bytes bytes = LevelFile_Write(spec);
    void* block = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(bytes.size()), &block) != 0) return nullptr;
    std::memcpy(block, bytes.data(), bytes.size());
    NetModeFlags = 2;
    NetLocalPlayerId = 0;
    NetSessionPlayerCount = 8;
    for (uint32_t i = 0; i < 8; ++i) {
        LobbyPlayers[i] = LobbyPlayerRecord{};
        LobbyPlayers[i].playerId = i;
        for (uint32_t u = 0; u < 19; ++u) LobbyPlayers[i].name[u] = static_cast<char16_t>(u'a' + (i + u) % 26);
    }
    return block;
}
