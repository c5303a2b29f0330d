// Stand-ins of the platform layer's display, presentation and window-icon
// services that the window and input code call, until the display layer and
// the window icon are built.
#pragma once

#include <cstdint>

struct SDL_Window;

// Window icon: leaves SDL's default icon.
void WindowIcon_Apply(SDL_Window* window);

// What the stand-in display answers: a window at UI scale 1 (tests change it).
struct DisplayStandInState {
    bool absoluteMouse = true;
    int32_t uiScale = 1;
};
extern DisplayStandInState DisplayStandIn;

// True when mouse events are mapped from window coordinates (the window mode);
// false means relative mouse mode.
bool Display_UsesAbsoluteMouse();
// Window point to game-screen point and back. The stand-in display stretches
// the frame over the whole window.
void Display_WindowToGame(float windowX, float windowY, float* gameX, float* gameY);
void Display_GameToWindow(float gameX, float gameY, float* windowX, float* windowY);
// The UI scale in use.
int32_t Display_UiScaleInUse();
// SDL's render-device reset (lost false) or loss (lost true): remembered for
// the next present.
void Display_NoteRenderDeviceEvent(bool lost);
// The render-device events noted since the last call: bit 0 reset, bit 1 lost.
uint32_t Display_TakeRenderDeviceEvents();
