// Stand-ins of the display layer, the presentation and the window icon that
// the window and input code call. The display stand-in stretches the frame
// over the whole window at UI scale 1 in window mode; the real display layer
// and the icon replace these.
#include "platform/standins.h"

#include <SDL3/SDL.h>

#include "core/service_slots.h"
#include "platform/window.h"

DisplayStandInState DisplayStandIn;
static uint32_t renderDeviceEvents;

void WindowIcon_Apply(SDL_Window*) {}

bool Display_UsesAbsoluteMouse() { return DisplayStandIn.absoluteMouse; }

// The window's size in points, or none.
static bool windowSize(float* width, float* height) {
    int w = 0, h = 0;
    SDL_Window* window = SdlWindow_Get();
    if (window == nullptr || !SDL_GetWindowSize(window, &w, &h) || w <= 0 || h <= 0) return false;
    *width = static_cast<float>(w);
    *height = static_cast<float>(h);
    return true;
}

void Display_WindowToGame(float windowX, float windowY, float* gameX, float* gameY) {
    float w = 0, h = 0;
    *gameX = windowX;
    *gameY = windowY;
    if (!windowSize(&w, &h) || ScreenWidth == 0 || ScreenHeight == 0) return;
    *gameX = windowX * static_cast<float>(ScreenWidth) / w;
    *gameY = windowY * static_cast<float>(ScreenHeight) / h;
}

void Display_GameToWindow(float gameX, float gameY, float* windowX, float* windowY) {
    float w = 0, h = 0;
    *windowX = gameX;
    *windowY = gameY;
    if (!windowSize(&w, &h) || ScreenWidth == 0 || ScreenHeight == 0) return;
    *windowX = gameX * w / static_cast<float>(ScreenWidth);
    *windowY = gameY * h / static_cast<float>(ScreenHeight);
}

int32_t Display_UiScaleInUse() { return DisplayStandIn.uiScale; }

void Display_NoteRenderDeviceEvent(bool lost) { renderDeviceEvents |= lost ? 2u : 1u; }

uint32_t Display_TakeRenderDeviceEvents() {
    uint32_t events = renderDeviceEvents;
    renderDeviceEvents = 0;
    return events;
}
