// The renderer choice, the display lists, the set-mode link, window modes,
// movie playback and the coordinate mapping (see display.h).
#include "platform/display.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "core/lowmemory.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "core/worker_pool.h"
#include "os/commandline.h"
#include "os/diagnostics.h"
#include "platform/display_internal.h"
#include "platform/gpu_slots.h"
#include "platform/input.h"
#include "platform/present.h"
#include "platform/window.h"

// Keeps the list of usable renderers and picture sizes, and turns a mode request into a running
// renderer, a placed window and a cleared frame buffer. Renderers_Select fills the lists and puts
// Display_SetMode into the driver's SetMode slot; a mode request then runs setMode, which picks
// the renderer, derives the UI scale, sizes window and frame, and passes the frame's size to the
// link that held the slot before. DisplayState, FrameBuffer and RendererInUse carry the result
// between calls. The coordinate functions read them, so they map pixels only once a mode has been
// set. Display_Shutdown takes everything down, with the window last.
DisplayStateRecord DisplayState = {{kRendererSoftware, 0, 0}, 1, kRendererNone, kWindowWindowed, 0, 0, 0, 0, 0, 0, 1,
                                   0, 0, 0, 0, 0};
int32_t RendererInUse = kRendererNone;
SDL_Renderer* SoftwareSdlRenderer;
FrameBufferRecord FrameBuffer;
SDL_Texture* FrameTexture;
ScreenPixelFormatRecord ScreenPixelFormat;
DisplayModeRecord* DisplayModeList;
uint32_t DisplayModeCount;
RendererNameRecord* RendererNameTable;
uint32_t RendererNameCount;

// Becomes 1 in setMode when the forced renderer could not run and another one took its place; a
// later mode set does not clear it.
uint8_t ForcedRendererReplaced;

// The SetMode function that held the slot before Renderers_Select. setMode calls it last, and a
// null link counts as success.
static decltype(GraphicsDriverSlotTable::SetMode) displayNextLink;
// The sizes offered for every renderer (kept for a renderer added to the list later).
static std::vector<DisplayModeRecord> modeSizes;

const char* Renderer_Name(int32_t renderer) {
    switch (renderer) {
        case kRendererVulkan: return "Vulkan";
        case kRendererDirectX12: return "DirectX 12";
        case kRendererSoftware: return "Software";
        default: return "none";
    }
}

const char* WindowMode_Name(int32_t mode) {
    switch (mode) {
        case kWindowExclusiveFullscreen: return "exclusive fullscreen";
        case kWindowBorderlessFullscreen: return "borderless fullscreen";
        default: return "window";
    }
}

// A stored value above 2 is not a known mode and reads as 0.
int32_t DisplaySetting_WindowMode() {
    uint32_t mode = DisplaySetting_Get(0, kDisplaySettingWindowMode);
    return mode <= 2 ? static_cast<int32_t>(mode) : 0;
}

// The fallback is a relative name, so without a settings path the start marker is handled relative
// to that plain file name.
const char16_t* Display_SettingsFilePath() {
    const char16_t* path = Settings_FilePath();
    return path != nullptr ? path : u"qorvane.ini";
}

// --- command line and the forced renderer --------------------------------

static char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The loop stops at the end of the shorter text, so the last comparison is true only when both
// ended together: "vulkan" against "vulkan2" compares 0 with '2' and fails. Only ASCII letters are
// folded.
static bool equalsIgnoreCase(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (lowerAscii(*a) != lowerAscii(*b)) return false;
    }
    return *a == *b;
}

// Text that ends before the prefix does is a mismatch. A true result therefore means that text has
// at least as many characters as prefix, which CommandLine_HasSwitchIn relies on when it indexes
// past the match.
static bool startsWithIgnoreCase(const char* text, const char* prefix) {
    for (; *prefix != 0; ++text, ++prefix) {
        if (*text == 0 || lowerAscii(*text) != lowerAscii(*prefix)) return false;
    }
    return true;
}

// A blank for the switch rule: a character whose value with bit 0x20 cleared is 0.
static bool isSwitchBoundary(char c) { return (static_cast<unsigned char>(c) & ~0x20u) == 0; }

// Matches whole words only: a hit must begin the line or follow a blank, and must end at a blank
// or at the terminator. "-GPU" is found in "game -gpu" but not in "game -gpux". A null or empty
// name is never found.
bool CommandLine_HasSwitchIn(const char* commandLine, const char* name) {
    if (commandLine == nullptr || name == nullptr || *name == 0) return false;
    size_t length = strlen(name);
    for (const char* at = commandLine; *at != 0; ++at) {
        if (at != commandLine && !isSwitchBoundary(at[-1])) continue;
        // The prefix test has to come first: it proves that at[length] is at most the terminator
        // and so still inside the string.
        if (startsWithIgnoreCase(at, name) && isSwitchBoundary(at[length])) return true;
    }
    return false;
}

bool CommandLine_HasSwitch(const char* name) { return CommandLine_HasSwitchIn(OsCommandLine_Get(), name); }

