// The SDL window, the event pump and the engine timers.
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;

extern SDL_Window* MainWindow;
extern SDL_Renderer* MainWindowRenderer;

bool SdlWindow_Start(const char* title);
void SdlWindow_InstallHooks();
void SdlWindow_Quit();
void SdlWindow_PumpEvents();
void SdlTimer_RemoveAll();
