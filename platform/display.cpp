// Stand-in of the display layer: the software renderer is the only renderer,
// the frame buffer is an arena block of the mode's size shown through an SDL
// texture stretched over the window, and the window (created hidden) is shown
// by the first mode. The renderer choice, window modes, scaling, frame pacing
// and the cursor drawing come with the full display layer.
#include "platform/display.h"

#include <SDL3/SDL.h>

#include "core/arena.h"
#include "core/diagnostics.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "platform/input.h"
#include "platform/window.h"

SDL_Renderer* MainWindowRenderer;

static void* frameBuffer;
static SDL_Texture* frameTexture;
static decltype(GraphicsDriverSlotTable::SetMode) displayNextLink;
static bool windowShown;

uint32_t Renderers_Select() {
    if (StartupHooks.GraphicsDriver_AllocateTables != nullptr) {
        if (uint32_t error = StartupHooks.GraphicsDriver_AllocateTables(); error != 0) return error;
    }
    if (MainWindowRenderer == nullptr && SdlWindow_Get() != nullptr) {
        MainWindowRenderer = SDL_CreateRenderer(SdlWindow_Get(), nullptr);
    }
    displayNextLink = GraphicsDriverSlots.SetMode;
    GraphicsDriverSlots.SetMode = Display_SetMode;
    return 0;
}

uint32_t Display_SetMode(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height, uint32_t width,
                         uint32_t* error) {
    void* pixels = nullptr;
    if (frameBuffer != nullptr && ArenaHooks.Free != nullptr) ArenaHooks.Free(frameBuffer);
    frameBuffer = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(width * height * 4, &pixels); result != 0) {
        *error = result;
        return 0;
    }
    frameBuffer = pixels;
    if (StartupHooks.GraphicsDriver_SetScreenSurface != nullptr) {
        StartupHooks.GraphicsDriver_SetScreenSurface(modeIndex, bitsPerPixel, height, width);
    }
    ScreenSurface.pixels = Ptr32_FromPointer(pixels);
    ScreenPitch = width * 4;
    if (SDL_Window* window = SdlWindow_Get(); window != nullptr) {
        SDL_SetWindowSize(window, static_cast<int>(width), static_cast<int>(height));
        if (!windowShown) SDL_ShowWindow(window);
        windowShown = true;
    }
    SdlInput_ApplyRelativeMode();
    if (frameTexture != nullptr) SDL_DestroyTexture(frameTexture);
    frameTexture = MainWindowRenderer != nullptr
                       ? SDL_CreateTexture(MainWindowRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           static_cast<int>(width), static_cast<int>(height))
                       : nullptr;
    PresentHook = Display_Present;
    return displayNextLink != nullptr ? displayNextLink(modeIndex, bitsPerPixel, height, width, error) : 1;
}

void Display_Present(RasterSurface* surface) {
    if (frameTexture == nullptr || surface == nullptr || surface->pixels == 0) return;
    SDL_UpdateTexture(frameTexture, nullptr, Ptr32_ToPointer(surface->pixels), static_cast<int>(ScreenPitch));
    SDL_RenderTexture(MainWindowRenderer, frameTexture, nullptr, nullptr);
    SDL_RenderPresent(MainWindowRenderer);
    PresentedFrameCount.fetch_add(1);  // the hang watchdog watches it
}

void Display_Shutdown() {
    if (frameTexture != nullptr) SDL_DestroyTexture(frameTexture);
    frameTexture = nullptr;
    if (frameBuffer != nullptr && ArenaHooks.Free != nullptr) ArenaHooks.Free(frameBuffer);
    frameBuffer = nullptr;
    ScreenSurface.pixels = 0;
    PresentHook = nullptr;
    if (MainWindowRenderer != nullptr) SDL_DestroyRenderer(MainWindowRenderer);
    MainWindowRenderer = nullptr;
    SdlWindow_Destroy();
}

void Display_EnterMoviePlayback() {}
void Display_LeaveMoviePlayback(uint32_t) {}
uint32_t DisplayOptions_RendererIndex() { return 0; }
void DisplayOptions_SetRenderer(uint32_t) {}