// Returns kRendererNone when nothing is forced. The variable wins over the command line; a null
// value or "auto" leaves the decision to the switches.
int32_t Renderers_ForcedChoice(const char* gpuVariable, const char* commandLine) {
    if (gpuVariable != nullptr && !equalsIgnoreCase(gpuVariable, "auto")) {
        const char* v = gpuVariable;
        // A variable that is set but empty also means software, unlike one that is not set at all.
        if (*v == 0 || strcmp(v, "0") == 0 || equalsIgnoreCase(v, "off") || equalsIgnoreCase(v, "software")) {
            return kRendererSoftware;
        }
        if (equalsIgnoreCase(v, "vulkan")) return kRendererVulkan;
        if (equalsIgnoreCase(v, "d3d12") || equalsIgnoreCase(v, "direct3d12") || equalsIgnoreCase(v, "dx12")) {
            return kRendererDirectX12;
        }
        if (startsWithIgnoreCase(v, "compare")) {
            Log_Write("SDL_GPU renderer: compare mode needs the developer tools, using the GPU alone");
            // The prefix "compare" has 7 characters, so "compare-dx12" leaves "-dx12" and selects
            // DirectX 12. Any other remainder, an empty one included, selects Vulkan.
            const char* rest = v + 7;
            return equalsIgnoreCase(rest, "-d3d12") || equalsIgnoreCase(rest, "-dx12") ? kRendererDirectX12
                                                                                           : kRendererVulkan;
        }
        // Any text not recognised above, such as "1", asks for Vulkan.
        return kRendererVulkan;
    }
    // With both switches on the line, software wins because it is tested first.
    if (CommandLine_HasSwitchIn(commandLine, "-SOFTWARE")) return kRendererSoftware;
    if (CommandLine_HasSwitchIn(commandLine, "-GPU")) return kRendererVulkan;
    return kRendererNone;
}

// --- lists -----------------------------------------------------------------

