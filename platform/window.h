// The SDL window, the event pump and the engine timers.
#pragma once

#include <cstdint>

struct SDL_Window;

extern SDL_Window* MainWindow;

bool SdlWindow_Start(const char* title);
void SdlWindow_InstallHooks();
void SdlWindow_Quit();
void SdlWindow_PumpEvents();
void SdlTimer_RemoveAll();
// The main window, null before creation and after destruction.
SDL_Window* SdlWindow_Get();
// 1 when the main window was created with Vulkan support.
uint8_t SdlWindow_HasVulkan();
// Destroys the main window when there is one.
void SdlWindow_Destroy();
