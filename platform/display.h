// Display: the renderer choice at start, the renderer and display-mode lists
// the display settings offer, the display layer's link of the set-mode chain
// (renderer start with fallback, UI scale, window mode, frame texture, frame
// buffer and screen surface), movie playback and the window/game coordinate
// mapping.
//
// The game always draws into FrameBuffer, which is the display mode divided
// by the UI scale; the software renderer runs at scale 1. The set-mode chain
// is called top down: depth buffer, input (cursor save-under), this link,
// the software renderer's default at the bottom. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

// The largest side of a display mode.
inline constexpr uint32_t kDisplayMaxSide = 16384;

// Renderer numbers and window modes (the values of [display] renderer and display_mode).
inline constexpr int32_t kRendererNone = -1;
inline constexpr int32_t kRendererVulkan = 0;
inline constexpr int32_t kRendererDirectX12 = 1;
inline constexpr int32_t kRendererSoftware = 2;
inline constexpr int32_t kWindowExclusiveFullscreen = 0;
inline constexpr int32_t kWindowBorderlessFullscreen = 1;
inline constexpr int32_t kWindowWindowed = 2;

// "Vulkan", "DirectX 12", "Software"; "none" for anything else.
const char* Renderer_Name(int32_t renderer);
// "exclusive fullscreen", "borderless fullscreen", "window".
const char* WindowMode_Name(int32_t mode);

struct DisplayStateRecord {
    int32_t rendererList[3];    // renderer numbers offered, in order
    uint32_t rendererCount;     // entries used (1..3)
    int32_t forcedRenderer;     // -1 when the choice is automatic
    int32_t windowMode;         // in use, 0..2
    int32_t pendingWindowMode;  // applied by the next mode change
    uint8_t pendingModeSet;     // the pending mode was taken from the settings or requested
    uint8_t startMarkerChecked;
    uint8_t windowShown;
    int32_t lastWindowWidth, lastWindowHeight;  // last given to the window in window mode
    int32_t uiScale;                            // in use, 1 at start
    int32_t displayWidth, displayHeight;        // the mode last set (0 before)
    uint32_t gpuRestartCount;
    uint8_t moviePlayback;
    uint8_t exclusiveShownAsBorderless;
};
extern DisplayStateRecord DisplayState;
// The renderer in use (-1 when none) and the software renderer's SDL_Renderer.
extern int32_t RendererInUse;
extern SDL_Renderer* SoftwareSdlRenderer;

// The software frame: width x height XRGB8888 pixels on the ordinary heap
// (below 2 GB, so its address fits ScreenSurface's pixel field).
struct FrameBufferRecord {
    uint8_t* bytes;  // null while there is no frame
    uint32_t width, height, pitch;
};
extern FrameBufferRecord FrameBuffer;
// The streaming texture through which the software renderer shows FrameBuffer.
extern SDL_Texture* FrameTexture;

// Bit count, shift and mask of red, green and blue, for the software rasteriser.
struct ScreenPixelFormatRecord {
    uint32_t redBits, greenBits, blueBits;
    uint32_t redShift, greenShift, blueShift;
    uint32_t redMask, greenMask, blueMask;
};
static_assert(sizeof(ScreenPixelFormatRecord) == 36);
extern ScreenPixelFormatRecord ScreenPixelFormat;

// The display settings' lists, in blocks taken by GraphicsDriver_AllocateTables.
struct DisplayModeRecord {
    uint32_t width, height, bitsPerPixel, rendererIndex;
};
static_assert(sizeof(DisplayModeRecord) == 16);
inline constexpr uint32_t kDisplayModeListCapacity = 256;
struct RendererNameRecord {
    uint8_t reserved[16];
    char16_t name[56];  // at most 20 characters and NUL are used
};
static_assert(sizeof(RendererNameRecord) == 128);
static_assert(offsetof(RendererNameRecord, name) == 16);
inline constexpr uint32_t kRendererNameCapacity = 16;  // one 2 KiB block
// Set by the graphics driver's table allocation; null until then.
extern DisplayModeRecord* DisplayModeList;
extern uint32_t DisplayModeCount;
extern RendererNameRecord* RendererNameTable;
extern uint32_t RendererNameCount;

// Chooses the renderers at start (after SdlWindow_InstallHooks), fills the
// lists and installs Display_SetMode into the set-mode chain; 0 or an error.
uint32_t Renderers_Select();
// The forced renderer from OPEN_QORVANE_GPU (null when unset) and the raw
// command line: 0..2, or -1 when the choice is automatic.
int32_t Renderers_ForcedChoice(const char* gpuVariable, const char* commandLine);
// The display-mode sizes for a desktop size (0 x 0 when none) and the
// primary display's fullscreen modes: 640 x 480, the modes between it and the
// desktop and the desktop itself, sorted by width then height, no duplicates.
std::vector<DisplayModeRecord> DisplayModeList_CollectSizes(int32_t desktopWidth, int32_t desktopHeight,
                                                            const std::vector<DisplayModeRecord>& modes);

// The set-mode link; nonzero on success, else error 27 (no renderer could start
// or no frame texture) through `error`, or the error of a link below.
uint32_t Display_SetMode(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height, uint32_t width, uint32_t* error);
// Starts a renderer (stopping whatever ran before); false when it cannot start.
bool Renderer_Start(int32_t renderer);
void Display_ApplyWindowMode(int32_t mode, int32_t width, int32_t height);
bool Display_CreateFrameTexture(int32_t width, int32_t height);
void Display_EnterMoviePlayback();
void Display_LeaveMoviePlayback(uint32_t apply);
void Display_Shutdown();

// 0 (automatic) or a fixed scale, from OPEN_QORVANE_UI_SCALE or [graphics] ui_scale.
int32_t UiScale_Configured();
// The UI scale for a renderer and a display mode (1 for the software renderer).
int32_t UiScale_Choose(int32_t renderer, int32_t width, int32_t height);
// The same with the configured scale given (0 automatic).
int32_t UiScale_ChooseFor(int32_t configured, int32_t renderer, int32_t width, int32_t height);

struct DisplayRect {
    float x, y, width, height;
};
DisplayRect Display_CenterScaledRect(int32_t windowWidth, int32_t windowHeight, int32_t contentWidth,
                                     int32_t contentHeight, int32_t scale);
// The game image's rectangle in the window (window size in points).
DisplayRect Display_GameRectInWindow();
// Window points per game pixel in that rectangle (the UI scale while there
// is no window or frame yet): relative pointer moves are divided by it.
float Display_WindowPixelsPerGamePixel();
void Display_WindowToGame(float windowX, float windowY, float* gameX, float* gameY);
void Display_GameToWindow(float gameX, float gameY, float* windowX, float* windowY);
int32_t Display_UiScaleInUse();
// True exactly when the window mode in use is a window (mouse mapped from window coordinates).
bool Display_UsesAbsoluteMouse();

// True when the raw command line holds the switch as a whole word (case-insensitive).
bool CommandLine_HasSwitch(const char* name);
bool CommandLine_HasSwitchIn(const char* commandLine, const char* name);

// True when the list is empty or missing or holds no record {width, height, bits, renderer}.
bool DisplayModeList_Lacks(uint32_t renderer, uint32_t bitsPerPixel, uint32_t height, uint32_t width);
bool DisplayModeList_LacksAlt(uint32_t bitsPerPixel, uint32_t height, uint32_t width, uint32_t renderer);

// Test support: forgets the display state (renderer, lists, window state,
// frame) so that the next Renderers_Select starts afresh.
void Display_ResetForTests();