std::vector<DisplayModeRecord> DisplayModeList_CollectSizes(int32_t desktopWidth, int32_t desktopHeight,
                                                            const std::vector<DisplayModeRecord>& modes) {
    // Without a known desktop size the upper limit stays 640x480, so larger modes are dropped and
    // one entry remains. A known desktop is raised side by side to that minimum: 800x400 counts as
    // 800x480.
    uint32_t deskW = 640, deskH = 480;
    if (desktopWidth > 0 && desktopHeight > 0) {
        deskW = std::max<uint32_t>(static_cast<uint32_t>(desktopWidth), 640);
        deskH = std::max<uint32_t>(static_cast<uint32_t>(desktopHeight), 480);
    }
    std::vector<DisplayModeRecord> sizes{{640, 480, 32, 0}};
    for (const DisplayModeRecord& mode : modes) {
        if (mode.width >= 640 && mode.height >= 480 && mode.width <= deskW && mode.height <= deskH) {
            sizes.push_back({mode.width, mode.height, 32, 0});
        }
    }
    sizes.push_back({deskW, deskH, 32, 0});
    // Sorting puts equal sizes next to each other, which std::unique needs because it only drops
    // neighbours. Modes that differ only in refresh rate arrive as equal sizes and end as one
    // entry. The result ascends by width, then by height.
    std::sort(sizes.begin(), sizes.end(), [](const DisplayModeRecord& a, const DisplayModeRecord& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    sizes.erase(std::unique(sizes.begin(), sizes.end(),
                            [](const DisplayModeRecord& a, const DisplayModeRecord& b) {
                                return a.width == b.width && a.height == b.height;
                            }),
                sizes.end());
    return sizes;
}

// When no display is found both desktop sides stay 0, and the collected list is 640x480 alone.
static std::vector<DisplayModeRecord> primaryDisplaySizes() {
    std::vector<DisplayModeRecord> modes;
    int32_t desktopW = 0, desktopH = 0;
    SDL_DisplayID display = SDL_GetPrimaryDisplay();
    if (display != 0) {
        if (const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(display); desktop != nullptr) {
            desktopW = desktop->w;
            desktopH = desktop->h;
        }
        int count = 0;
        if (SDL_DisplayMode** list = SDL_GetFullscreenDisplayModes(display, &count); list != nullptr) {
            for (int i = 0; i < count; ++i) {
                if (list[i]->w > 0 && list[i]->h > 0) {
                    modes.push_back({static_cast<uint32_t>(list[i]->w), static_cast<uint32_t>(list[i]->h), 32, 0});
                }
            }
            // SDL returns the mode list as one allocation owned by the caller; the desktop mode
            // read above stays SDL's and must not be freed.
            SDL_free(list);
        }
    }
    return DisplayModeList_CollectSizes(desktopW, desktopH, modes);
}

// Gives one entry of rendererList its name record and one mode record for each offered size. The
// mode records hold the list index, not the renderer constant, so an index must keep its renderer
// once entries exist. Either table may be null and is then skipped.
static void addListEntries(uint32_t index) {
    int32_t renderer = DisplayState.rendererList[index];
    if (RendererNameTable != nullptr && index < kRendererNameCapacity) {
        RendererNameRecord& record = RendererNameTable[index];
        memset(&record, 0, sizeof record);
        const char* name = Renderer_Name(renderer);
        // At most 20 characters are copied; the memset before has already zeroed what follows the
        // name.
        for (size_t i = 0; name[i] != 0 && i < 20; ++i) record.name[i] = static_cast<char16_t>(name[i]);
        RendererNameCount = std::max(RendererNameCount, index + 1);
    }
    if (DisplayModeList != nullptr) {
        for (const DisplayModeRecord& size : modeSizes) {
            // A full table ends the loop without an error. As modeSizes ascends, the widest sizes
            // of the renderer being added are the ones left out.
            if (DisplayModeCount >= kDisplayModeListCapacity) break;
            DisplayModeList[DisplayModeCount++] = {size.width, size.height, 32, index};
        }
    }
}

// The limit of 3 is the size of rendererList. The result is -1 for a renderer that is not listed.
static int32_t listIndexOf(int32_t renderer) {
    for (uint32_t i = 0; i < DisplayState.rendererCount && i < 3; ++i) {
        if (DisplayState.rendererList[i] == renderer) return static_cast<int32_t>(i);
    }
    return -1;
}

// Returns 0 or the error of the table allocation. The tables come first because addListEntries
// writes into them.
uint32_t Renderers_Select() {
    if (StartupHooks.GraphicsDriver_AllocateTables != nullptr) {
        if (uint32_t error = StartupHooks.GraphicsDriver_AllocateTables(); error != 0) return error;
    }
    int32_t forced = Renderers_ForcedChoice(getenv("OPEN_QORVANE_GPU"), OsCommandLine_Get());
    bool available[3] = {false, false, true};
    // Probing starts at the forced renderer, so forcing DirectX 12 never asks about Vulkan, and
    // forcing software probes nothing. Without a forced choice both GPU renderers are asked.
    for (int32_t r = forced < 0 ? 0 : forced; r < kRendererSoftware; ++r) {
        available[r] = r == kRendererVulkan ? SdlWindow_HasVulkan() != 0 && GpuSlot_IsSupported(kRendererVulkan)
                                            : GpuSlot_IsSupported(kRendererDirectX12);
    }
    DisplayState.rendererCount = 0;
    if (forced < 0) {
        for (int32_t r = 0; r < 3; ++r) {
            if (available[r]) DisplayState.rendererList[DisplayState.rendererCount++] = r;
        }
        Log_Write("renderers: Vulkan %s, DirectX 12 %s, Software available",
                  available[0] ? "available" : "not available", available[1] ? "available" : "not available");
    } else {
        int32_t r = forced;
        // The renderer constants run in order of preference and software is always marked
        // available, so this loop ends at index 2 at the latest. DirectX 12 forced but unsupported
        // goes from 1 to 2.
        while (!available[r]) {
            Log_Write("renderer %s is not available here, trying the next", Renderer_Name(r));
            ++r;
        }
        DisplayState.rendererList[DisplayState.rendererCount++] = r;
        forced = r;
        Log_Write("renderer forced to %s (OPEN_QORVANE_GPU / command line)", Renderer_Name(r));
    }
    DisplayState.forcedRenderer = forced;

    // The sizes must be in place before the loop below, since addListEntries copies them for each
    // listed renderer.
    modeSizes = primaryDisplaySizes();
    RendererNameCount = 0;
    DisplayModeCount = 0;
    for (uint32_t i = 0; i < DisplayState.rendererCount; ++i) addListEntries(i);

    // The old link is saved before the slot is overwritten. Run this once per chain: with
    // Display_SetMode already in the slot, it would become its own next link and call itself
    // without end.
    displayNextLink = GraphicsDriverSlots.SetMode;
    GraphicsDriverSlots.SetMode = Display_SetMode;
    return 0;
}

// True when the combination is missing, which includes the time before the table exists. The
// renderer argument is an index into rendererList, and all four values must match exactly.
bool DisplayModeList_Lacks(uint32_t renderer, uint32_t bitsPerPixel, uint32_t height, uint32_t width) {
    if (DisplayModeList == nullptr) return true;
    for (uint32_t i = 0; i < DisplayModeCount; ++i) {
        const DisplayModeRecord& m = DisplayModeList[i];
        if (m.width == width && m.height == height && m.bitsPerPixel == bitsPerPixel && m.rendererIndex == renderer) {
            return false;
        }
    }
    return true;
}

// The same question with the renderer as the last argument.
bool DisplayModeList_LacksAlt(uint32_t bitsPerPixel, uint32_t height, uint32_t width, uint32_t renderer) {
    return DisplayModeList_Lacks(renderer, bitsPerPixel, height, width);
}

// --- UI scale ----------------------------------------------------------------

int32_t UiScale_Configured() {
    // The environment variable overrides the stored setting, but only as "auto" or a single digit
    // from 1 to 8. Other text, such as "12", falls through to the setting. The result 0 means
    // automatic.
    if (const char* v = getenv("OPEN_QORVANE_UI_SCALE"); v != nullptr) {
        if (equalsIgnoreCase(v, "auto")) return 0;
        if (v[0] >= '1' && v[0] <= '8' && v[1] == 0) return v[0] - '0';
    }
    // The stored setting reaches only to 3; a larger value is read as automatic.
    uint32_t scale = DisplaySetting_Get(0, kDisplaySettingUiScale);
    return scale <= 3 ? static_cast<int32_t>(scale) : 0;
}

// The result is at least 1, so callers may divide by it. The software renderer is never scaled
// here, whatever is configured.
int32_t UiScale_ChooseFor(int32_t configured, int32_t renderer, int32_t width, int32_t height) {
    if (renderer == kRendererSoftware || renderer == kRendererNone || width <= 0 || height <= 0) return 1;
    if (configured > 0) {
        // A fixed scale is lowered until the UI keeps at least 640x480. With 3 configured at
        // 1600x1000, 1600 / 3 gives 533, which is too narrow; 2 gives 800x500 and is returned.
        for (int32_t n = configured; n >= 2; --n) {
            if (width / n >= 640 && height / n >= 480) return n;
        }
        return 1;
    }
    int32_t scale = 1;
    // The automatic choice keeps at least 1280x720 for the UI and stops at the first factor that
    // fails. 3840x2160 gives 1920x1080 at 2, 1280x720 at 3 and only 960x540 at 4, so the scale is
    // 3; 1920x1080 stays at 1.
    for (int32_t f = 2; f <= 8 && width / f >= 1280 && height / f >= 720; ++f) scale = f;
    return scale;
}

int32_t UiScale_Choose(int32_t renderer, int32_t width, int32_t height) {
    return UiScale_ChooseFor(UiScale_Configured(), renderer, width, height);
}

int32_t Display_UiScaleInUse() { return DisplayState.uiScale; }

// --- renderer start ----------------------------------------------------------

static void destroySoftwareRenderer() {
    // The texture goes first because SDL_DestroyRenderer frees the textures of its renderer, and
    // the pointer would dangle afterwards.
    if (FrameTexture != nullptr) SDL_DestroyTexture(FrameTexture);
    FrameTexture = nullptr;
    if (SoftwareSdlRenderer != nullptr) SDL_DestroyRenderer(SoftwareSdlRenderer);
    SoftwareSdlRenderer = nullptr;
}

// Stops both kinds of renderer before starting one, so two never hold the window together. On
// failure RendererInUse stays kRendererNone and the caller may try the next renderer.
bool Renderer_Start(int32_t renderer) {
    destroySoftwareRenderer();
    GpuSlot_Stop();
    RendererInUse = kRendererNone;
    SDL_Window* window = SdlWindow_Get();
    if (renderer == kRendererSoftware) {
        // The frame is finished in memory: SDL's "software" renderer shows it
        // by copying it into the window system's own buffer (shared memory
        // under X), which costs about a copy of the frame. A GPU renderer
        // first uploads it, samples it onto a quad and swaps, which on a
        // software GPU device (llvmpipe, lavapipe) costs many times that, so
        // the GPU renderers come after it, for video drivers without a
        // window buffer of their own. The hint keeps SDL from putting that
        // window buffer on a GPU renderer itself; SDL reads it once, when the
        // first window buffer is made.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // The closing null entry lets SDL choose a driver itself once the named ones have failed.
        const char* drivers[] = {"software", "vulkan", "direct3d12", "direct3d11", nullptr};
        for (const char* driver : drivers) {
            // The null test must come before strcmp because of that last entry.
            if (driver != nullptr && strcmp(driver, "vulkan") == 0 && SdlWindow_HasVulkan() == 0) continue;
            SoftwareSdlRenderer = SDL_CreateRenderer(window, driver);
            if (SoftwareSdlRenderer != nullptr) break;
            Log_Write("SDL_CreateRenderer %s failed: %s", driver != nullptr ? driver : "(default)", SDL_GetError());
        }
        if (SoftwareSdlRenderer == nullptr) return false;
        Log_Write("software renderer, presenting through the SDL_Renderer %s", SDL_GetRendererName(SoftwareSdlRenderer));
        RendererInUse = kRendererSoftware;
        FramePacing_ApplyVsync();
        return true;
    }
    if (renderer != kRendererVulkan && renderer != kRendererDirectX12) return false;
    // The marker is written before the start so that it survives if the program ends inside
    // GpuSlot_Start; the next run finds it in setMode and falls back. A start that merely returns
    // failure removes it again, since the caller already moves on to another renderer.
    GpuSlot_StartMarkerWrite(Display_SettingsFilePath(), renderer, Renderer_Name(renderer));
    if (!GpuSlot_Start(renderer, window)) {
        GpuSlot_StartMarkerDelete();
        return false;
    }
    RendererInUse = renderer;
    return true;
}

// The new texture is made before the old one is released, so a failure leaves FrameTexture as it
// was.
bool Display_CreateFrameTexture(int32_t width, int32_t height) {
    SDL_Texture* texture = SoftwareSdlRenderer != nullptr
                               ? SDL_CreateTexture(SoftwareSdlRenderer, SDL_PIXELFORMAT_XRGB8888,
                                                   SDL_TEXTUREACCESS_STREAMING, width, height)
                               : nullptr;
    if (texture == nullptr) {
        Log_Write("SDL_CreateTexture %dx%d failed: %s", width, height,
                  SoftwareSdlRenderer != nullptr ? SDL_GetError() : "no SDL_Renderer");
        return false;
    }
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    if (FrameTexture != nullptr) SDL_DestroyTexture(FrameTexture);
    FrameTexture = texture;
    // No logical presentation: the present scales the frame into the game's
    // rectangle itself (Display_GameRectInWindow, the one the pointer is
    // mapped through). SDL's own letterbox draws through a target texture,
    // which Mesa's software Vulkan driver ends the program on.
    return true;
}

// --- window modes --------------------------------------------------------------

// A window system may refuse or ignore a full-screen request (X without a
// window manager leaves the window as it was, at its size in the corner):
// then a borderless window is laid over the whole display by hand, and the
// picture is scaled into it as into any window, its aspect kept.
static void coverDisplayIfNotFullscreen(SDL_Window* window) {
    // An offscreen or dummy video driver shows no screen: nothing to cover.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) return;
    SDL_DisplayID display = SDL_GetDisplayForWindow(window);
    SDL_Rect bounds{};
    int width = 0, height = 0;
    // If any of these questions goes unanswered, the window is left as it is.
    if (display == 0 || !SDL_GetDisplayBounds(display, &bounds) || !SDL_GetWindowSize(window, &width, &height)) return;
    if (width >= bounds.w && height >= bounds.h) return;
    Log_Write("fullscreen not taken (window %dx%d on a %dx%d display); a borderless window covers the display instead",
              width, height, bounds.w, bounds.h);
    // Fullscreen is given up first, because the position and size below are meant for an ordinary
    // window.
    SDL_SetWindowFullscreen(window, false);
    SDL_SetWindowBordered(window, false);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    // Window requests are asynchronous in SDL; the sync waits so that sizes read afterwards show
    // the result.
    SDL_SyncWindow(window);
}

static void showBorderless(SDL_Window* window) {
    // A null mode makes SDL's fullscreen a borderless one at the desktop's own resolution.
    SDL_SetWindowFullscreenMode(window, nullptr);
    SDL_SetWindowFullscreen(window, true);
    SDL_SyncWindow(window);
    coverDisplayIfNotFullscreen(window);
}

// Records the requested mode even when something else is shown in its place. During a movie
// windowMode therefore still says exclusive, which Display_LeaveMoviePlayback uses to restore it.
static void applyWindowMode(int32_t mode, int32_t width, int32_t height) {
    // Read before it is overwritten: the windowed branch needs to know whether the window comes
    // back from fullscreen.
    int32_t previous = DisplayState.windowMode;
    DisplayState.windowMode = mode;
    // While a movie plays the flag is kept, so the message is logged once and the end of playback
    // knows there is something to restore.
    if (!DisplayState.moviePlayback) DisplayState.exclusiveShownAsBorderless = 0;
    SDL_Window* window = SdlWindow_Get();
    if (window == nullptr) return;
    if (mode == kWindowExclusiveFullscreen) {
        if (DisplayState.moviePlayback) {
            if (!DisplayState.exclusiveShownAsBorderless) {
                Log_Write("movie playback: exclusive fullscreen shown as borderless fullscreen until the movies end");
                DisplayState.exclusiveShownAsBorderless = 1;
            }
            showBorderless(window);
            return;
        }
        SDL_DisplayMode closest;
        SDL_DisplayID display = SDL_GetDisplayForWindow(window);
        // A rate of 0 asks for the desktop's refresh rate, and false leaves out high-density
        // modes.
        if (display != 0 && SDL_GetClosestFullscreenDisplayMode(display, width, height, 0.0f, false, &closest)) {
            SDL_SetWindowFullscreenMode(window, &closest);
            Log_Write("exclusive fullscreen %dx%d @ %.0f Hz", closest.w, closest.h,
                      static_cast<double>(closest.refresh_rate));
            SDL_SetWindowFullscreen(window, true);
            SDL_SyncWindow(window);
            coverDisplayIfNotFullscreen(window);
            return;
        }
        Log_Write("no fullscreen display mode for %dx%d (%s), borderless instead", width, height, SDL_GetError());
        showBorderless(window);
        return;
    }
    if (mode == kWindowBorderlessFullscreen) {
        showBorderless(window);
        return;
    }
    SDL_SetWindowFullscreen(window, false);
    SDL_SetWindowBordered(window, true);
    SDL_SetWindowResizable(window, true);
    // Size and position are set only on return from fullscreen, before the window is first shown,
    // or when the requested size changes. Setting the same windowed mode again thus keeps a window
    // the player has moved or resized.
    if (previous != kWindowWindowed || !DisplayState.windowShown || width != DisplayState.lastWindowWidth ||
        height != DisplayState.lastWindowHeight) {
        SDL_SetWindowSize(window, width, height);
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        DisplayState.lastWindowWidth = width;
        DisplayState.lastWindowHeight = height;
    }
    SDL_SyncWindow(window);
}

// Goes by the requested mode, so an exclusive mode shown as borderless during a movie also answers
// false.
bool Display_UsesAbsoluteMouse() { return DisplayState.windowMode == kWindowWindowed; }

// Repeated calls do nothing. The flag must be set before the mode is applied, because
// applyWindowMode reads it to choose borderless. Playback that begins before the window is shown
// changes nothing yet; the first mode set then sees the flag.
void Display_EnterMoviePlayback() {
    if (DisplayState.moviePlayback) return;
    DisplayState.moviePlayback = 1;
    if (DisplayState.windowShown && DisplayState.windowMode == kWindowExclusiveFullscreen) {
        Display_ApplyWindowMode(DisplayState.windowMode, DisplayState.displayWidth, DisplayState.displayHeight);
        SdlInput_ApplyRelativeMode();
    }
}

// With apply 0 playback ends without a mode switch, and the window stays borderless until a mode
// is next applied.
void Display_LeaveMoviePlayback(uint32_t apply) {
    if (!DisplayState.moviePlayback) return;
    DisplayState.moviePlayback = 0;
    if (DisplayState.exclusiveShownAsBorderless && apply != 0) {
        Log_Write("movie playback ended: back to exclusive fullscreen");
        Display_ApplyWindowMode(DisplayState.windowMode, DisplayState.displayWidth, DisplayState.displayHeight);
        SdlInput_ApplyRelativeMode();
    }
}

// --- the set-mode link -----------------------------------------------------------

// A mode switch waits for the window system (a fullscreen switch without a
// window manager waits for answers that never come, until SDL gives up) and
// for a renderer to start: no frame is presented meanwhile, which the hang
// watchdog is told, up to kModeSwitchWaitSeconds.
static constexpr uint32_t kModeSwitchWaitSeconds = 20;

// setMode calls this inside the wait that Display_SetMode has already begun, so waits nest; each
// one is ended with its own mark.
void Display_ApplyWindowMode(int32_t mode, int32_t width, int32_t height) {
    const uint32_t mark = OsMainWait_Begin(kModeSwitchWaitSeconds);
    applyWindowMode(mode, width, height);
    OsMainWait_End(mark);
}

static bool resizeFrameBuffer(uint32_t width, uint32_t height) {
    // Widening before the product keeps it from wrapping in 32 bits.
    size_t bytes = static_cast<size_t>(width) * height * 4;
    // The memory is kept when the byte count is unchanged, even if the shape differs: 800x600 and
    // 600x800 both need 1920000 bytes. Otherwise the old buffer is freed first, and a failed
    // allocation leaves an empty record.
    if (FrameBuffer.bytes == nullptr || static_cast<size_t>(FrameBuffer.pitch) * FrameBuffer.height != bytes) {
        delete[] FrameBuffer.bytes;
        FrameBuffer = {};
        FrameBuffer.bytes = new (std::nothrow) uint8_t[bytes != 0 ? bytes : 4];
        if (FrameBuffer.bytes == nullptr) return false;
    }
    FrameBuffer.width = width;
    FrameBuffer.height = height;
    FrameBuffer.pitch = width * 4;
    memset(FrameBuffer.bytes, 0, bytes);
    return true;
}

// Returns 0, the failure value of a set-mode link, so that setMode can return this call directly.
// Refused sizes, a missing texture and lack of memory are all reported through it.
static uint32_t failNoRenderer(uint32_t* error) {
    ErrorDetail_SetAscii(0, "0");
    if (error != nullptr) *error = kErrorNoRenderer;
    return 0;
}

static void fillPixelFormat() {
    Uint32 red = 0, green = 0, blue = 0, alpha = 0;
    int bits = 0;
    SDL_GetMasksForPixelFormat(SDL_PIXELFORMAT_XRGB8888, &bits, &red, &green, &blue, &alpha);
    // The shift is the number of zero bits below the mask and the count its number of set bits:
    // 0x00FF0000 gives 16 and 8. The zero test is needed because __builtin_ctz is undefined for 0.
    auto channel = [](uint32_t mask, uint32_t* count, uint32_t* shift) {
        *shift = mask != 0 ? static_cast<uint32_t>(__builtin_ctz(mask)) : 0;
        *count = static_cast<uint32_t>(__builtin_popcount(mask));
    };
    ScreenPixelFormat.redMask = red;
    ScreenPixelFormat.greenMask = green;
    ScreenPixelFormat.blueMask = blue;
    channel(red, &ScreenPixelFormat.redBits, &ScreenPixelFormat.redShift);
    channel(green, &ScreenPixelFormat.greenBits, &ScreenPixelFormat.greenShift);
    channel(blue, &ScreenPixelFormat.blueBits, &ScreenPixelFormat.blueShift);
}

// Returns 0 on failure. The steps depend on one another: the renderer decides the scale, the scale
// the frame size, and the frame size the texture and the buffer.
static uint32_t setMode(uint32_t modeIndex, uint32_t height, uint32_t width, uint32_t* error) {
    PresentCursorState = -1;
    // A side of 0 or beyond what any renderer takes would leave no frame or
    // overflow the frame's 32-bit pitch: such a mode is refused.
    if (width == 0 || height == 0 || width > kDisplayMaxSide || height > kDisplayMaxSide) {
        Log_Write("display mode %ux%u rejected: each side must be 1..%u", width, height, kDisplayMaxSide);
        return failNoRenderer(error);
    }
    // The setting is read only while no window mode is pending, so a mode placed there earlier
    // takes precedence.
    if (!DisplayState.pendingModeSet) {
        DisplayState.pendingWindowMode = DisplaySetting_WindowMode();
        DisplayState.pendingModeSet = 1;
    }
    if (!FramePacing_WasRead()) {
        FramePacing_Configure();
        FramePacing_ApplyVsync();
    }
    // Without a filled list the software renderer is the only entry. An index past the list
    // selects its first entry.
    if (DisplayState.rendererCount == 0) DisplayState.rendererList[DisplayState.rendererCount++] = kRendererSoftware;
    int32_t requested = DisplayState.rendererList[modeIndex < DisplayState.rendererCount ? modeIndex : 0];

    // Checked once, and before Renderer_Start below can write a marker of its own; a later look
    // could mistake this run's marker for one left behind.
    if (!DisplayState.startMarkerChecked) {
        DisplayState.startMarkerChecked = 1;
        int32_t marked = kRendererNone;
        if (GpuSlot_StartMarkerReadAndDelete(Display_SettingsFilePath(), &marked) &&
            (marked == kRendererVulkan || marked == kRendererDirectX12)) {
            // The fallback applies only when the player forced nothing and asks for the very
            // renderer that did not finish.
            if (DisplayState.forcedRenderer < 0 && requested == marked) {
                int32_t fallback = kRendererSoftware;
                for (uint32_t i = 0; i < DisplayState.rendererCount; ++i) {
                    int32_t r = DisplayState.rendererList[i];
                    // Picks the nearest listed renderer after the marked one. With Vulkan marked,
                    // the list 0, 1, 2 gives DirectX 12, and the list 0, 2 gives software.
                    if (r > marked && r < fallback) fallback = r;
                }
                Log_Write("previous start with %s did not finish, falling back to %s", Renderer_Name(marked),
                          Renderer_Name(fallback));
                // Stored and saved at once, so the choice holds even if this run ends early.
                DisplaySetting_Store(static_cast<uint32_t>(fallback), kDisplaySettingRenderer);
                Settings_Save();
                requested = fallback;
            } else {
                Log_Write("previous start with %s did not finish; %s requested now, no fallback", Renderer_Name(marked),
                          Renderer_Name(requested));
            }
        }
    }

    // A renderer that already runs is kept, so a plain size change does not restart it.
    if (requested != RendererInUse) {
        int32_t started = kRendererNone;
        // Tries only the requested renderer and those after it: a request for DirectX 12 may end
        // in software but never in Vulkan.
        for (int32_t r = std::max(requested, 0); r <= kRendererSoftware; ++r) {
            if (Renderer_Start(r)) {
                started = r;
                break;
            }
        }
        if (started == kRendererNone) {
            RendererInUse = kRendererNone;
            Log_Write("no renderer could start");
            return failNoRenderer(error);
        }
        if (started != requested) {
            Log_Write("renderer %s could not start, %s runs instead", Renderer_Name(requested), Renderer_Name(started));
        }
    }

    // A renderer that runs in place of a failed one may be missing from a list
    // that was forced to one entry: it joins the list, so that the mode index
    // (and the renderer stored from it) names the renderer that really runs.
    int32_t index = listIndexOf(RendererInUse);
    if (index < 0 && DisplayState.rendererCount < 3) {
        index = static_cast<int32_t>(DisplayState.rendererCount);
        DisplayState.rendererList[DisplayState.rendererCount++] = RendererInUse;
        // The sizes kept from Renderers_Select are entered under the new index. A list forced to
        // DirectX 12 alone gains software as entry 1.
        addListEntries(static_cast<uint32_t>(index));
    }
    // From here on the caller's index is replaced by that of the running renderer, and this is
    // what the surface and the next link receive.
    modeIndex = static_cast<uint32_t>(std::max(index, 0));
    if (DisplayState.forcedRenderer >= 0 && DisplayState.forcedRenderer != RendererInUse) {
        // The replacement now counts as the forced choice, so setting a mode again with it does
        // not raise the flag anew.
        DisplayState.forcedRenderer = RendererInUse;
        ForcedRendererReplaced = 1;
    }

    int32_t w = static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX));
    int32_t h = static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX));
    int32_t configured = UiScale_Configured();
    int32_t scale = UiScale_ChooseFor(configured, RendererInUse, w, h);
    if (configured != 0 && configured != scale) {
        Log_Write("UI scale %d would make %ux%u smaller than %dx%d, scale %d instead", configured,
                  width / static_cast<uint32_t>(configured), height / static_cast<uint32_t>(configured), 640, 480,
                  scale);
    }
    GpuSlot_SetUiScale(scale);
    // The division drops a remainder smaller than the scale: 2560x1440 at scale 3 gives a frame of
    // 853x480, and 853 * 3 leaves one column over. Display_CenterScaledRect allows for that.
    uint32_t frameW = width / static_cast<uint32_t>(scale);
    uint32_t frameH = height / static_cast<uint32_t>(scale);

    // The window gets the full requested size; only the frame is divided by the scale.
    Display_ApplyWindowMode(DisplayState.pendingWindowMode, w, h);
    DisplayState.displayWidth = w;
    DisplayState.displayHeight = h;
    DisplayState.uiScale = scale;

    // Only the software renderer shows the frame through an SDL texture, so a leftover one is
    // released for the others.
    if (RendererInUse != kRendererSoftware) {
        if (FrameTexture != nullptr) SDL_DestroyTexture(FrameTexture);
        FrameTexture = nullptr;
    } else if (!Display_CreateFrameTexture(static_cast<int32_t>(frameW), static_cast<int32_t>(frameH))) {
        return failNoRenderer(error);
    }
    if (!resizeFrameBuffer(frameW, frameH)) {
        Log_Write("frame buffer %ux%u: out of memory", frameW, frameH);
        return failNoRenderer(error);
    }

    int pixelW = 0, pixelH = 0;
    if (SDL_Window* window = SdlWindow_Get(); window != nullptr) SDL_GetWindowSizeInPixels(window, &pixelW, &pixelH);
    Log_Write("display mode %ux%ux%u, %s, renderer %s, UI scale %d (%s): UI %ux%u, window %dx%d", width, height, 32u,
              WindowMode_Name(DisplayState.windowMode), Renderer_Name(RendererInUse), scale,
              configured != 0 ? "fixed" : "auto", frameW, frameH, pixelW, pixelH);

    // The window is first shown here, after its mode and size are applied and the frame exists.
    if (!DisplayState.windowShown) {
        if (SDL_Window* window = SdlWindow_Get(); window != nullptr) SDL_ShowWindow(window);
        DisplayState.windowShown = 1;
    }
    SdlInput_ApplyRelativeMode();

    fillPixelFormat();
    if (StartupHooks.GraphicsDriver_SetScreenSurface != nullptr) {
        StartupHooks.GraphicsDriver_SetScreenSurface(modeIndex, 32, frameH, frameW);
    } else {
        // Without the hook the screen values are filled in here. They describe the frame, not the
        // window, so game code works in unscaled UI pixels.
        ScreenSurface = {frameW, frameH, 4, 0};
        ScreenWidth = frameW;
        ScreenHeight = frameH;
        DisplayModeIndex = static_cast<int32_t>(modeIndex);
    }
    // Must follow the step above, which replaces the whole surface record. It is needed on every
    // mode set, as the buffer may have moved.
    ScreenSurface.pixels = Ptr32_FromPointer(FrameBuffer.bytes);
    ScreenPitch = FrameBuffer.pitch;

    PresentHook = Display_Present;
    CaptureHook = Display_Capture;
    // Later links are given the frame's size and 32 bits, not the caller's values.
    return displayNextLink != nullptr ? displayNextLink(modeIndex, 32, frameH, frameW, error) : 1;
}

