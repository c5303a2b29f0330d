// Stand-in of the input layer (see input_standins.h): no keys, no cursor
// rows, and the set-mode link that keeps the cursor's save-under images in
// step with the screen.
#include "platform/input_standins.h"

#include <SDL3/SDL.h>

#include "core/arena.h"
#include "core/service_slots.h"
#include "platform/display.h"
#include "platform/window.h"

std::atomic<CursorFrame*> CursorFrames;
std::atomic<uint32_t> CursorFrameCount;
void* CursorGfxAsset;
std::atomic<int32_t> CursorShowCount{-1};
uint32_t CursorWidth = 32;
uint32_t CursorHeight = 32;
MouseStateRecord MouseState;
MouseLatchRecord MouseLatch;

static decltype(GraphicsDriverSlotTable::SetMode) inputNextLink;

// The renderer's stand-in keeps the selected row; no rows are loaded, so row 0 is all there is.
uint32_t Cursor_Current() { return 0; }

static void releaseSaveUnder() {
    PresentGuard = -1;
    for (RasterSurface*& image : CursorSaveUnderImages) {
        if (image != nullptr && ArenaHooks.Free != nullptr) ArenaHooks.Free(image);
        image = nullptr;
    }
}

uint32_t SdlInput_SetModeHook(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height, uint32_t width,
                              uint32_t* error) {
    releaseSaveUnder();
    uint32_t result = inputNextLink != nullptr ? inputNextLink(modeIndex, bitsPerPixel, height, width, error) : 1;
    if (result == 0) return 0;
    for (RasterSurface*& image : CursorSaveUnderImages) {
        if (GraphicsDriverSlots.CreateImage == nullptr) break;
        image = GraphicsDriverSlots.CreateImage(ScreenSurface.bytesPerPixel != 0 ? ScreenSurface.bytesPerPixel : 4,
                                                CursorHeight, CursorWidth, error);
        if (image == nullptr) return 0;
    }
    MouseState.x = MouseLatch.x = static_cast<int32_t>(ScreenSurface.width / 2);
    MouseState.y = MouseLatch.y = static_cast<int32_t>(ScreenSurface.height / 2);
    PresentGuard = 0;
    return result;
}

void SdlInput_ApplyRelativeMode() {
    SDL_Window* window = SdlWindow_Get();
    if (window != nullptr) SDL_SetWindowRelativeMouseMode(window, !Display_UsesAbsoluteMouse());
}

static uint32_t readNoKey() { return 0; }

// One cursor row counts as loaded, so that selecting cursor 0 at start
// succeeds; without rows behind it no cursor is drawn.
bool SdlInput_Start(uint32_t*) {
    inputNextLink = GraphicsDriverSlots.SetMode;
    GraphicsDriverSlots.SetMode = SdlInput_SetModeHook;
    InputHook_ReadKey = readNoKey;
    CursorFrameCount = 1;
    return true;
}

void SdlInput_Shutdown() {
    SDL_Window* window = SdlWindow_Get();
    if (window != nullptr) SDL_SetWindowRelativeMouseMode(window, false);
}

void* Cursor_ImageSet() { return nullptr; }