// The requested colour depth is ignored, as frames are always 32 bits. Wrapping setMode ends the
// wait on each of its return paths.
uint32_t Display_SetMode(uint32_t modeIndex, uint32_t, uint32_t height, uint32_t width, uint32_t* error) {
    const uint32_t mark = OsMainWait_Begin(kModeSwitchWaitSeconds);
    const uint32_t result = setMode(modeIndex, height, width, error);
    OsMainWait_End(mark);
    return result;
}

// --- coordinates -------------------------------------------------------------------

DisplayRect Display_CenterScaledRect(int32_t windowWidth, int32_t windowHeight, int32_t contentWidth,
                                     int32_t contentHeight, int32_t scale) {
    int64_t slack = std::max(scale, 1);
    int64_t extraW = static_cast<int64_t>(windowWidth) - contentWidth;
    int64_t extraH = static_cast<int64_t>(windowHeight) - contentHeight;
    // A window larger than the content by less than one scaled pixel shows it unstretched. Content
    // of 2559x1440 at scale 3 in a 2560x1440 window has 1 and 0 to spare, so it keeps its size. At
    // scale 1 only an exact fit qualifies.
    if (extraW >= 0 && extraH >= 0 && extraW < slack && extraH < slack) {
        return {static_cast<float>(extraW / 2), static_cast<float>(extraH / 2), static_cast<float>(contentWidth),
                static_cast<float>(contentHeight)};
    }
    // Returning the window's own size here also keeps the divisions below away from a zero content
    // side.
    if (windowWidth <= 0 || windowHeight <= 0 || contentWidth <= 0 || contentHeight <= 0) {
        return {0, 0, static_cast<float>(windowWidth), static_cast<float>(windowHeight)};
    }
    // The smaller ratio keeps the whole picture visible. For 640x480 in 1920x1080 the ratios are
    // 2.25 and 3; 2.25 gives 1440x1080, centred with 240 free on the left. Sizes and offsets are
    // rounded to whole units so that the edges stay sharp.
    float factor = std::min(static_cast<float>(windowHeight) / static_cast<float>(contentHeight),
                            static_cast<float>(windowWidth) / static_cast<float>(contentWidth));
    float w = std::floor(static_cast<float>(contentWidth) * factor + 0.5f);
    float h = std::floor(static_cast<float>(contentHeight) * factor + 0.5f);
    return {std::floor((static_cast<float>(windowWidth) - w) / 2), std::floor((static_cast<float>(windowHeight) - h) / 2),
            w, h};
}

// Measured on the width alone. Before a frame exists, or with no usable rectangle, the UI scale
// stands in and is at least 1.
float Display_WindowPixelsPerGamePixel() {
    const DisplayRect rect = Display_GameRectInWindow();
    if (rect.width <= 0 || FrameBuffer.width == 0) return static_cast<float>(std::max(DisplayState.uiScale, 1));
    return rect.width / static_cast<float>(FrameBuffer.width);
}

// Uses SDL_GetWindowSize, whose units are those of SDL's pointer positions, and not the pixel
// size. The rectangle is worked out anew on each call, so it follows a resized window.
DisplayRect Display_GameRectInWindow() {
    int windowW = 0, windowH = 0;
    if (SDL_Window* window = SdlWindow_Get(); window != nullptr) SDL_GetWindowSize(window, &windowW, &windowH);
    int32_t scale = DisplayState.uiScale;
    return Display_CenterScaledRect(windowW, windowH, static_cast<int32_t>(FrameBuffer.width) * scale,
                                    static_cast<int32_t>(FrameBuffer.height) * scale, scale);
}

// With the picture 1440 wide at x 240 and a frame 640 wide, window x 960 becomes (960 - 240) * 640
// / 1440 = 320. Points beside the picture are not clamped and come out negative or past the frame.
// Without a usable rectangle the position is passed through.
void Display_WindowToGame(float windowX, float windowY, float* gameX, float* gameY) {
    DisplayRect rect = Display_GameRectInWindow();
    *gameX = windowX;
    *gameY = windowY;
    if (rect.width <= 0 || rect.height <= 0) return;
    *gameX = (windowX - rect.x) * static_cast<float>(FrameBuffer.width) / rect.width;
    *gameY = (windowY - rect.y) * static_cast<float>(FrameBuffer.height) / rect.height;
}

// The inverse of Display_WindowToGame: with the same numbers, 320 * 1440 / 640 + 240 gives 960
// again.
void Display_GameToWindow(float gameX, float gameY, float* windowX, float* windowY) {
    *windowX = gameX;
    *windowY = gameY;
    if (FrameBuffer.width == 0 || FrameBuffer.height == 0) return;
    DisplayRect rect = Display_GameRectInWindow();
    *windowX = gameX * rect.width / static_cast<float>(FrameBuffer.width) + rect.x;
    *windowY = gameY * rect.height / static_cast<float>(FrameBuffer.height) + rect.y;
}

// --- shutdown ----------------------------------------------------------------------

static void freeFrameBuffer() {
    // The record is emptied as well, so a second call, as at exit after an orderly shutdown,
    // deletes null and does nothing.
    delete[] FrameBuffer.bytes;
    FrameBuffer = {};
}

// The order matters: the surface loses its pixel pointer before the buffer is freed, the renderers
// go before the window they draw into, and the worker threads stop before their target disappears.
void Display_Shutdown() {
    LowMemory_Report("at shutdown");
    PresentGuard = -1;
    ScreenSurface.pixels = 0;
    GpuSlot_Stop();
    destroySoftwareRenderer();
    RendererInUse = kRendererNone;
    // The drawing threads draw into the frame buffer: they end with it.
    WorkerPool_Stop();
    freeFrameBuffer();
    SdlWindow_Destroy();
}

// Exit-time cleanup for a program that ends without the orderly shutdown.
// SDL's objects are only touched while its video part still runs.
namespace {
// Its destructor runs when static objects are destroyed. After Display_Shutdown the pointers are
// already null and nothing is left to do. If SDL's video part has ended, the pointers are only
// dropped; the frame buffer is this program's own memory and is freed either way.
struct DisplayExitCleanup {
    ~DisplayExitCleanup() {
        if (SDL_WasInit(SDL_INIT_VIDEO) != 0) destroySoftwareRenderer();
        FrameTexture = nullptr;
        SoftwareSdlRenderer = nullptr;
        freeFrameBuffer();
    }
} displayExitCleanup;
}  // namespace

// Stops the threads before freeing the buffer, as the shutdown does, but leaves the window and the
// table memory alone. The DisplayState value must be kept equal to its initial one at the top. A
// null next link makes Display_SetMode the end of the chain until Renderers_Select runs again.
void Display_ResetForTests() {
    GpuSlot_Stop();
    WorkerPool_Stop();
    destroySoftwareRenderer();
    freeFrameBuffer();
    RendererInUse = kRendererNone;
    DisplayState = {{kRendererSoftware, 0, 0}, 1, kRendererNone, kWindowWindowed, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    DisplayModeCount = 0;
    RendererNameCount = 0;
    ForcedRendererReplaced = 0;
    modeSizes.clear();
    displayNextLink = nullptr;
    FramePacing_Reset();
}
